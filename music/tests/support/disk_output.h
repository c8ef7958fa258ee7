// What SDL's disk audio driver has written: interleaved float stereo, raw, in
// the file SDL_DISKAUDIOFILE names, growing in real time while the output runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

// Bytes of one second of float stereo at 44100 Hz.
inline constexpr std::uintmax_t bytesPerSecond = 44100 * 2 * sizeof(float);
// Output rendered before a stop but written after it: two device buffers and
// the file's write buffer.
inline constexpr std::uintmax_t bytesInFlight = 32 * 1024;

// The size of the file so far, 0 while it does not exist.
std::uintmax_t writtenBytes(const std::filesystem::path& file);

// Waits until the file holds at least bytes; returns false if that takes
// longer than a generous deadline.
bool waitForBytes(const std::filesystem::path& file, std::uintmax_t bytes);

// The samples between two byte positions (both rounded down to a frame).
std::vector<float> samplesBetween(const std::filesystem::path& file, std::uintmax_t from, std::uintmax_t to);

// The largest magnitude among the samples, 0 for none.
float peak(std::span<const float> samples);
