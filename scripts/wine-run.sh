#!/usr/bin/env bash
# Runs a program of the Windows build under Wine, in a Wine prefix of its own
# whose programs share one virtual desktop (with a notification area for the
# tray icon), 64-bit, with Wine's own diagnostics silenced.
#
#   scripts/wine-run.sh PROGRAM [ARGUMENT...]   PROGRAM: mirelo, mirelo-device or a path to an .exe
#   scripts/wine-run.sh --prepare               makes the prefix, if it is not made yet
#   scripts/wine-run.sh --stop                  ends every program of the prefix
#
# The environment:
#   MIRELO_WINE_BUILD    the build folder whose bin/ holds the programs (build/mingw)
#   MIRELO_WINE_PREFIX   the prefix, made on first use ($XDG_DATA_HOME/mirelo/wine)
#   MIRELO_WINE_DESKTOP  the virtual desktop's size when the prefix is made (640x800)
#   MIRELO_WINE_AUDIO    Wine's sound driver when the prefix is made (alsa, pulse;
#                        Wine's own choice when unset)
#   MIRELO_DEVICE_HOME   as for every program; a Unix path is handed on by its
#                        Windows name, so that the simulated device's tool and
#                        the Windows programs share one device
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${MIRELO_WINE_BUILD:-$root/build/mingw}
prefix=${MIRELO_WINE_PREFIX:-${XDG_DATA_HOME:-$HOME/.local/share}/mirelo/wine}
desktop=${MIRELO_WINE_DESKTOP:-640x800}
audio=${MIRELO_WINE_AUDIO:-}

say() { echo "wine-run: $*" >&2; }

if [ $# -eq 0 ]; then
    say "usage: wine-run.sh PROGRAM [ARGUMENT...] | --prepare | --stop"
    exit 2
fi
if ! command -v wine >/dev/null 2>&1 || [ ! -x /usr/lib/wine/wine64 ]; then
    say "Wine is not installed: scripts/install-deps.sh --windows installs it"
    exit 1
fi

# The 64-bit loader alone: no 32-bit Wine is looked for, nor missed aloud.
export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all WINELOADER=/usr/lib/wine/wine64
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

if [ "$1" = --stop ]; then
    [ -d "$prefix" ] && wineserver -k 2>/dev/null
    exit 0
fi

make_prefix() {
    say "making the Wine prefix $prefix (once; it takes a few seconds)"
    mkdir -p "$prefix"
    timeout 300 wineboot -i >/dev/null 2>&1 || { say "wineboot failed"; return 1; }
    local reg=$prefix/mirelo-desktop.reg
    cat >"$reg" <<EOF
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\\Software\\Wine\\Explorer]
"Desktop"="Default"

[HKEY_CURRENT_USER\\Software\\Wine\\Explorer\\Desktops]
"Default"="$desktop"
EOF
    [ -z "$audio" ] || printf '\n[HKEY_CURRENT_USER\\Software\\Wine\\Drivers]\n"Audio"="%s"\n' \
        "$audio" >>"$reg"
    timeout 60 wine regedit /S "$(winepath -w "$reg")" >/dev/null 2>&1
    # The set-up's own desktop is not the virtual one: the next program opens it.
    timeout 30 wineserver -k >/dev/null 2>&1 || true
    timeout 30 wineserver -w >/dev/null 2>&1 || true
    touch "$prefix/.mirelo-ready"
}

# Two commands started together make the prefix once.
mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9
[ -f "$prefix/.mirelo-ready" ] || make_prefix
flock -u 9
exec 9>&-
[ "$1" = --prepare ] && exit 0

program=$1
shift
case "$program" in
    */* | *.exe) ;;
    *) program=$build/bin/$program.exe ;;
esac
if [ ! -f "$program" ]; then
    say "no $program: build it first (cmake --preset mingw && cmake --build --preset mingw)"
    exit 1
fi

if [[ ${MIRELO_DEVICE_HOME:-} == /* ]]; then
    mkdir -p "$MIRELO_DEVICE_HOME"
    MIRELO_DEVICE_HOME=$(winepath -w "$MIRELO_DEVICE_HOME")
    export MIRELO_DEVICE_HOME
fi

# The skins lie beside the program, which finds them by its own path.
exec wine "$program" "$@"
