#include "tunegen/pitch.h"

#include <array>

namespace tunegen {
namespace {

// Written out rather than computed: players look these exact values up, and
// a few of them are not the rounded semitone ratio.
constexpr std::array<std::uint16_t, 36> periods{
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339, 320,
    302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,
};

// Half the PAL colour clock: Paula fetches one sample frame every `period` ticks of it.
constexpr double palPaulaClock = 3546895.0;

}  // namespace

std::uint16_t periodOf(Note note)
{
    return periods[static_cast<std::size_t>(note)];
}

double playbackRate(Note note)
{
    return palPaulaClock / periodOf(note);
}

}  // namespace tunegen
