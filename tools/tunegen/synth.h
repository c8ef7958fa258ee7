// The tune's instruments, synthesised as 8-bit ProTracker samples.
#pragma once

#include "tunegen/module.h"
#include "tunegen/pitch.h"

namespace tunegen {

// Melodic samples hold whole waveform cycles, so all of them agree on pitch:
// the note C-2 sounds as C4 on the lead, C3 on the keys and C2 on the bass.
// Their envelopes are timed as heard at C-2; higher notes run them faster.

// A soft, rounded lead that settles into a looped sustain.
Sample leadSample();

// A mellow electric-piano pluck that dies away by itself.
Sample keysSample();

// A warm plucked bass that settles into a looped sustain.
Sample bassSample();

// Drum sounds timed for the note they are played at.
Sample kickSample(Note playedAt);
Sample snareSample(Note playedAt);
Sample hatSample(Note playedAt);

}  // namespace tunegen
