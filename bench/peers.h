// The yardsticks the run is measured against: other ways of doing its work
// on the same corpus.
#pragma once

#include "corpus.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace wrenfold::bench {

// xargs handing the host paths it reads on standard input to cp, which
// copies them into targetDirectory.
std::vector<std::string> xargsCopyCommand(const std::filesystem::path& targetDirectory);

// rsync copying the listed files flat into targetDirectory, keeping their
// permissions and times as the run does.
std::vector<std::string> rsyncCommand(const ListedFiles& files, const std::filesystem::path& targetDirectory);

// Copies every listed file into targetDirectory with nothing but open,
// copy_file_range and close. Returns the bytes copied; throws on failure.
std::uint64_t copyWithCopyFileRange(const ListedFiles& files, const std::filesystem::path& targetDirectory);

// Reads the file in the chunks the run reads a log in and counts its CRs,
// the least a line reader has to do. Throws on failure.
std::uint64_t countCarriageReturns(const std::filesystem::path& file);

}  // namespace wrenfold::bench
