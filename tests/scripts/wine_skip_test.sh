#!/usr/bin/env bash
# scripts/test-wine.sh where Wine is missing and cannot be installed (an
# apt-get that fails): exit code 0, and a last line that says SKIPPED, not a
# count of checks that would read as a pass.
#
#   wine_skip_test.sh SOURCE_ROOT
set -uo pipefail
source_root=$1
tools=$(mktemp -d /tmp/mirelo-wine-skip-test.XXXXXX)
trap 'rm -rf "$tools"' EXIT

# Only what the script needs before it looks for Wine, and an apt-get that
# always fails; sudo too, for a run as another user than root.
for tool in bash dirname id sort; do ln -s "$(command -v "$tool")" "$tools/$tool"; done
printf '#!/bin/sh\nexit 100\n' >"$tools/apt-get"
printf '#!/bin/sh\nexit 1\n' >"$tools/sudo"
chmod +x "$tools/apt-get" "$tools/sudo"

output=$(PATH=$tools bash "$source_root/scripts/test-wine.sh" "$tools/no-build" 2>&1)
code=$?
last=$(printf '%s\n' "$output" | tail -1)
if [ "$code" -eq 0 ] && [[ $last == "wine: SKIPPED"* ]]; then
    echo "wine skip: 1 passed, 0 failed"
    exit 0
fi
echo "FAIL - exit $code, last line '$last'; said: $output"
echo "wine skip: 0 passed, 1 failed"
exit 1
