#!/usr/bin/env bash
# Runs a command on a fresh virtual X server, with its own settings, data and cache folders, as
# the window tests need it.
#
# usage: on_display.sh <command> [args...]
set -euo pipefail

for tool in xvfb-run xdotool xwininfo xprop import convert; do
  if ! command -v "$tool" >/dev/null; then
    echo "FAIL: $tool is not installed (packages: xvfb xdotool x11-utils imagemagick)" >&2
    exit 1
  fi
done

work=$(mktemp -d)
# WebKit's helper processes may still be writing their caches as the command ends.
trap 'rm -rf "$work" 2>/dev/null || true' EXIT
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
xvfb-run -a -s "-screen 0 1600x1000x24" "$@" || status=$?
exit "$status"
