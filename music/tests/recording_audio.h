// The recording stand-in for the audio library: it keeps the arguments of the
// latest call to each entry point and answers loads with a chosen handle.
#pragma once

#include <cstdint>

extern "C" {

struct RecordedCalls {
    int initCalls;
    int device;
    uint32_t freq;
    uint32_t initFlags;
    uintptr_t window;
    const void* clsid;

    int loadCalls;
    int mem;
    char16_t file[64];  // the name as UTF-16, cut to fit
    uint64_t offset;
    uint32_t length;
    uint32_t loadFlags;
    uint32_t rate;

    int playCalls;
    uint32_t playHandle;
    int restart;

    int stopCalls;
    uint32_t stopHandle;

    uint32_t loadAnswer;  // what BASS_MusicLoad returns
};

// Returns the library's one record, which the test may also reset.
typedef RecordedCalls* RecordedCallsFunction(void);
}
