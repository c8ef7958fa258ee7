// The floor for copying small files one at a time in one process: each copy
// an unnamed file, named once whole, with the source's mode and times, in
// about 8 system calls a file.
#pragma once

#include "corpus.h"

#include <filesystem>

namespace wrenfold::bench {

// Whether a copy's name is free or holds an earlier file.
enum class FloorTarget { FreeName, Replace };

// How a source is opened: by its path, or as a copy from a stranger's drive
// must be, inside the drive's root without reading (O_PATH), its type looked
// at, then reopened through /proc: two calls more a file.
enum class FloorSource { ByPath, InsideTheDrive };

// Copies every file of files.hostList, in its order, into targetDirectory
// under its bare name: a free one linked at once, or over an earlier file by
// a link to a temporary name renamed over it. Throws on failure.
void copyAtTheFloor(const ListedFiles& files, const std::filesystem::path& targetDirectory,
                    FloorTarget target = FloorTarget::FreeName, FloorSource sources = FloorSource::ByPath);

}  // namespace wrenfold::bench
