#!/usr/bin/env bash
# The real window on a virtual X server: one window with the manifest's title, size and place,
# frameless and transparent, with its icon; the page drawn (a screenshot that is not blank);
# resizing from the window's own edges down to the minimum size; and the process ending, with
# code 0, once the window is closed.
#
# usage: on_display.sh window_test.sh <tavo-launcher> <tavo_window_close>
set -euo pipefail

title='TAVO DO2 recomp launcher'
screen_w=1600 screen_h=1000  # as on_display.sh makes it
want_w=980 want_h=660 min_w=860 min_h=600

fail() {
  echo "FAIL: $*" >&2
  if [[ -n "${log:-}" && -s "$log" ]]; then
    echo "--- launcher output ---" >&2
    tail -n 40 "$log" >&2
  fi
  exit 1
}

[[ $# -eq 2 ]] || fail "usage: $0 <tavo-launcher> <tavo_window_close> (on a display: on_display.sh)"
launcher=$1 close_window=$2

work=$(mktemp -d)
pid=
cleanup() {
  if [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
log=$work/launcher.log

# Without a display the launcher names its failure and ends.
status=0
env -u DISPLAY -u WAYLAND_DISPLAY "$launcher" >"$log" 2>&1 || status=$?
[[ $status -eq 1 ]] || fail "without a display the launcher ended with code $status, expected 1"
grep -q '^error while running the launcher: ' "$log" || fail "without a display the launcher did not say why"

"$launcher" >"$log" 2>&1 &
pid=$!

# Polls a condition for up to $1 seconds.
wait_for() {
  local seconds=$1
  shift
  for ((i = 0; i < seconds * 4; i++)); do
    if "$@"; then return 0; fi
    sleep 0.25
  done
  return 1
}

windows() { xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null || true; }
one_window() { [[ $(windows | wc -l) -ge 1 ]]; }
wait_for 60 one_window || fail "no window titled \"$title\" appeared"
sleep 1
mapfile -t found < <(windows)
[[ ${#found[@]} -eq 1 ]] || fail "expected one window titled \"$title\", found ${#found[@]}"
win=${found[0]}

# Geometry: x y width height depth of the window.
geometry() {
  xwininfo -id "$win" | awk '
    /Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF}
    /Width:/ {w = $NF} /Height:/ {h = $NF} /Depth:/ {d = $NF}
    END {print x, y, w, h, d}'
}
read -r x y w h depth < <(geometry)
[[ "$w x $h" == "$want_w x $want_h" ]] || fail "window is ${w}x${h}, expected ${want_w}x${want_h}"
(( x == (screen_w - want_w) / 2 && y == (screen_h - want_h) / 2 )) ||
  fail "window is at $x,$y, not centred"
[[ $depth -eq 32 ]] || fail "window has depth $depth, not a transparent (32-bit) visual"
# Whole outputs first: a grep that stops early would break the pipe of a long one.
hints=$(xprop -id "$win" _MOTIF_WM_HINTS)
[[ $hints == *'= 0x2, 0x0, 0x0'* ]] || fail "window asks for decorations: $hints"
icon=$(xprop -id "$win" _NET_WM_ICON)
[[ $icon == *'Icon ('* ]] || fail "window has no icon"

# The page has drawn once the window shows more than a few colours.
shot=$work/shot.png
colours() {
  import -window root "$shot" 2>/dev/null || return 1
  convert "$shot" -crop "${w}x${h}+${x}+${y}" +repage -format %k info:
}
# The static frame alone gives that many; the page's script then draws the icons and the
# home screen, so the page counts as drawn once the count has held still for three looks in a
# row, the first of them at least two seconds after the window appeared.
last_colours=0
steady=0
sleep 2
drawn() {
  local now
  now=$(colours || echo 0)
  if [[ $now -ge 64 && $now -eq $last_colours ]]; then
    steady=$((steady + 1))
  else
    steady=0
  fi
  last_colours=$now
  [[ $steady -ge 2 ]] && return 0
  sleep 0.7
  return 1
}
wait_for 60 drawn || fail "the page was not drawn: $(colours || echo 0) colours in the window"
cp "$shot" window_test.png 2>/dev/null || true
echo "page drawn: $(colours) colours"

# Resizing from the bottom-right corner, then past the minimum size.
drag() {
  xdotool mousemove "$1" "$2"
  sleep 0.3
  xdotool mousedown 1
  sleep 0.3
  xdotool mousemove "$(( ($1 + $3) / 2 ))" "$(( ($2 + $4) / 2 ))"
  sleep 0.3
  xdotool mousemove "$3" "$4"
  sleep 0.3
  xdotool mouseup 1
  sleep 0.5
}
sized() { read -r _ _ w h _ < <(geometry); [[ "$w x $h" == "$1 x $2" ]]; }
corner_x=$((x + want_w - 2)) corner_y=$((y + want_h - 2))
drag "$corner_x" "$corner_y" $((corner_x + 100)) $((corner_y + 60))
wait_for 20 sized $((want_w + 100)) $((want_h + 60)) ||
  fail "resizing from the corner gave ${w}x${h}, expected $((want_w + 100))x$((want_h + 60))"
corner_x=$((corner_x + 100)) corner_y=$((corner_y + 60))
drag "$corner_x" "$corner_y" $((corner_x - 500)) $((corner_y - 400))
wait_for 20 sized "$min_w" "$min_h" || fail "shrinking gave ${w}x${h}, expected the minimum ${min_w}x${min_h}"

# Closing the window as a window manager would ends the process.
"$close_window" "$win"
gone() { ! kill -0 "$pid" 2>/dev/null; }
wait_for 20 gone || fail "the launcher still runs after its window was closed"
status=0
wait "$pid" || status=$?
pid=
[[ $status -eq 0 ]] || fail "the launcher ended with code $status after its window was closed"
echo "window test passed"
