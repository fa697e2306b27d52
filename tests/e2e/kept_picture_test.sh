#!/usr/bin/env bash
# Print Screen and --record in the window on a private Xvfb, each file read
# by Pillow (tests/e2e/kept_picture_check.py) and ImageMagick, never by
# velmox's own code, against the golden framebuffers:
# - at the title, Print Screen saves a PNG in $XDG_PICTURES_DIR equal to the
#   title (1600 x 1200, or 320 x 200 with --picture-size=320x200), tells
#   where in the window's title, and gives the demo no key: the title stays;
#   held, it saves one picture, not one a repeat; Ctrl+PrtSc is a key and
#   starts the stream;
# - the recording of a run ended by a key, by SIGTERM and by SIGKILL is a
#   GIF that ImageMagick reads whole, whose first frame is the title, in
#   which the picture after 100 characters comes, and whose delays add up to
#   the run;
# - on a full file system (a small tmpfs, where it can be mounted) the
#   screenshot fails with a note in the title and the run goes on, the
#   recording stops with one line at the end, and the file still plays;
# - a recording that cannot be made is refused at once with status 2.
# Usage: kept_picture_test.sh path/to/velmox path/to/golden
# Exits 77 (skipped) when Xvfb, xdotool, ImageMagick or Pillow is missing.
set -euo pipefail

velmox="$(realpath "${1:?usage: $0 path/to/velmox path/to/golden}")"
golden="$(realpath "${2:?usage: $0 path/to/velmox path/to/golden}")"
check="$(dirname "$(realpath "$0")")/kept_picture_check.py"
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
skip_without "the Print Screen and recording end-to-end test" Xvfb xdotool identify
skip_without_pillow

begin_e2e kept
tmpfs=""
trap 'if [[ -n "$tmpfs" ]]; then umount "$tmpfs" 2>/dev/null || true; fi; end_e2e' EXIT

scenario="refused"
stderr="$(DISPLAY= "$velmox" --record "$work/no/such/folder/run.gif" 2>&1 </dev/null)" && status=0 || status=$?
[[ "$status" == 2 ]] || fail "status $status for a recording that cannot be made"
[[ "$stderr" == "velmox: cannot record to '$work/no/such/folder/run.gif': No such file or directory" ]] ||
  fail "said: $stderr"

start_xvfb "$work" || finish

pid=""
window=""
started=0
# Starts velmox in the window with HOME and the pictures folder in `folder`
# and the options given, and waits for its window to show the title.
start() {
  local folder=$1
  shift
  mkdir -p "$folder/home/.config" "$folder/pictures"
  printf 'XDG_PICTURES_DIR="%s"\n' "$folder/pictures" >"$folder/home/.config/user-dirs.dirs"
  rm -f "$work/status"
  started=$(date +%s.%N)
  (
    cd "$work"
    HOME="$folder/home" XDG_CONFIG_HOME= exec "$velmox" --window "$@" </dev/null >/dev/null 2>"$work/stderr"
  ) &
  pid=$!
  find_window() { window="$(xdotool search --onlyvisible --name '^velmox$' 2>/dev/null | head -1)" && [[ -n "$window" ]]; }
  wait_for "the window" find_window || return 1
  shows_title() {
    sample_window "$window" "$work/now" && [[ "$(differing "$work/now.sampled.png" "$golden/title.png")" == 0 ]]
  }
  wait_for "the title" shows_title
}
# Waits for velmox to end; its status in `status`, the run's length so far in `seconds`.
stop() {
  status=0
  wait "$pid" || status=$?
  seconds="$(echo "$(date +%s.%N) - $started" | bc)"
}
# Sends `keys` to the window.
press() { xdotool windowfocus --sync "$window" key --clearmodifiers "$@" 2>/dev/null; }
title_says() { [[ "$(xdotool getwindowname "$window" 2>/dev/null)" == "$1"* ]]; }
# Waits until the stream has gone past 100 characters (some 11 seconds).
wait_for_100() { sleep 12; }

