#!/usr/bin/env bash
# Fails when a C++ file of the tree is not as clang-format (with the root
# .clang-format) would write it, and names the files.
set -euo pipefail
cd "$(dirname "$0")/.."
unformatted=()
while IFS= read -r file; do
    clang-format --dry-run --Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
done < <(git ls-files '*.cpp' '*.h')
if [ ${#unformatted[@]} -gt 0 ]; then
    printf 'format: not clang-formatted: %s\n' "${unformatted[@]}"
    exit 1
fi
echo "format: every C++ file is clang-formatted"
