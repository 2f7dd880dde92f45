#!/usr/bin/env bash
# The Windows build's end-to-end test: mirelo.exe under Wine on a virtual X
# screen, driven through the X server as a person would drive it (mouse and
# keys with xdotool, screenshots with ImageMagick), while a small Windows
# program (desktop_probe.exe) reports what only Windows can see: where the
# client area lies, which message box is open, what the registry holds.
#
#   scripts/test-wine.sh [BUILD_DIR]     BUILD_DIR defaults to build/mingw
#
# Installs what it needs when it is missing. Only where Wine cannot be
# installed is the test skipped: it then ends with one line that starts
# "wine: SKIPPED", and exit code 0. Otherwise it ends with "wine: N passed,
# N failed" and exit code 1 when anything failed.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/mingw}
case "$build" in /*) ;; *) build=$root/$build ;; esac
bin=$build/bin

# The virtual desktop: portrait, so that the portrait skin is used, and wide
# enough (at least 480, so no halving of the layout) for the whole dialog with
# its caption and close button.
screen_w=640
screen_h=800

say() { echo "wine: $*"; }

# ---------------------------------------------------------------- tools

ensure_tools() {
    local -A package_of=([wine]=wine [Xvfb]=xvfb [xdotool]=xdotool [import]=imagemagick
                         [compare]=imagemagick)
    local missing=()
    for tool in "${!package_of[@]}"; do
        command -v "$tool" >/dev/null 2>&1 || missing+=("${package_of[$tool]}")
    done
    [ -x /usr/lib/wine/wine64 ] || missing+=(wine64)
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo -n)
    say "installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    if ! { "${sudo_cmd[@]}" apt-get update -qq &&
           "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
               $(printf '%s\n' "${missing[@]}" | sort -u); } >/dev/null 2>&1; then
        if ! command -v wine >/dev/null 2>&1 || [ ! -x /usr/lib/wine/wine64 ]; then
            say "SKIPPED: wine cannot be installed here, so no check of the Windows build ran"
            exit 0
        fi
        say "could not install ${missing[*]}"
        exit 1
    fi
}

ensure_build() {
    if [ -f "$bin/mirelo.exe" ] && [ -f "$bin/desktop_probe.exe" ] && [ -f "$bin/shim_checks.exe" ]; then
        return 0
    fi
    say "building the Windows programs in $build"
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null &&
        cmake --build "$build" --target mirelo desktop_probe shim_checks >/dev/null ||
        { say "the Windows build failed"; exit 1; }
}

ensure_tools
ensure_build

# ---------------------------------------------------------------- session

# Only this run's prefix and X server are ever ended.
unset WINEPREFIX
work=$(mktemp -d /tmp/mirelo-wine.XXXXXX)
xvfb_pid=
cleanup() {
    [ "${WINEPREFIX:-}" = "$work/prefix" ] && timeout 20 wineserver -k >/dev/null 2>&1
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

start_x_server() {
    exec 3>"$work/display"
    Xvfb -displayfd 3 -screen 0 "${screen_w}x${screen_h}x24" -nolisten tcp >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    exec 3>&-
    local display=
    for _ in $(seq 100); do
        display=$(cat "$work/display" 2>/dev/null)
        [ -n "$display" ] && break
        sleep 0.1
    done
    [ -n "$display" ] || { say "Xvfb did not start: $(cat "$work/xvfb.log")"; exit 1; }
    export DISPLAY=":$display"
}

# A fresh prefix whose programs all share one virtual desktop; it has a
# taskbar with a notification area, which a bare X server lacks.
make_prefix() {
    export WINEPREFIX=$work/prefix WINEARCH=win64 WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
    export XDG_CACHE_HOME=$work/cache XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config
    timeout 120 wineboot -i >"$work/wineboot.log" 2>&1 ||
        { say "wineboot failed: $(tail -3 "$work/wineboot.log")"; exit 1; }
    cat >"$work/desktop.reg" <<EOF
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\\Software\\Wine\\Explorer]
"Desktop"="Default"

[HKEY_CURRENT_USER\\Software\\Wine\\Explorer\\Desktops]
"Default"="${screen_w}x${screen_h}"
EOF
    timeout 60 wine regedit /S "$(winepath -w "$work/desktop.reg")" >/dev/null 2>&1
    # The desktop that the set-up's programs opened is not the virtual one:
    # end the session, so that the next program opens the new desktop.
    timeout 30 wineserver -k >/dev/null 2>&1
    timeout 30 wineserver -w >/dev/null 2>&1
}

session_start=$(date +%s)
start_x_server
make_prefix
say "prefix ready in $(($(date +%s) - session_start)) s on display $DISPLAY"

# ---------------------------------------------------------------- checks

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "ok - $1"; }
fail() { failed=$((failed + 1)); echo "FAIL - $1${2:+: $2}"; }
# The command runs in a subshell: it may look, but what it sets is lost.
check() { # check NAME COMMAND...: passes when the command succeeds
    local name=$1
    shift
    local output
    if output=$("$@" 2>&1); then pass "$name"; else fail "$name" "$(echo "$output" | tail -5)"; fi
}

probe() { timeout 30 wine "$bin/desktop_probe.exe" "$@" 2>/dev/null | tr -d '\r'; }

# The client area's origin on the screen, from Windows itself.
client_x=0
client_y=0
read_client_origin() {
    local line
    line=$(probe window Mirelo) || return 1
    local client=${line#*client=}
    client=${client%% *}
    IFS=, read -r client_x client_y _ _ <<<"$client"
}

tap() { # tap X Y in panel coordinates
    xdotool mousemove $((client_x + $1)) $((client_y + $2)) click 1
}

drag() { # drag X1 Y X2 in panel coordinates, along one row
    local x=$1 y=$2 to=$3 steps=12
    xdotool mousemove $((client_x + x)) $((client_y + y)) mousedown 1
    for i in $(seq 1 $steps); do
        xdotool mousemove $((client_x + x + (to - x) * i / steps)) $((client_y + y))
    done
    xdotool mouseup 1
}

# The panel as it must look: the skin's background with the five knobs at
# the given left edges, each on its slider's row.
knob_tops=(75 162 243 329 407)
skin_dir=$bin
prepare_expected() {
    [ -f "$skin_dir/skin.jpg" ] || return 1
    convert "$skin_dir/skin.jpg" -crop 480x590+0+20 +repage "$work/background.png" &&
        convert "$skin_dir/skin.jpg" -crop 48x20+0+0 +repage -transparent '#FF00FF' "$work/knob.png"
}

expected_panel() { # expected_panel OUT X0 X1 X2 X3 X4
    local out=$1
    shift
    local args=("$work/background.png")
    for i in 0 1 2 3 4; do
        args+=("$work/knob.png" -geometry "+$1+${knob_tops[$i]}" -composite)
        shift
    done
    convert "${args[@]}" "$out"
}

rmse() { # normalised root-mean-square difference of two pictures
    compare -metric RMSE "$1" "$2" null: 2>&1 | sed -n 's/.*(\(.*\)).*/\1/p'
}

