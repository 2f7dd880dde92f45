#!/usr/bin/env bash
# Fails when a C++ file of the tree is not as clang-format (with the root
# .clang-format) would write it, and names the files. In a git checkout the
# files are those git tracks or would add; in a tree without git (an export,
# an unpacked archive) every .cpp and .h outside build/ and .cache/. A tree in
# which no file is found fails too: a check of nothing proves nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd -P)

if ! command -v clang-format >/dev/null 2>&1; then
    echo "format: clang-format is not installed" >&2
    exit 1
fi

in_own_checkout() {
    local top
    top=$(git rev-parse --show-toplevel 2>/dev/null) || return 1
    [ "$(cd "$top" && pwd -P)" = "$root" ]
}

list_files() {
    if in_own_checkout; then
        git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h'
    else
        find . \( -path ./build -o -path ./.cache -o -path ./.git \) -prune -o \
            -type f \( -name '*.cpp' -o -name '*.h' \) -print | sed 's|^\./||' | sort
    fi
}

listing=$(list_files)
files=()
while IFS= read -r file; do
    # A tracked file deleted in the work tree is not there to check.
    if [ -f "$file" ]; then files+=("$file"); fi
done <<<"$listing"
if [ ${#files[@]} -eq 0 ]; then
    echo "format: no C++ file found under $root" >&2
    exit 1
fi

unformatted=()
for file in "${files[@]}"; do
    clang-format --dry-run --Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
done
if [ ${#unformatted[@]} -gt 0 ]; then
    printf 'format: not clang-formatted: %s\n' "${unformatted[@]}"
    exit 1
fi
echo "format: all ${#files[@]} C++ files are clang-formatted"
