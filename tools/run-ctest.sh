#!/bin/sh
# Runs CTest over a build tree, then lists every test it skipped with the
# reason the test gave, and fails unless tools/allowed-skips.txt allows each
# reason for this run: a skip no one expected is a test that quietly stopped
# testing. A skip is what CTest took for one (a test program's exit status
# 77); its reason is the last line the test printed, which for a test
# program is its "Skipped because: REASON".
# Usage: run-ctest.sh RUN BUILD_DIR [CTEST_ARGUMENT...]
# RUN names the run as tools/allowed-skips.txt does: release, sanitizers or
# ordinary-user.
set -eu
tools=$(cd "$(dirname "$0")" && pwd)
run=$1
build=$2
shift 2

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
# CTest keeps the end of a long output, where the reason is.
ctest --test-dir "$build" --output-on-failure --output-junit "$scratch/results.xml" \
    --test-output-truncation head "$@" || status=$?

# CTest's JUnit file has each test's output whole between <system-out> and
# </system-out>, which the output cannot hold but escaped.
awk '
function unescaped(text) {
    gsub(/&lt;/, "<", text); gsub(/&gt;/, ">", text); gsub(/&quot;/, "\"", text)
    gsub(/&apos;/, "'\''", text); gsub(/&amp;/, "\\&", text)
    return text
}
/^[ \t]*<testcase / {
    skipped = $0 ~ / status="notrun">/
    name = $0
    sub(/^[ \t]*<testcase name="/, "", name)
    sub(/" classname=".*/, "", name)
    next
}
skipped && /<system-out>/ { output = 1; last = ""; sub(/.*<system-out>/, "") }
output {
    line = $0
    ended = sub(/<\/system-out>.*/, "", line)
    sub(/[ \t\r]+$/, "", line)
    if (line != "") last = line
    if (ended) {
        output = skipped = 0
        sub(/^Skipped because: /, "", last)
        print unescaped(name) "\t" unescaped(last)
    }
}' "$scratch/results.xml" >"$scratch/skips"

tab=$(printf '\t')
echo "=== skipped in the $run run: $(wc -l <"$scratch/skips" | tr -d ' ')"
unexpected=0
while IFS="$tab" read -r name reason; do
    if grep -qFx "$run: $reason" "$tools/allowed-skips.txt"; then
        echo "  $name: $reason"
    else
        echo "  $name: $reason  <-- not a reason tools/allowed-skips.txt allows here"
        unexpected=1
    fi
done <"$scratch/skips"
if [ "$unexpected" -ne 0 ]; then
    echo "=== the $run run skipped tests for reasons it may not have"
    status=1
fi
exit "$status"
