/*
 * Sums up bytes in one line by size, FNV-1a hash and a printable start; textOrDescription falls
 * back on that summary as soon as one byte is not printable.
 */
#include "byte_description.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace wrenfold::testing {

namespace {

constexpr std::size_t shownPrefix = 16;

bool isPrintable(std::string_view bytes)
{
    // True for no bytes at all: describeBytes therefore tests for an empty prefix itself, and
    // textOrDescription returns empty input unchanged.
    return std::all_of(bytes.begin(), bytes.end(), [](char byte) { return byte >= ' ' && byte <= '~'; });
}

std::uint64_t fnv1a64(std::string_view bytes)
{
    std::uint64_t hash = 0xcbf29ce484222325;
    for (const char byte : bytes) {
        // Unsigned first: a negative char would sign-extend and change the hash's upper bits too.
        hash ^= static_cast<unsigned char>(byte);
        hash *= 0x100000001b3;
    }
    return hash;
}

}  // namespace

std::string describeBytes(std::string_view bytes)
{
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(fnv1a64(bytes)));
    std::string description = "size " + std::to_string(bytes.size()) + ", FNV-1a 64 " + hash;
    const std::string_view prefix = bytes.substr(0, shownPrefix);
    if (!prefix.empty() && isPrintable(prefix)) {
        description += ", starting \"";
        description += prefix;
        description += '"';
    }
    return description;
}

std::string textOrDescription(std::string_view bytes)
{
    if (isPrintable(bytes))
        return std::string(bytes);
    std::string described = "<";
    described += describeBytes(bytes);
    described += '>';
    return described;
}

}  // namespace wrenfold::testing
