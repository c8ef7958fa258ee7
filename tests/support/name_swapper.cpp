/*
 * Forks a child that exchanges the names in an endless loop while the parent returns to the test
 * at once; the destructor kills and reaps it.
 */
#include "name_swapper.h"

#include "helper_process.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace wrenfold::testing {

NameSwapper::NameSwapper(std::string name, std::vector<std::string> others)
    : name_(std::move(name)), others_(std::move(others))
{
    // Everything the child uses is made before it is: it only swaps.
    std::vector<const char*> otherNames;
    for (const std::string& other : others_)
        otherNames.push_back(other.c_str());
    child_ = forkHelperProcess();
    if (child_ != 0)
        return;
    // With two others the turns pick 0, 1, 0, 1; the list must not be empty, as its size is the
    // divisor.
    for (std::size_t turn = 0;; ++turn)
        ::renameat2(AT_FDCWD, name_.c_str(), AT_FDCWD, otherNames[turn % otherNames.size()], RENAME_EXCHANGE);
}

NameSwapper::~NameSwapper()
{
    if (child_ <= 0)
        return;
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
}

}  // namespace wrenfold::testing