# Waits (at most 5 s) until the screen shows the panel with the knobs at the
# given left edges: the whole panel close to the expected picture, and each
# knob's own rectangle too, so that a misplaced knob cannot hide in the sum.
panel_shows() { # panel_shows X0 X1 X2 X3 X4
    local expected=$work/expected.png actual=$work/actual.png
    expected_panel "$expected" "$@" || { echo "no skin.jpg beside mirelo.exe"; return 1; }
    local edges=("$@") report=
    local deadline=$(($(date +%s%3N) + 5000))
    while :; do
        import -window root -crop "480x590+${client_x}+${client_y}" +repage "$actual" 2>/dev/null
        local whole worst=0 ok=1
        whole=$(rmse "$expected" "$actual")
        awk -v v="${whole:-1}" 'BEGIN { exit !(v < 0.03) }' || ok=0
        report="panel differs by $whole"
        for i in 0 1 2 3 4; do
            local box="48x20+${edges[$i]}+${knob_tops[$i]}"
            convert "$expected" -crop "$box" +repage "$work/want.png"
            convert "$actual" -crop "$box" +repage "$work/got.png"
            local knob
            knob=$(rmse "$work/want.png" "$work/got.png")
            if ! awk -v v="${knob:-1}" 'BEGIN { exit !(v < 0.06) }'; then
                ok=0
                report="$report; knob $i at x ${edges[$i]} differs by $knob"
            fi
        done
        [ $ok -eq 1 ] && return 0
        [ "$(date +%s%3N)" -ge $deadline ] && break
        sleep 0.2
    done
    cp "$actual" "$build/wine-last-panel.png" 2>/dev/null
    echo "$report (the screen is kept in $build/wine-last-panel.png)"
    return 1
}

