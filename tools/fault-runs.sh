#!/bin/bash
# Whole runs of wrenfold-collect under real faults: a full output file
# system, a file size limit, sources that vanish or shrink after the log was
# written, the output directory taken away mid-run, a log of binary junk and a
# log of a million entries. After each run the completion message must be
# exact, the files that were in the output directory before must be intact,
# no temporary file may be left, and the run must end within its time limit.
#
# Usage: tools/fault-runs.sh WRENFOLD_COLLECT
set -euo pipefail

if [ $# -ne 1 ] || [ ! -x "$1" ]; then
    echo "usage: $0 WRENFOLD_COLLECT" >&2
    exit 2
fi
collect=$(realpath "$1")
# In memory where the machine has it: a million copies test the run, not the disk.
work=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
mounted=""
cleanup() {
    [ -z "$mounted" ] || umount "$mounted"
    rm -rf "$work"
}
trap cleanup EXIT

passed=0
failed=0
skipped=0
problems=()

# Paths as a user types them on the other system: C: for the root, backslashes.
drive_text() { local p=$1; printf 'C:%s' "${p//\//\\}"; }
# The log line naming a host file from the root: .\tmp\x\A.BIN
entry_line() { local p=${1#/}; printf '.\\%s' "${p//\//\\}"; }

# Writes a file of the given size whose bytes differ from those of other files.
make_file() { head -c "$2" /dev/zero | tr '\0' "${3:-x}" >"$1"; }

# Remembers the checksums of what is in the output directory before a run.
snapshot() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0r sha256sum) >"$work/$2.before"; }

problem() { problems+=("$1"); }

# Runs WRENFOLD_COLLECT on the log and output directory texts, within LIMIT seconds,
# optionally under a prefix command; sets message and status.
run_collect() {
    local limit=$1 log=$2 out=$3
    shift 3
    status=0
    message=$("$@" timeout "$limit" "$collect" "$log" "$out" 2>"$work/stderr") || status=$?
}

# The checks every run ends with. DIR is where the output directory's files
# are now (it may have been moved away), OUT_TEXT the output directory as typed.
check_run() {
    local name=$1 dir=$2 out_text=$3 lines=$4 files=$5
    if [ "$status" -eq 124 ]; then
        problem "did not finish in time"
    elif [ "$status" -ne 0 ]; then
        problem "exit status $status: $(head -c 300 "$work/stderr")"
    fi
    local expected="Done, parsed $lines lines and copied $files files to $out_text !"
    [ "$message" = "$expected" ] || problem "message \"$message\", expected \"$expected\""
    local temporaries
    temporaries=$(find "$dir" -name '.wrenfold-*' | wc -l)
    [ "$temporaries" -eq 0 ] || problem "$temporaries temporary files left"
    if [ -f "$work/$name.before" ]; then
        (cd "$dir" && sha256sum --quiet -c "$work/$name.before" >/dev/null 2>&1) ||
            problem "files that were there before the run changed"
    fi
    report "$name"
}

report() {
    if [ ${#problems[@]} -eq 0 ]; then
        echo "PASS $1"
        passed=$((passed + 1))
    else
        for p in "${problems[@]}"; do echo "FAIL $1: $p"; done
        failed=$((failed + 1))
    fi
    problems=()
}

# Lines by the line-end rules, counted apart from the program: every CR ends
# a line (an LF right after it belongs to that end), and bytes after the last
# line end make one more line.
reference_line_count() {
    local file=$1 ends last
    ends=$(tr -cd '\r' <"$file" | wc -c)
    last=$(tail -c 2 "$file" | od -An -tx1 | tr -d ' \n')
    case $last in
    "" | *0d | 0d0a) echo "$ends" ;;
    *) echo $((ends + 1)) ;;
    esac
}

# A case directory with a source folder and an output directory holding one
# file from before the run.
new_case() {
    case_dir="$work/$1"
    mkdir -p "$case_dir/src" "$case_dir/out"
    printf 'kept from before\n' >"$case_dir/out/EARLIER.TXT"
}

full_file_system() {
    new_case full
    local out=$case_dir/out page
    page=$(getconf PAGESIZE)
    # 64 pages; tmpfs charges each file its content rounded up to pages.
    if ! mount -t tmpfs -o "size=$((64 * page))" tmpfs "$out" 2>/dev/null; then
        echo "SKIP full output file system: a tmpfs cannot be mounted here"
        skipped=$((skipped + 1))
        return
    fi
    mounted=$out
    printf 'kept from before\n' >"$out/EARLIER.TXT"   # 1 page
    make_file "$out/KEEP.BIN" $((4 * page)) k         # 4 pages
    snapshot "$out" full
    make_file "$case_dir/src/A.BIN" $((30 * page)) a  # fits: 35 used
    make_file "$case_dir/src/B.BIN" $((30 * page)) b  # does not fit
    make_file "$case_dir/src/KEEP.BIN" $((50 * page)) n
    make_file "$case_dir/src/C.BIN" 100 c             # fits: 36
    make_file "$case_dir/src/D.BIN" $((27 * page)) d  # fits: 63
    make_file "$case_dir/src/E.BIN" $((2 * page)) e   # does not fit
    {
        printf 'Quorval full disk\r\n'
        for f in A B KEEP C D E; do printf '%s\r\n' "$(entry_line "$case_dir/src/$f.BIN")"; done
    } >"$case_dir/MATCH.LOG"
    run_collect 120 "$(drive_text "$case_dir/MATCH.LOG")" "$(drive_text "$out")"
    for f in A C D; do cmp -s "$case_dir/src/$f.BIN" "$out/$f.BIN" || problem "$f.BIN not copied whole"; done
    [ ! -e "$out/B.BIN" ] && [ ! -e "$out/E.BIN" ] || problem "a file that did not fit is there"
    check_run full "$out" "$(drive_text "$out")" 7 3
    umount "$out"
    mounted=""
}

file_size_limit() {
    new_case limit
    local out=$case_dir/out
    make_file "$out/KEEP.BIN" 1000 k
    snapshot "$out" limit
    make_file "$case_dir/src/SMALL.BIN" 10000 s
    make_file "$case_dir/src/EXACT.BIN" 65536 e
    make_file "$case_dir/src/OVER.BIN" 65537 o
    make_file "$case_dir/src/KEEP.BIN" 100000 n
    make_file "$case_dir/src/LAST.BIN" 10 l
    {
        for f in SMALL EXACT OVER KEEP LAST; do printf '%s\r\n' "$(entry_line "$case_dir/src/$f.BIN")"; done
    } >"$case_dir/MATCH.LOG"
    # 64 KiB, in bytes; past it a write fails with EFBIG and raises SIGXFSZ,
    # which would end the process unless the run ignores it.
    run_collect 120 "$(drive_text "$case_dir/MATCH.LOG")" "$(drive_text "$out")" prlimit --fsize=65536
    for f in SMALL EXACT LAST; do cmp -s "$case_dir/src/$f.BIN" "$out/$f.BIN" || problem "$f.BIN not copied whole"; done
    [ ! -e "$out/OVER.BIN" ] || problem "the file over the limit is there"
    check_run limit "$out" "$(drive_text "$out")" 5 3
}

vanishing_sources() {
    new_case vanish
    local out=$case_dir/out src=$case_dir/src
    for f in GONE DIR FIFO DEVICE; do printf 'earlier %s\n' "$f" >"$out/$f.BIN"; done
    snapshot "$out" vanish
    for f in GONE SHRUNK EMPTIED DIR FIFO DEVICE STAYS; do make_file "$src/$f.BIN" 50000 "${f:0:1}"; done
    {
        for f in GONE SHRUNK EMPTIED DIR FIFO DEVICE STAYS; do printf '%s\r\n' "$(entry_line "$src/$f.BIN")"; done
    } >"$case_dir/MATCH.LOG"
    # What the log lists is no longer what is on the disk.
    rm "$src/GONE.BIN"
    truncate -s 7 "$src/SHRUNK.BIN"
    truncate -s 0 "$src/EMPTIED.BIN"
    rm "$src/DIR.BIN" && mkdir "$src/DIR.BIN"
    rm "$src/FIFO.BIN" && mkfifo "$src/FIFO.BIN"
    rm "$src/DEVICE.BIN" && ln -s /dev/zero "$src/DEVICE.BIN"
    run_collect 60 "$(drive_text "$case_dir/MATCH.LOG")" "$(drive_text "$out")"
    for f in SHRUNK EMPTIED STAYS; do cmp -s "$src/$f.BIN" "$out/$f.BIN" || problem "$f.BIN is not what the source now holds"; done
    check_run vanish "$out" "$(drive_text "$out")" 7 3
}

# The output directory is moved away just after the first copy lands. The run
# holds it open, so every copy follows it to where it went and none recreates
# the old path.
output_directory_removed() {
    new_case removed
    local out=$case_dir/out src=$case_dir/src count=10000
    make_file "$src/FIRST.BIN" 10 f
    # Every copy replaces a file, so each goes through a temporary name.
    log=$case_dir/MATCH.LOG src=$src out=$out root=$(entry_line "$src") awk -v count=$count 'BEGIN {
        printf "%s\\FIRST.BIN\r\n", ENVIRON["root"] >(ENVIRON["log"])
        for (i = 0; i < count; i++) {
            printf "new %d\n", i >(ENVIRON["src"] "/F" i ".BIN")
            printf "old %d\n", i >(ENVIRON["out"] "/F" i ".BIN")
            close(ENVIRON["src"] "/F" i ".BIN")
            close(ENVIRON["out"] "/F" i ".BIN")
            printf "%s\\F%d.BIN\r\n", ENVIRON["root"], i >(ENVIRON["log"])
        }
    }'
    timeout 120 bash -c 'until [ -e "$1/FIRST.BIN" ]; do :; done; mv "$1" "$1.moved"' remover "$out" &
    local remover=$!
    run_collect 120 "$(drive_text "$case_dir/MATCH.LOG")" "$(drive_text "$out")"
    wait "$remover" || problem "the output directory was not moved away"
    local moved=$out.moved copied
    [ ! -e "$out" ] || problem "the output directory is back"
    [ "$(grep -l '^new' "$moved"/F*.BIN | wc -l)" -eq "$count" ] ||
        problem "not every copy followed the output directory"
    cmp -s "$moved/EARLIER.TXT" <(printf 'kept from before\n') || problem "EARLIER.TXT changed"
    check_run removed "$moved" "$(drive_text "$out")" $((count + 1)) $((count + 1))
}

