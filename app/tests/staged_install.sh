#!/bin/sh
# Installs a build staged under a DESTDIR, with a prefix other than /usr and
# under a umask that hides new files from others, and checks that every
# installed file is still readable by all (its folders follow the umask, as
# mkdir does), that the desktop entry and the manual page
# name the installed files, that wrenfold-collect and its manual page are
# beside the program and run, that the package's own Debian files stay out,
# that the programs carry no RUNPATH, and that started as the entry says it
# finds its audio library and plays its tune.
# Usage: staged_install.sh BUILD_DIR
set -eu
build=$1
tools=$(cd "$(dirname "$0")/../../tools" && pwd)
prefix=/opt/wrenfold-parser

fail() {
    echo "$1" >&2
    exit 1
}

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
(umask 077 && DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >/dev/null)
installed=$stage$prefix

closed=$(find "$installed" -type f ! -perm -o=r)
[ -z "$closed" ] || fail "installed under umask 077, these files are closed to others: $closed"

entry=$installed/share/applications/invalid.wrenfold_parser.wrenfold_parser.desktop
grep -qx "TryExec=$prefix/bin/wrenfold-parser" "$entry" && grep -qx "Exec=$prefix/bin/wrenfold-parser" "$entry" &&
    grep -qx "Path=$prefix/share/wrenfold-parser" "$entry" ||
    { echo "the desktop entry does not name the installed files:" >&2; cat "$entry" >&2; exit 1; }
# The library folders depend on the build's configuration; the manual page
# must name the files wherever they went.
manual=$installed/share/man/man1/wrenfold-parser.1
for name in quorvale.mod libwrenfold-audio.so; do
    path=$(cd "$stage" && find "${prefix#/}" -name "$name")
    [ -n "$path" ] || fail "$name is not installed"
    grep -qF "/$path" "$manual" || fail "the manual page does not name /$path"
done
[ -f "$installed/share/man/man1/wrenfold-collect.1" ] || fail "the manual page of wrenfold-collect is not installed"
version=$("$installed/bin/wrenfold-collect" --version) || fail "the installed wrenfold-collect does not run"
echo "$version" | grep -q '^wrenfold-collect [0-9]' || fail "the installed wrenfold-collect says \"$version\" for --version"
[ ! -e "$installed/share/doc" ] || fail "the install has files of the Debian package: $(find "$installed/share/doc")"

for program in wrenfold-parser wrenfold-collect; do
    if readelf -d "$installed/bin/$program" | grep -q 'R\(UN\)\?PATH'; then
        fail "the installed $program has a library search path"
    fi
done
"$tools/play-from-desktop-entry.sh" "$entry" "$stage"