box_is() { # box_is CAPTION TEXT: that message box is open
    probe wait-box 5000 >/dev/null || { echo "no message box"; return 1; }
    local got
    got=$(probe box)
    [ "$got" = "$1"$'\t'"$2" ] || { echo "box is '$got'"; return 1; }
}

some_box_opens() { probe wait-box 5000 >/dev/null || { echo "no message box"; return 1; }; }

dismiss_box() { # the Return key answers the box's OK button
    xdotool key Return
    probe wait-no-box 5000 >/dev/null || { echo "the box stays open"; return 1; }
}

no_box_opens() { ! probe wait-box 1000 >/dev/null || { echo "box: $(probe box)"; return 1; }; }

window_is() { # window_is shown|hidden
    probe wait Mirelo "$1" 5000 >/dev/null && return 0
    echo "window: $(probe window Mirelo || echo none); message box: $(probe box || echo none)"
    return 1
}

shown_in_front() {
    probe wait Mirelo shown 5000 >/dev/null || { echo "$(probe window Mirelo)"; return 1; }
    local line
    line=$(probe window Mirelo)
    [[ $line == *foreground=1* ]] || { echo "$line"; return 1; }
}

pick_tray_item() { # pick_tray_item N: clicks the tray icon, then the menu's Nth item with text
    local x y
    read -r x y < <(probe tray-point 5000) || { echo "no taskbar"; return 1; }
    xdotool mousemove "$x" "$y" click 1
    local items
    items=$(probe menu-items 5000) || { echo "no menu opens from the tray icon"; return 1; }
    local count
    count=$(echo "$items" | grep -c .)
    [ "$count" -eq 6 ] || { echo "the menu shows $count items, not 6"; return 1; }
    read -r x y < <(echo "$items" | sed -n "${1}p")
    xdotool mousemove "$x" "$y" click 1
}

# Waits (at most 10 s) for a program started in the background to end, and
# sets exit_code to its exit code, or to "running". Runs in this shell, whose
# child the program is.
exit_code=
await_exit() { # await_exit PID
    for _ in $(seq 100); do
        kill -0 "$1" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$1" 2>/dev/null; then
        exit_code=running
    else
        wait "$1"
        exit_code=$?
    fi
}

exit_code_is_zero() { [ "$exit_code" = 0 ] || { echo "exit code: $exit_code"; return 1; }; }

