#!/usr/bin/env bash
# Runs every fuzz target of a `fuzz` build for a while, starting from the
# corpus kept in fuzz/corpus/<target>/, and fails if any of them crashes.
#
#   scripts/run-fuzzers.sh [BUILD_DIR] [--seconds N] [--jobs N] [--only TARGET]
#
# BUILD_DIR defaults to build/fuzz; each target runs --seconds (default 20),
# up to --jobs targets at a time (default: the number of cores). What a run
# finds is kept under BUILD_DIR/fuzz-runs/: the inputs it learnt from
# (corpus/<target>/), its log (<target>.log) and any crashing input
# (<target>-crash-*), which is the file to turn into a test case.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

build="$root/build/fuzz"
seconds=20
jobs=$(nproc)
only=""
while [ $# -gt 0 ]; do
    case "$1" in
        --seconds) seconds=$2; shift 2 ;;
        --jobs) jobs=$2; shift 2 ;;
        --only) only=$2; shift 2 ;;
        -*) echo "usage: $0 [BUILD_DIR] [--seconds N] [--jobs N] [--only TARGET]" >&2; exit 2 ;;
        *) build=$(cd "$1" && pwd); shift ;;
    esac
done

targets=()
for inputs in "$root"/fuzz/corpus/*/; do
    name=$(basename "$inputs")
    [ -n "$only" ] && [ "$name" != "$only" ] && continue
    if [ ! -x "$build/fuzz/fuzz_$name" ]; then
        echo "run-fuzzers: $build/fuzz/fuzz_$name is missing; build the fuzz preset first" >&2
        exit 1
    fi
    targets+=("$name")
done
if [ ${#targets[@]} -eq 0 ]; then
    echo "run-fuzzers: no target to run" >&2
    exit 1
fi

runs="$build/fuzz-runs"
mkdir -p "$runs"
# The targets' scratch device homes; a crashed target cannot remove its own.
scratch_base=/tmp
[ -d /dev/shm ] && scratch_base=/dev/shm
scratch=$(mktemp -d "$scratch_base/mirelo-fuzz-run-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# One target: the learnt corpus first, so that libFuzzer adds its finds there
# and leaves the tree's corpus as it is.
run_one() {
    local name=$1
    # The descriptors a CI machine gives a process, so that a leak shows here too.
    ulimit -Sn 1024 2>/dev/null || true
    mkdir -p "$runs/corpus/$name"
    TMPDIR="$scratch" "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$runs/$name-" \
        "$runs/corpus/$name" "$root/fuzz/corpus/$name" >"$runs/$name.log" 2>&1
}

failed=()
declare -A pid_of
running=0
for name in "${targets[@]}"; do
    while [ "$running" -ge "$jobs" ]; do
        wait -n || true
        running=$(jobs -rp | wc -l)
    done
    run_one "$name" &
    pid_of[$name]=$!
    running=$((running + 1))
done
for name in "${targets[@]}"; do
    if wait "${pid_of[$name]}"; then
        runs_done=$(sed -n 's/^stat::number_of_executed_units: *//p' "$runs/$name.log")
        printf 'run-fuzzers: %-14s ok, %s inputs in %s s\n' "$name" "${runs_done:-?}" "$seconds"
    else
        failed+=("$name")
        printf 'run-fuzzers: %-14s CRASHED, see %s\n' "$name" "$runs/$name.log"
        # With the line before it: a target that exits has said why there.
        grep -m1 -B1 -E '^==[0-9]+== ?ERROR|runtime error|deadly signal|ALARM|out-of-memory' \
            "$runs/$name.log" | sed 's/^/    /' || true
        # The first frames in the project's own code, for a report without the log.
        grep -E '^ +#[0-9]+ .* in .*'"$root"'/' "$runs/$name.log" | grep -v "/build/" | head -6 |
            sed -E 's/^ +#[0-9]+ 0x[0-9a-f]+ in /    at /; s#'"$root"'/##' || true
        ls "$runs/$name"-* 2>/dev/null | sed 's/^/    input: /' || true
    fi
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "run-fuzzers: ${#failed[@]} of ${#targets[@]} targets crashed: ${failed[*]}"
    exit 1
fi
echo "run-fuzzers: ${#targets[@]} targets, no crash"
