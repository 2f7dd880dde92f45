#!/usr/bin/env bash
# Runs every benchmark of a build folder, five times over. --short gives each
# repetition a brief run, enough to print the ratios; without it they run at
# Google Benchmark's default length.
set -euo pipefail
build=${1:?usage: run-benchmarks.sh BUILD_DIR [--short]}
args=(--benchmark_color=false --benchmark_repetitions=5)
if [ "${2:-}" = --short ]; then args+=(--benchmark_min_time=0.05); fi
status=0
for bench in "$build"/bin/bench_*; do
    [ -x "$bench" ] || continue
    echo "--- $(basename "$bench")"
    "$bench" "${args[@]}" || status=1
done
exit $status
