#!/bin/sh
# The hardening stages of CI, after the normal build and its tests: every test
# under AddressSanitizer and UndefinedBehaviorSanitizer, the fuzz targets from
# their seeds, whole runs under real faults, and the Debian package with its
# Debian checks, installed, started and removed again; before them, the ways
# distributions configure it (a packager's own flags, cross builds).
# Builds into build-asan/ and build-fuzz/ at the repository root, and the
# package in a scratch folder.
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
    "$root/tools/run-ctest.sh" sanitizers "$root/build-asan" -j "$jobs"
stage_done "sanitizers"

stage "fuzzing"
fuzz_targets="line_reader host_path path_below_root utf8"
CC=clang CXX=clang++ cmake -S "$root" -B "$root/build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DWRENFOLD_WERROR=ON
# shellcheck disable=SC2046,SC2086  # split on purpose: a build target for each fuzz target
cmake --build "$root/build-fuzz" -j "$jobs" --target $(printf 'fuzz_%s ' $fuzz_targets)
fuzz_dir=$(mktemp -d)
# Every target at once, a minute each: the stage takes a minute however many
# there are, and where there are fewer cores than targets each one only runs
# fewer inputs. New inputs go to a scratch corpus so the seeds in the
# repository stay as they are; an input that breaks a property is kept as
# crash-* beside it and printed in the log.
for target in $fuzz_targets; do
    mkdir "$fuzz_dir/$target"
    "$root/build-fuzz/fuzz/fuzz_$target" -max_total_time=60 -timeout=10 -rss_limit_mb=1024 \
        -print_final_stats=1 -artifact_prefix="$fuzz_dir/" \
        "$fuzz_dir/$target" "$root/fuzz/corpus/$target" >"$fuzz_dir/$target.log" 2>&1 &
    echo $! >"$fuzz_dir/$target.pid"
done
fuzz_failed=0
for target in $fuzz_targets; do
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
"$root/tools/fault-runs.sh" "$root/build/wrenfold-collect"
"$root/tools/fault-runs.sh" "$root/build-asan/wrenfold-collect"
stage_done "fault runs"

stage "packager builds"
"$root/tools/check-packager-builds.sh"
stage_done "packager builds"

stage "package"
"$root/tools/check-package.sh"
stage_done "package"
