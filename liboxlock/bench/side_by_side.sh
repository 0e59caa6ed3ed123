#!/usr/bin/env bash
# The monitor lock's benchmarks run side by side against liboxlock_x64.so of several revisions,
# so that a rewrite's costs are seen beside the builds before it on the same machine and load.
#
#   liboxlock/bench/side_by_side.sh [-b BASE] [-r ROUNDS] [-n REPETITIONS] [-c CPUS] [-j JOBS]
#                                   [-o OUT] [-s SECONDS] [-w SECONDS] [--no-build] REV...
#   liboxlock/bench/side_by_side.sh --summarize -o OUT
#
# e.g. liboxlock/bench/side_by_side.sh -b 03c9182 c3addcc b09d4a8 03c9182 main
#
# 1. Each REV's library: a detached worktree /tmp/oxl-<sha> of it, configured as
#    `scripts/build.sh release` configures (RelWithDebInfo, no sanitizers, no tests), the target
#    oxlock_x64 alone built with JOBS jobs (default 3), the library copied to OUT/lib/<sha>/ and
#    the worktree removed. --no-build keeps the libraries that OUT/lib already has.
# 2. The benchmark programs (oxlock_short_bench, oxlock_wake_bench, oxlock_idle_bench,
#    oxlock_fork_bench), once,
#    from this checkout,
#    in build/bench (RelWithDebInfo, HG_BENCHMARKS=ON), linked without a build run path, so that
#    LD_LIBRARY_PATH alone chooses the library they load.
# 3. A probe: every benchmark once against every REV, shortly. One that fails against a REV (an
#    old build that lacks what it needs: it takes a lock that another program holds, or neither
#    waits on nor wakes the POSIX semaphore) is left out of that REV's runs, and its error is
#    shown in the summary: such a failure would wait out the benchmark's hand-over limit (10 s)
#    at every repetition.
# 4. ROUNDS rounds (default 6: as many forward as back), each running every REV once, in the
#    order given and back again (A B C D, D C B A, A B C D ...), so that the machine's load falls
#    on all alike, also when it rises or falls during the measurement. A run is both programs
#    with --benchmark_repetitions=REPETITIONS (default 5) and --benchmark_min_time of -s SECONDS
#    for oxlock_short_bench and oxlock_fork_bench (default 0.2) and -w SECONDS for
#    oxlock_wake_bench (default 0.03:
#    only the hand-overs' own time counts, a small part of the run's, so that this already makes
#    thousands of them; oxlock_idle_bench runs its fixed iterations once a round, its seconds of
#    idle waiting and its forks being long enough), pinned with taskset to CPUS (default the last
#    three processors), JSON in
#    OUT/runs/. Before it runs, ldd must name OUT/lib/<sha>/ for the library, and while it runs
#    /proc/<pid>/maps must map that file (OUT/maps.txt): a run that loads another library stops
#    the measurement.
# 5. OUT/summary.txt (also printed; --summarize prints it again from OUT): per figure and REV
#    the median of every repetition of every round; its ratio to BASE (default the first REV)
#    from those medians, and paired per round (the REV's median of a round over BASE's of the
#    same round: the median of the rounds' ratios, and their range), which the load's swings
#    between rounds disturb less; the paired ratios of every REV to every other; the wake-ups
#    also over the bare semaphore's (the floor, measured in the same run); a pair beside 1 and 3
#    threads that fork without pause over the pair beside none, and the same for a loop of the
#    pair's system calls without the library (what the forks cost any such loop), and the pair
#    over that loop; the system calls by name; the one-minute load average sampled before every
#    run and the share of all processors busy during the measurement (/proc/stat).
#
# OUT defaults to /tmp/oxl-side-by-side-<date>. Needs git, cmake, ninja or make, taskset and
# python3; 3 revisions with the defaults take about 20 minutes.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
usage() {
    sed -n '5,7p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2
    exit 2
}

base=""
rounds=6
repetitions=5
jobs=3
cpus=""
out=""
build=1
summarize=0
short_time=0.2
wake_time=0.03
revs=()
while [ $# -gt 0 ]; do
    case "$1" in
        -b|-r|-n|-c|-j|-o|-s|-w) [ $# -ge 2 ] || usage ;;
    esac
    case "$1" in
        -b) base=$2; shift ;;
        -r) rounds=$2; shift ;;
        -n) repetitions=$2; shift ;;
        -c) cpus=$2; shift ;;
        -j) jobs=$2; shift ;;
        -o) out=$2; shift ;;
        -s) short_time=$2; shift ;;
        -w) wake_time=$2; shift ;;
        --no-build) build=0 ;;
        --summarize) summarize=1 ;;
        -*) usage ;;
        *) revs+=("$1") ;;
    esac
    shift
