#!/usr/bin/env bash
# scripts/test.sh in a small tree whose steps are stood in for: each step
# prints one line, a step's output shows only when it fails, and the last line
# is the verdict with the counts of every step and the benchmarks off their
# goals; the exit code says whether anything failed.
#
#   test_verdict_test.sh SOURCE_ROOT
set -uo pipefail
source_root=$1
work=$(mktemp -d /tmp/mirelo-test-verdict-test.XXXXXX)
trap 'rm -rf "$work"' EXIT

tree=$work/tree
tools=$work/tools
mkdir -p "$tree/scripts" "$tools"
cp "$source_root/scripts/test.sh" "$tree/scripts/"
# Each stand-in prints a marker of its own, then does what $work/fail asks:
# a word in that file makes the matching stand-in fail.
stub() { # stub PATH BODY
    printf '#!/usr/bin/env bash\necho "output of %s $*"\nfails() { grep -qx "$1" %s/fail; }\n%s\n' \
        "$(basename "$1")" "$work" "$2" >"$1"
    chmod +x "$1"
}
stub "$tree/scripts/install-deps.sh" 'fails packages && exit 1; exit 0'
stub "$tree/scripts/check-format.sh" 'fails format && exit 1; exit 0'
stub "$tree/scripts/check-layers.sh" 'exit 0'
stub "$tree/scripts/run-benchmarks.sh" 'echo "ratio a / b: 0.5 (goal <= 1)"
echo "ratio c / d: 3.1 (goal <= 2)  ABOVE GOAL"
echo "benchmarks: 2 ratios, 1 above their goals"; exit 0'
stub "$tree/scripts/run-fuzzers.sh" 'echo "run-fuzzers: jpeg           ok, 10 inputs in 20 s"
echo "run-fuzzers: png            ok, 10 inputs in 20 s"; exit 0'
stub "$tree/scripts/test-wine.sh" 'fails wine-skip && { echo "wine: SKIPPED: no wine"; exit 0; }
echo "wine: 5 passed, 0 failed"; exit 0'
stub "$tools/cmake" 'for w in "$@"; do fails "build-$w" && exit 1; done; exit 0'
stub "$tools/ctest" 'if fails "ctest-$2"; then
echo "97% tests passed, 3 tests failed out of 100"; exit 8; fi
echo "100% tests passed, 0 tests failed out of 100"; exit 0'

passed=0
failed=0
run_case() { # run_case NAME EXIT LAST_LINE SHOWN HIDDEN [FAILING...]
    local name=$1 wanted=$2 last=$3 shown=$4 hidden=$5 output code
    shift 5
    printf '%s\n' "$@" >"$work/fail"
    output=$(PATH=$tools:$PATH bash "$tree/scripts/test.sh" 2>&1)
    code=$?
    local problem=
    [ "$code" -eq "$wanted" ] || problem="exit $code, not $wanted"
    [ "$(tail -1 <<<"$output")" = "$last" ] || problem+="; last line '$(tail -1 <<<"$output")'"
    [ -z "$shown" ] || [[ $output == *"$shown"* ]] || problem+="; '$shown' is not shown"
    [[ $output != *"$hidden"* ]] || problem+="; '$hidden' is shown"
    if [ -z "$problem" ]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAIL - $name: $problem; said:"
        sed 's/^/    /' <<<"$output"
    fi
}

# The packages, format, layers, 4 builds and the benchmarks count one each;
# 100 + 100 tests, 2 fuzz targets, 5 Wine checks.
run_case "every step passes" 0 \
    "test.sh: 12 steps, 215 passed, 0 failed, 1 benchmark off its goal" \
    "off its goal: ratio c / d: 3.1 (goal <= 2)" "output of"
run_case "failing tests are counted and their step's output shown" 1 \
    "test.sh: 12 steps, 212 passed, 3 failed, 1 benchmark off its goal; failed: unit and end-to-end tests" \
    "97% tests passed, 3 tests failed out of 100" "output of check-format" ctest-default
run_case "a failing check shows its output" 1 \
    "test.sh: 12 steps, 214 passed, 1 failed, 1 benchmark off its goal; failed: format" \
    "output of check-format.sh" "output of check-layers" format
run_case "a failed build leaves out what needs it" 1 \
    "test.sh: 12 steps, 114 passed, 1 failed, 1 benchmark off its goal; failed: build with the sanitizers, unit and end-to-end tests under the sanitizers" \
    "skipped: the build with the sanitizers failed" "output of ctest" build-asan
run_case "a failed default build runs no benchmark" 1 \
    "test.sh: 12 steps, 113 passed, 1 failed, no benchmark ran; failed: build, unit and end-to-end tests, benchmarks (short)" \
    "" "output of run-benchmarks" build-default
run_case "a skipped Wine test is said" 0 \
    "test.sh: 12 steps, 210 passed, 0 failed, 1 benchmark off its goal; the Wine test was skipped" \
    "wine: SKIPPED: no wine" "output of test-wine" wine-skip
run_case "packages that cannot be installed end the run" 1 \
    "test.sh: 1 steps, 0 passed, 1 failed; the packages could not be installed" \
    "output of install-deps.sh" "output of check-format" packages

echo "test verdict: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
