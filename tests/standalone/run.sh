#!/usr/bin/env bash
# How the standalone program starts and runs: run.sh CASE PROGRAM, with CASE one of
#   options        --help and --version answer; any other argument gets the usage and status 2
#   no-display     no X server: it says so and exits with status 1; --help and --version answer
#   no-sound-card  a display but no audio device: it says so, waits on its message box and
#                  exits with status 1 once that is answered (a machine's cards are hidden)
#   null-device    ALSA's null device: its window opens at the editor's size with the panel's
#                  colour as the window's own background (shown before the first paint), the audio
#                  runs, and a key pressed on the on-screen keyboard with the mouse sounds
#   settings       the audio setup and the last sound are kept in ~/.config/Ondrel.settings
#                  from one run to the next
#   installed      started through its link in ~/.local/bin, it finds its artwork beside the real
#                  file (and without that artwork it shows the plain background)
#   desktop        its window has the class the menu entry names (StartupWMClass, the third
#                  argument, default Ondrel) and carries its icon, and it shows the panel's artwork
#                  wherever the program is installed
#   letter-keys    the first letter key pressed after start-up sounds, and so does one pressed
#                  after a knob was turned with the mouse
#   jack           with a JACK server running it plays through JACK: its ports, connected to the
#                  system's the first time only, and notes on midi_in that start at their frames
#   jack-stops     the JACK server stops while it plays: it says so and goes on with ALSA
#   jack-waits     the same without a sound card: it says so, waits, and plays through JACK again
#                  when the server is back
#   sequencer      its ALSA sequencer port appears (where the machine has a sequencer)
#   nsm            a session manager's session: announce, open, save, unsaved changes, hide, show,
#                  and the JACK client named as the session names the program
# Each case has a home and an X server of its own, on a display number nobody else uses, and a
# JACK server (dummy driver) of its own name, and waits for each condition itself with a generous
# deadline. Exit status 77 (skipped) where the machine cannot show the case.
set -u
case_=$1 program=$2
here=$(dirname "$0")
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

