// Fuzzes the host path mapping: the input is the path text. A small model of
// the mapping, written apart from the code, gives the expected host path.
#include "fuzz_check.h"
#include "host/host_path.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

using wrenfold::fuzzing::require;

constexpr std::string_view asciiLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

bool modelHasDrive(std::string_view text)
{
    return text.size() >= 2 && asciiLetters.find(text[0]) != std::string_view::npos && text[1] == ':';
}

// Byte by byte: a NUL anywhere means no host path, the two bytes of a
// leading drive go, a backslash turns into "/", and every other byte stays.
std::optional<std::string> modelHostPath(std::string_view text)
{
    const std::size_t driveLength = modelHasDrive(text) ? 2 : 0;
    std::string path;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\0')
            return std::nullopt;
        if (i >= driveLength)
            path += text[i] == '\\' ? '/' : text[i];
    }
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    require(wrenfold::hasDrive(text) == modelHasDrive(text), "a drive is an ASCII letter and a colon at the start");
    require(wrenfold::hostPath(text) == modelHostPath(text),
            "the host path drops a leading drive, turns backslashes into slashes and keeps every other byte; "
            "a text holding a NUL has none");
    return 0;
}
