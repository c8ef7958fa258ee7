// Exchanges one name with each of a few others in turn, again and again, as
// another program on the machine could, in a process of its own: a test may
// fork runs meanwhile, which a thread of its own that allocates could hold
// locks across.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace wrenfold::testing {

class NameSwapper {
public:
    // Starts exchanging name with others[0], then others[1], and so on, in a
    // process that ends with this one at the latest; throws std::system_error
    // when no process can be made.
    NameSwapper(std::string name, std::vector<std::string> others);
    NameSwapper(const NameSwapper&) = delete;
    NameSwapper& operator=(const NameSwapper&) = delete;
    // Stops, whatever the test did.
    ~NameSwapper();

private:
    std::string name_;
    std::vector<std::string> others_;
    pid_t child_ = -1;
};

}  // namespace wrenfold::testing
