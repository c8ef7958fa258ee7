#!/bin/sh
# Starts wrenfold-parser from a build tree, in the build directory, where the
# tune "quorvale.mod" is. The application ends at start when no sound output
# can be opened, so on a machine with neither a sound server nor a sound card
# this picks SDL's dummy output; without a display it runs under xvfb-run.
#
# Usage: tools/launch.sh [BUILD_DIR]   (BUILD_DIR defaults to build/ beside tools/)
set -eu

build_dir=${1:-$(dirname "$0")/../build}
cd "$build_dir"

# A PulseAudio or PipeWire server, or an ALSA playback device.
has_sound_output() {
    runtime_dir=${XDG_RUNTIME_DIR:-/run/user/$(id -u)}
    [ -n "${PULSE_SERVER:-}" ] && return 0
    [ -S "$runtime_dir/pulse/native" ] && return 0
    [ -S "$runtime_dir/pipewire-0" ] && return 0
    for device in /dev/snd/pcmC*D*p; do
        [ -e "$device" ] && return 0
    done
    return 1
}

# A driver the user chose is kept.
if [ -z "${SDL_AUDIODRIVER:-}" ] && ! has_sound_output; then
    export SDL_AUDIODRIVER=dummy
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    exec xvfb-run -a ./wrenfold-parser
fi
exec ./wrenfold-parser