for size in 1600x1200 320x200; do
  scenario="Print Screen, $size, ended by a key"
  folder="$work/$size"
  start "$folder" --record "$work/run-$size.gif" --picture-size="$size" || continue
  press Print
  wait_for "the picture" "compgen -G '$folder/pictures/velmox-*.png' >/dev/null" || continue
  png="$(compgen -G "$folder/pictures/velmox-*.png")"
  [[ "$png" =~ /velmox-[0-9]{4}(-[0-9]{2}){5}\.png$ ]] || fail "named $png"
  wait_for "the title to say where it went" "title_says 'screenshot saved: $png'"
  "$python" "$check" png "$png" "$golden/title.png" "$size" || fail "the screenshot"
  # No key: a second later the title is still there.
  sleep 1
  sample_window "$window" "$work/still"
  [[ "$(differing "$work/still.sampled.png" "$golden/title.png")" == 0 ]] ||
    fail "Print Screen ended the title's wait"
  # A second picture in the same second gets a name of its own.
  press Print
  wait_for "a second picture" "[[ \$(compgen -G '$folder/pictures/velmox-*.png' | wc -l) == 2 ]]"
  # Held past the X server's repeat delay, it saves one picture: the
  # window's repeats of the key save nothing more.
  xdotool windowfocus --sync "$window" keydown Print 2>/dev/null
  sleep 1.5
  xdotool keyup Print 2>/dev/null
  wait_for "the picture of the key held" \
    "[[ \$(compgen -G '$folder/pictures/velmox-*.png' | wc -l) -ge 3 ]]"
  sleep 1
  held="$(compgen -G "$folder/pictures/velmox-*.png" | wc -l)"
  [[ "$held" == 3 ]] || fail "Print Screen held saved $((held - 2)) pictures"
  wait_for "the name in the title to go" "title_says velmox && ! title_says 'velmox '"
  press ctrl+Print
  wait_for_100
  press space
  stop
  [[ "$status" == 0 ]] || fail "status $status: $(cat "$work/stderr")"
  frames="$(identify "$work/run-$size.gif" | wc -l)" || fail "ImageMagick cannot read the recording"
  echo "  $scenario: ImageMagick reads $frames frames"
  "$python" "$check" gif "$work/run-$size.gif" "$size" 12 "$seconds" "$golden/title.png" \
    "$golden/after_100.png" || fail "the recording"
done

for signal in TERM KILL; do
  scenario="recording ended by SIG$signal"
  start "$work/$signal" --record "$work/run-$signal.gif" --picture-size=320x200 || continue
  shown=$(date +%s.%N)
  sleep 2
  press space
  wait_for_100
  kill -"$signal" "$pid"
  stop
  [[ "$status" == $((128 + $(kill -l "$signal"))) ]] || fail "status $status"
  identify "$work/run-$signal.gif" >/dev/null || fail "ImageMagick cannot read the recording"
  "$python" "$check" gif "$work/run-$signal.gif" 320x200 13.5 "$seconds" "$golden/title.png" \
    "$golden/after_100.png" || fail "the recording"
done

scenario="a full file system"
tmpfs="$work/full"
mkdir -p "$tmpfs"
if mount -t tmpfs -o size=32k tmpfs "$tmpfs" 2>/dev/null; then
  # The picture does not fit; the recording fills the rest.
  head -c 12000 /dev/zero >"$tmpfs/filler"
  start "$tmpfs" --record "$tmpfs/run.gif" || true
  press Print
  wait_for "the title to tell" "title_says 'cannot save screenshot: No space left on device'"
  press space
  sleep 8
  press space
  stop
  [[ "$status" == 0 ]] || fail "status $status"
  grep -q "^velmox: the recording stopped after [0-9]* frames: No space left on device$" "$work/stderr" ||
    fail "said: $(cat "$work/stderr")"
  [[ -z "$(ls "$tmpfs/pictures")" ]] || fail "a partial picture was left: $(ls "$tmpfs/pictures")"
  identify "$tmpfs/run.gif" >/dev/null || fail "ImageMagick cannot read the recording"
  "$python" "$check" gif "$tmpfs/run.gif" 1600x1200 0 "$seconds" "$golden/title.png" ||
    fail "the recording"
else
  echo "  (no tmpfs could be mounted: the full file system is not tried)"
fi

finish "Print Screen and recording end-to-end test passed"
