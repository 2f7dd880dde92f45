#!/usr/bin/env bash
# The Windows build's end-to-end test: mirelo.exe under Wine on a virtual X
# screen, driven through the X server as a person would drive it (mouse and
# keys with xdotool, screenshots with ImageMagick), while a small Windows
# program (desktop_probe.exe) reports what only Windows can see: where the
# client area lies, which message box is open, what the registry holds.
# The device's wave driver and codec are checked through mirelo-device.exe:
# its state against the simulated device's own tool (the same file), its
# render against the simulator's render, its play through Wine's ALSA driver
# into a file.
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
    command -v sox >/dev/null 2>&1 || missing+=(sox)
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
    local program missing=0
    for program in mirelo desktop_probe shim_checks mirelo-device; do
        [ -f "$bin/$program.exe" ] || missing=1
    done
    [ $missing -eq 0 ] && return 0
    say "building the Windows programs in $build"
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null &&
        cmake --build "$build" --target mirelo desktop_probe shim_checks mirelo-device >/dev/null ||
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

# The test's own home: ALSA's default device is a file there (alsa-lib's
# file plugin over the null device), so that what Wine plays is heard
# without a sound card. The null device keeps no time of its own: Wine then
# paces the sound by its own clock, and now and then pads it with silence.
capture=
make_home() {
    export HOME=$work/home
    capture=$work/capture.wav
    mkdir -p "$HOME"
    printf '%s\n' 'pcm.!default {' '    type file' '    slave.pcm "null"' \
        "    file \"$capture\"" '    format "wav"' '}' >"$HOME/.asoundrc"
}

# A fresh prefix whose programs all share one virtual desktop; it has a
# taskbar with a notification area, which a bare X server lacks. Its sound
# goes through Wine's ALSA driver. scripts/wine-run.sh makes it as it makes
# its own.
make_prefix() {
    export WINEPREFIX=$work/prefix WINEARCH=win64 WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
    export XDG_CACHE_HOME=$work/cache XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config
    MIRELO_WINE_PREFIX=$WINEPREFIX MIRELO_WINE_DESKTOP=${screen_w}x${screen_h} MIRELO_WINE_AUDIO=alsa \
        "$root/scripts/wine-run.sh" --prepare >"$work/wineboot.log" 2>&1 ||
        { say "the prefix could not be made: $(tail -3 "$work/wineboot.log")"; exit 1; }
}

session_start=$(date +%s)
start_x_server
make_home
make_prefix
# The device's home, seen from both sides: the simulated device's tool takes
# the Unix path, the Windows programs the same folder by its Windows name.
device_home=$work/device
mkdir -p "$device_home"
MIRELO_DEVICE_HOME=$(winepath -w "$device_home")
export MIRELO_DEVICE_HOME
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

