#!/usr/bin/env bash
# Installs what the tests need, checks the formatting, then builds and runs
# every test: the unit and end-to-end tests, again under AddressSanitizer and
# UndefinedBehaviorSanitizer, the benchmarks in a short mode, every fuzz target
# for a short while, the Windows build with mingw-w64, and the Windows build's
# end-to-end test under Wine.
#
# Each step prints one line; its whole output goes to build/logs/, and only a
# step that fails shows it (its last lines, and where the log is). The last
# line is the verdict: "test.sh: N steps, N passed, N failed", the tests and
# checks of every step counted together (a step without counts of its own,
# such as a build, counts as one), then the benchmarks off their goals and the
# steps that failed. The exit code is 1 when anything failed.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)
logs=$root/build/logs
mkdir -p "$logs"
rm -f "$logs"/*.log

steps=0
passed=0
failed=0
failed_steps=()
off_goal=()
notes=()

# run_step NAME COMMAND...: runs the command with its output in a log of its
# own; says how long it took, or that it failed and what it said last.
log=
run_step() {
    local name=$1
    shift
    steps=$((steps + 1))
    log=$logs/$(printf '%02d' $steps)-$(tr -c 'a-z0-9\n' '-' <<<"${name,,}" | tr -s '-' | sed 's/-$//').log
    printf '%-56s ' "$name"
    local started code
    started=$(date +%s)
    "$@" >"$log" 2>&1
    code=$?
    if [ $code -eq 0 ]; then
        echo "ok ($(($(date +%s) - started)) s)"
        return 0
    fi
    failed_steps+=("$name")
    echo "FAILED (exit code $code, $(($(date +%s) - started)) s)"
    # What tells the failure: the log's end, without the lines of the build's
    # and ctest's steps that went well.
    grep -vE '^\[[0-9]+/[0-9]+\] |^ *Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed ' "$log" |
        tail -n 40 | sed 's/^/    /'
    echo "    (the whole output: $log)"
    return 1
}

# check_step NAME COMMAND...: a step without counts of its own, which counts
# as one check.
check_step() {
    if run_step "$@"; then
        passed=$((passed + 1))
        return 0
    fi
    failed=$((failed + 1))
    return 1
}

# counted_step NAME COUNTER COMMAND...: a step whose own closing lines give
# its counts, which COUNTER reads from its log; a step that failed without a
# failure counted counts as one.
counted_step() {
    local name=$1 counter=$2 before=$failed code=0
    shift 2
    run_step "$name" "$@" || code=1
    $counter
    if [ $code -ne 0 ] && [ $failed -eq "$before" ]; then failed=$((failed + 1)); fi
}

# A step that could not run because one before it failed.
skip_step() {
    steps=$((steps + 1))
    printf '%-56s skipped: %s failed\n' "$1" "$2"
    failed_steps+=("$1")
}

# The counts that ctest's closing line gives: "N% tests passed, F tests
# failed out of T".
count_ctest() {
    local line
    line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1)
    [ -n "$line" ] || return 0
    local bad total
    bad=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
    total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
    passed=$((passed + total - bad))
    failed=$((failed + bad))
}

# The Wine test's closing line: "wine: N passed, N failed" (or SKIPPED).
count_wine() {
    local line
    line=$(grep -E '^wine: [0-9]+ passed, [0-9]+ failed$' "$log" | tail -1)
    if [ -n "$line" ]; then
        passed=$((passed + $(sed -E 's/wine: ([0-9]+) passed.*/\1/' <<<"$line")))
        failed=$((failed + $(sed -E 's/.* ([0-9]+) failed$/\1/' <<<"$line")))
    elif line=$(grep -E '^wine: SKIPPED' "$log"); then
        echo "    $line"
        notes+=("the Wine test was skipped")
    fi
}

# Every fuzz target that ran without a crash passed.
count_fuzz() {
    passed=$((passed + $(grep -cE '^run-fuzzers: +[a-z0-9_]+ +ok' "$log" || true)))
    failed=$((failed + $(grep -cE '^run-fuzzers: +[a-z0-9_]+ +CRASHED' "$log" || true)))
}

configure_and_build() { # configure_and_build PRESET [CMAKE ARGUMENTS...]
    local preset=$1
    shift
    cmake --preset "$preset" "$@" && cmake --build --preset "$preset" -j "$jobs"
}

# The tests and the benchmarks are required here, never left out.
required=(-DMIRELO_TESTS=ON -DMIRELO_BENCHMARKS=ON)

echo "test.sh: every step's output goes to $logs/"
if ! check_step "packages" scripts/install-deps.sh --test; then
    echo "test.sh: $steps steps, $passed passed, $failed failed; the packages could not be installed"
    exit 1
fi

check_step "format" scripts/check-format.sh
check_step "platform layers" scripts/check-layers.sh

if check_step "build" configure_and_build default "${required[@]}"; then
    counted_step "unit and end-to-end tests" count_ctest ctest --preset default -j "$jobs"
    check_step "benchmarks (short)" scripts/run-benchmarks.sh build/default --short
    benchmarks_ran=1
    while IFS= read -r line; do off_goal+=("$line"); done \
        < <(grep -E '(ABOVE|BELOW) GOAL$' "$log" | sed -E 's/ +(ABOVE|BELOW) GOAL$//')
else
    skip_step "unit and end-to-end tests" "build"
    skip_step "benchmarks (short)" "build"
fi

if check_step "build with the sanitizers" configure_and_build asan "${required[@]}"; then
    counted_step "unit and end-to-end tests under the sanitizers" count_ctest \
        ctest --preset asan -j "$jobs"
else
    skip_step "unit and end-to-end tests under the sanitizers" "the build with the sanitizers"
fi

if check_step "build the fuzz targets (clang, libFuzzer)" configure_and_build fuzz; then
    counted_step "fuzz targets, 20 s each" count_fuzz scripts/run-fuzzers.sh build/fuzz --seconds 20
else
    skip_step "fuzz targets, 20 s each" "the fuzz build"
fi

if check_step "Windows build (mingw-w64)" configure_and_build mingw; then
    counted_step "Windows end-to-end test under Wine" count_wine scripts/test-wine.sh build/mingw
else
    skip_step "Windows end-to-end test under Wine" "the Windows build"
fi

for line in "${off_goal[@]}"; do echo "off its goal: $line"; done
verdict="test.sh: $steps steps, $passed passed, $failed failed"
case ${benchmarks_ran:-0}${#off_goal[@]} in
    0*) verdict+=", no benchmark ran" ;;
    10) verdict+=", every benchmark within its goal" ;;
    11) verdict+=", 1 benchmark off its goal" ;;
    *) verdict+=", ${#off_goal[@]} benchmarks off their goals" ;;
esac
[ ${#notes[@]} -gt 0 ] && verdict+="; $(printf '%s, ' "${notes[@]}" | sed 's/, $//')"
[ ${#failed_steps[@]} -gt 0 ] && verdict+="; failed: $(printf '%s, ' "${failed_steps[@]}" | sed 's/, $//')"
echo "$verdict"
[ $failed -eq 0 ] && [ ${#failed_steps[@]} -eq 0 ]
