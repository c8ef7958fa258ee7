#include "helper_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace wrenfold::testing {

pid_t forkHelperProcess()
{
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0)
        throw std::system_error(errno, std::generic_category(), "cannot start a helper process");
    // The parent may have ended before the child asked to end with it.
    if (child == 0 && (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent))
        ::_exit(0);
    return child;
}

pid_t startHelperProgram(const std::vector<std::string>& arguments)
{
    // Made before the fork: the child of a fork may not allocate.
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t child = forkHelperProcess();
    if (child != 0)
        return child;
    const int nowhere = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) == 0 && nowhere >= 0 && ::dup2(nowhere, STDIN_FILENO) >= 0 &&
        ::dup2(nowhere, STDOUT_FILENO) >= 0 && ::dup2(nowhere, STDERR_FILENO) >= 0)
        ::execvp(argv[0], argv.data());
    ::_exit(127);
}

}  // namespace wrenfold::testing
