// The built tune as a player sees it: a four-channel module of one to two
// minutes that ends by itself, audible and without clipping.
#include <gtest/gtest.h>

#include <libopenmpt/libopenmpt.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::int32_t sampleRate = 44100;

std::unique_ptr<openmpt::module> loadTune()
{
    const char* path = std::getenv("QUORVALE_MOD");
    std::ifstream file(path ? path : "", std::ios::binary);
    if (!file) {
        ADD_FAILURE() << "cannot open the tune named by QUORVALE_MOD";
        return nullptr;
    }
    return std::make_unique<openmpt::module>(file);
}

struct Rendering {
    double seconds = 0.0;
    float peak = 0.0f;
    double rms = 0.0;
};

// Plays the tune at the default render settings, in ten-second chunks, until
// the player returns no more frames. Gives up at three minutes so that a tune
// that loops fails instead of hanging.
Rendering renderToEnd(openmpt::module& tune)
{
    tune.set_repeat_count(0);
    const std::size_t chunk = 10 * sampleRate;
    std::vector<float> left(chunk);
    std::vector<float> right(chunk);
    std::size_t frames = 0;
    double sumOfSquares = 0.0;
    Rendering result;
    while (frames < 180u * sampleRate) {
        const std::size_t rendered = tune.read(sampleRate, chunk, left.data(), right.data());
        if (rendered == 0) {
            break;
        }
        for (std::size_t i = 0; i < rendered; ++i) {
            result.peak = std::max({result.peak, std::abs(left[i]), std::abs(right[i])});
            sumOfSquares += left[i] * left[i] + right[i] * right[i];
        }
        frames += rendered;
    }
    result.seconds = static_cast<double>(frames) / sampleRate;
    result.rms = std::sqrt(sumOfSquares / (2.0 * static_cast<double>(std::max<std::size_t>(frames, 1))));
    return result;
}

TEST(Tune, LoadsAsFourChannelProTrackerModule)
{
    const auto tune = loadTune();
    ASSERT_TRUE(tune);
    EXPECT_EQ(tune->get_metadata("type"), "mod");
    EXPECT_EQ(tune->get_metadata("title"), "quorvale");
    EXPECT_EQ(tune->get_num_channels(), 4);
}

TEST(Tune, LastsOneToTwoMinutes)
{
    const auto tune = loadTune();
    ASSERT_TRUE(tune);
    EXPECT_GE(tune->get_duration_seconds(), 60.0);
    EXPECT_LE(tune->get_duration_seconds(), 120.0);
}

TEST(Tune, EndsAfterPlayingOnce)
{
    const auto tune = loadTune();
    ASSERT_TRUE(tune);
    const double expected = tune->get_duration_seconds();
    const Rendering rendering = renderToEnd(*tune);
    EXPECT_NEAR(rendering.seconds, expected, 0.5);
}

TEST(Tune, IsAudibleWithoutClipping)
{
    const auto tune = loadTune();
    ASSERT_TRUE(tune);
    const Rendering rendering = renderToEnd(*tune);
    EXPECT_LT(rendering.peak, 1.0f);
    EXPECT_GT(rendering.peak, 0.25f);
    EXPECT_GT(rendering.rms, 0.03) << "about -30 dBFS at the least";
}

}  // namespace
