// The temporary files a run makes in its output directory while it puts a
// copy in place: their names, and the removal of those a killed run left.
// A live run holds an exclusive flock on each of its own.
#pragma once

#include "copy/names_at_start.h"
#include "host/drive_root.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace wrenfold {

// ".wrenfold-" and six random ASCII letters or digits.
struct TemporaryName {
    char text[sizeof ".wrenfold-XXXXXX"];

    // The next name from the random state.
    explicit TemporaryName(std::uint64_t& state);
};

// A seed for TemporaryName that differs from run to run.
std::uint64_t randomNameSeed();

// True when name is exactly what TemporaryName makes.
bool isTemporaryName(std::string_view name);

// Removes from the directory, open for reading as directory, every regular
// file with a temporary name that no live run holds: the left-overs of killed
// runs. Each is looked at before it is opened, and opened through drive by
// its own descriptor, so that nothing else is ever opened or removed; without
// /proc none is. Each is moved aside under a TemporaryName from nameSeed
// before it is removed. buffer holds the listing while it is read. Every other
// name the directory holds goes into namesAtStart.
void removeLeftoverTemporaryFiles(int directory, std::span<char> buffer, NamesAtStart& namesAtStart,
                                  const DriveRoot& drive, std::uint64_t& nameSeed);

}  // namespace wrenfold
