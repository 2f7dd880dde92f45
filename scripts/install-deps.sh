#!/usr/bin/env bash
# Installs the Debian packages of scripts/debian-packages.txt that are missing:
# those that building and running need, and with --windows those of the
# Windows build and Wine, with --test every line (the tests need them all).
#
#   scripts/install-deps.sh [--windows | --test]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
list="$here/debian-packages.txt"

want=run
case "${1:-}" in
    '') ;;
    --windows) want=windows ;;
    --test) want=test ;;
    *)
        echo "install-deps: unknown argument '$1' (usage: install-deps.sh [--windows | --test])" >&2
        exit 2
        ;;
esac

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

wanted() { # wanted MARKERS...: whether a line with these markers is installed now
    local marker
    for marker in "$@"; do
        case "$marker" in
            test) [ "$want" = test ] || return 1 ;;
            windows) [ "$want" = run ] && return 1 ;;
        esac
    done
    return 0
}

required=()
optional=()
while read -r name markers; do
    case "$name" in '' | '#'*) continue ;; esac
    # shellcheck disable=SC2086 # the markers are words
    wanted $markers || continue
    installed "$name" && continue
    if [[ " $markers " == *" optional "* ]]; then optional+=("$name"); else required+=("$name"); fi
done <"$list"

if [ ${#required[@]} -eq 0 ] && [ ${#optional[@]} -eq 0 ]; then
    echo "install-deps: every package is installed"
    exit 0
fi

# apt's own progress shows: a first install takes minutes, not a silent wait.
export DEBIAN_FRONTEND=noninteractive
echo "install-deps: updating the package lists"
"${sudo_cmd[@]}" apt-get update
if [ ${#required[@]} -gt 0 ]; then
    echo "install-deps: installing ${required[*]}"
    "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${required[@]}"
fi
for name in "${optional[@]}"; do
    echo "install-deps: installing $name (optional)"
    "${sudo_cmd[@]}" apt-get install -y "$name" ||
        echo "install-deps: $name could not be installed; what needs it will be skipped"
done
