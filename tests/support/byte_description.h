// Bytes as a failure message may show them: by their size and a hash, never
// the bytes themselves, which may be binary, megabytes long, or hold text
// that reads as some other verdict in the test's output.
#pragma once

#include <string>
#include <string_view>

namespace wrenfold::testing {

// "size N, FNV-1a 64 HASH", with ", starting "TEXT"" where the first 16 of
// them are printable ASCII. Equal bytes give equal descriptions, so a test
// compares the descriptions of what it has and what it expects.
std::string describeBytes(std::string_view bytes);

// The bytes as they are when they are all printable ASCII, as the tests'
// text fixtures are; described as describeBytes does otherwise.
std::string textOrDescription(std::string_view bytes);

}  // namespace wrenfold::testing
