#!/usr/bin/env bash
# Fails when the platform's subsystems use each other otherwise than the
# layer picture of platform/README.md says: the picture is read from the block
# between "<!-- layers -->" and "<!-- /layers -->" (one line a subsystem:
# "name  uses  other other ..."), the real graph from cmake --graphviz.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A configuration of its own, so that no build folder's generator or cache
# matters; tests and benchmarks are left out, as the graph is the platform's.
cmake -S "$root" -B "$work/build" -DMIRELO_TESTS=OFF -DMIRELO_BENCHMARKS=OFF \
    --graphviz="$work/graph.dot" >/dev/null
grep -oE '// ce_[a-z]+ -> ce_[a-z]+' "$work/graph.dot" |
    sed -E 's#// ce_([a-z]+) -> ce_([a-z]+)#\1 \2#' | grep -v ' api$' | sort -u >"$work/built"

sed -n '/<!-- layers -->/,/<!-- \/layers -->/p' "$root/platform/README.md" |
    awk '$2 == "uses" { for (i = 3; i <= NF; i++) print $1, $i }' | sort -u >"$work/drawn"

if ! diff -u --label "platform/README.md" --label "CMake" "$work/drawn" "$work/built" >"$work/diff"; then
    echo "layers: the CMake graph and the picture in platform/README.md differ (- picture, + CMake):"
    grep -E '^[-+][a-z]' "$work/diff"
    exit 1
fi
echo "layers: the CMake graph matches platform/README.md ($(wc -l <"$work/built") uses)"
