#!/usr/bin/env bash
# Runs every benchmark of a build folder, five times over, and prints each
# ratio beside its goal and a summary line; Google Benchmark's full tables go
# to BUILD_DIR/benchmarks/NAME.txt. --short gives each repetition a brief run,
# enough to print the ratios; without it they run at Google Benchmark's
# default length.
set -euo pipefail
build=${1:?usage: run-benchmarks.sh BUILD_DIR [--short]}
tables="$build/benchmarks"
mkdir -p "$tables"
args=(--benchmark_color=false --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
    --benchmark_out_format=console)
if [ "${2:-}" = --short ]; then args+=(--benchmark_min_time=0.05); fi
status=0
ratios=0
above=0
for bench in "$build"/bin/bench_*; do
    [ -x "$bench" ] || continue
    name=$(basename "$bench")
    echo "--- $name"
    output=$("$bench" "${args[@]}" --benchmark_out="$tables/$name.txt") || status=1
    [ -n "$output" ] && printf '%s\n' "$output"
    ratios=$((ratios + $(grep -c '^ratio ' <<<"$output" || true)))
    above=$((above + $(grep -c -E '(ABOVE|BELOW) GOAL$' <<<"$output" || true)))
done
if [ "$status" -ne 0 ]; then
    verdict="a benchmark failed"
elif [ "$above" -eq 0 ]; then
    verdict="all within their goals"
else
    verdict="$above short of their goals"
fi
echo "benchmarks: $ratios ratios, $verdict; full tables in $tables/"
exit $status
