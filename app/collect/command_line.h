// What wrenfold-collect was asked to do, read from its arguments, and the
// usage text it shows for --help and after a usage error.
#pragma once

#include <string>
#include <string_view>

namespace wrenfold::collect {

struct CommandLine {
    enum class Action { Run, ShowHelp, ShowVersion, UsageError };
    Action action = Action::Run;
    bool verbose = false;
    std::string_view logPath;
    std::string_view outputDir;
    // For a usage error, what was wrong, e.g. "unknown option '-x'".
    std::string error;
};

// The request in argv, whose texts the result views: options may come
// anywhere before a "--", after which every argument is a path.
CommandLine readCommandLine(int argc, char** argv);

// The synopsis, options and exit statuses, as --help shows them.
std::string_view usageText();

}  // namespace wrenfold::collect
