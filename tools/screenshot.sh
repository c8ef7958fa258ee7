#!/bin/sh
# Starts the application under a virtual X server, waits for its window and
# writes a picture of it; fails when no window with the caption appears.
# Usage: tools/screenshot.sh APPLICATION OUTPUT.png
# Needs the Debian packages xvfb, xauth, x11-utils (xwininfo) and imagemagick (import).
set -eu

if [ $# -ne 2 ]; then
    echo "usage: $0 APPLICATION OUTPUT.png" >&2
    exit 2
fi

caption='Wrenfold Match.log parser'

# Runs inside the virtual server: $1 application, $2 output, $3 caption.
# shellcheck disable=SC2016  # expanded by the inner shell, not this one
inside_server='
    "$1" &
    application=$!
    trap "kill $application 2>/dev/null" EXIT
    tries=0
    until xwininfo -name "$3" 2>/dev/null | grep -q "Map State: IsViewable"; do
        tries=$((tries + 1))
        if [ "$tries" -gt 100 ] || ! kill -0 "$application" 2>/dev/null; then
            echo "no window \"$3\" appeared" >&2
            exit 1
        fi
        sleep 0.1
    done
    # Mapped is not yet painted; give the first paint a moment.
    sleep 1
    window=$(xwininfo -name "$3" | sed -n "s/^xwininfo: Window id: \(0x[0-9a-f]*\).*/\1/p")
    import -window "$window" "$2"
'

# The window goes to the virtual X server whatever platform the caller's
# shell names.
QT_QPA_PLATFORM=xcb xvfb-run --auto-servernum --server-args='-screen 0 1024x768x24' \
    sh -c "$inside_server" screenshot "$1" "$2" "$caption"
echo "wrote $2"
