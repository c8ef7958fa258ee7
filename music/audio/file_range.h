// Reading a stretch of bytes out of a file, as a tune is loaded from a file
// that may hold other data around it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace wrenfold::audio {

// Returns length bytes of the regular file at path, starting at offset
// (length 0: everything from offset on); nothing when the file is missing or
// unreadable, or does not reach that far.
std::optional<std::vector<std::byte>> readFileRange(const std::filesystem::path& path, std::uint64_t offset,
                                                    std::uint32_t length);

}  // namespace wrenfold::audio