# The client area's place and size on the screen, from Windows itself.
client_x=0
client_y=0
client_w=0
client_h=0
read_client_origin() {
    local line
    line=$(probe window Mirelo) || return 1
    local client=${line#*client=}
    client=${client%% *}
    IFS=, read -r client_x client_y client_w client_h <<<"$client"
}

# A top-level dialog fills the handheld's screen below its 52-pixel bar.
portrait_w=480
portrait_h=588
landscape_w=640
landscape_h=428

# Inside a check it runs in a subshell: the place it reads is read again after.
client_is() { # client_is W H: the client area has that size, now or within 5 s
    for _ in $(seq 25); do
        read_client_origin && [ "$client_w" -eq "$1" ] && [ "$client_h" -eq "$2" ] && return 0
        sleep 0.2
    done
    echo "the client area is ${client_w}x${client_h}"
    return 1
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
    convert "$skin_dir/skin.jpg" -crop ${portrait_w}x${portrait_h}+0+20 +repage "$work/background.png" &&
        convert "$skin_dir/skin_l.jpg" -crop ${landscape_w}x${landscape_h}+0+20 +repage \
            "$work/background_l.png" &&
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
        import -window root -crop "${portrait_w}x${portrait_h}+${client_x}+${client_y}" +repage \
            "$actual" 2>/dev/null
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

# The landscape panel: its knobs' places are the program's business; the
# skin's background around them is close to the screen.
landscape_panel_shows() {
    local actual=$work/actual_l.png whole
    for _ in $(seq 25); do
        import -window root -crop "${landscape_w}x${landscape_h}+${client_x}+${client_y}" +repage \
            "$actual" 2>/dev/null
        whole=$(rmse "$work/background_l.png" "$actual")
        awk -v v="${whole:-1}" 'BEGIN { exit !(v < 0.09) }' && return 0
        sleep 0.2
    done
    cp "$actual" "$build/wine-last-panel.png" 2>/dev/null
    echo "the screen differs from the landscape skin by $whole (kept in $build/wine-last-panel.png)"
    return 1
}

caption_icon_is_own() {
    local line
    line=$(probe caption-icon Mirelo "$(winepath -w "$bin/mirelo.exe")") || { echo "no window"; return 1; }
    awk -v v="${line#match=}" 'BEGIN { exit !(v >= 0.95) }' ||
        { echo "the caption's icon matches the program's in $line of its pixels"; return 1; }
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

# ---------------------------------------------------------------- the wave driver and the codec

device_exe() { # mirelo-device.exe in the test's folder; its output, both streams
    (cd "$work" && timeout 60 wine "$bin/mirelo-device.exe" "$@" 2>&1 | tr -d '\r'
     exit "${PIPESTATUS[0]}")
}

# The simulated device's own tool, on the same home by its Unix path; the
# test script builds it first (build/default), as the test command does.
sim_tool=$root/build/default/bin/mirelo-device
sim_device() {
    (cd "$work" && MIRELO_DEVICE_HOME=$device_home timeout 60 "$sim_tool" "$@" 2>&1)
}
have_sim_tool() { [ -x "$sim_tool" ]; }
# The table of both builds' answers, verb by verb (tests/tool/tool_builds_test.cpp).
builds_test=$root/build/default/bin/tool_builds_test

says() { # says EXPECTED COMMAND...: the command succeeds and prints exactly EXPECTED
    local expected=$1 got
    shift
    got=$("$@") || { echo "exit code $?: $got"; return 1; }
    [ "$got" = "$expected" ] || { echo "got '$got', not '$expected'"; return 1; }
}

state_is() { says "record $1 volume $2" device_exe codec; }

damaged_state_is_set_aside() {
    local home=$work/damaged
    mkdir -p "$home"
    printf 'not a state file' >"$home/wav1.state"
    local output
    output=$(cd "$work" && MIRELO_DEVICE_HOME=$(winepath -w "$home") timeout 60 \
        wine "$bin/mirelo-device.exe" codec 2>"$work/damaged.err" | tr -d '\r')
    [ "$output" = "record 000102050403060500 volume ffffffff" ] ||
        { echo "reads '$output'"; return 1; }
    ls "$home"/wav1.state.unreadable-* >/dev/null 2>&1 || { echo "nothing set aside"; return 1; }
    grep -q "could not be read; it was kept as" "$work/damaged.err" ||
        { echo "warns '$(cat "$work/damaged.err")'"; return 1; }
    [ "$(cat "$home"/wav1.state.unreadable-*)" = "not a state file" ] ||
        { echo "the set-aside copy is not the damaged file"; return 1; }
}

# The agreement of two renders of one input, in dB: the first's level over
# the level of their difference ("inf" when they are the same).
agreement_db() {
    local signal difference
    signal=$(sox "$1" -n stat 2>&1 | awk '/RMS +amplitude/ { print $3 }')
    difference=$(sox -m -v 1 "$1" -v -1 "$2" -n stat 2>&1 | awk '/RMS +amplitude/ { print $3 }')
    awk -v s="$signal" -v d="$difference" 'BEGIN {
        if (d + 0 == 0) { print "inf"; exit }
        printf "%.1f\n", 20 * log(s / d) / log(10) }'
}

render_settings="0001020afa05060600 c000a000" # Bass +10, Treble -6, 3D 5, Headphones 6
render_agrees() { # render_agrees BITS ENCODING: both renders of one input agree
    local name=in-$1-$2 win sim
    sox -n -r 44100 -c 2 -b "$1" -e "$2" "$work/$name.wav" \
        synth 1.5 sine 60 sine 5000 remix 1 2 vol 0.25 >/dev/null 2>&1 ||
        { echo "sox cannot make the input"; return 1; }
    # shellcheck disable=SC2086
    win=$(device_exe render "$name.wav" "$name.win.wav" $render_settings) ||
        { echo "mirelo-device.exe: $win"; return 1; }
    # shellcheck disable=SC2086
    sim=$(sim_device render "$name.wav" "$name.sim.wav" $render_settings) ||
        { echo "the simulated device's tool: $sim"; return 1; }
    local formats
    formats=$(for f in win sim; do soxi -c -r -b -e "$work/$name.$f.wav" | tr '\n' ' '; echo; done | uniq | wc -l)
    [ "$formats" -eq 1 ] || { echo "the two files differ in format"; return 1; }
    # The header, up to the samples, is the same byte for byte.
    local header
    header=$(grep -abo data "$work/$name.sim.wav" | head -1 | cut -d: -f1)
    cmp -s -n $((header + 8)) "$work/$name.sim.wav" "$work/$name.win.wav" ||
        { echo "the two files' headers differ"; return 1; }
    local agreement
    agreement=$(agreement_db "$work/$name.sim.wav" "$work/$name.win.wav")
    echo "$1-bit $2: $agreement dB" >>"$work/agreement.txt"
    [ "$agreement" = inf ] || awk -v a="$agreement" 'BEGIN { exit !(a >= 90) }'
}

# --- play: a 100 Hz tone (left = right) through the codec into the capture
# file, while the state changes twice.
frames_in_capture() { # frames captured so far (16-bit stereo after a 44-byte header)
    local bytes
    bytes=$(stat -c %s "$capture" 2>/dev/null || echo 44)
    echo $(((bytes - 44) / 4))
}

await_capture() { # await_capture FRAMES: at most 15 s
    for _ in $(seq 300); do
        [ "$(frames_in_capture)" -ge "$1" ] && return 0
        sleep 0.05
    done
    return 1
}

# The level in dB relative to the tone's of the captured left channel over
# [FROM, FROM + 1 s), in frames: the median of its 5 ms blocks, each half a
# period of the tone, so that the silence Wine pads the sound with does not
# count.
captured_gain_db() { # captured_gain_db FROM
    awk -v from="$1" -v to="$(($1 + 48000))" -v level=0.0707107 '
        /^ *;/ { next }
        { frame++; if (frame <= from || frame > to) next
          sum += $2 * $2; if (++n == 240) { rms[++blocks] = sqrt(sum / n); sum = 0; n = 0 } }
        END { if (blocks == 0) { print "-inf"; exit }
              for (i = 2; i <= blocks; i++) for (j = i; j > 1 && rms[j - 1] > rms[j]; j--) {
                  t = rms[j]; rms[j] = rms[j - 1]; rms[j - 1] = t }
              median = rms[int((blocks + 1) / 2)]
              if (median == 0) { print "-inf"; exit }
              printf "%.2f\n", 20 * log(median / level) / log(10) }' "$work/capture.dat"
}

# The first frame at or after FROM of a 5 ms block whose level is past the
# middle of two levels given in dB: where a change is heard.
change_heard_at() { # change_heard_at FROM BEFORE_DB AFTER_DB
    awk -v from="$1" -v before="$2" -v after="$3" -v level=0.0707107 '
        BEGIN { threshold = level * 10 ^ ((before + after) / 2 / 20); rising = after > before }
        /^ *;/ { next }
        { frame++; if (frame < from) next
          sum += $2 * $2; n++
          if (n == 240) { rms = sqrt(sum / n)
                          if ((rising && rms > threshold) || (!rising && rms < threshold)) {
                              print frame - 239; exit }
                          sum = 0; n = 0 } }' "$work/capture.dat"
}

model_gain_db() { # the codec's gain for a 100 Hz mid tone in the state now set
    device_exe response | awk '$1 == 100 { print $2 }'
}

within_1_db() { # within_1_db WHAT GOT MODEL
    awk -v g="$2" -v m="$3" 'BEGIN { d = g - m; exit !(d <= 1 && d >= -1) }' ||
        { echo "$1: $2 dB, the model says $3 dB"; return 1; }
    echo "$1: $2 dB (model $3 dB)"
}

# The state is changed by the simulated device's tool, in the same file: a
# Windows program started while Wine plays makes another writer of ALSA's
# file, whose silence would be mixed into the capture.
play_through_alsa() {
    local tone=$work/tone.wav
    sox -n -r 48000 -c 2 -b 16 "$tone" synth 6 sine 100 vol 0.1 >/dev/null 2>&1 ||
        { echo "sox cannot make the tone"; return 1; }
    local flat_state=(000102000000060800 ffffffff) bass_state=(0001020c0000060800 ffffffff)
    local quiet_state=(0001020c0000060800 40004000) flat bass quiet
    device_exe codec-set "${quiet_state[@]}" >/dev/null && quiet=$(model_gain_db)
    device_exe codec-set "${bass_state[@]}" >/dev/null && bass=$(model_gain_db)
    device_exe codec-set "${flat_state[@]}" >/dev/null && flat=$(model_gain_db)
    [ -n "$flat" ] && [ -n "$bass" ] && [ -n "$quiet" ] || { echo "no model gains"; return 1; }
    rm -f "$capture"
    (cd "$work" && exec timeout 30 wine "$bin/mirelo-device.exe" play tone.wav >/dev/null 2>&1) &
    local player=$!
    await_capture 96000 || { kill $player 2>/dev/null; echo "nothing reaches ALSA's file"; return 1; }
    sim_device codec-set "${bass_state[@]}" >/dev/null
    local boosted_at
    boosted_at=$(frames_in_capture)
    await_capture 192000
    sim_device codec-set "${quiet_state[@]}" >/dev/null
    local quietened_at
    quietened_at=$(frames_in_capture)
    wait $player
    local code=$?
    [ $code -eq 0 ] || { echo "play ended with exit code $code"; return 1; }
    cp "$capture" "$build/wine-last-capture.wav" 2>/dev/null
    sox "$capture" -t dat "$work/capture.dat" 2>/dev/null || { echo "the capture is no WAV file"; return 1; }
    local frames
    frames=$(grep -vc '^ *;' "$work/capture.dat")
    # Wine's padding lengthens the capture (by up to a third); a player that
    # cannot keep up makes it longer still.
    [ "$frames" -ge 286000 ] && [ "$frames" -le 432000 ] ||
        { echo "$frames frames were captured of the tone's 288000"; return 1; }
    local heard
    heard=$(change_heard_at "$boosted_at" "$flat" "$bass")
    [ -n "$heard" ] || { echo "the change of Bass is not heard"; return 1; }
    echo "a change stored while the sound plays is heard $(((heard - boosted_at) / 48)) ms later" \
        "(counted in the sound ALSA took); Wine padded it with $(((frames - 288000) / 48)) ms" \
        "of silence" >"$work/latency.txt"
    within_1_db "before the change" "$(captured_gain_db 24000)" "$flat" &&
        within_1_db "Bass +12" "$(captured_gain_db $((boosted_at + 14400)))" "$bass" &&
        within_1_db "and the volume at a quarter" "$(captured_gain_db $((quietened_at + 14400)))" "$quiet" &&
        return 0
    echo "(the sound is kept in $build/wine-last-capture.wav; the changes were stored at frames" \
        "$boosted_at and $quietened_at)"
    return 1
}

record_kept() {
    device_exe codec-set 010203040506070809 12345678 >/dev/null && state_is 010203040506070809 12345678
}
sim_reads_windows_state() { says "record 010203040506070809 volume 12345678" sim_device codec; }
windows_reads_sim_state() {
    sim_device codec-set 0a0b0c0d0e0f101112 87654321 >/dev/null && state_is 0a0b0c0d0e0f101112 87654321
}

run_device_checks() {
    check "a record set by one process is the next process's" record_kept
    if have_sim_tool; then
        check "the simulated device's tool reads the same state from the same file" \
            sim_reads_windows_state
        check "and what it sets, the Windows build reads" windows_reads_sim_state
    else
        say "no $sim_tool: the checks against the simulated device are left out"
    fi
    check "a damaged state file is set aside and the driver starts from the factory state" \
        damaged_state_is_set_aside
    if [ -x "$builds_test" ]; then
        check "both builds' tools answer every verb the Windows build has alike (tool_builds_test)" \
            env MIRELO_WINDOWS_TOOL="$bin/mirelo-device.exe" "$builds_test" --gtest_brief=1
    else
        say "no $builds_test: the two builds' tools are not compared verb by verb"
    fi
    if have_sim_tool; then
        rm -f "$work/agreement.txt"
        local format
        for format in "16 signed-integer" "24 signed-integer" "32 signed-integer" \
            "32 floating-point" "64 floating-point" "8 unsigned-integer"; do
            # shellcheck disable=SC2086 # bits and encoding
            check "render of ${format% *}-bit ${format#* } agrees with the simulator's to 90 dB, header and all" \
                render_agrees $format
        done
        [ -f "$work/agreement.txt" ] && say "render agrees with the simulator's: $(paste -sd, "$work/agreement.txt" | sed 's/,/, /g')"
    fi
    if have_sim_tool; then
        check "play is heard through Wine's ALSA driver and follows the state, within 1 dB" \
            play_through_alsa
    fi
    [ -f "$work/latency.txt" ] && say "$(cat "$work/latency.txt")"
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

# mirelo.exe asked for its version or usage answers on the pipe it was
# started from, as the simulated device's mirelo does, and starts nothing.
program_answers() { # program_answers ARGUMENTS...
    local want got
    # shellcheck disable=SC2086
    want=$(printf '%s\n' "$(cd "$work" && "$root/build/default/bin/mirelo" "$@" 2>&1)" "exit $?")
    got=$(printf '%s\n' "$(cd "$work" && timeout 30 wine "$bin/mirelo.exe" "$@" 2>&1 | tr -d '\r'
                           exit "${PIPESTATUS[0]}")" "exit $?")
    [ "$got" = "$want" ] || { echo "mirelo.exe says '$got', mirelo '$want'"; return 1; }
}
if [ -x "$root/build/default/bin/mirelo" ]; then
    for arguments in --version --help "--bogus" "--version extra"; do
        # shellcheck disable=SC2086 # the arguments are words
        check "mirelo.exe $arguments answers as the simulated device's mirelo does" \
            program_answers $arguments
    done
fi
check "the shim behaves on this Windows" run_shim_checks
prepare_expected || fail "the skin beside mirelo.exe" "no $skin_dir/skin.jpg"
run_device_checks

# The program starts from a record whose sliders are all at their lowest and
# whose other bytes the program must carry along untouched.
carried_record=112233000000660099
device_exe codec-set $carried_record 00000000 >/dev/null ||
    fail "the program's starting record" "mirelo-device.exe codec-set failed"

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
check "the client area is the handheld's screen below its bar, ${portrait_w}x${portrait_h}" \
    client_is $portrait_w $portrait_h
read_client_origin
check "the panel is drawn from skin.jpg with the knobs of the driver's record" \
    panel_shows $knob_left $knob_left $knob_left $knob_left $knob_left
check "the caption shows the program's icon" caption_icon_is_own

tap $minimise_x $strip_y
check "Minimise hides the panel" window_is hidden
second_exit=0
timeout 30 wine "$exe" >/dev/null 2>&1 || second_exit=$?
check "a second start ends with exit code 0" test "$second_exit" -eq 0
check "and brings the first copy forward" shown_in_front
check "at the handheld's size, not maximised" client_is $portrait_w $portrait_h
read_client_origin

drag $((knob_left + 24)) $bass_y 470
check "dragging Bass to the right moves its knob" \
    panel_shows $knob_left $knob_left $knob_left $knob_left $bass_dragged
check "and reaches the wave driver, the other bytes of the record kept" \
    state_is "${carried_record:0:6}0b${carried_record:8}" 00000000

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

# --- the rotation notice, by hand and from a turn of the desktop
probe notify Mirelo
check "a rotation notice on a portrait desktop keeps the portrait size" \
    client_is $portrait_w $portrait_h
read_client_origin
check "and the portrait panel" panel_shows $knob_left $knob_left $knob_left $knob_left $bass_loaded
if probe display $screen_w 480 >/dev/null; then
    check "turning the desktop to landscape gives the landscape size" \
        client_is $landscape_w $landscape_h
    read_client_origin
    check "and the landscape skin" landscape_panel_shows
    probe display $screen_w $screen_h >/dev/null
    check "turning it back gives the portrait size" client_is $portrait_w $portrait_h
    read_client_origin
    check "and the portrait panel as it was" \
        panel_shows $knob_left $knob_left $knob_left $knob_left $bass_loaded
else
    fail "turning the desktop to landscape" "the desktop refuses ${screen_w}x480"
fi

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
