#!/usr/bin/env python3
"""Stand-in of the shader-cache builder, tools/shader-cache/build_cache.py of a release package.

The launcher runs it after the game with "--blocks <play>/work/missing --cache
<play>/shader_cache/spirv --harness <harness> --jobs 4", its output going to
work/logs/fill-cache.log, and waits for it. It writes standin-cache.started in its working
folder, keeps running while standin-cache.hold exists there (at most 60 seconds), then records
{"argv", "cwd"} into standin-cache.json, prints one line to each output stream and exits with 0.
"""

import json
import os
import sys
import time


def main(argv):
    open("standin-cache.started", "w").close()
    deadline = time.monotonic() + 60
    while os.path.exists("standin-cache.hold") and time.monotonic() < deadline:
        time.sleep(0.02)
    with open("standin-cache.json.tmp", "w", encoding="utf-8") as f:
        json.dump({"argv": argv, "cwd": os.getcwd()}, f, indent=2)
    os.replace("standin-cache.json.tmp", "standin-cache.json")
    print("built the cache")
    print("no warnings", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
