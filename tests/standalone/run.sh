#!/bin/sh
# How the standalone program starts: run.sh CASE PROGRAM, with CASE one of
#   no-display     no X server: it says so and exits with status 1
#   no-sound-card  a display but no audio device: it says so and waits on its message box
#   null-device    ALSA's null device: it opens its window and keeps running
# Each run gets a home of its own, so nothing of the runner's settings is read or written.
# Exit status 77 (skipped) where the machine cannot show the case.
set -u
case_=$1 program=$2
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
out="$home/output"

case $case_ in
  no-display)
    # An empty DISPLAY would make JUCE try :0, which may well be a desktop.
    HOME=$home DISPLAY=:65000 "$program" >"$out" 2>&1
    code=$?
    cat "$out"
    [ $code -eq 1 ] && grep -q "needs a display" "$out"
    ;;
  no-sound-card|null-device)
    command -v xvfb-run >/dev/null || exit 77
    if [ "$case_" = no-sound-card ]; then
      [ -e /dev/snd ] && exit 77
      printf 'pcm.!default { type hw card 99 }\n' >"$home/.asoundrc"
    else
      printf 'pcm.!default { type null }\n' >"$home/.asoundrc"
    fi
    # Still running after a while: waiting on the message, or playing; timeout ends it (124).
    HOME=$home xvfb-run -a -s "-nolisten tcp -screen 0 1600x1300x24" timeout 8 "$program" >"$out" 2>&1
    code=$?
    cat "$out"
    [ $code -eq 124 ] || exit 1
    if [ "$case_" = no-sound-card ]; then
      grep -q "no audio output device" "$out"
    else
      ! grep -q "^Ondrel " "$out"
    fi
    ;;
  *) exit 2 ;;
esac
