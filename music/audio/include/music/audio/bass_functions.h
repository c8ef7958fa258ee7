/* The C interface of the audio library: the four entry points the binding
   looks up by name, as function types the binding can point at. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define WRENFOLD_AUDIO_API __attribute__((visibility("default")))

/* The flags of BASS_MusicLoad, under the library's names, written here only.
   The first two have no counterpart in libopenmpt and change nothing. */
#define BASS_MUSIC_POSRESET 0x8000u /* stop all notes when the position changes */
#define BASS_MUSIC_FT2MOD 0x2000u   /* play .MOD files as FastTracker 2 does */
#define BASS_MUSIC_RAMP 0x200u      /* normal volume ramping */
#define BASS_SAMPLE_FLOAT 0x100u    /* mix in 32-bit floating point */
#define BASS_UNICODE 0x80000000u    /* the file name is UTF-16 text */

/* Opens output device (-1: the default one) at freq Hz; returns nonzero on
   success, 0 when no output can be opened. */
typedef int BassInitFunction(int device, uint32_t freq, uint32_t flags, uintptr_t window, const void* clsid);
/* Loads a tracker module from the file named by file (UTF-16 when flags has
   BASS_UNICODE, else 8-bit), bytes offset to offset + length (length 0: to the
   end); returns a nonzero channel handle, 0 when it cannot be loaded. */
typedef uint32_t BassMusicLoadFunction(int mem, const void* file, uint64_t offset, uint32_t length, uint32_t flags,
                                       uint32_t freq);
/* Plays a channel from its current position (from its start when restart is
   nonzero); returns nonzero, or 0 for an unknown handle. */
typedef int BassChannelPlayFunction(uint32_t handle, int restart);
/* Stops a channel; returns nonzero, or 0 for an unknown handle. */
typedef int BassChannelStopFunction(uint32_t handle);

WRENFOLD_AUDIO_API BassInitFunction BASS_Init;
WRENFOLD_AUDIO_API BassMusicLoadFunction BASS_MusicLoad;
WRENFOLD_AUDIO_API BassChannelPlayFunction BASS_ChannelPlay;
WRENFOLD_AUDIO_API BassChannelStopFunction BASS_ChannelStop;

#ifdef __cplusplus
}
#endif
