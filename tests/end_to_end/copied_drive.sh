#!/bin/sh
# The README's way to run over a drive's files copied into an ordinary
# folder, needing no root: as an ordinary user, the folder is shown at a
# mount point of the user's own, in a namespace of mounts of the user's own,
# and the log is typed there. Needs root only to become that user.
# Usage: copied_drive.sh WRENFOLD_COLLECT
set -eu
collect=$1
unavailable() {
    echo "$1"
    # Under CI the way must work.
    [ "${CI:-}" = true ] && exit 1
    exit 77
}
needs_root() {
    # CI's run of the suite as an ordinary user has no root, on purpose.
    [ "${WRENFOLD_ORDINARY_USER_RUN:-}" = 1 ] && { echo "$1"; exit 77; }
    unavailable "$1"
}
[ "$(id -u)" -eq 0 ] || needs_root "becoming an ordinary user needs root"
user=65534
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
home=$work/home
mkdir -p "$home/stick-copy/GAME/DATA" "$home/stick" "$home/Wrenfolded" "$home/bin"
printf 'track one' >"$home/stick-copy/GAME/DATA/TRACK01.BIN"
printf 'Quorval Scrivelet\r\n.\\GAME\\DATA\\TRACK01.BIN\r\n.\\GAME\\DATA\\TRACK02.BIN\r\n' \
    >"$home/stick-copy/MATCH.LOG"
# Where the ordinary user may run it from.
cp "$collect" "$home/bin/wrenfold-collect"
chown -R "$user:$user" "$home"
as_user() { setpriv --reuid="$user" --regid="$user" --clear-groups env HOME="$home" "$@"; }
as_user unshare --user --map-root-user --mount true ||
    unavailable "an ordinary user may make no namespace of its own here"

message=$(as_user unshare --user --map-root-user --mount sh -c \
    'mount --bind "$HOME/stick-copy" "$HOME/stick" && PATH="$HOME/bin:$PATH" exec wrenfold-collect "$HOME/stick/MATCH.LOG" "$HOME/Wrenfolded"')
expected="Done, parsed 3 lines and copied 1 files to $home/Wrenfolded !"
[ "$message" = "$expected" ] || { echo "said: $message; expected: $expected"; exit 1; }
[ "$(cat "$home/Wrenfolded/TRACK01.BIN")" = "track one" ] || { echo "the copy is not whole"; exit 1; }
[ "$(stat -c %u "$home/Wrenfolded/TRACK01.BIN")" = "$user" ] || { echo "the copy is not the user's own"; exit 1; }
echo "copied as the README says, as an ordinary user"
