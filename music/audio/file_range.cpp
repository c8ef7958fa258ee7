/*
 * Checks the requested range against the file's size before it allocates or reads, so the caller
 * gets the whole range or nothing.
 */
#include "file_range.h"

#include <fstream>
#include <system_error>

namespace wrenfold::audio {

std::optional<std::vector<std::byte>> readFileRange(const std::filesystem::path& path, std::uint64_t offset,
                                                    std::uint32_t length)
{
    std::error_code error;
    // file_size fails on anything but a regular file, a directory included.
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    // Rejecting an offset beyond size first keeps the unsigned subtraction below from wrapping; an
    // offset equal to size passes and, with length 0, yields an empty vector.
    if (error || offset > size)
        return std::nullopt;
    const std::uintmax_t available = size - offset;
    if (length > available)
        return std::nullopt;
    std::vector<std::byte> bytes(length == 0 ? available : length);
    std::ifstream file(path, std::ios::binary);
    file.seekg(static_cast<std::streamoff>(offset));
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file)
        return std::nullopt;
    return bytes;
}

}  // namespace wrenfold::audio
