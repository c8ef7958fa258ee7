// A folder shown a second time at another place for one test, as a
// container or a second mount of a drive shows it: always unmounted after.
#pragma once

#include <string>

namespace wrenfold::testing {

class BindMount {
public:
    // Shows folder at mountPoint, an empty folder it makes.
    BindMount(const std::string& folder, const std::string& mountPoint);
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;
    ~BindMount();

    bool isMounted() const { return mounted_; }
    const std::string& skipReason() const { return skipReason_; }

private:
    std::string mountPoint_;
    bool mounted_ = false;
    std::string skipReason_;
};

}  // namespace wrenfold::testing
