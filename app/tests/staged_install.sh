#!/bin/sh
# Installs a build staged under a DESTDIR, with a prefix other than /usr, and
# checks that the desktop entry names the installed program and its tune's
# folder, that the program carries no RUNPATH, and that started as the entry
# says it finds its audio library and plays its tune.
# Usage: staged_install.sh BUILD_DIR
set -eu
build=$1
tools=$(cd "$(dirname "$0")/../../tools" && pwd)
prefix=/opt/wrenfold-parser

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >/dev/null

entry=$stage$prefix/share/applications/wrenfold-parser.desktop
grep -qx "Exec=$prefix/bin/wrenfold-parser" "$entry" && grep -qx "Path=$prefix/share/wrenfold-parser" "$entry" ||
    { echo "the desktop entry does not name the installed files:" >&2; cat "$entry" >&2; exit 1; }
if readelf -d "$stage$prefix/bin/wrenfold-parser" | grep -q 'R\(UN\)\?PATH'; then
    echo "the installed program has a library search path" >&2
    exit 1
fi
"$tools/play-from-desktop-entry.sh" "$entry" "$stage"
