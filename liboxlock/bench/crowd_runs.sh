#!/usr/bin/env bash
# Runs the crowd benchmark (oxlock_crowd_bench) N times, J at a time, each run on a monitor of
# its own (its own serial), and counts: the runs with second holders, the second holders and
# the holds of all runs.
#   crowd_runs.sh [-n N] [-j J] [-b BINARY] [-o FOLDER]
#     -n N       runs (default 4)
#     -j J       runs at a time (default 4; each run is a crowd of up to 10 processes)
#     -b BINARY  the benchmark (default <checkout>/build/test/bin/oxlock_crowd_bench, else the
#                release build's)
#     -o FOLDER  keeps each run's output there (run-<n>.err holds the closing note)
# The crowd's settings come from the environment as the benchmark reads them
# (OXLOCK_CROWD_SECONDS, OXLOCK_CROWD_SPAWNER: library, thread or plain, ...). Run as root, as the
# benchmark wants.
# Exits 0 when no run found a second holder, 1 when some did, 2 when a run gave no result.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
usage() { echo "usage: $0 [-n N] [-j J] [-b BINARY] [-o FOLDER]" >&2; exit 2; }

runs=4
jobs=4
binary=
keep=
while getopts "n:j:b:o:" option; do
    case "$option" in
        n) runs=$OPTARG ;;
        j) jobs=$OPTARG ;;
        b) binary=$OPTARG ;;
        o) keep=$OPTARG ;;
        *) usage ;;
    esac
done
for number in "$runs" "$jobs"; do
    case "$number" in ''|*[!0-9]*|0) usage ;; esac
done
if [ -z "$binary" ]; then
    for build in test release; do
        if [ -x "$top/build/$build/bin/oxlock_crowd_bench" ]; then
            binary=$top/build/$build/bin/oxlock_crowd_bench
            break
        fi
    done
fi
if [ -z "$binary" ] || [ ! -x "$binary" ]; then
    echo "$0: no oxlock_crowd_bench built" >&2
    exit 2
fi

if [ -n "$keep" ]; then
    mkdir -p "$keep"
    out=$keep
else
    out=$(mktemp -d)
    trap 'rm -rf "$out"' EXIT
fi

# The serial of run n: its own start, to which the benchmark adds its pid and a random number.
tag="K$$r"

# What a run that ended abnormally left behind under its serial: the System V sets its key files
# name, its files in /dev/shm and its folder there. (A run that ends normally removes them itself.)
clean_after() {
    local serial_start=$1 folder key
    for folder in /dev/shm/oxlock-bench-"$serial_start"*; do
        [ -d "$folder" ] || continue
        for key in "$folder"/var/lock/QORA/*; do
            [ -f "$key" ] || continue
            # ftok(path, 0): the inode's low 16 bits and the device's low 8 bits.
            read -r inode device < <(stat -c '%i %d' "$key")
            ipcrm -S $(( (inode & 0xffff) | ((device & 0xff) << 16) )) 2>/dev/null || true
        done
        rm -rf "$folder"
    done
    rm -f /dev/shm/sem.com.qora.lock.*."$serial_start"[0-9]*x* \
          /dev/shm/oxlock.com.qora.lock.*."$serial_start"[0-9]*x*
}

run_one() {
    local n=$1 status=0
    OXLOCK_CROWD_SERIAL="$tag${n}p" "$binary" >"$out/run-$n.out" 2>"$out/run-$n.err" || status=$?
    [ "$status" -eq 0 ] || clean_after "$tag${n}p"
    return "$status"
}

started=0
while [ "$started" -lt "$runs" ]; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
        wait -n || true
    done
    started=$((started + 1))
    run_one "$started" &
done
wait || true

with=0 holders=0 holds=0 kills=0 missing=0
for n in $(seq 1 "$runs"); do
    line=$(grep -h '^crowd-result:' "$out/run-$n.err" 2>/dev/null | tail -1 || true)
    if [ -z "$line" ]; then
        echo "run $n: no result (see $out/run-$n.err)"
        missing=$((missing + 1))
        continue
    fi
    echo "run $n: ${line#crowd-result: }"
    value() { sed -n "s/.* $1=\([0-9]*\).*/\1/p" <<<" ${line#crowd-result:}"; }
    found=$(value second_holders)
    holders=$((holders + found))
    holds=$((holds + $(value holds)))
    kills=$((kills + $(value kills)))
    [ "$found" -eq 0 ] || with=$((with + 1))
done
echo "runs: $runs, with second holders: $with, second holders: $holders, holds: $holds," \
     "kills: $kills, without a result: $missing"
[ "$missing" -eq 0 ] || exit 2
[ "$with" -eq 0 ] || exit 1
