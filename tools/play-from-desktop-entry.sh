#!/bin/sh
# Starts the program exactly as a desktop entry says, its Exec in its Path,
# under a virtual X server with SDL's disk output, and fails unless its window
# appears and its tune is heard. The entry's paths are taken below ROOT when
# given, for an install staged under a DESTDIR.
# Usage: tools/play-from-desktop-entry.sh DESKTOP_ENTRY [ROOT]
set -eu

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: $0 DESKTOP_ENTRY [ROOT]" >&2
    exit 2
fi
entry=$1
root=${2:-}
here=$(cd "$(dirname "$0")" && pwd)

program=$(sed -n 's/^Exec=//p' "$entry")
folder=$(sed -n 's/^Path=//p' "$entry")
[ -n "$program" ] && [ -n "$folder" ] || { echo "$entry lacks Exec or Path" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
(cd "$root$folder" &&
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$scratch/played.raw" \
        "$here/screenshot.sh" "$root$program" "$scratch/window.png")
# Silence is all zero bytes; the tune is not.
[ "$(tr -d '\000' <"$scratch/played.raw" | head -c 1 | wc -c)" -eq 1 ] ||
    { echo "$root$program played no tune" >&2; exit 1; }
echo "$program in $folder played its tune"
