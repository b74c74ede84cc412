#!/usr/bin/env bash
# Runs a command on a fresh virtual X server, with its own settings, data and cache folders, as
# the window tests need it.
#
# usage: on_display.sh <command> [args...]
set -euo pipefail

for tool in Xvfb xauth xdotool xwininfo xprop import convert; do
  if ! command -v "$tool" >/dev/null; then
    echo "FAIL: $tool is not installed (packages: xvfb xauth xdotool x11-utils imagemagick)" >&2
    exit 1
  fi
done

work=$(mktemp -d)
server=
stop_server() {
  if [[ -n $server ]]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  # WebKit's helper processes may still be writing their caches as the command ends.
  rm -rf "$work" 2>/dev/null || true
}
trap stop_server EXIT

# The server takes a display number that no other server holds and names it once it accepts
# clients (-displayfd), so no other server started meanwhile can take that number from it, as
# it can when a free number is guessed from the lock files first. Only clients that know this
# run's cookie may connect.
export XAUTHORITY=$work/Xauthority
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
# The server reads every cookie in the file, whatever display an entry names.
: >"$XAUTHORITY"
xauth -q add :0 . "$cookie"
mkfifo "$work/display"
Xvfb -displayfd 3 -auth "$XAUTHORITY" -nolisten tcp -screen 0 1600x1000x24 \
  3>"$work/display" >"$work/xvfb.log" 2>&1 &
server=$!
number=
read -r number <"$work/display" || true
if ! [[ $number =~ ^[0-9]+$ ]]; then
  echo "FAIL: the virtual X server did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=:$number
xauth -q add "$DISPLAY" . "$cookie"
# A fresh settings folder, and WebKit's data and caches kept out of the user's own.
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
# The product's window asks the code-hosting service for releases at start; tests stay offline.
mkdir -p "$XDG_CONFIG_HOME/io.github.tavo-recomp.do2launcher"
printf '{"repo_dir":"","dump_dir":"","game_dir":"","jobs":0,"minimize_on_play":false,"skip_update_check":true,"runner":"","lang":"","no_streamline":false,"unpack_dir":""}' \
  >"$XDG_CONFIG_HOME/io.github.tavo-recomp.do2launcher/launcher.json"
# No session bus here: GTK keeps its settings in memory, looks for no accessibility bus and
# shows its own file chooser instead of asking a desktop portal.
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 GTK_USE_PORTAL=0
if [[ $(id -u) -eq 0 ]]; then
  # WebKit's web-process sandbox (bubblewrap) needs namespaces that a root shell inside a
  # container often may not create; the page shown is our own embedded one.
  export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
fi
status=0
"$@" || status=$?
exit "$status"
