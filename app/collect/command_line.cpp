/*
 * Walks argv once from left to right, setting flags as it goes and gathering every other argument
 * as a path. Help, version and an unknown option end the walk at once, so the first of them met
 * decides the action and what follows is not looked at. Otherwise the number of paths is judged
 * after the walk. The two paths stay views of argv's own text; only the error message is a string
 * of its own.
 */
#include "command_line.h"

#include <vector>

namespace wrenfold::collect {

CommandLine readCommandLine(int argc, char** argv)
{
    CommandLine request;
    std::vector<std::string_view> paths;
    bool optionsEnded = false;
    // Index 0 is the program's name. Short options are not split, so "-vh" falls through to the
    // unknown option.
    for (int index = 1; index < argc; ++index) {
        const std::string_view argument = argv[index];
        // A lone "-" is a path, as in most commands.
        if (optionsEnded || argument.size() < 2 || argument.front() != '-') {
            paths.push_back(argument);
        } else if (argument == "--") {
            // The first "--" is dropped; a second one is a path, because optionsEnded is tested
            // before it.
            optionsEnded = true;
        } else if (argument == "-v" || argument == "--verbose") {
            request.verbose = true;
        } else if (argument == "-h" || argument == "--help") {
            request.action = CommandLine::Action::ShowHelp;
            return request;
        } else if (argument == "--version") {
            request.action = CommandLine::Action::ShowVersion;
            return request;
        } else {
            request.action = CommandLine::Action::UsageError;
            request.error = "unknown option '" + std::string(argument) + "'";
            return request;
        }
    }
    // An empty argument was gathered as a path too, so it counts towards the two.
    if (paths.size() != 2) {
        request.action = CommandLine::Action::UsageError;
        request.error = paths.size() < 2 ? "give the match log and the output folder"
                                         : "give only the match log and the output folder";
        return request;
    }
    request.logPath = paths[0];
    request.outputDir = paths[1];
    return request;
}

std::string_view usageText()
{
    return "Usage: wrenfold-collect [-v] LOG OUTPUT\n"
           "Copy every file the match log LOG lists into the folder OUTPUT, which must\n"
           "exist, under its bare name, and say how many lines were read and files copied.\n"
           "LOG and OUTPUT are taken as typed: host paths, or drive paths such as\n"
           "C:\\MATCH.LOG, which are read from the root of the file system.\n"
           "\n"
           "  -v, --verbose  for each file entry not copied, tell on standard error its\n"
           "                 line, where it was looked for and why it was not copied\n"
           "  -h, --help     show this help and exit\n"
           "      --version  show the version and exit\n"
           "\n"
           "Exit status: 0 when the run is done, 1 when the log cannot be opened or read\n"
           "to its end or the copies cannot be written out, 2 for a usage error.\n"
           "More in wrenfold-collect(1).\n";
}

}  // namespace wrenfold::collect
