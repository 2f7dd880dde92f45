#!/usr/bin/env bash
# Checks the formatting, then builds and runs every test: the unit and
# end-to-end tests, again under AddressSanitizer and UndefinedBehaviorSanitizer,
# the benchmarks in a short mode, every fuzz target for a short while, the
# Windows build with mingw-w64, and the Windows build's end-to-end test under
# Wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)
scripts/install-deps.sh

step() { printf '\n=== %s\n' "$*"; }

step "format"
scripts/check-format.sh

step "platform layers"
scripts/check-layers.sh

step "build"
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"

step "unit and end-to-end tests"
ctest --preset default -j "$jobs"

step "benchmarks (short)"
scripts/run-benchmarks.sh build/default --short

step "build with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"

step "unit and end-to-end tests under the sanitizers"
ctest --preset asan -j "$jobs"

step "fuzz targets, 20 s each (clang, libFuzzer)"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
scripts/run-fuzzers.sh build/fuzz --seconds 20

step "Windows build (mingw-w64)"
cmake --preset mingw >/dev/null
cmake --build --preset mingw -j "$jobs"

step "Windows end-to-end test under Wine"
scripts/test-wine.sh build/mingw
