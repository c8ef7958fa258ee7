// modBass: the binding to the audio library. The library is opened by absolute
// path on first use, never from a search path or the working directory.
#pragma once

#include "music/audio/bass_functions.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace wrenfold::modBass {

// Why the audio library is not available, in the dynamic loader's words.
struct LibraryFailure {
    std::string cause;
};

// Where the application's own copy of the library may be, in the order tried:
// beside the running program (a build tree), then in the private library
// directory the install puts it in; empty when the program cannot be located.
std::vector<std::filesystem::path> defaultLibraryPaths();

// Opens the library at an absolute path unless one is open already; returns
// why it cannot be opened (a relative path never is), or nothing once a
// library is open.
std::optional<LibraryFailure> openLibrary(const std::filesystem::path& absolutePath);

// The library's result, or why no library could be opened.
using InitResult = std::variant<int, LibraryFailure>;

// Opens the library from defaultLibraryPaths() when none is open, then returns
// the result of its BASS_Init.
InitResult BASS_Init(int device, std::uint32_t freq, std::uint32_t flags, std::uintptr_t window, const void* clsid);

// Calls the library's BASS_MusicLoad with offset widened to 64 bits and the
// UTF-16 flag 0x80000000 added to flags; returns its channel handle unchanged,
// or 0 while no library is open.
std::uint32_t loadMusic(std::int32_t mem, const char16_t* file, std::uint32_t offset, std::uint32_t length,
                        std::uint32_t flags, std::uint32_t rate);

// Return the library's result, or 0 while no library is open.
int BASS_ChannelPlay(std::uint32_t handle, int restart);
int BASS_ChannelStop(std::uint32_t handle);

}  // namespace wrenfold::modBass
