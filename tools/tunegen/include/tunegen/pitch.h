// Notes of ProTracker's three octaves and the Amiga periods that play them.
#pragma once

#include <cstdint>

namespace tunegen {

// Semitones from C-1 to B-3; "s" stands for the tracker's sharp sign, so As2 is "A#2".
enum class Note : std::uint8_t {
    C1,
    Cs1,
    D1,
    Ds1,
    E1,
    F1,
    Fs1,
    G1,
    Gs1,
    A1,
    As1,
    B1,
    C2,
    Cs2,
    D2,
    Ds2,
    E2,
    F2,
    Fs2,
    G2,
    Gs2,
    A2,
    As2,
    B2,
    C3,
    Cs3,
    D3,
    Ds3,
    E3,
    F3,
    Fs3,
    G3,
    Gs3,
    A3,
    As3,
    B3,
};

// The period of `note` at finetune 0, as in ProTracker's own table.
std::uint16_t periodOf(Note note);

// Sample frames per second that the PAL Amiga reads when playing `note`.
double playbackRate(Note note);

}  // namespace tunegen
