#!/bin/sh
# The hardening stages of CI, after the normal build and its tests: every test
# under AddressSanitizer and UndefinedBehaviorSanitizer, the fuzz targets from
# their seeds, whole runs under real faults, and the Debian package with its
# contents, dependencies and a start of the packaged program.
# Builds into build-asan/, build-fuzz/ and build-deb/ at the repository root.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

stage_started=0
stage() {
    echo "=== $1"
    stage_started=$(date +%s)
}
stage_done() {
    echo "=== $1 took $(($(date +%s) - stage_started)) s"
}

stage "sanitizers"
cmake -S "$root" -B "$root/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DWRENFOLD_WERROR=ON -DWRENFOLD_SANITIZE=ON
cmake --build "$root/build-asan" -j "$jobs"
ASAN_OPTIONS=detect_stack_use_after_return=1 \
    UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs"
stage_done "sanitizers"

stage "fuzzing"
CC=clang CXX=clang++ cmake -S "$root" -B "$root/build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DWRENFOLD_WERROR=ON
cmake --build "$root/build-fuzz" -j "$jobs" --target fuzz_line_reader fuzz_host_path
fuzz_dir=$(mktemp -d)
# Both targets at once, a minute each. New inputs go to a scratch corpus so
# the seeds in the repository stay as they are; an input that breaks a
# property is kept as crash-* beside it and printed in the log.
for target in line_reader host_path; do
    mkdir "$fuzz_dir/$target"
    "$root/build-fuzz/fuzz/fuzz_$target" -max_total_time=60 -timeout=10 -rss_limit_mb=1024 \
        -print_final_stats=1 -artifact_prefix="$fuzz_dir/" \
        "$fuzz_dir/$target" "$root/fuzz/corpus/$target" >"$fuzz_dir/$target.log" 2>&1 &
    echo $! >"$fuzz_dir/$target.pid"
done
fuzz_failed=0
for target in line_reader host_path; do
    if wait "$(cat "$fuzz_dir/$target.pid")"; then
        grep -E '^stat::number_of_executed_units|^Done' "$fuzz_dir/$target.log" | sed "s/^/$target: /"
    else
        echo "fuzz_$target broke a property:"
        tail -n 60 "$fuzz_dir/$target.log"
        fuzz_failed=1
    fi
done
rm -rf "$fuzz_dir"
[ "$fuzz_failed" -eq 0 ]
stage_done "fuzzing"

stage "fault runs"
# The driver of the normal build, then the checked one for memory errors under faults.
"$root/tools/fault-runs.sh" "$root/build/bench/collect"
"$root/tools/fault-runs.sh" "$root/build-asan/bench/collect"
stage_done "fault runs"

stage "package"
deb_build=$root/build-deb
cmake -S "$root" -B "$deb_build" -G Ninja -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF -DWRENFOLD_WERROR=ON
cmake --build "$deb_build" -j "$jobs"
rm -f "$deb_build"/wrenfold-parser_*.deb
(cd "$deb_build" && cpack -G DEB)
package=$(ls "$deb_build"/wrenfold-parser_*.deb)
contents=$(dpkg-deb -c "$package")
# The audio library's private folder sits in the multiarch library folder.
for file in /usr/bin/wrenfold-parser '/usr/lib/([^/]+/)?wrenfold-parser/libwrenfold-audio\.so' \
    /usr/share/wrenfold-parser/quorvale.mod /usr/share/applications/wrenfold-parser.desktop \
    /usr/share/icons/hicolor/scalable/apps/wrenfold-parser.svg; do
    echo "$contents" | grep -Eq " \.$file\$" || { echo "the package lacks $file" >&2; exit 1; }
done
depends=$(dpkg-deb -I "$package" | sed -n 's/^ Depends: //p')
echo "Depends: $depends"
for dependency in libqt6widgets6 libopenmpt0 libsdl2-2.0-0; do
    echo "$depends" | grep -q "\b$dependency\b" || { echo "the package does not depend on $dependency" >&2; exit 1; }
done
apt-get install --simulate -q "$package" >/dev/null
# The packaged program, unpacked, started as its menu entry starts it: in the
# tune's folder. SDL's disk output records what it plays.
unpacked=$(mktemp -d)
dpkg-deb -x "$package" "$unpacked"
entry=$unpacked/usr/share/applications/wrenfold-parser.desktop
grep -qx 'Exec=/usr/bin/wrenfold-parser' "$entry" && grep -qx 'Path=/usr/share/wrenfold-parser' "$entry" ||
    { echo "the desktop entry does not start the installed program in its tune's folder" >&2; exit 1; }
(cd "$unpacked/usr/share/wrenfold-parser" &&
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$unpacked/played.raw" \
        "$root/tools/screenshot.sh" "$unpacked/usr/bin/wrenfold-parser" "$unpacked/window.png")
[ "$(tr -d '\000' <"$unpacked/played.raw" | head -c 1 | wc -c)" -eq 1 ] || { echo "the packaged program played no tune" >&2; exit 1; }
rm -rf "$unpacked"
stage_done "package"