registry_holds() { # registry_holds SLOT NAME=HEX...: 1-byte REG_DWORD values
    local key="SOFTWARE\\mirelo\\Profile$1"
    shift
    local listing
    listing=$(timeout 30 wine reg query "HKCU\\$key" 2>/dev/null | tr -d '\r')
    for pair in "$@"; do
        local name=${pair%%=*} data=${pair#*=}
        echo "$listing" | grep -Eq "^ +$name +REG_DWORD " || { echo "reg query: no REG_DWORD $name"; return 1; }
        local value
        value=$(probe reg "$key" "$name")
        [ "$value" = "type=4 size=1 data=$data" ] || { echo "$name: $value"; return 1; }
    done
}

run_shim_checks() {
    local output
    output=$(cd "$work" && timeout 120 wine "$bin/shim_checks.exe" "$(winepath -w "$skin_dir/skin.jpg")" 2>/dev/null | tr -d '\r')
    local code=$?
    echo "$output" | sed 's/^/    /'
    [ $code -eq 0 ]
}

# Portrait layout of the panel at full scale.
strip_y=575
save_x=30
profile1_x=95
profile2_x=170
minimise_x=385
bass_y=417
knob_left=24
bass_dragged=$((knob_left + 384))  # the right end of the track
bass_loaded=$((knob_left + 376))   # where the value 11 puts it back

check "the shim behaves on this Windows" run_shim_checks
prepare_expected || fail "the skin beside mirelo.exe" "no $skin_dir/skin.jpg"

exe=$bin/mirelo.exe
cd "$bin" || exit 1

# --- first copy: drawing, a second start, profiles, the tray
probe wait-paint Mirelo 30000 >"$work/paint.txt" &
paint_probe=$!
for _ in $(seq 200); do # the probe says when it watches, before the clock starts
    grep -q ready "$work/paint.txt" 2>/dev/null && break
    sleep 0.05
done
started_ms=$(date +%s%3N)
wine "$exe" >/dev/null 2>&1 &
mirelo=$!
if wait "$paint_probe"; then
    say "start to first paint: $(($(sed -n 2p "$work/paint.txt") - started_ms)) ms"
fi
check "mirelo.exe starts and shows its window" window_is shown
if ! read_client_origin; then
    say "mirelo.exe shows no window; the checks that need it are left out"
    say "$passed passed, $failed failed"
    exit 1
fi
check "the panel is drawn from skin.jpg with the knobs of a zero record" \
    panel_shows $knob_left $knob_left $knob_left $knob_left $knob_left

tap $minimise_x $strip_y
check "Minimise hides the panel" window_is hidden
second_exit=0
timeout 30 wine "$exe" >/dev/null 2>&1 || second_exit=$?
check "a second start ends with exit code 0" test "$second_exit" -eq 0
check "and brings the first copy forward" shown_in_front
read_client_origin # the desktop's SW_MAXIMIZE has moved the client area

drag $((knob_left + 24)) $bass_y 470
check "dragging Bass to the right moves its knob" \
    panel_shows $knob_left $knob_left $knob_left $knob_left $bass_dragged

tap $save_x $strip_y
check "Save announces the save state" some_box_opens
check "and the box is dismissed" dismiss_box
tap $profile1_x $strip_y
check "Profile 1 saves" some_box_opens
dismiss_box >/dev/null
check "Profile1 holds the four values as 1-byte REG_DWORDs" \
    registry_holds 1 HpVol=00 t3D=00 Treble=00 Bass=0b

drag $((bass_dragged + 24)) $bass_y 0
check "dragging Bass to the left moves its knob back" \
    panel_shows $knob_left $knob_left $knob_left $knob_left $knob_left
tap $profile1_x $strip_y
check "loading Profile 1 shows no box" no_box_opens
check "and puts the Bass knob back" \
    panel_shows $knob_left $knob_left $knob_left $knob_left $bass_loaded

tap $profile2_x $strip_y
check "an unsaved slot gives its error box" box_is "Error" "No profile saved in slot 2!"
dismiss_box >/dev/null

tap $minimise_x $strip_y
check "Minimise hides the panel again" window_is hidden
check "the tray menu's Show" pick_tray_item 5
check "brings the panel back" shown_in_front
read_client_origin
check "as it was" panel_shows $knob_left $knob_left $knob_left $knob_left $bass_loaded

tap $minimise_x $strip_y
window_is hidden >/dev/null
check "the tray menu's Exit" pick_tray_item 6
await_exit $mirelo
check "ends the program with exit code 0" exit_code_is_zero

# --- second copy: the caption's close button
wine "$exe" >/dev/null 2>&1 &
mirelo=$!
check "mirelo.exe starts again" window_is shown
if read -r close_x close_y < <(probe close-button Mirelo); then
    xdotool mousemove "$close_x" "$close_y" click 1
    await_exit $mirelo
    check "the caption's close button ends the program with exit code 0" exit_code_is_zero
else
    fail "the caption's close button" "no close button on the screen: $(probe window Mirelo)"
fi

say "finished in $(($(date +%s) - session_start)) s"
say "$passed passed, $failed failed"
[ $failed -eq 0 ]
