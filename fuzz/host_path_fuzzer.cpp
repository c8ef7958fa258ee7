// Fuzzes the host path mapping: the input is the path text.
#include "fuzz_check.h"
#include "host_path.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using wrenfold::fuzzing::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto mapped = wrenfold::hostPath(text);

    require(mapped.has_value() == (text.find('\0') == std::string_view::npos),
            "a host path exists exactly when the text holds no NUL");
    const char first = size > 0 ? static_cast<char>(data[0] | 0x20) : '\0';
    const bool drive = size >= 2 && first >= 'a' && first <= 'z' && text[1] == ':';
    require(wrenfold::hasDrive(text) == drive, "a drive is an ASCII letter and a colon at the start");
    if (!mapped)
        return 0;

    // Exactly the drive goes; every other byte stays in place, a backslash as "/".
    const std::string_view kept = text.substr(drive ? 2 : 0);
    require(mapped->size() == kept.size(), "only a leading drive is dropped");
    for (std::size_t i = 0; i < kept.size(); ++i) {
        require((*mapped)[i] != '\\', "a host path holds no backslash");
        require((*mapped)[i] == (kept[i] == '\\' ? '/' : kept[i]), "every other byte is kept");
    }
    return 0;
}