done

summary() {
    python3 - "$out" <<'EOF' | tee "$out/summary.txt"
import glob, json, os, statistics, sys

out = sys.argv[1]
with open(os.path.join(out, "revisions.txt")) as f:
    base, *shas = f.read().split()

# (sha, benchmark) -> its repetitions; (sha, benchmark, round) -> the round's repetitions
reps, rounds = {}, {}
for path in glob.glob(os.path.join(out, "runs", "*.json")):
    round_, sha = os.path.basename(path).split("-")[:2]
    with open(path) as f:
        data = json.load(f)
    for b in data["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        if b.get("error_occurred"):
            print(f"ERROR {sha} round {round_} {b['name']}: {b.get('error_message')}")
            continue
        reps.setdefault((sha, b["run_name"]), []).append(b)
        rounds.setdefault((sha, b["run_name"], int(round_)), []).append(b)


def med(sha, name, key):
    values = [b[key] for b in reps.get((sha, name), []) if key in b]
    return statistics.median(values) if values else None


def round_med(sha, name, key, r):
    entries = rounds.get((sha, name, r))
    return statistics.median(b[key] for b in entries) if entries else None


def paired(sha, other, key, name, other_name=None):
    # The ratios of the rounds' medians (sha's over other's, of the same round).
    ratios = []
    for r in sorted({k[2] for k in rounds}):
        a = round_med(sha, name, key, r)
        b = round_med(other, other_name or name, key, r)
        if a is not None and b:
            ratios.append(a / b)
    return ratios


figures = [
    ("short take+give-back, pairs/s", "BM_ShortTakeAndRelease", "items_per_second", "higher"),
    ("short pair, system calls", "BM_ShortTakeAndRelease", "syscalls_per_pair", "lower"),
    ("busy answer, us", "BM_ShortBusyAnswer", "real_time", "lower"),
    ("busy answer, system calls", "BM_ShortBusyAnswer", "syscalls_per_answer", "lower"),
    ("first request of a process, us", "BM_FirstRequestBesidePlantedNames/names:0/manual_time",
     "real_time", "lower"),
    ("  beside 100,000 planted names, us",
     "BM_FirstRequestBesidePlantedNames/names:100000/manual_time", "real_time", "lower"),
]
# A pair beside threads that fork without pause, and the same system calls without the library
# beside them: the share of the forks' cost that is the library's own.
beside = {}
for bench, what in (("BM_ShortPairBesideForks", "pair"), ("BM_SameCallsBesideForks", "no-library loop")):
    for n in ("0", "1", "3"):
        name = f"{bench}/forkers:{n}/real_time"
        beside[what, n] = name
        figures.append((f"{what} beside {n} forking threads, pairs/s", name, "items_per_second",
                        "higher"))
        if n != "0":
            figures.append(("  forks/s", name, "forks", "higher"))
            figures.append(("  sleeps of the requesting thread a pair", name, "sleeps_per_pair",
                            "lower"))
        figures.append(("  slowest pair of a run, us", name, "slowest_pair_us", "lower"))
figures.append(("no-library loop, system calls", beside["no-library loop", "0"],
                "syscalls_per_pair", "lower"))
figures += [
    ("idle waiter, wake-ups/s", "BM_IdleWait/iterations:5/manual_time", "waiter_wakeups_per_s", "lower"),
    ("idle waiter, CPU ms/s", "BM_IdleWait/iterations:5/manual_time", "waiter_cpu_ms_per_s", "lower"),
    ("program asleep beside it, wake-ups/s", "BM_IdleWait/iterations:5/manual_time",
     "program_wakeups_per_s", "lower"),
    ("fork+reap before a wait, us", "BM_ForkAroundAWait/iterations:5/manual_time",
     "fork_us_before_a_wait", "lower"),
    ("fork+reap after a wait, us", "BM_ForkAroundAWait/iterations:5/manual_time",
     "fork_us_after_a_wait", "lower"),
    ("  fork after over before", "BM_ForkAroundAWait/iterations:5/manual_time",
     "after_over_before", "lower"),
]
for holding, what in (("0", "never calls the library"), ("1", "holds a lock")):
    name = f"BM_Fork/holding:{holding}"
    figures += [
        (f"fork+reap, a program that {what}, us", name, "real_time", "lower"),
        ("  page faults of the parent a fork", name, "parent_faults", "lower"),
        ("  page faults of the child a fork", name, "child_faults", "lower"),
        ("  processor time a fork, us", name, "cpu_us", "lower"),
    ]
figures += [
    ("forks/s beside a requesting thread", "BM_ForksBesideRequests/real_time", "items_per_second",
     "higher"),
    ("  requests/s beside the forks", "BM_ForksBesideRequests/real_time", "requests_per_second",
     "higher"),
]
floors = []
for title, library, floor in [("library wakes program", "BM_LibraryGivesBack", "BM_BareGivesBack"),
                              ("program wakes library", "BM_ProgramGivesBack",
                               "BM_ProgramGivesBackToBare")]:
    for arg, kind in (("0", "with System V"), ("1", "posix-only")):
        name = f"{library}/posix_only:{arg}/manual_time"
        floor_name = f"{floor}/posix_only:{arg}/manual_time"
        figures.append((f"{title} ({kind}), median us", name, "p50_us", "lower"))
        figures.append((f"  p99 us", name, "p99_us", "lower"))
        figures.append((f"  floor (bare semaphore), median us", floor_name, "p50_us", "lower"))
        figures.append((f"  floor, p99 us", floor_name, "p99_us", "lower"))
        floors.append((f"{title} ({kind})", name, floor_name))


def fmt(v):
    if v is None:
        return "-"
    return f"{v:,.0f}" if abs(v) >= 1000 else f"{v:.3g}" if abs(v) < 10 else f"{v:.1f}"


def span(ratios):
    if not ratios:
        return "-"
    return f"{statistics.median(ratios):.2f} [{min(ratios):.2f}-{max(ratios):.2f}]"


w = 13
print(f"{'figure (median of all repetitions)':44}" + "".join(f"{s:>{w}}" for s in shas))
for title, name, key, better in figures:
    values = [med(s, name, key) for s in shas]
    print(f"{title:44}" + "".join(f"{fmt(v):>{w}}" for v in values))
    b = med(base, name, key)
    if not b or title.startswith("  floor"):
        continue
    print(f"{'    ratio to ' + base + ', of the medians':44}"
          + "".join(f"{v / b:>{w}.2f}" if v is not None else f"{'-':>{w}}" for v in values))
    if "system calls" not in title:
        print(f"{'    paired per round, median [range]:':44}" + ", ".join(
            f"{s} {span(paired(s, base, key, name))}" for s in shas if s != base))

print(f"\nthe library over its floor (median of the rounds' ratios [range]), same runs:")
for title, name, floor_name in floors:
    print(f"  {title:40}" + "".join(
        f"  {s} {span(paired(s, s, 'p50_us', name, floor_name))}" for s in shas))

print("\nbeside forking threads (pairs/s; median of the rounds' ratios [range]), same runs:")
for what in ("pair", "no-library loop"):
    for n in ("1", "3"):
        print(f"  {what + ' beside ' + n + ' over beside none':40}" + "".join(
            f"  {s} {span(paired(s, s, 'items_per_second', beside[what, n], beside[what, '0']))}"
            for s in shas))
for n in ("0", "1", "3"):
    print(f"  {'pair over no-library loop, ' + n + ' forking':40}" + "".join(
        f"  {s} {span(paired(s, s, 'items_per_second', beside['pair', n], beside['no-library loop', n]))}"
        for s in shas))

print("\npaired per-round ratios between revisions (row over column; "
      "median of the rounds; the figure's better direction as above):")
for title, name, key, better in figures:
    if title.startswith("  ") or "system calls" in title:
        continue
    print(f"  {title} ({better} is better)")
    print(f"    {'':10}" + "".join(f"{s:>10}" for s in shas))
    for r in shas:
        cells = []
        for c in shas:
            ratios = paired(r, c, key, name)
            cells.append(f"{statistics.median(ratios):>10.2f}" if ratios else f"{'-':>10}")
        print(f"    {r:10}" + "".join(cells))

print("\nleft out (the probe's errors):")
for path in sorted(glob.glob(os.path.join(out, "probe", "*.json"))):
    sha = os.path.basename(path).split("-")[0]
    with open(path) as f:
        for b in json.load(f)["benchmarks"]:
            if b.get("error_occurred"):
                print(f"  {sha} {b['name']}: {b.get('error_message')}")

print("\nsystem calls by name (ptrace counts, per pair / per busy answer / per pair of the "
      "no-library loop):")
for name in ("BM_ShortTakeAndRelease", "BM_ShortBusyAnswer", beside["no-library loop", "0"]):
    print(f"  {name}")
    for s in shas:
        labels = {b.get("label", "") for b in reps.get((s, name), [])}
        print(f"    {s}: " + " | ".join(sorted(labels)))

loads, by_sha = [], {}
with open(os.path.join(out, "load.txt")) as f:
    for line in f:
        fields = line.split()
        loads.append(float(fields[3]))
        by_sha.setdefault(fields[1], []).append(float(fields[3]))
with open(os.path.join(out, "stat.txt")) as f:
    before, after = ([int(x) for x in line.split()[1:]] for line in f.read().splitlines()[:2])
d = [y - x for x, y in zip(before, after)]
print(f"\nload average (1 min) before the runs: min {min(loads):.2f}, median "
      f"{statistics.median(loads):.2f}, max {max(loads):.2f} ({len(loads)} samples); "
      f"all processors busy {100 * (1 - (d[3] + d[4]) / sum(d)):.0f}% of the measurement")
print("  median before each revision's runs: "
      + ", ".join(f"{s} {statistics.median(by_sha[s]):.2f}" for s in shas if s in by_sha))
EOF
}

if [ "$summarize" = 1 ]; then
    [ -n "$out" ] && [ -e "$out/revisions.txt" ] || usage
    summary
    exit 0
fi

[ ${#revs[@]} -gt 0 ] || usage
for n in "$rounds" "$repetitions" "$jobs"; do
    case "$n" in ''|*[!0-9]*|0) echo "$0: not a positive number: '$n'" >&2; exit 2 ;; esac
done
if [ -z "$cpus" ]; then
    last=$(($(nproc) - 1))
    cpus="$((last >= 2 ? last - 2 : 0))-$last"
fi
out=${out:-/tmp/oxl-side-by-side-$(date +%Y%m%d-%H%M%S)}
mkdir -p "$out/lib" "$out/runs" "$out/probe"
: >"$out/maps.txt"

# The revisions as short commit ids: the names of their libraries' folders.
shas=()
for rev in "${revs[@]}"; do
    shas+=("$(git -C "$top" rev-parse --short=7 "$rev^{commit}")")
done
base_sha=$(git -C "$top" rev-parse --short=7 "${base:-${revs[0]}}^{commit}")
echo "$base_sha ${shas[*]}" >"$out/revisions.txt"

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

build_library() {
    local sha=$1 tree=/tmp/oxl-$1
    [ -e "$tree" ] && git -C "$top" worktree remove --force "$tree"
    git -C "$top" worktree add --detach "$tree" "$sha" >/dev/null
    (
        export CCACHE_BASEDIR="$tree" CCACHE_NOHASHDIR=1
        cmake -S "$tree" -B "$tree/build/release" "${generator[@]}" "${launcher[@]}" \
            -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHG_SANITIZE=OFF -DHG_TESTS=OFF >/dev/null
        cmake --build "$tree/build/release" --parallel "$jobs" --target oxlock_x64 >/dev/null
    )
    mkdir -p "$out/lib/$sha"
    cp "$tree/build/release/lib/liboxlock_x64.so" "$out/lib/$sha/"
    git -C "$top" worktree remove --force "$tree"
    echo "built $out/lib/$sha/liboxlock_x64.so ($(git -C "$top" log -1 --format=%s "$sha" | cut -c1-60))"
}

if [ "$build" = 1 ]; then
    for sha in "${shas[@]}"; do
        [ -e "$out/lib/$sha/liboxlock_x64.so" ] || build_library "$sha"
    done
fi
for sha in "${shas[@]}"; do
    [ -e "$out/lib/$sha/liboxlock_x64.so" ] || { echo "$0: no library of $sha in $out/lib" >&2; exit 1; }
done

bench=$top/build/bench
(
    export CCACHE_BASEDIR="$top" CCACHE_NOHASHDIR=1
    cmake -S "$top" -B "$bench" "${generator[@]}" "${launcher[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DHG_SANITIZE=OFF -DHG_TESTS=OFF -DHG_BENCHMARKS=ON -DCMAKE_SKIP_BUILD_RPATH=ON >/dev/null
    cmake --build "$bench" --parallel "$jobs" --target oxlock_short_bench oxlock_wake_bench \
        oxlock_idle_bench oxlock_fork_bench >/dev/null
)
programs=(oxlock_short_bench oxlock_wake_bench oxlock_idle_bench oxlock_fork_bench)

# Runs one program against one library, with the arguments given after the JSON's path; stops
# the measurement unless the library it maps is that one.
run_one() {
    local sha=$1 program=$2 json=$3 lib="$out/lib/$1/liboxlock_x64.so"
    shift 3
    local found
    found=$(LD_LIBRARY_PATH="$out/lib/$sha" ldd "$bench/bin/$program" | awk '/liboxlock_x64/ {print $3}')
    if [ "$(realpath "$found")" != "$(realpath "$lib")" ]; then
        echo "$0: ldd shows $program loading '$found', not $lib" >&2
        exit 1
    fi
    LD_LIBRARY_PATH="$out/lib/$sha" taskset -c "$cpus" "$bench/bin/$program" "$@" \
        --benchmark_out="$json" --benchmark_out_format=json >"${json%.json}.txt" 2>&1 &
    local pid=$! mapped=""
    for _ in $(seq 200); do
        mapped=$(awk '/liboxlock_x64/ {print $6; exit}' "/proc/$pid/maps" 2>/dev/null || true)
        [ -n "$mapped" ] && break
        sleep 0.01
    done
    if [ "$(realpath "$mapped" 2>/dev/null)" != "$(realpath "$lib")" ]; then
        kill "$pid" 2>/dev/null || true
        wait "$pid" || true
        echo "$0: $program ($pid) maps '$mapped', not $lib" >&2
        exit 1
    fi
    echo "$program $pid $mapped" >>"$out/maps.txt"
    wait "$pid" || { echo "$0: $program against $sha failed: ${json%.json}.txt" >&2; exit 1; }
}

min_time() {
    case "$1" in
        oxlock_short_bench|oxlock_fork_bench) echo "$short_time" ;;
        *) echo "$wake_time" ;;
    esac
}
program_repetitions() { [ "$1" = oxlock_idle_bench ] && echo 1 || echo "$repetitions"; }

