#include "collect_command.h"

#include "byte_description.h"

#include <chrono>

namespace wrenfold::testing {

child::Outcome runCollect(const std::vector<std::string>& arguments)
{
    std::vector<std::string> command = {collectPath};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return child::run({.arguments = command, .timeLimit = std::chrono::seconds(30)});
}

std::vector<std::string> printableLines(std::string_view text)
{
    std::vector<std::string> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.push_back(textOrDescription(text.substr(0, end)));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return lines;
}

}  // namespace wrenfold::testing