# Ctrl-C, as in the terminal it was started from (or SIGTERM, as a session manager ends its
# programs): it ends normally.
stop() {
  kill -"${1:-INT}" "$app"
  within $deadline eval '! running' || fail "still running after SIG${1:-INT}"
  wait "$app" || fail "exit status $? after SIG${1:-INT}"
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

sound() { python3 "$here/sound.py" "$@"; }

# The ALSA file plug-in's file holds 32-bit floats, the format JUCE asks for first: the loudest
# sample in the 32 MB after the first N bytes (ALSA's null device runs faster than real time: some
# seconds of the program's time).
peak_after() {
  python3 - "$work/audio.raw" "$1" <<'EOF'
import array, sys
with open(sys.argv[1], "rb") as f:
    f.seek(int(sys.argv[2]) // 8 * 8)
    data = f.read(32 << 20)
samples = array.array("f", data[:len(data) // 4 * 4])
print(max(max(samples, default=0.0), -min(samples, default=0.0)))
EOF
}
loud_after() { python3 -c "import sys; sys.exit(0 if $(peak_after "$1") > 0.01 else 1)"; }
file_audio() { alsa "pcm.!default { type file; slave.pcm \"null\"; file \"$work/audio.raw\"; format \"raw\" }"; }

start_jack() {
  command -v jackd >/dev/null && command -v jack_lsp >/dev/null && [ -x "${ONDREL_JACK_PROBE:-}" ] ||
    { echo "SKIPPED: no JACK server program (jackd2) or no probe"; exit 77; }
  export JACK_DEFAULT_SERVER=ondrel-test-$case_-$$
  # Long periods: on a busy machine the dummy driver's deadlines are missed (xruns) less often.
  jackd --no-realtime --name "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 2048 >"$work/jackd.out" 2>&1 &
  jackd_pid=$!
  pids+=($jackd_pid)
  within $deadline eval 'jack_lsp 2>/dev/null | grep -qx system:playback_1' || fail "no JACK server"
}

# Stops the JACK server as its user would. A server that hangs on its way out (seen on a loaded
# machine) is killed: either way the program loses its server, which is what is tested.
stop_jack() {
  kill -TERM $jackd_pid
  within 20 eval '! alive $jackd_pid' || { echo "the JACK server did not end on SIGTERM: killed"; kill -KILL $jackd_pid; }
  wait $jackd_pid
}

# Whether the JACK server has all of these ports.
has_ports() {
  local lines
  lines=$(jack_lsp 2>/dev/null) || return 1
  for port in "$@"; do grep -qx "$port" <<<"$lines" || return 1; done
}
connected() { jack_lsp -c "$1" 2>/dev/null | grep -qx "   $2"; }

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

    # What X shows before the program paints: cleared to the window's own background, the panel
    # picture gives way to the panel's colour until the next paint.
    python3 - "$window" <<'EOF'
import ctypes, sys
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
display = ctypes.c_void_p(x.XOpenDisplay(None))
x.XClearArea(display, ctypes.c_ulong(int(sys.argv[1])), 0, 0, 0, 0, 0)
x.XSync(display, 0)
EOF
    [ "$(pixel $((left + 60)) $((top + 150)))" = 25292c ] || fail "the window's background is not the panel's colour"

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
    sound "$file" set cutoff=12.34 || fail "no cutoff in the saved sound"
    start
    wait_for_window 1024 800
    stop
    [ "$(sound "$file" get cutoff)" = 12.34 ] || fail "the sound of the last run was not kept"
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

  letter-keys)
    file_audio
    start_x
    start
    wait_for_window 1024 800
    editor_origin
    within $deadline grown_past 0 || fail "no audio written"
    # As a window manager does for a new window: the window has the keyboard, nothing in it has
    # been clicked. A (C) is held down and must sound.
    xdotool windowfocus --sync "$window" || fail "no focus"
    pressed=$(bytes)
    xdotool keydown a
    within $deadline loud_after "$pressed" || { xdotool keyup a; fail "the first key pressed did not sound"; }
    xdotool keyup a
    # Turn the cutoff knob with the mouse, let the note die away, and play D.
    x=$((left + 494)) y=$((top + 235))
    xdotool mousemove --sync --window "$window" $x $y mousedown 1 mousemove --sync --window "$window" $x $((y - 30)) mouseup 1
    sleep 1
    pressed=$(bytes)
    xdotool keydown s
    within $deadline loud_after "$pressed" || { xdotool keyup s; fail "a key pressed after turning a knob did not sound"; }
    xdotool keyup s
    stop
    ;;

  jack)
    start_jack
    start_x
    start
    # Its ports, connected to the system's playback ports on this first run, and the choice kept.
    within $deadline has_ports Ondrel:out_1 Ondrel:out_2 Ondrel:midi_in || fail "no ports: $(jack_lsp 2>&1)"
    within $deadline eval 'connected Ondrel:out_1 system:playback_1 && connected Ondrel:out_2 system:playback_2' ||
      fail "not connected to the system's ports: $(jack_lsp -c 2>&1)"
    wait_for_window 1024 800
    stop
    grep -q 'deviceType="JACK"' "$home/.config/Ondrel.settings" || { cat "$home/.config/Ondrel.settings"; cat "$work/out"; fail "JACK not kept as the choice"; }

    # A short sound, silent between notes, and a second run: it leaves the connections to the
    # player, and notes on midi_in start at exactly their frames (which lie inside JACK's periods).
    sound "$home/.config/Ondrel.settings" set mix=100 cutoff=100 resonance=0 ampDecay=30 || fail "no saved sound"
    start
    within $deadline has_ports Ondrel:out_1 Ondrel:midi_in || fail "no ports on the second run"
    sleep 1
    ! connected Ondrel:out_1 system:playback_1 || fail "connected again on the second run"
    # Frames 1000, 267 and 1076 into 2048-frame periods; then, the period changed while it runs,
    # 1000, 267 and 3124 into 4096-frame ones.
    notes="1000 12555 27700"
    takes() {
      for take in 1 2 3 4 5; do
        "$ONDREL_JACK_PROBE" "$work/take.raw" 36000 2400 $notes || fail "the probe failed"
        onsets=$(python3 - "$work/take.raw" "$1" $notes <<'EOF'
import array, sys
x = array.array("f", open(sys.argv[1], "rb").read())
period, notes = int(sys.argv[2]), [int(n) for n in sys.argv[3:]]
# A note's start: a sample well above a quiet stretch (below -120 dB) just before it.
onsets = [i for i in range(64, len(x)) if abs(x[i]) > 2e-6 and max(abs(v) for v in x[i - 64:i]) < 1e-6]
# A deadline the busy machine missed (an xrun) leaves whole periods silent: the sound comes back
# at the start of one. The recording starts with a period.
others = [i for i in onsets if i not in notes and i % period != 0]
print("exact" if all(n in onsets for n in notes) and not others else " ".join(map(str, onsets)))
EOF
)
        [ "$onsets" = exact ] && return
        echo "take $take ($1-frame periods): notes started at $onsets"
      done
      fail "notes sent at $notes started at $onsets ($1-frame periods)"
    }
    takes 2048
    jack_bufsize 4096 >/dev/null || fail "the period did not change"
    takes 4096
    stop
    ! said "^Ondrel " || fail "it complained"
    ;;

  jack-stops)
    start_jack
    file_audio
    start_x
    start
    within $deadline has_ports Ondrel:out_1 || fail "no ports"
    wait_for_window 1024 800
    stop_jack
    within $deadline said "JACK server stopped" || fail "no word of the stopped server"
    said "goes on playing through ALSA" || fail "no word of ALSA"
    within $deadline grown_past 0 || fail "no audio through ALSA"
    running || fail "it ended"
    stop
    ;;

  jack-waits)
    [ -e /dev/snd ] && exit 77
    start_jack
    alsa 'pcm.!default { type hw card 99 }'
    start_x
    start
    within $deadline has_ports Ondrel:out_1 || fail "no ports"
    wait_for_window 1024 800
    stop_jack
    within $deadline said "waits for the JACK server" || fail "no word of waiting"
    start_jack
    within $deadline said "JACK server is running again" || fail "no word of the server's return"
    within $deadline has_ports Ondrel:out_1 Ondrel:out_2 Ondrel:midi_in || fail "no ports after the server's return"
    running || fail "it ended"
    stop
    ;;

  sequencer)
    [ -e /dev/snd/seq ] || { echo "SKIPPED: this machine has no ALSA sequencer (/dev/snd/seq)"; exit 77; }
    alsa 'pcm.!default { type null }'
    start_x
    start
    within $deadline eval "grep -A3 '\"Ondrel\"' /proc/asound/seq/clients | grep -q 'Port.*\"Ondrel\"'" ||
      fail "no sequencer port: $(cat /proc/asound/seq/clients)"
    stop
    ;;

  nsm)
    start_jack
    start_x
    session=$work/session
    log=$work/nsm.log
    touch "$log"
    mkfifo "$work/commands"
    python3 "$here/nsm.py" "$log" <"$work/commands" >"$work/url" &
    pids+=($!)
    exec 7>"$work/commands"
    within $deadline test -s "$work/url" || fail "no manager"
    manager() { echo "$@" >&7; }
    logged() { grep -qx -- "$1" "$log"; }
    count() { grep -cx -- "$1" "$log"; }

    # A new client: announce, open an empty folder, save the sound there.
    NSM_URL=$(cat "$work/url") start
    within $deadline eval 'grep -q "^/nsm/server/announce Ondrel :dirty:optional-gui: Ondrel 1 2 [0-9]*$" "$log"' ||
      fail "no announce: $(cat "$log")"
    manager open "$session/ondrel"
    within $deadline logged "/reply /nsm/client/open Opened." || fail "not opened: $(cat "$log")"
    # JACK's client takes the session's name for the program, connected as at a first start.
    within $deadline has_ports ondrel_test:out_1 ondrel_test:out_2 ondrel_test:midi_in ||
      fail "no JACK client named by the session: $(jack_lsp 2>&1)"
    ! has_ports Ondrel:out_1 || fail "the client of the first name is still there"
    within $deadline connected ondrel_test:out_1 system:playback_1 || fail "not connected on its first start"
    manager save
    within $deadline logged "/reply /nsm/client/save Saved." || fail "not saved: $(cat "$log")"
    state=$session/ondrel/Ondrel.state
    [ -s "$state" ] || fail "nothing saved in the session's folder"
    stop TERM

    # The session's sound, changed; opened again it is the sound played (and saved back).
    sound "$state" set cutoff=12.34 || fail "no cutoff in the session's sound"
    : >"$log"
    NSM_URL=$(cat "$work/url") start
    within $deadline logged "/nsm/client/gui_is_shown" || fail "no window state: $(cat "$log")"
    manager open "$session/ondrel"
    within $deadline logged "/nsm/client/is_clean" || fail "not clean after opening: $(cat "$log")"
    sleep 1
    ! logged /nsm/client/is_dirty || fail "unsaved changes reported before any change"
    wait_for_window 1024 800
    editor_origin
    # Turned with the mouse, the cutoff makes unsaved changes, which saving clears.
    # A loaded machine may lose a drag's first moves: up to three drags, each turning it further up.
    x=$((left + 494)) y=$((top + 235))
    for drag in 1 2 3; do
      xdotool mousemove --sync --window "$window" $x $y mousedown 1 mousemove --sync --window "$window" $x $((y - 30)) mouseup 1
      within 15 logged "/nsm/client/is_dirty" && break
    done
    logged "/nsm/client/is_dirty" || fail "no unsaved changes reported: $(cat "$log")"
    [ "$(sound "$state" get cutoff)" = 12.34 ] || fail "the session's sound changed before saving"
    clean=$(count /nsm/client/is_clean)
    manager save
    within $deadline eval '[ $(count /nsm/client/is_clean) -gt $clean ]' || fail "not clean after saving: $(cat "$log")"
    cutoff=$(sound "$state" get cutoff)
    python3 -c "import sys; sys.exit(0 if float('$cutoff') > 12.34 else 1)" ||
      fail "the session's sound was not the one opened and turned up (cutoff $cutoff)"

    # Hidden and shown on the manager's request.
    manager hide
    within $deadline eval '! window_of 1 1' || fail "the window was not hidden"
    within $deadline logged "/nsm/client/gui_is_hidden" || fail "no word of the hidden window"
    manager show
    wait_for_window 1024 800
    stop TERM
    ;;

  *) exit 2 ;;
esac
