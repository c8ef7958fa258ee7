// The floor for copying small files one at a time in one process: each copy
// an unnamed file, named once whole, with the source's mode and times, in
// about 8 system calls a file.
#pragma once

#include "corpus.h"

#include <filesystem>

namespace wrenfold::bench {

// Copies every file of files.hostList, in its order, into targetDirectory
// under its bare name, which must not exist there yet. Throws on failure.
void copyAtTheFloor(const ListedFiles& files, const std::filesystem::path& targetDirectory);

}  // namespace wrenfold::bench
