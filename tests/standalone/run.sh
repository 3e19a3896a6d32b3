#!/usr/bin/env bash
# How the standalone program starts and runs: run.sh CASE PROGRAM, with CASE one of
#   options        --help and --version answer; any other argument gets the usage and status 2
#   no-display     no X server: it says so and exits with status 1; --help and --version answer
#   no-sound-card  a display but no audio device: it says so, waits on its message box and
#                  exits with status 1 once that is answered (a machine's cards are hidden)
#   null-device    ALSA's null device: its window opens at the editor's size, the audio runs, and
#                  a key pressed on the on-screen keyboard with the mouse sounds
#   settings       the audio setup and the last sound are kept in ~/.config/Ondrel.settings
#                  from one run to the next
#   installed      started through its link in ~/.local/bin, it finds its artwork beside the real
#                  file (and without that artwork it shows the plain background)
#   desktop        its window has the class the menu entry names (StartupWMClass, the third
#                  argument, default Ondrel) and carries its icon, and it shows the panel's artwork
#                  wherever the program is installed
# Each case has a home and an X server of its own, on a display number nobody else uses, and
# waits for each condition itself with a generous deadline. Exit status 77 (skipped) where the
# machine cannot show the case.
set -u
case_=$1 program=$2
work=$(mktemp -d)
home=$work/home
mkdir -p "$home"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait
  rm -rf "$work"
}
trap cleanup EXIT

deadline=60
fail() { echo "FAILED: $*"; [ -f "$work/out" ] && sed 's/^/  program: /' "$work/out"; exit 1; }

# within SECONDS COMMAND...: runs COMMAND until it succeeds; false once SECONDS have passed.
within() {
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < end)) || return 1
    sleep 0.1
  done
}

start_x() {
  command -v Xvfb >/dev/null || exit 77
  # Clear of the low display numbers: programs without DISPLAY (JUCE's default is :0) run beside
  # these tests and must not find this server, nor lose it when it stops.
  local n=$((400 + RANDOM % 400)) tries
  for tries in 1 2 3 4 5 6 7 8; do
    while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
    # The server reports its number once it accepts connections, and nothing if it fails.
    Xvfb ":$n" -displayfd 3 -nolisten tcp -screen 0 1600x1300x24 3>"$work/display" >/dev/null 2>&1 &
    local server=$!
    within $deadline eval 'test -s "$work/display" || ! alive '$server || fail "no X server"
    if [ -s "$work/display" ]; then
      pids+=($server)
      export DISPLAY=:$n
      return
    fi
    n=$((n + 1))
  done
  fail "no X server"
}

alsa() { printf '%s\n' "$1" >"$home/.asoundrc"; }

start() { # start [PROGRAM]: runs the program in the background as $app
  HOME=$home "${1:-$program}" >"$work/out" 2>&1 &
  app=$!
  pids+=($app)
}

# Still running (an ended child stays a zombie until it is waited for).
alive() { [ -r "/proc/$1/status" ] && ! grep -q '^State:[[:space:]]*Z' "/proc/$1/status"; }
running() { alive "$app"; }
said() { grep -q "$1" "$work/out"; }

# A visible window of the program's, at least WIDTH x HEIGHT: $window, $width and $height.
window_of() {
  window=$(xdotool search --onlyvisible --name '^Ondrel$' 2>/dev/null | head -n 1)
  [ -n "$window" ] || return 1
  read -r width height < <(xwininfo -id "$window" | awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w, h}')
  [ "$width" -ge "$1" ] && [ "$height" -ge "$2" ]
}

wait_for_window() { within $deadline window_of "${1:-1}" "${2:-1}" || fail "no window of ${1:-any} x ${2:-any}"; }

# Where the editor sits in the window: inside an equal frame on three sides, below the title bar.
editor_origin() {
  left=$(((width - 1024) / 2)) top=$((height - 800 - (width - 1024) / 2))
  ((left < 16 && top < 64)) || fail "a window of $width x $height around an editor of 1024 x 800"
}

# Ctrl-C, as in the terminal it was started from: it ends normally.
stop() {
  kill -INT "$app"
  within $deadline eval '! running' || fail "still running after Ctrl-C"
  wait "$app" || fail "exit status $? after Ctrl-C"
}

bytes() { stat -c %s "$work/audio.raw" 2>/dev/null || echo 0; }
grown_past() { (($(bytes) > $1)); }
# Whether anything but zero bytes was written after the first N bytes.
sounding_after() { [ "$(tail -c +$(($1 + 1)) "$work/audio.raw" | tr -d '\000' | head -c 1 | wc -c)" -gt 0 ]; }

