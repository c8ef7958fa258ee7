#!/bin/sh
# Installs what is needed, builds everything with warnings as errors and runs
# every test and check. Run from anywhere; builds into build/ at the repository root.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

"$root/tools/install-deps.sh"

# One code style: every tracked C++ file as clang-format would write it.
(cd "$root" && git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror)

cmake -S "$root" -B "$root/build" -G Ninja -DWRENFOLD_WERROR=ON
cmake --build "$root/build" -j "$jobs"
cmake -D BUILD_DIR="$root/build" -P "$root/tools/check-test-timeouts.cmake"
# The hardening stages (sanitizers, fuzzing, fault runs, the package) come
# first, so that the suite's own summaries and skips are what the output ends with.
"$root/tools/ci-hardening.sh"
"$root/tools/run-ctest.sh" release "$root/build" -j "$jobs"
# Once more as an ordinary user, where the system refuses what it lets root do.
"$root/tools/test-as-ordinary-user.sh" "$root/build" -j "$jobs"
