// What the tests of wrenfold-collect share: running the built command with
// its output captured, and its output split into lines.
#pragma once

#include "child_process/child_process.h"

#include <string>
#include <string_view>
#include <vector>

namespace wrenfold::testing {

// The built wrenfold-collect.
inline constexpr const char* collectPath = WRENFOLD_COLLECT_PATH;

// Runs wrenfold-collect with arguments, its standard output and error
// captured through pipes, and waits for it to end.
child::Outcome runCollect(const std::vector<std::string>& arguments);

// The lines of text, each without its LF (a last line without one counts),
// and each as textOrDescription shows it, so that a failure shows no byte
// that is not printable ASCII.
std::vector<std::string> printableLines(std::string_view text);

}  // namespace wrenfold::testing
