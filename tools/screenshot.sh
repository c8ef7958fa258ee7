#!/bin/sh
# Starts the application under a virtual X server, waits for its window and
# writes a picture of it; fails when no window with the caption appears.
# With --wayland, under weston's headless backend as a native Wayland window
# instead, and the picture is of the whole screen.
# Usage: tools/screenshot.sh [--wayland] APPLICATION OUTPUT.png
# Needs the Debian packages xvfb, xauth, x11-utils (xwininfo) and imagemagick
# (import), and tools/x-window.sh beside it; with --wayland, weston and
# qt6-wayland.
set -eu

wayland=0
if [ "${1:-}" = --wayland ]; then
    wayland=1
    shift
fi
if [ $# -ne 2 ]; then
    echo "usage: $0 [--wayland] APPLICATION OUTPUT.png" >&2
    exit 2
fi

caption='Wrenfold Match.log parser'

if [ "$wayland" -eq 1 ]; then
    output=$(realpath "$2")
    work=$(mktemp -d)
    compositor=""
    application=""
    trap '[ -z "$application" ] || kill "$application" 2>/dev/null; [ -z "$compositor" ] || kill "$compositor" 2>/dev/null; rm -rf "$work"' EXIT
    export XDG_RUNTIME_DIR="$work/runtime"
    mkdir -m 700 "$XDG_RUNTIME_DIR"
    # Pixman draws what a screenshot shows; --debug lets weston-screenshooter in.
    weston --backend=headless-backend.so --use-pixman --debug --socket=screenshot --width=800 --height=480 \
        --log="$work/weston.log" --logger-scopes=log,proto >/dev/null 2>&1 &
    compositor=$!
    tries=0
    until [ -S "$XDG_RUNTIME_DIR/screenshot" ]; do
        tries=$((tries + 1))
        [ "$tries" -le 100 ] && kill -0 "$compositor" 2>/dev/null || { echo "weston did not start" >&2; exit 1; }
        sleep 0.1
    done
    export WAYLAND_DISPLAY=screenshot
    QT_QPA_PLATFORM=wayland "$1" &
    application=$!
    tries=0
    until grep -q "set_title(\"$caption\")" "$work/weston.log" && grep -q 'wl_surface@[0-9]*\.attach(' "$work/weston.log"; do
        tries=$((tries + 1))
        if [ "$tries" -gt 100 ] || ! kill -0 "$application" 2>/dev/null; then
            echo "no window \"$caption\" appeared" >&2
            exit 1
        fi
        sleep 0.1
    done
    sleep 1
    (cd "$work" && weston-screenshooter && mv wayland-screenshot-*.png "$output")
    echo "wrote $2"
    exit 0
fi

# Mapped is not yet painted; the first paint is given a moment.
# shellcheck disable=SC2016  # expanded by the inner shell, not this one
sh "$(dirname "$0")/x-window.sh" "$1" "$caption" sh -c 'sleep 1 && import -window "$1" "$0"' "$2"
echo "wrote $2"
