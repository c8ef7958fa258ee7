#!/bin/sh
# Starts APPLICATION under a virtual X server, waits until its window named
# CAPTION is shown, then runs COMMAND there with the window's id as its last
# argument and ends the application; fails when no such window appears.
# Needs the Debian packages xvfb, xauth and x11-utils (xwininfo).
# Usage: tools/x-window.sh APPLICATION CAPTION COMMAND [ARGUMENT...]
set -eu

if [ $# -lt 3 ]; then
    echo "usage: $0 APPLICATION CAPTION COMMAND [ARGUMENT...]" >&2
    exit 2
fi

# Runs inside the virtual server, with this script's arguments.
# shellcheck disable=SC2016  # expanded by the inner shell, not this one
inside_server='
    program=$1
    caption=$2
    shift 2
    "$program" &
    application=$!
    trap "kill $application 2>/dev/null" EXIT
    tries=0
    until xwininfo -name "$caption" 2>/dev/null | grep -q "Map State: IsViewable"; do
        tries=$((tries + 1))
        if [ "$tries" -gt 100 ] || ! kill -0 "$application" 2>/dev/null; then
            echo "no window \"$caption\" appeared" >&2
            exit 1
        fi
        sleep 0.1
    done
    window=$(xwininfo -name "$caption" | sed -n "s/^xwininfo: Window id: \(0x[0-9a-f]*\).*/\1/p")
    "$@" "$window"
'

# The window goes to the virtual X server whatever platform the caller's
# shell names.
QT_QPA_PLATFORM=xcb exec xvfb-run --auto-servernum --server-args='-screen 0 1024x768x24' \
    sh -c "$inside_server" x-window "$@"
