// The ProTracker "M.K." file layout of a module.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "tunegen/module.h"

namespace tunegen {

// The four bytes of a pattern cell: sample number split across two nibbles,
// 12-bit period, effect and parameter.
std::array<std::uint8_t, 4> encodeCell(const Cell& cell);

// The whole file: title, 31 sample headers, order table, the patterns the
// order reaches, then the sample data. Expects at most 31 samples, 1 to 128
// order entries that each name one of the patterns, and sample lengths and
// loop bounds that are even and below 128 KiB.
std::vector<std::uint8_t> encodeModule(const Module& module);

}  // namespace tunegen