# The colour of the window's pixel at x, y as rrggbb.
pixel() {
  xwd -silent -id "$window" >"$work/shot.xwd" 2>/dev/null || return 1
  python3 - "$work/shot.xwd" "$1" "$2" <<'EOF'
import struct, sys
data = open(sys.argv[1], "rb").read()
h = struct.unpack(">25I", data[:100])
header_size, byte_order, bits_per_pixel, bytes_per_line, ncolors = h[0], h[7], h[11], h[12], h[19]
x, y = int(sys.argv[2]), int(sys.argv[3])
at = header_size + 12 * ncolors + y * bytes_per_line + x * bits_per_pixel // 8
value = int.from_bytes(data[at:at + bits_per_pixel // 8], "little" if byte_order == 0 else "big")
print("%06x" % (value & 0xffffff))
EOF
}

# saved_sound set|check: sets the cutoff of the sound saved in the settings file to 12.34, or
# checks that it is 12.34. The sound is JUCE's binary XML in JUCE's own base-64 form.
saved_sound() {
  python3 - "$home/.config/Ondrel.settings" "$1" <<'EOF'
import re, struct, sys
table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
path, action = sys.argv[1], sys.argv[2]
settings = open(path).read()
encoded = re.search(r'name="filterState" val="(\d+)\.([^"]*)"', settings)
size, chars = int(encoded.group(1)), encoded.group(2)
block = sum(table.index(c) << (6 * i) for i, c in enumerate(chars)).to_bytes(size + 1, "little")[:size]
text = block[8:8 + struct.unpack("<I", block[4:8])[0]].decode()
cutoff = re.search(r'<PARAM id="cutoff" value="([^"]*)"', text)
if action == "check":
    sys.exit(0 if abs(float(cutoff.group(1)) - 12.34) < 1e-4 else 1)
text = text.replace(cutoff.group(0), '<PARAM id="cutoff" value="12.34"')
block = struct.pack("<II", 0x21324356, len(text)) + text.encode() + b"\0"
number = int.from_bytes(block, "little")
chars = "".join(table[(number >> (6 * i)) & 63] for i in range((len(block) * 8 + 5) // 6))
open(path, "w").write(settings.replace(encoded.group(0), 'name="filterState" val="%d.%s"' % (len(block), chars)))
EOF
}

case $case_ in
  options)
    # Answered before any window: no display is needed (the number is one no server has).
    for args in --help --version "--help --version" --badoption "--help --badoption" stray; do
      HOME=$home DISPLAY=:9999 "$program" $args >"$work/out" 2>"$work/err"
      code=$?
      case $args in
        --help) [ $code -eq 0 ] && grep -q '^Usage: ondrel' "$work/out" && grep -q '^  --version' "$work/out" &&
                  grep -q '^Exit status:' "$work/out" || fail "--help: status $code" ;;
        --version) [ $code -eq 0 ] && grep -q '^Ondrel [0-9]' "$work/out" || fail "--version: status $code" ;;
        "--help --version") [ $code -eq 0 ] || fail "$args: status $code" ;;
        *) [ $code -eq 2 ] && [ ! -s "$work/out" ] && grep -q '^Usage: ondrel' "$work/err" &&
             grep -q -- "${args##* }" "$work/err" || { cat "$work/err"; fail "$args: status $code"; } ;;
      esac
    done
    echo "options answered as they should"
    ;;

  no-display)
    # A display number no server has: no socket and no lock for it.
    n=$((1000 + RANDOM % 30000))
    while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
    HOME=$home DISPLAY=:$n "$program" >"$work/out" 2>&1
    code=$?
    cat "$work/out"
    [ $code -eq 1 ] || fail "exit status $code"
    said "needs a display" || fail "no word of the display"
    # --help and --version answer on the terminal, display or not.
    HOME=$home DISPLAY=:$n "$program" --help >"$work/out" 2>&1 || fail "--help: exit status $?"
    said "^Usage: ondrel \[--help\] \[--version\]" || fail "--help printed no usage"
    HOME=$home DISPLAY=:$n "$program" --version >"$work/out" 2>&1 || fail "--version: exit status $?"
    grep -qx "Ondrel [0-9]*\.[0-9]*\.[0-9]*" "$work/out" || fail "--version printed no version"
    ;;

  no-sound-card)
    # A machine's own sound cards are hidden under an empty folder, in a mount namespace of this
    # case's own; only where that cannot be made is the case skipped.
    if [ -e /dev/snd ] && [ -z "${ONDREL_CARDS_HIDDEN:-}" ]; then
      unshare --user --map-root-user --mount true 2>/dev/null || exit 77
      trap - EXIT
      rm -rf "$work"
      ONDREL_CARDS_HIDDEN=1 exec unshare --user --map-root-user --mount sh -c \
        'mount -t tmpfs none /dev/snd && exec "$0" "$@"' "$0" "$@"
    fi
    alsa 'pcm.!default { type hw card 99 }'
    start_x
    start
    within $deadline said "no audio output device" || fail "no word of the sound card"
    # It waits on its message box rather than running silent, and ends with status 1 once the box
    # is answered.
    wait_for_window
    running || fail "ended without the message box"
    # Return answers the box once it takes keys: pressed again until the program ends.
    answer() { timeout 5 xdotool windowfocus --sync "$window" key Return 2>/dev/null; within 2 eval '! running'; }
    within $deadline answer || fail "still running after its message box was answered"
    wait "$app"
    code=$?
    [ $code -eq 1 ] || fail "exit status $code after the message box"
    ;;

  null-device)
    # ALSA's null device, with what reaches it also written to a file.
    alsa "pcm.!default { type file; slave.pcm \"null\"; file \"$work/audio.raw\"; format \"raw\" }"
    start_x
    start
    wait_for_window 1024 800
    editor_origin

    within $deadline grown_past 0 || fail "no audio written"
    before=$(bytes)
    within $deadline grown_past "$before" || fail "the audio stopped"
    ! sounding_after 0 || fail "sound before any key"

    # The lowest white key, low down: the keyboard lies 20 to 1004 across and 748 to 790 down the
    # editor, its keys 25 wide. Pressed once it shows painted, it turns red and sounds. The window
    # is measured again each time: it may still be taking its frame when it first shows.
    key_is() {
      window_of 1024 800 && editor_origin && key_x=$((left + 32)) key_y=$((top + 780)) &&
        [ "$(pixel $key_x $key_y)" = "$1" ]
    }
    within $deadline key_is cdd1d3 ||
      fail "the keyboard never painted (window $width x $height, $(pixel $key_x $key_y) at $key_x, $key_y)"
    pressed=$(bytes)
    # A press that reaches a busy program before the pointer is over the key is lost: press again.
    for attempt in 1 2 3 4 5 6; do
      xdotool mousemove --sync --window "$window" $key_x $key_y mousedown 1 || fail "no mouse"
      within 10 eval '[ "$(pixel $key_x $key_y)" = f05042 ]' && break
      xdotool mouseup 1
      [ $attempt -lt 6 ] || fail "the key did not go down"
    done
    within $deadline sounding_after "$pressed" || fail "no sound from the pressed key"
    xdotool mouseup 1
    stop
    ! said "^Ondrel " || fail "it complained"
    ;;

  settings)
    alsa 'pcm.!default { type null }'
    start_x
    file=$home/.config/Ondrel.settings
    start
    wait_for_window 1024 800
    stop
    grep -q 'name="audioSetup"' "$file" || fail "no audio setup saved"
    grep -q 'name="filterState"' "$file" || fail "no sound saved"

    # Turn the saved sound's cutoff to 12.34; the next run must load it and save it back.
    saved_sound set || fail "no cutoff in the saved sound"
    start
    wait_for_window 1024 800
    stop
    saved_sound check || fail "the sound of the last run was not kept"
    ;;

  installed)
    alsa 'pcm.!default { type null }'
    start_x
    # As tools/install.sh lays it out: the program and its artwork in ~/.local/lib/ondrel, a link
    # to it in ~/.local/bin. The artwork's background where the panel picture would be.
    mkdir -p "$home/.local/lib/ondrel" "$home/.local/bin"
    cp -R "$(dirname "$program")/." "$home/.local/lib/ondrel/"
    ln -s "$home/.local/lib/ondrel/Ondrel" "$home/.local/bin/Ondrel"
    [ -f "$home/.local/lib/ondrel/OndrelArtwork/Panel.jpg" ] || fail "no artwork beside the program"
    background=25292c header=191c1f

    for artwork in beside none; do
      [ $artwork = none ] && rm -rf "$home/.local/lib/ondrel/OndrelArtwork"
      start "$home/.local/bin/Ondrel"
      wait_for_window 1024 800
      editor_origin
      # The first complete paint shows the header strip's colour; the panel is painted with it.
      within $deadline eval '[ "$(pixel $((left + 10)) $((top + 5)))" = $header ]' || fail "the editor never painted"
      panel=$(pixel $((left + 60)) $((top + 150)))
      if [ $artwork = beside ]; then
        [ "$panel" != $background ] || fail "no artwork found through the link"
      else
        [ "$panel" = $background ] || fail "panel colour $panel without artwork"
      fi
      stop
    done
    ;;

  desktop)
    alsa 'pcm.!default { type null }'
    start_x
    start
    wait_for_window 1024 800
    class=$(xprop -id "$window" WM_CLASS)
    [ "$class" = "WM_CLASS(STRING) = \"${3:-Ondrel}\", \"${3:-Ondrel}\"" ] || fail "the window's class: $class"
    # xprop shows _NET_WM_ICON as "Icon (WIDTH x HEIGHT):" and the picture drawn in characters.
    read -r icon_width icon_height < <(xprop -id "$window" _NET_WM_ICON |
      sed -n 's/.*Icon (\([0-9]*\) x \([0-9]*\)).*/\1 \2/p' | head -n 1)
    [ "${icon_width:-0}x${icon_height:-0}" = 128x128 ] || fail "the window's icon: $(xprop -id "$window" _NET_WM_ICON | head -n 1)"
    editor_origin
    within $deadline eval '[ "$(pixel $((left + 10)) $((top + 5)))" = 191c1f ]' || fail "the editor never painted"
    [ "$(pixel $((left + 60)) $((top + 150)))" != 25292c ] || fail "no artwork found by $program"
    echo "window class ${3:-Ondrel}, a ${icon_width} x ${icon_height} icon, the panel's artwork shown"
    stop
    ;;

  *) exit 2 ;;
esac
