// printf-style formatting into a string, for report lines and figures.
#pragma once

#include <string>

namespace wrenfold::bench {

// The text printf would print; at most 255 characters.
[[gnu::format(printf, 1, 2)]] std::string formatted(const char* format, ...);

}  // namespace wrenfold::bench
