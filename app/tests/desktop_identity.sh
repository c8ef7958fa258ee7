#!/bin/sh
# The real window tells the desktop which menu entry it belongs to. Under a
# real Wayland compositor (weston's headless backend) with Qt's Wayland
# platform, the window's title is the caption and its app id the desktop
# entry's name; under a virtual X server its X11 class is the entry's
# StartupWMClass. Needs the Debian packages weston, qt6-wayland, xvfb, xauth
# and x11-utils; without weston or Qt's Wayland platform the test is skipped
# (exit 77), and under CI=true it fails instead.
# Usage: desktop_identity.sh APPLICATION DESKTOP_ENTRY_TEMPLATE DESKTOP_ID
set -eu

if [ $# -ne 3 ]; then
    echo "usage: $0 APPLICATION DESKTOP_ENTRY_TEMPLATE DESKTOP_ID" >&2
    exit 2
fi
program=$1
template=$2
desktop_id=$3
caption='Wrenfold Match.log parser'

fail() {
    echo "$1" >&2
    exit 1
}
missing() {
    if [ "${CI:-}" = true ]; then
        fail "$1, and CI=true: install what tools/install-deps.sh installs"
    fi
    echo "skipped: $1" >&2
    exit 77
}

wm_class=$(sed -n 's/^StartupWMClass=//p' "$template")
[ -n "$wm_class" ] || fail "$template has no StartupWMClass"

work=$(mktemp -d)
compositor=""
application=""
cleanup() {
    [ -z "$application" ] || kill "$application" 2>/dev/null || true
    [ -z "$compositor" ] || kill "$compositor" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
# Sound is beside the point: SDL's silent output keeps the window from ending.
export SDL_AUDIODRIVER=dummy

# --- X11: the class of the window is the entry's StartupWMClass.
# shellcheck disable=SC2016  # expanded by the inner shell, not this one
x11_class=$(sh "$(dirname "$0")/../../tools/x-window.sh" "$program" "$caption" \
    sh -c 'xprop -id "$1" WM_CLASS' identity)
echo "X11: $x11_class"
# WM_CLASS(STRING) = "instance", "class"
echo "$x11_class" | grep -qx "WM_CLASS(STRING) = \"[^\"]*\", \"$wm_class\"" ||
    fail "the X11 class is not the desktop entry's StartupWMClass $wm_class"

# --- Wayland: title and app id as the compositor received them.
command -v weston >/dev/null || missing "weston is not installed"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
socket=wrenfold-identity
log=$work/weston.log
# The protocol scope logs every request the clients make.
weston --backend=headless-backend.so --socket="$socket" --width=1024 --height=768 \
    --log="$log" --logger-scopes=log,proto >"$work/weston.out" 2>&1 &
compositor=$!
tries=0
until [ -S "$XDG_RUNTIME_DIR/$socket" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ] || ! kill -0 "$compositor" 2>/dev/null; then
        cat "$work/weston.out" "$log" >&2 2>/dev/null || true
        fail "weston did not start"
    fi
    sleep 0.1
done

WAYLAND_DISPLAY=$socket QT_QPA_PLATFORM=wayland "$program" >"$work/program.out" 2>&1 &
application=$!
tries=0
# The window is shown once its surface is committed with a buffer after its
# title and app id are set.
until grep -q 'xdg_toplevel@[0-9]*\.set_app_id(' "$log" && grep -q 'wl_surface@[0-9]*\.attach(' "$log"; do
    tries=$((tries + 1))
    if ! kill -0 "$application" 2>/dev/null; then
        cat "$work/program.out" >&2
        if grep -q 'Could not find the Qt platform plugin "wayland"' "$work/program.out"; then
            missing "Qt's Wayland platform plugin (qt6-wayland) is not installed"
        fi
        fail "the program ended before its window appeared under weston"
    fi
    [ "$tries" -le 150 ] || fail "no window appeared under weston"
    sleep 0.1
done
titles=$(sed -n 's/.*xdg_toplevel@[0-9]*\.set_title("\(.*\)")$/\1/p' "$log")
app_ids=$(sed -n 's/.*xdg_toplevel@[0-9]*\.set_app_id("\(.*\)")$/\1/p' "$log")
echo "Wayland: title \"$titles\", app id \"$app_ids\""
[ "$titles" = "$caption" ] || fail "the Wayland title is not \"$caption\""
[ "$app_ids" = "$desktop_id" ] || fail "the Wayland app id is not the desktop entry's name $desktop_id"
kill -0 "$application" 2>/dev/null || fail "the program ended under weston"
