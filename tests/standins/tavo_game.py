#!/usr/bin/env python3
"""Stand-in game, installed as tavo.exe by the stand-in build engine.

Follows docs/game-runtime.md: it records how it was started, may leave the files a real game
leaves in the play folder (its working folder), and ends with a scenario's exit code.

TAVO_STANDIN_GAME_SCENARIO names a JSON file (read at start); without it the game records
itself and exits with 0. A scenario is an object:
  "record": path     where {"argv", "cwd", "env"} go (default: standin-game.json in the
                     working folder)
  "files": {name: text}      files written into the working folder (pylk_crash.txt, ...)
  "missing": [name, ...]     shader blocks written into DRAV_NVN_DUMP_MISSING (code_*.bin)
  "sleep": seconds           how long it "plays"
  "exit": code               its exit code (default 0)
"""

import json
import os
import sys
import time


def main(argv):
    scenario = {}
    path = os.environ.get("TAVO_STANDIN_GAME_SCENARIO")
    if path:
        with open(path, encoding="utf-8") as f:
            scenario = json.load(f)
    record = scenario.get("record") or os.path.join(os.getcwd(), "standin-game.json")
    with open(record, "w", encoding="utf-8") as f:
        json.dump({"argv": argv, "cwd": os.getcwd(), "env": dict(os.environ)}, f, indent=2)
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
    return int(scenario.get("exit", 0))


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
