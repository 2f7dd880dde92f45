#!/usr/bin/env bash
# Installs the Debian packages of scripts/debian-packages.txt that are missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
list="$here/debian-packages.txt"

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

required=()
optional=()
while read -r name flag; do
    case "$name" in ''|'#'*) continue ;; esac
    installed "$name" && continue
    if [ "${flag:-}" = optional ]; then optional+=("$name"); else required+=("$name"); fi
done < "$list"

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
        echo "install-deps: $name could not be installed; the tests that need it will be skipped"
done
