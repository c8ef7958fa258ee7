#!/bin/sh
# Builds the Debian package the README's way, with dpkg-buildpackage from a
# clean export of the last commit, and holds it to Debian's standard: lintian
# clean, hardened binaries with their debug symbols, a valid desktop entry and
# metainfo, the same bytes from a second build elsewhere under umask 077. Then
# installs it for real, starts the program as its menu entry does as an
# ordinary user and listens for its tune, runs the package's own tests, purges
# it, and checks that nothing of it is left.
# The suite has run already, so the builds skip it (the nocheck profile, which
# also shows that the build needs no test-only package). Needs root or sudo.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
as_root=""
[ "$(id -u)" -eq 0 ] || as_root="sudo"

fail() {
    echo "$1" >&2
    exit 1
}

step_started=$(date +%s)
step_done() {
    now=$(date +%s)
    echo "--- $1 ($((now - step_started)) s)"
    step_started=$now
}

if dpkg-query -W -f='${db:Status-Status}' wrenfold-parser 2>/dev/null | grep -qx installed; then
    fail "wrenfold-parser is installed here; remove it first, this check installs and removes it itself"
fi
[ -z "$(git -C "$root" status --porcelain --untracked-files=no)" ] ||
    echo "note: this checks the last commit; the changes not committed are not in it"

scratch=$(mktemp -d)
installed=0
cleanup() {
    [ "$installed" -eq 0 ] || $as_root apt-get purge -y -q wrenfold-parser >/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT

# Builds the source package and its binary packages in folder $1 from the
# last commit's files, exported and built under umask $2; the files' times
# are $3 ("commit" or "now").
build_package() {
    (
        umask "$2" && mkdir -p "$1/wrenfold-parser" &&
            git -C "$root" archive HEAD | tar -x --no-same-permissions -C "$1/wrenfold-parser" &&
            { [ "$3" = commit ] || find "$1/wrenfold-parser" -exec touch {} +; } &&
            cd "$1/wrenfold-parser" &&
            DEB_BUILD_OPTIONS=nocheck DEB_BUILD_PROFILES=nocheck dpkg-buildpackage -us -uc >"$1/build.log" 2>&1
    ) || { tail -n 60 "$1/build.log"; fail "dpkg-buildpackage failed in $1"; }
}
build_package "$scratch/first" 022 commit
package=$(ls "$scratch"/first/wrenfold-parser_*.deb)
step_done "built $(cd "$scratch/first" && ls ./*.deb ./*.dsc ./*.changes | tr '\n' ' ')"

# Another folder, other file times, a umask that hides new files from others.
build_package "$scratch/second" 077 now
for first in "$scratch"/first/*.deb; do
    cmp "$first" "$scratch/second/$(basename "$first")" ||
        fail "$(basename "$first") differs when built again elsewhere under umask 077"
done
(cd "$scratch/first" && sha256sum ./*.deb)
step_done "the second build, elsewhere under umask 077, gave the same packages"

lintian --pedantic --display-info --fail-on error,warning,info "$scratch"/first/*.changes ||
    fail "lintian finds errors, warnings or information not explained in debian/source/lintian-overrides"
step_done "lintian --pedantic on the source and binary packages"

unpacked=$scratch/unpacked
dpkg-deb -x "$package" "$unpacked"
program=$unpacked/usr/bin/wrenfold-parser
command=$unpacked/usr/bin/wrenfold-collect
library=$(ls "$unpacked"/usr/lib/*/wrenfold-parser/libwrenfold-audio.so)
# Debian 12's own start files carry no control-flow marking, so no program
# linked with them shows one, though every object of ours has -fcf-protection.
hardening-check --nocfprotection "$program" "$command" || fail "the program or wrenfold-collect is not hardened"
# The audio library calls no libc function that fortification guards: its
# only candidates are the memcpy and memset that GCC itself emits for the
# standard containers, which the fortified headers never see. Any other
# unguarded call fails.
hardening-check --nocfprotection --nofortify "$library" || fail "the audio library is not hardened"
unguarded=$(hardening-check --verbose "$library" | sed -n 's/^\tunprotected: //p' | grep -vx 'memcpy\|memset' || true)
[ -z "$unguarded" ] || fail "the audio library calls unfortified: $unguarded"

# Each binary's debug symbols are in the -dbgsym package, found by build id.
debug_files=$(dpkg-deb -c "$scratch"/first/wrenfold-parser-dbgsym_*.deb)
for binary in "$program" "$command" "$library"; do
    build_id=$(readelf -n "$binary" | sed -n 's/^ *Build ID: //p')
    id_path="./usr/lib/debug/.build-id/$(echo "$build_id" | cut -c1-2)/$(echo "$build_id" | cut -c3-).debug"
    echo "$debug_files" | grep -qF " $id_path" || fail "no debug symbols for $(basename "$binary")"
