#!/usr/bin/env bash
# scripts/install-deps.sh with apt-get and dpkg-query stood in for, on the
# project's own package list: without an argument it installs only what
# building and running need, --windows adds the Windows build and Wine,
# --test every line; what is installed already is left out, and an unknown
# argument is refused.
#
#   install_deps_test.sh SOURCE_ROOT
set -uo pipefail
source_root=$1
tools=$(mktemp -d /tmp/mirelo-install-deps-test.XXXXXX)
trap 'rm -rf "$tools"' EXIT

# dpkg-query knows the packages listed in $tools/installed; apt-get writes
# the names it is asked to install into $tools/asked.
cat >"$tools/dpkg-query" <<'SCRIPT'
#!/bin/sh
name=$(eval echo "\${$#}")
grep -qx "$name" "$(dirname "$0")/installed" && echo "install ok installed"
SCRIPT
cat >"$tools/apt-get" <<'SCRIPT'
#!/bin/sh
[ "$1" = install ] || exit 0
for word in "$@"; do case "$word" in install | -*) ;; *) echo "$word" >>"$(dirname "$0")/asked" ;; esac; done
SCRIPT
printf '#!/bin/sh\n"$@"\n' >"$tools/sudo"
chmod +x "$tools/dpkg-query" "$tools/apt-get" "$tools/sudo"

passed=0
failed=0
fail() { failed=$((failed + 1)); echo "FAIL - $*"; }

asked_for() { # asked_for ARGUMENT...: the packages install-deps.sh asks for, sorted
    : >"$tools/asked"
    PATH=$tools:$PATH bash "$source_root/scripts/install-deps.sh" "$@" >/dev/null 2>&1 || return 1
    sort "$tools/asked"
}

: >"$tools/installed"
run=$(asked_for) || fail "install-deps.sh exits non-zero"
windows=$(asked_for --windows) || fail "install-deps.sh --windows exits non-zero"
test=$(asked_for --test) || fail "install-deps.sh --test exits non-zero"
every=$(grep -Ev '^[[:space:]]*(#|$)' "$source_root/scripts/debian-packages.txt" | awk '{ print $1 }' | sort)

# Each row: what is asked with which argument, a package and whether it is
# among them.
check_row() { # check_row WHAT LIST PACKAGE yes|no
    local has=no
    grep -qx "$3" <<<"$2" && has=yes
    if [ "$has" = "$4" ]; then passed=$((passed + 1)); else fail "$1: $3 asked for: $has, wanted $4"; fi
}
while read -r what package wanted; do
    case "$what" in
        run) list=$run ;;
        windows) list=$windows ;;
        test) list=$test ;;
    esac
    check_row "$what" "$list" "$package" "$wanted"
done <<'ROWS'
run cmake yes
run ninja-build yes
run g++ yes
run pkg-config yes
run libsdl2-dev yes
run fonts-dejavu-core yes
run binutils-mingw-w64-x86-64 yes
run libgtest-dev no
run libbenchmark-dev no
run g++-mingw-w64-x86-64-posix no
run wine no
run clang-14 no
run xvfb no
run imagemagick no
run sox no
windows cmake yes
windows g++-mingw-w64-x86-64-posix yes
windows wine yes
windows wine64 yes
windows libgtest-dev no
windows xvfb no
test libgtest-dev yes
test wine yes
test sox yes
ROWS
if [ "$test" = "$every" ]; then passed=$((passed + 1)); else fail "--test leaves out: $(comm -13 <(echo "$test") <(echo "$every") | paste -sd' ')"; fi

echo cmake >"$tools/installed"
if asked_for | grep -qx cmake; then fail "an installed package is asked for again"; else passed=$((passed + 1)); fi

PATH=$tools:$PATH bash "$source_root/scripts/install-deps.sh" --all >/dev/null 2>&1
code=$?
if [ $code -eq 2 ]; then passed=$((passed + 1)); else fail "an unknown argument: exit code $code, not 2"; fi

echo "install deps: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
