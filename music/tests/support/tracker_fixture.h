// Small files for loading and playing tunes: a ProTracker module ("M.K.", four
// channels) made in memory, and a file that is no module at all.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <vector>

// How long one order of squareWaveModule plays, in seconds.
inline constexpr double secondsPerOrder = 0.36;

// A module that holds one looping square-wave note from its first row to its
// end, so it sounds all the way through and then stops; it lasts orders times
// secondsPerOrder.
std::vector<std::byte> squareWaveModule(int orders);

// Writes bytes to a new file at path.
void writeFile(const std::filesystem::path& path, std::span<const std::byte> bytes);

// Writes a short text, which no tracker format takes for a module.
void writeNotAModule(const std::filesystem::path& path);
