// An overlay that shows folders one over the other at another place for one
// test, read-only, as a container shows a drive through layers of its own:
// a file system with a device number of its own. Always unmounted after.
#pragma once

#include <string>
#include <vector>

namespace wrenfold::testing {

class OverlayMount {
public:
    // Shows the layers, the first on top, at mountPoint, an empty folder it makes.
    OverlayMount(const std::vector<std::string>& layers, const std::string& mountPoint);
    OverlayMount(const OverlayMount&) = delete;
    OverlayMount& operator=(const OverlayMount&) = delete;
    ~OverlayMount();

    bool isMounted() const { return mounted_; }
    const std::string& skipReason() const { return skipReason_; }

private:
    std::string mountPoint_;
    bool mounted_ = false;
    std::string skipReason_;
};

}  // namespace wrenfold::testing
