#!/bin/sh
# Runs a build tree's suite once more as an ordinary user, where the system
# refuses what it lets root do: the paths that meet EACCES run for real, and
# the tests that need root skip saying so. WRENFOLD_ORDINARY_USER_RUN=1 tells
# the tests that this is that run, so that under CI=true they skip rather
# than fail where they cannot mount.
# The user (wrenfold-test, made here when missing) is lent the build tree
# for the run, which CTest and some tests write in, and search rights on the
# folders above it that lack them; both are given back after.
# Needs root, to make the user and become it. Usage:
#   test-as-ordinary-user.sh BUILD_DIR [CTEST_ARGUMENT...]
set -eu
tools=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
shift
user=wrenfold-test

if [ "$(id -u)" -ne 0 ]; then
    echo "not root: the suite has run as an ordinary user already"
    exit 0
fi
id -u "$user" >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin "$user"
as_user() { setpriv --reuid="$user" --regid="$user" --init-groups "$@"; }

owner=$(stat -c %u:%g "$build")
source=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
home=$(mktemp -d /tmp/wrenfold-ordinary-user-XXXXXX)
lent=$(mktemp)
give_back() {
    chown -R "$owner" "$build"
    while read -r mode folder; do
        chmod "$mode" "$folder"
    done <"$lent"
    rm -rf "$home" "$lent"
}
trap give_back EXIT

# A runtime folder of the user's own too, which Qt would otherwise make in /tmp.
mkdir -m 700 "$home/runtime"
chown -R "$user:" "$home"
chown -R "$user:" "$build"
for tree in "$build" "$source"; do
    folder=$(dirname "$tree")
    while [ "$folder" != / ]; do
        if ! as_user test -x "$folder"; then
            echo "$(stat -c %a "$folder") $folder" >>"$lent"
            chmod o+x "$folder"
        fi
        folder=$(dirname "$folder")
    done
done
as_user test -r "$source/CMakeLists.txt" ||
    { echo "$user cannot read the sources in $source"; exit 1; }

as_user env HOME="$home" XDG_RUNTIME_DIR="$home/runtime" TMPDIR=/tmp WRENFOLD_ORDINARY_USER_RUN=1 \
    "$tools/run-ctest.sh" ordinary-user "$build" "$@"