done

desktop-file-validate "$unpacked/usr/share/applications/invalid.wrenfold_parser.wrenfold_parser.desktop" ||
    fail "invalid desktop entry"
metainfo_report=$(appstreamcli validate --pedantic --no-net --no-color \
    "$unpacked"/usr/share/metainfo/*.metainfo.xml) || { echo "$metainfo_report"; fail "invalid metainfo"; }
echo "$metainfo_report"
# The one remark allowed: the validator does not know the reserved top-level
# domain "invalid" that the id is under, and says it may not be reverse-DNS.
echo "$metainfo_report" | grep '^[EWIP]:' | grep -qv ' cid-maybe-not-rdns$' &&
    fail "the metainfo draws remarks other than cid-maybe-not-rdns"
appstream-util validate-relax --nonet "$unpacked"/usr/share/metainfo/*.metainfo.xml || fail "invalid metainfo"
grep -qx 'StartupWMClass=wrenfold-parser' "$unpacked/usr/share/applications/invalid.wrenfold_parser.wrenfold_parser.desktop" ||
    fail "the desktop entry does not name the window's X11 class"

contents=$(dpkg-deb -c "$package")
# The audio library's private folder sits in the multiarch library folder.
for file in /usr/bin/wrenfold-parser /usr/bin/wrenfold-collect '/usr/lib/[^/]+/wrenfold-parser/libwrenfold-audio\.so' \
    /usr/share/wrenfold-parser/quorvale.mod /usr/share/man/man1/wrenfold-collect.1.gz \
    /usr/share/applications/invalid.wrenfold_parser.wrenfold_parser.desktop \
    /usr/share/metainfo/invalid.wrenfold_parser.wrenfold_parser.metainfo.xml /usr/share/man/man1/wrenfold-parser.1.gz \
    /usr/share/doc/wrenfold-parser/copyright /usr/share/doc/wrenfold-parser/changelog.gz \
    /usr/share/icons/hicolor/48x48/apps/wrenfold-parser.png /usr/share/icons/hicolor/64x64/apps/wrenfold-parser.png \
    /usr/share/icons/hicolor/128x128/apps/wrenfold-parser.png /usr/share/icons/hicolor/256x256/apps/wrenfold-parser.png \
    /usr/share/icons/hicolor/scalable/apps/wrenfold-parser.svg; do
    echo "$contents" | grep -Eq " \.$file\$" || fail "the package lacks $file"
done
depends=$(dpkg-deb -I "$package" | sed -n 's/^ Depends: //p')
echo "Depends: $depends"
for dependency in libqt6widgets6 libopenmpt0 libsdl2-2.0-0; do
    echo "$depends" | grep -q "\b$dependency\b" || fail "the package does not depend on $dependency"
done
recommends=$(dpkg-deb -I "$package" | sed -n 's/^ Recommends: //p')
echo "Recommends: $recommends"
echo "$recommends" | grep -q '\bqt6-wayland\b' || fail "the package does not recommend qt6-wayland"
step_done "hardening, debug symbols, desktop entry, metainfo, contents and dependencies"

installed=1
$as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$package" >/dev/null
entry=/usr/share/applications/invalid.wrenfold_parser.wrenfold_parser.desktop
# The scripts from a folder an ordinary user can read, wherever the
# repository is; the package's own tests as the test runner starts them.
scripts=$scratch/scripts
mkdir "$scripts"
cp "$root/tools/play-from-desktop-entry.sh" "$root/tools/screenshot.sh" "$root/tools/x-window.sh" \
    "$scratch"/first/wrenfold-parser/debian/tests/* \
    "$scripts"
chmod -R a+rX "$scratch"
as_user=""
[ "$(id -u)" -ne 0 ] || as_user="runuser -u nobody --"
$as_user "$scripts/play-from-desktop-entry.sh" "$entry"
for test in $(sed -n 's/^Tests: //p' "$scripts/control"); do
    (cd "$scratch" && $as_user "$scripts/$test") || fail "the package's test $test fails"
done
step_done "installed, played from its menu entry and passed its own tests"

$as_root apt-get purge -y -q wrenfold-parser >/dev/null
installed=0
dpkg-query -W -f='${db:Status-Status}' wrenfold-parser 2>/dev/null | grep -qvx not-installed &&
    fail "the package is still known to dpkg after its removal"
# Every file is gone; a folder stays only while another package owns it.
echo "$contents" | sed 's/^.* \.\(\/.*\)$/\1/; s|/$||' | while read -r path; do
    [ -n "$path" ] && [ -e "$path" ] || continue
    [ -d "$path" ] && dpkg-query -S "$path" >/dev/null 2>&1 && continue
    fail "$path is left after the package's removal"
done
step_done "purged without a trace"