binary_junk() {
    new_case junk
    local out=$case_dir/out
    snapshot "$out" junk
    # Compressed output looks like noise but is the same on every machine.
    seq 1 400000 | gzip -1 -n >"$case_dir/MATCH.LOG"
    run_collect 120 "$(drive_text "$case_dir/MATCH.LOG")" "$(drive_text "$out")"
    check_run junk "$out" "$(drive_text "$out")" "$(reference_line_count "$case_dir/MATCH.LOG")" 0
}

million_entries() {
    new_case million
    local out=$case_dir/out src=$case_dir/src i
    snapshot "$out" million
    for ((i = 0; i < 1000; i++)); do printf 'source %d\n' "$i" >"$src/S$i.BIN"; done
    # Three in four entries name one of the thousand sources in turn, the
    # fourth a missing file; a banner and a blank line before them.
    root=$(entry_line "$src") awk 'BEGIN {
        root = ENVIRON["root"]
        printf "Quorval Scrivelet\r\n\r\n"
        for (i = 0; i < 1000000; i++) {
            if (i % 4 == 3) printf "%s\\MISSING%d.BIN\r\n", root, i
            else printf "%s\\S%d.BIN\r\n", root, int(i / 4) % 1000
        }
    }' >"$case_dir/MATCH.LOG"
    run_collect 600 "$(drive_text "$case_dir/MATCH.LOG")" "$(drive_text "$out")"
    for ((i = 0; i < 1000; i++)); do
        cmp -s "$src/S$i.BIN" "$out/S$i.BIN" || { problem "S$i.BIN not copied"; break; }
    done
    check_run million "$out" "$(drive_text "$out")" 1000002 750000
}

for fault in full_file_system file_size_limit vanishing_sources output_directory_removed binary_junk million_entries; do
    started=$SECONDS
    "$fault"
    echo "     $fault took $((SECONDS - started)) s"
done

echo "fault-runs: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
