# Stand-in of the repository's launch script tools/run/play-tavo.cmd, run by /bin/sh on POSIX.
# It hands its arguments ("-30" or "-60") to the built game and becomes it (exec), so the game's
# exit code, or the signal that ended it, is what the launcher sees.
exec "$(dirname "$0")/../../tavo/build/200/boot-mirel/tavo.exe" "$@"
