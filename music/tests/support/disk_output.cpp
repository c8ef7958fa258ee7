/*
 * Reads a raw sample file that may still be growing: waitForBytes polls its size up to a deadline,
 * samplesBetween reads a range of it and peak measures the result.
 */
#include "disk_output.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <system_error>
#include <thread>

namespace {
constexpr std::uintmax_t bytesPerFrame = 2 * sizeof(float);
// Real-time output slows down on a loaded machine; this only stops a hang.
constexpr auto deadline = std::chrono::seconds(30);
}  // namespace

std::uintmax_t writtenBytes(const std::filesystem::path& file)
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    // file_size reports failure as the largest value, which would end a wait at once.
    return error ? 0 : size;
}

bool waitForBytes(const std::filesystem::path& file, std::uintmax_t bytes)
{
    const auto giveUp = std::chrono::steady_clock::now() + deadline;
    while (writtenBytes(file) < bytes) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::vector<float> samplesBetween(const std::filesystem::path& file, std::uintmax_t from, std::uintmax_t to)
{
    // A start inside a frame would swap left and right; byte 13 goes back to 8.
    from -= from % bytesPerFrame;
    to -= to % bytesPerFrame;
    // to - from is unsigned and would wrap.
    if (to <= from)
        return {};
    std::vector<float> samples((to - from) / sizeof(float));
    std::ifstream in(file, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(from));
    in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(to - from));
    // Keeps just what was read when the file ends before to.
    samples.resize(static_cast<std::size_t>(in.gcount()) / sizeof(float));
    return samples;
}

float peak(std::span<const float> samples)
{
    float largest = 0.0f;
    for (float sample : samples)
        largest = std::max(largest, std::fabs(sample));
    return largest;
}
