#!/usr/bin/env python3
"""Stand-in of the build engine's report script, report.py.

The launcher starts it with "--root <play> --exe <tavo.exe>" and, in a release package, "--"
followed by the game's own arguments, in the game's environment, and does not wait for it.
It records {"argv", "cwd", "env", "pid"} into <root>/work/reports/standin-report.json (written
whole through a rename, so a reader never sees half of it) and exits with 0.
"""

import json
import os
import sys


def main(argv):
    root = argv[argv.index("--root") + 1] if "--root" in argv else os.getcwd()
    record = os.path.join(root, "work", "reports", "standin-report.json")
    with open(record + ".tmp", "w", encoding="utf-8") as f:
        json.dump({"argv": argv, "cwd": os.getcwd(), "env": dict(os.environ), "pid": os.getpid()}, f, indent=2)
    os.replace(record + ".tmp", record)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
