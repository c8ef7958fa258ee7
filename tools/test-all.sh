#!/bin/sh
# Installs what is needed, builds everything with warnings as errors and runs
# every test and check. Run from anywhere; builds into build/ at the repository root.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

"$root/tools/install-deps.sh"

cmake -S "$root" -B "$root/build" -G Ninja -DWRENFOLD_WERROR=ON
cmake --build "$root/build" -j "$jobs"
# The hardening stages (sanitizers, fuzzing, fault runs, the package) come
# first, so that the suite's own summary is what the output ends with.
"$root/tools/ci-hardening.sh"
ctest --test-dir "$root/build" --output-on-failure -j "$jobs"
