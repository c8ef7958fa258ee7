// Built as a shared library the binding opens in place of the real one.
#include "recording_audio.h"

#include "music/audio/bass_functions.h"

#include <cstddef>
#include <iterator>

namespace {
// Zeroed when the library loads; one record serves everyone who has the library open, so calls
// from modBass show in the test.
RecordedCalls record{};
}

// Declares the function through its typedef, with C linkage so that dlsym finds the plain name;
// the definition below takes this on.
extern "C" WRENFOLD_AUDIO_API RecordedCallsFunction recordedCalls;

RecordedCalls* recordedCalls()
{
    return &record;
}

int BASS_Init(int device, uint32_t freq, uint32_t flags, uintptr_t window, const void* clsid)
{
    ++record.initCalls;
    record.device = device;
    record.freq = freq;
    record.initFlags = flags;
    record.window = window;
    record.clsid = clsid;
    return 1;
}

uint32_t BASS_MusicLoad(int mem, const void* file, uint64_t offset, uint32_t length, uint32_t flags, uint32_t freq)
{
    ++record.loadCalls;
    record.mem = mem;
    const auto* name = static_cast<const char16_t*>(file);
    std::size_t i = 0;
    // Copies at most 63 units, keeping the last of the 64 for the terminator.
    for (; i + 1 < std::size(record.file) && name[i] != u'\0'; ++i)
        record.file[i] = name[i];
    record.file[i] = u'\0';
    record.offset = offset;
    record.length = length;
    record.loadFlags = flags;
    record.rate = freq;
    // Set by the test beforehand; 0 plays a failed load.
    return record.loadAnswer;
}

int BASS_ChannelPlay(uint32_t handle, int restart)
{
    ++record.playCalls;
    record.playHandle = handle;
    record.restart = restart;
    return 1;
}

int BASS_ChannelStop(uint32_t handle)
{
    ++record.stopCalls;
    record.stopHandle = handle;
    return 1;
}
