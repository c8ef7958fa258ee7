#!/bin/sh
# Configures the project the ways distributions build it, and checks that the
# build keeps to what they ask for:
# - a packager's own flags and no build type (as Fedora and others do): no
#   build type is chosen for them, every compile command keeps their -O level
#   and _FORTIFY_SOURCE as given, with no other level or definition after
#   them, and the build is free of warnings (it runs with warnings as errors);
# - a cross build: the tune generator runs through CMAKE_CROSSCOMPILING_EMULATOR,
#   without an emulator the configure step says what to give it, and a tune
#   composed elsewhere can be given instead; each way gives the same tune.
# Builds in a scratch folder; run from anywhere.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
    echo "$1" >&2
    exit 1
}

packager_flags="-O2 -D_FORTIFY_SOURCE=3"
build=$scratch/packager
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_FLAGS="$packager_flags" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
    -DBUILD_TESTING=OFF -DWRENFOLD_BUILD_BENCH=OFF -DWRENFOLD_WERROR=ON >"$scratch/configure.log" ||
    { cat "$scratch/configure.log"; fail "the configure step with a packager's flags failed"; }
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
[ -z "$build_type" ] || fail "a packager's flags with no build type became a $build_type build"
[ ! -e "$build/bench" ] || fail "WRENFOLD_BUILD_BENCH=OFF still builds the benchmark"

commands=$(sed -n 's/^ *"command": "\(.*\)",$/\1/p' "$build/compile_commands.json")
[ -n "$commands" ] || fail "no compile commands in $build/compile_commands.json"
echo "$commands" | while read -r command; do
    case " $command " in
    *" $packager_flags "*) ;;
    *) fail "a compile command lost the packager's flags: $command" ;;
    esac
    # Nothing after the packager's flags sets another level of either.
    after=${command#*"$packager_flags"}
    for flag in -O0 -O1 -O3 -Os -Ofast -D_FORTIFY_SOURCE -U_FORTIFY_SOURCE fortify.h; do
        case "$after" in
        *"$flag"*) fail "a compile command overrides the packager's flags with $flag: $command" ;;
        esac
    done
done
cmake --build "$build" -j "$jobs" >"$scratch/build.log" 2>&1 || { tail -n 40 "$scratch/build.log"; fail "the build with a packager's flags failed"; }
! grep -i 'warning' "$scratch/build.log" || fail "the build with a packager's flags warns"
echo "a packager's flags ($packager_flags, no build type) are kept in $(echo "$commands" | wc -l) compile commands"
native_tune=$build/quorvale.mod

# A cross build for the same machine, so that the emulator may be a shell
# script that notes it was used and runs the program.
cat >"$scratch/toolchain.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR $(uname -m))
EOF
cat >"$scratch/emulator" <<EOF
#!/bin/sh
echo "\$@" >>"$scratch/emulated"
exec "\$@"
EOF
chmod +x "$scratch/emulator"
cross() {
    cmake -S "$root" -B "$scratch/$1" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$scratch/toolchain.cmake" \
        -DBUILD_TESTING=OFF -DWRENFOLD_BUILD_BENCH=OFF "$@" >"$scratch/$1.log" 2>&1
}

cross with-emulator -DCMAKE_CROSSCOMPILING_EMULATOR="$scratch/emulator" ||
    { cat "$scratch/with-emulator.log"; fail "the cross build with an emulator does not configure"; }
cmake --build "$scratch/with-emulator" --target wrenfold_tune >/dev/null
grep -q '/tunegen ' "$scratch/emulated" || fail "the cross build did not run the tune generator through its emulator"
cmp "$native_tune" "$scratch/with-emulator/quorvale.mod" || fail "the tune composed through the emulator differs"

if cross without-emulator; then
    fail "a cross build without an emulator or a tune configures, and would run a program for another machine"
fi
grep -q 'WRENFOLD_TUNE_FILE' "$scratch/without-emulator.log" ||
    { cat "$scratch/without-emulator.log"; fail "the cross build without an emulator does not say what to give"; }

cross given-tune -DWRENFOLD_TUNE_FILE="$native_tune" ||
    { cat "$scratch/given-tune.log"; fail "the cross build with a given tune does not configure"; }
cmake --build "$scratch/given-tune" --target wrenfold_tune >/dev/null
cmp "$native_tune" "$scratch/given-tune/quorvale.mod" || fail "the given tune is not the one installed"
echo "cross builds compose the tune through their emulator or take the one given"