# The probe, and what it leaves out: OUT/probe/<sha>-<program>.filter (a negative filter).
for sha in "${shas[@]}"; do
    for program in "${programs[@]}"; do
        json="$out/probe/$sha-$program.json"
        run_one "$sha" "$program" "$json" --benchmark_min_time=0.01
        python3 - "$json" >"${json%.json}.filter" <<'EOF'
import json, re, sys
with open(sys.argv[1]) as f:
    failed = sorted({b["name"] for b in json.load(f)["benchmarks"] if b.get("error_occurred")})
print("-^(" + "|".join(re.escape(n) for n in failed) + ")$" if failed else "")
EOF
    done
    echo "probed $sha"
done

{
    echo "revisions: ${shas[*]} (base $base_sha); rounds $rounds; repetitions $repetitions; CPUs $cpus"
    echo "min time: oxlock_short_bench $short_time s, oxlock_wake_bench $wake_time s"
    echo "kernel $(uname -r), $(nproc) processors"
} >"$out/setup.txt"
: >"$out/load.txt"
head -1 /proc/stat >"$out/stat.txt"
started=$(date +%s)
reversed=()
for ((i = ${#shas[@]} - 1; i >= 0; i--)); do
    reversed+=("${shas[$i]}")
done
for round in $(seq "$rounds"); do
    order=("${shas[@]}")
    [ $((round % 2)) = 0 ] && order=("${reversed[@]}")
    for sha in "${order[@]}"; do
        for program in "${programs[@]}"; do
            echo "$round $sha $program $(cut -d' ' -f1-3 /proc/loadavg)" >>"$out/load.txt"
            filter=$(cat "$out/probe/$sha-$program.filter")
            run_one "$sha" "$program" "$out/runs/$round-$sha-$program.json" \
                --benchmark_repetitions="$(program_repetitions "$program")" \
                --benchmark_min_time="$(min_time "$program")" \
                ${filter:+--benchmark_filter="$filter"}
        done
        echo "round $round/$rounds: $sha done ($(($(date +%s) - started)) s)"
    done
done
head -1 /proc/stat >>"$out/stat.txt"
summary
