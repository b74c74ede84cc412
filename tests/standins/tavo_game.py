#!/usr/bin/env python3
"""Stand-in game, installed as tavo.exe by the stand-in build engine and by the play tests.

Follows docs/game-runtime.md: it records how it was started, may leave the files a real game
leaves in the play folder (its working folder), and ends with a scenario's exit code or by a
crash signal.

The scenario is a JSON file, read at start: the one TAVO_STANDIN_GAME_SCENARIO names, else
standin-game-scenario.json in the working folder when present; without either the game records
itself and exits with 0. A scenario is an object:
  "record": path     where {"argv", "cwd", "env", "pid", "drav_ini"} go (default:
                     standin-game.json in the working folder); drav_ini is the text of
                     drav.ini in the working folder as the game found it, or null
  "hold": path       while this file exists the game keeps "playing" (at most 600 seconds)
  "sleep": seconds   how long it "plays" after that
  "files": {name: text}      files written into the working folder (pylk_crash.txt, ...)
  "missing": [name, ...]     shader blocks written into DRAV_NVN_DUMP_MISSING (code_*.bin)
  "exit": code               its exit code (default 0)
  "signal": number           instead of exiting, it ends itself with this signal (11: a crash)

With TAVO_STANDIN_INSTANT=1 "sleep" takes no time; "hold" still waits for its file.
"""

import json
import os
import signal
import sys
import time


def load_scenario():
    path = os.environ.get("TAVO_STANDIN_GAME_SCENARIO")
    if not path:
        path = os.path.join(os.getcwd(), "standin-game-scenario.json")
        if not os.path.isfile(path):
            return {}
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def main(argv):
    scenario = load_scenario()
    record = scenario.get("record") or os.path.join(os.getcwd(), "standin-game.json")
    ini = os.path.join(os.getcwd(), "drav.ini")
    seen = None
    if os.path.isfile(ini):
        with open(ini, encoding="utf-8", newline="") as f:
            seen = f.read()
    with open(record + ".tmp", "w", encoding="utf-8") as f:
        json.dump({"argv": argv, "cwd": os.getcwd(), "env": dict(os.environ), "pid": os.getpid(), "drav_ini": seen},
                  f, indent=2)
    os.replace(record + ".tmp", record)
    hold = scenario.get("hold")
    deadline = time.monotonic() + 600
    while hold and os.path.exists(hold) and time.monotonic() < deadline:
        time.sleep(0.02)
    if os.environ.get("TAVO_STANDIN_INSTANT") != "1":
        time.sleep(float(scenario.get("sleep", 0)))
    for name, text in scenario.get("files", {}).items():
        with open(os.path.join(os.getcwd(), name), "w", encoding="utf-8") as f:
            f.write(text)
    missing = os.environ.get("DRAV_NVN_DUMP_MISSING")
    if missing and scenario.get("missing"):
        os.makedirs(missing, exist_ok=True)
        for name in scenario["missing"]:
            with open(os.path.join(missing, name), "wb") as f:
                f.write(b"\0" * 16)
    if "signal" in scenario:
        sys.stdout.flush()
        signal.signal(int(scenario["signal"]), signal.SIG_DFL)
        os.kill(os.getpid(), int(scenario["signal"]))
        time.sleep(5)
    return int(scenario.get("exit", 0))


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
