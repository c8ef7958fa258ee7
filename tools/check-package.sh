#!/bin/sh
# Builds the Debian package the README's way and holds it to Debian's
# standard: lintian clean, hardened binaries, a valid desktop entry and
# metainfo, the same bytes from a second checkout. Then installs it for real,
# starts the program as its menu entry does as an ordinary user and listens
# for its tune, removes it, and checks that nothing of it is left.
# Builds into build-deb/ at the repository root; needs root or sudo.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
as_root=""
[ "$(id -u)" -eq 0 ] || as_root="sudo"

fail() {
    echo "$1" >&2
    exit 1
}

if dpkg-query -W -f='${db:Status-Status}' wrenfold-parser 2>/dev/null | grep -qx installed; then
    fail "wrenfold-parser is installed here; remove it first, this check installs and removes it itself"
fi

scratch=$(mktemp -d)
installed=0
cleanup() {
    [ "$installed" -eq 0 ] || $as_root apt-get purge -y -q wrenfold-parser >/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT

# The README's commands, dated by the last commit so that the build is reproducible.
SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct)
export SOURCE_DATE_EPOCH
build_package() {
    rm -rf "$1/build-deb"
    cmake -S "$1" -B "$1/build-deb" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
        -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$1/build-deb" >/dev/null
    (cd "$1/build-deb" && cpack -G DEB >/dev/null)
}
build_package "$root"
package=$(ls "$root"/build-deb/wrenfold-parser_*.deb)

# A second checkout: the same files at another path, with other file times.
checkout=$scratch/checkout
mkdir "$checkout"
(cd "$root" && git ls-files -z --cached --others --exclude-standard |
    xargs -0 sh -c 'for file; do [ ! -e "$file" ] || printf "%s\0" "$file"; done' files |
    xargs -0 cp --parents -t "$checkout")
build_package "$checkout"
cmp "$package" "$checkout"/build-deb/wrenfold-parser_*.deb || fail "two builds of the same source differ"
echo "reproducible: $(sha256sum "$package")"

lintian --pedantic --fail-on error,warning "$package" || fail "lintian finds errors or warnings"

unpacked=$scratch/unpacked
dpkg-deb -x "$package" "$unpacked"
# The program and its audio library as shipped. Neither uses a libc call
# that fortification could guard; and Debian 12's own start files carry no
# control-flow marking, so no program linked with them can show one, though
# every object of ours is built with -fcf-protection.
hardening-check --nofortify --nocfprotection "$unpacked/usr/bin/wrenfold-parser" \
    "$unpacked"/usr/lib/*/wrenfold-parser/libwrenfold-audio.so || fail "the binaries are not hardened"
desktop-file-validate "$unpacked/usr/share/applications/wrenfold-parser.desktop" || fail "invalid desktop entry"
appstreamcli validate --pedantic --no-net "$unpacked"/usr/share/metainfo/*.metainfo.xml || fail "invalid metainfo"

contents=$(dpkg-deb -c "$package")
# The audio library's private folder sits in the multiarch library folder.
for file in /usr/bin/wrenfold-parser '/usr/lib/([^/]+/)?wrenfold-parser/libwrenfold-audio\.so' \
    /usr/share/wrenfold-parser/quorvale.mod /usr/share/applications/wrenfold-parser.desktop \
    '/usr/share/metainfo/[^/]+\.metainfo\.xml' /usr/share/man/man1/wrenfold-parser.1.gz \
    /usr/share/doc/wrenfold-parser/copyright /usr/share/doc/wrenfold-parser/changelog.gz \
    /usr/share/icons/hicolor/48x48/apps/wrenfold-parser.png /usr/share/icons/hicolor/64x64/apps/wrenfold-parser.png \
    /usr/share/icons/hicolor/128x128/apps/wrenfold-parser.png \
    /usr/share/icons/hicolor/scalable/apps/wrenfold-parser.svg; do
    echo "$contents" | grep -Eq " \.$file\$" || fail "the package lacks $file"
done
depends=$(dpkg-deb -I "$package" | sed -n 's/^ Depends: //p')
echo "Depends: $depends"
for dependency in libqt6widgets6 libopenmpt0 libsdl2-2.0-0; do
    echo "$depends" | grep -q "\b$dependency\b" || fail "the package does not depend on $dependency"
done

installed=1
$as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$package" >/dev/null
entry=/usr/share/applications/wrenfold-parser.desktop
if [ "$(id -u)" -eq 0 ]; then
    # The scripts from a folder an ordinary user can read, wherever the
    # repository is.
    scripts=$scratch/scripts
    mkdir "$scripts"
    cp "$root/tools/play-from-desktop-entry.sh" "$root/tools/screenshot.sh" "$scripts"
    chmod -R a+rX "$scratch"
    runuser -u nobody -- "$scripts/play-from-desktop-entry.sh" "$entry"
else
    "$root/tools/play-from-desktop-entry.sh" "$entry"
fi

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
echo "installed, played and removed without a trace"
