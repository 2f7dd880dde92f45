#!/usr/bin/env bash
# scripts/check-format.sh on small trees: a tree that git does not know, one
# inside a checkout of another project, and a checkout with a file git has
# not been told of yet. Each must fail on an unformatted file and name it,
# and pass once the file is formatted; a tree without C++ files fails.
#
#   check_format_test.sh SOURCE_ROOT
set -uo pipefail
source_root=$1
work=$(mktemp -d /tmp/mirelo-format-test.XXXXXX)
trap 'rm -rf "$work"' EXIT

passed=0
failed=0
expect() { # expect NAME WANTED_EXIT TEXT TREE: runs the tree's check
    local name=$1 wanted=$2 text=$3 tree=$4 output code
    output=$(cd / && env -u GIT_DIR -u GIT_WORK_TREE bash "$tree/scripts/check-format.sh" 2>&1)
    code=$?
    if [ "$code" -eq "$wanted" ] && [[ $output == *"$text"* ]]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAIL - $name: exit $code (wanted $wanted), said: $output"
    fi
}

make_tree() { # make_tree DIR: the script, the style and one unformatted file
    mkdir -p "$1/scripts" "$1/src" "$1/build"
    cp "$source_root/scripts/check-format.sh" "$1/scripts/"
    cp "$source_root/.clang-format" "$1/"
    printf 'int   main( ){return 0;}\n' >"$1/src/main.cpp"
    printf 'int   ignored( ){return 0;}\n' >"$1/build/generated.cpp"
}

format_tree() { clang-format -i "$1/src/main.cpp"; }

plain=$work/plain
make_tree "$plain"
expect "a tree without git, unformatted" 1 "not clang-formatted: src/main.cpp" "$plain"
format_tree "$plain"
expect "a tree without git, formatted (build/ left out)" 0 "all 1 C++ files" "$plain"

outer=$work/outer
mkdir -p "$outer"
git -C "$outer" init -q
make_tree "$outer/export"
expect "a tree inside another checkout" 1 "not clang-formatted: src/main.cpp" "$outer/export"

checkout=$work/checkout
make_tree "$checkout"
git -C "$checkout" init -q
printf '/build/\n' >"$checkout/.gitignore"
expect "a checkout with a new file" 1 "not clang-formatted: src/main.cpp" "$checkout"
format_tree "$checkout"
expect "a checkout, formatted (ignored files left out)" 0 "all 1 C++ files" "$checkout"

empty=$work/empty
mkdir -p "$empty/scripts"
cp "$source_root/scripts/check-format.sh" "$empty/scripts/"
expect "a tree without C++ files" 1 "no C++ file found" "$empty"

echo "format check: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
