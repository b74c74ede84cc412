#!/usr/bin/env python3
"""Stand-in build engine.

Behaves towards the launcher as docs/build-engine.md says the real engine does: it takes the
same command line, prints progress, log and @error lines, keeps <play>/setup/status.json,
installs a (stand-in) game and ends with an exit code. What it does is a scenario:

- TAVO_STANDIN_SCENARIO names a JSON file with the scenario (read at start, so a test may
  rewrite it between runs);
- else a file tavo_setup.scenario.json beside this script is the scenario (so a launcher
  started with its own environment untouched can still be given one);
- without either, the engine plays a complete build of the install mode, skipping steps that
  status.json already lists as done, so a cancelled run continues where it stopped; a build
  that had finished, or one of another dump, starts again from the first step.

A scenario is an object:
  "record": path        write {"argv", "cwd", "env", "pid", "nice", "session_leader"} of this
                        run there as JSON
  "actions": [ ... ]    played in order (below)
  "exit": code          the exit code at the end (default 0)

With TAVO_STANDIN_INSTANT=1 every wait of a scenario ("sleep", a build's pace, a stream's
seconds) takes no time, so a test that counts on the engine being slower than the page fails.
"wait_for" still waits: it waits for the test, not for time.

Actions (each an object with one of these keys):
  {"print": text, "stream": "stdout"|"stderr"}   one output line
  {"raw": text, "stream": ..., "encoding": "utf-8"|"latin-1"}
                                                 bytes exactly as given, no line feed added;
                                                 latin-1 turns U+0000..U+00FF into single bytes,
                                                 so "\u00ff" writes a byte that is not UTF-8
  {"lines": n, "text": "line {}", "stream": ...} n lines, {} replaced by 1..n, written in large
                                                 chunks (a flood)
  {"progress": [done, total, message]}           an @progress line
  {"progress_flood": n or null, "message": text, "log_every": k}
                                                 @progress lines as fast as they can be
                                                 written, counting up to n (null: until the
                                                 engine is ended); with log_every, a log line
                                                 after every k of them
  {"stream": {"progress": n, "lines": m, "seconds": s, "message": text}}
                                                 n @progress lines and m log lines, mixed
                                                 evenly and spread over about s seconds
  {"error": text}                                an @error line (a line break becomes \\n)
  {"step": id, "state": "running"|"done"|"failed"}  the current step in status.json
  {"state": value}                               the top-level state of status.json
  {"status_text": text}                          status.json written exactly as given
  {"build": true, "pace": seconds}               the complete build of the install mode (it
                                                 resumes a stopped build of the same dump, and
                                                 starts afresh after a finished one or for
                                                 another dump); with a pace each step takes
                                                 about that long and the ingest and lift steps
                                                 report more progress
  {"install_game": true}                         the stand-in game copied into place
  {"write": relative path, "text": text, "base": "install"|"repo"}
  {"sleep": seconds}
  {"wait_for": path}                             waits until that file exists (a test opens the
                                                 gate once the page is ready for what follows);
                                                 after 600 seconds it ends with exit code 3
  {"hang": true}                                 never ends on its own
  {"child": seconds, "keep_pipes": bool, "pid_file": path}
                                                 a child that sleeps, outliving the engine; with
                                                 keep_pipes it holds the engine's stdout and
                                                 stderr open; its pid is written to pid_file
  {"close_output": true}                         closes stdout and stderr, the engine runs on
  {"exit": code}                                 ends at once
  {"signal": number}                             ends itself with that signal (11: a crash)
"""

import argparse
import json
import os
import shutil
import signal
import stat
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
INSTANT = os.environ.get("TAVO_STANDIN_INSTANT") == "1"


def pause(seconds):
    """A scenario's wait, none with TAVO_STANDIN_INSTANT=1."""
    if seconds > 0 and not INSTANT:
        time.sleep(seconds)


STEPS = {
    "repo": ["doctor", "sources", "vastel", "runtime", "ingest", "lift", "link", "streamline", "done"],
    "release": ["tools", "doctor", "ingest", "lift", "link", "streamline", "done"],
}

TITLES = {
    "tools": "Getting the compiler",
    "doctor": "Checking this machine",
    "sources": "Fetching the build sources",
    "vastel": "Getting the renderer",
    "runtime": "Building the runtime",
    "ingest": "Reading the game files",
    "lift": "Recompiling the game code",
    "link": "Linking the game",
    "streamline": "Setting up DLSS",
    "done": "Finishing",
}


def parse_args(argv):
    parser = argparse.ArgumentParser(prog="tavo_setup.py")
    parser.add_argument("--repo", required=True)
    parser.add_argument("--install", required=True)
    parser.add_argument("--exefs", required=True)
    parser.add_argument("--romfs", required=True)
    parser.add_argument("--skip", default="")
    parser.add_argument("--no-streamline", action="store_true")
    return parser.parse_args(argv)


class Engine:
    def __init__(self, args):
        self.args = args
        # A release package carries its own Python beside the engine.
        release = os.path.isfile(os.path.join(args.repo, "tools", "python", "python.exe"))
        self.mode = "release" if release else "repo"
        self.status_path = os.path.join(args.install, "setup", "status.json")
        self.status = self.load_status()

    def load_status(self):
        try:
            with open(self.status_path, encoding="utf-8") as f:
                value = json.load(f)
            if isinstance(value, dict):
                value.setdefault("steps", [])
                return value
        except (OSError, ValueError):
            pass
        return {"state": "", "step": "", "steps": []}

    def save_status(self):
        os.makedirs(os.path.dirname(self.status_path), exist_ok=True)
        tmp = self.status_path + ".tmp"
        with open(tmp, "w", encoding="utf-8") as f:
            json.dump(self.status, f, indent=2)
        os.replace(tmp, self.status_path)

    def step_state(self, name):
        state = None
        for entry in self.status["steps"]:
            if isinstance(entry, dict) and entry.get("name") == name:
                state = entry.get("state")
        return state

    def set_step(self, name, state):
        self.status["step"] = name
        self.status["steps"] = [e for e in self.status["steps"] if not (isinstance(e, dict) and e.get("name") == name)]
        self.status["steps"].append({"name": name, "state": state})
        self.save_status()

    def say(self, text, stream="stdout"):
        out = sys.stderr if stream == "stderr" else sys.stdout
        out.write(text + "\n")
        out.flush()

    def game_path(self):
        if self.mode == "release":
            return os.path.join(self.args.install, "tavo.exe")
        return os.path.join(self.args.repo, "tavo", "build", "200", "boot-mirel", "tavo.exe")

    def install_game(self):
        target = self.game_path()
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(os.path.join(HERE, "tavo_game.py"), target)
        mode = os.stat(target).st_mode
        os.chmod(target, mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)

    def counted(self, pattern, count, pace):
        """Lines numbered 1..count, spread over `pace` seconds."""
        for i in range(1, count + 1):
            self.say(pattern.format(i, count))
            pause(pace / count)

    def stream(self, spec):
        progress = int(spec.get("progress", 0))
        lines = int(spec.get("lines", 0))
        message = str(spec.get("message", "Working"))
        seconds = 0.0 if INSTANT else float(spec.get("seconds", 0))
        slices = max(1, progress)
        start = time.monotonic()
        written = 0
        for index in range(1, slices + 1):
            upto = lines * index // slices
            chunk = ["build line {}\n".format(i) for i in range(written + 1, upto + 1)]
            written = upto
            if index <= progress:
                chunk.append("@progress {} {} x {}\n".format(index, progress, message))
            sys.stdout.write("".join(chunk))
            sys.stdout.flush()
            wait = start + seconds * index / slices - time.monotonic()
            if wait > 0:
                time.sleep(wait)

    def progress_flood(self, count, message, log_every):
        total = count if count is not None else 1000000
        done = 0
        while count is None or done < count:
            chunk = []
            for _ in range(100):
                if count is not None and done >= count:
                    break
                done += 1
                chunk.append("@progress {} {} x {}\n".format(done % (total + 1), total, message))
                if log_every and done % int(log_every) == 0:
                    chunk.append("streamed {} progress lines\n".format(done))
            sys.stdout.write("".join(chunk))
            sys.stdout.flush()

    def build(self, pace=0.0):
        skipped = {s for s in self.args.skip.split(",") if s}
        steps = STEPS[self.mode]
        # A stopped build of the same dump resumes; a finished one, or one of another dump, is
        # built again from the start.
        dump = {"exefs": self.args.exefs, "romfs": self.args.romfs}
        recorded = self.status.get("dump")
        if self.status.get("state") == "done" or (recorded is not None and recorded != dump):
            self.status = {"state": "", "step": "", "steps": []}
        self.status["dump"] = dump
        self.status["state"] = "running"
        self.save_status()
        for index, name in enumerate(steps, start=1):
            if self.step_state(name) == "done":
                continue
            self.set_step(name, "running")
            self.say("@progress {} {} x {}".format(index - 1, len(steps), TITLES[name]))
            if name in skipped:
                self.say("{}: skipped".format(name))
            elif name == "ingest" and pace:
                self.counted("scan: {} {} files", 40, pace)
            elif name == "ingest":
                self.say("scan: 1 2 files")
                self.say("scan: 2 2 files")
            elif name == "lift" and pace:
                self.counted("[{}/{}] lifting function block", 120, 3 * pace)
            elif name == "lift":
                self.say("[1/2] lifting main")
                self.say("[2/2] lifting subsdk0")
            elif name == "link":
                self.install_game()
                self.say("linked {}".format(self.game_path()))
            else:
                self.say("{}: ok".format(name))
                pause(pace)
            self.set_step(name, "done")
        self.say("@progress {0} {0} x Done".format(len(steps)))
        self.status["state"] = "done"
        self.save_status()

    def play(self, action):
        if "print" in action:
            self.say(str(action["print"]), action.get("stream", "stdout"))
        elif "raw" in action:
            out = sys.stderr if action.get("stream") == "stderr" else sys.stdout
            out.buffer.write(str(action["raw"]).encode(action.get("encoding", "utf-8")))
            out.flush()
        elif "lines" in action:
            pattern = action.get("text", "line {}")
            out = sys.stderr if action.get("stream") == "stderr" else sys.stdout
            count = int(action["lines"])
            for first in range(1, count + 1, 1000):
                last = min(first + 999, count)
                out.write("".join(pattern.replace("{}", str(i)) + "\n" for i in range(first, last + 1)))
                out.flush()
        elif "stream" in action:
            self.stream(action["stream"])
        elif "progress_flood" in action:
            self.progress_flood(action["progress_flood"], str(action.get("message", "Working")), action.get("log_every"))
        elif "progress" in action:
            done, total, message = action["progress"]
            self.say("@progress {} {} x {}".format(done, total, message))
        elif "error" in action:
            self.say("@error " + str(action["error"]).replace("\n", "\\n"))
        elif "step" in action:
            self.set_step(action["step"], action.get("state", "running"))
        elif "state" in action:
            self.status["state"] = action["state"]
            self.save_status()
        elif "status_text" in action:
            os.makedirs(os.path.dirname(self.status_path), exist_ok=True)
            with open(self.status_path, "w", encoding="utf-8") as f:
                f.write(action["status_text"])
        elif "build" in action:
            self.build(float(action.get("pace", 0)))
        elif "install_game" in action:
            self.install_game()
        elif "write" in action:
            base = self.args.repo if action.get("base") == "repo" else self.args.install
            path = os.path.join(base, action["write"])
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(action.get("text", ""))
        elif "sleep" in action:
            pause(float(action["sleep"]))
        elif "wait_for" in action:
            deadline = time.monotonic() + 600
            while not os.path.exists(action["wait_for"]):
                if time.monotonic() > deadline:
                    self.say("the gate {} never opened".format(action["wait_for"]), "stderr")
                    sys.exit(3)
                time.sleep(0.02)
        elif "hang" in action:
            while True:
                time.sleep(3600)
        elif "child" in action:
            keep = bool(action.get("keep_pipes"))
            child = subprocess.Popen([sys.executable, "-c", "import time; time.sleep({})".format(float(action["child"]))],
                                     stdin=subprocess.DEVNULL, stdout=None if keep else subprocess.DEVNULL,
                                     stderr=None if keep else subprocess.DEVNULL)
            if action.get("pid_file"):
                write_atomically(action["pid_file"], str(child.pid))
        elif "close_output" in action:
            sys.stdout.flush()
            sys.stderr.flush()
            # The pipes are let go; the null device takes their place so nothing fails later.
            null = os.open(os.devnull, os.O_WRONLY)
            os.dup2(null, 1)
            os.dup2(null, 2)
            os.close(null)
        elif "exit" in action:
            sys.exit(int(action["exit"]))
        elif "signal" in action:
            sys.stdout.flush()
            signal.signal(int(action["signal"]), signal.SIG_DFL)
            os.kill(os.getpid(), int(action["signal"]))
            time.sleep(5)
        else:
            self.say("unknown scenario action {}".format(json.dumps(action)), "stderr")
            sys.exit(3)


def load_scenario():
    path = os.environ.get("TAVO_STANDIN_SCENARIO")
    if not path:
        beside = os.path.join(HERE, "tavo_setup.scenario.json")
        if not os.path.isfile(beside):
            return {"actions": [{"build": True}], "exit": 0}
        path = beside
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def write_atomically(path, text):
    """Writes a whole file through a rename, so a reader never sees it half-written."""
    path = os.path.abspath(path)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path + ".tmp", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(path + ".tmp", path)


def record(path, argv):
    call = {
        "argv": argv,
        "cwd": os.getcwd(),
        "env": dict(os.environ),
        "pid": os.getpid(),
        "nice": os.getpriority(os.PRIO_PROCESS, 0),
        "session_leader": os.getsid(0) == os.getpid(),
    }
    write_atomically(path, json.dumps(call, indent=2))


def main(argv):
    args = parse_args(argv)
    scenario = load_scenario()
    if scenario.get("record"):
        record(scenario["record"], argv)
    engine = Engine(args)
    for action in scenario.get("actions", []):
        engine.play(action)
    return int(scenario.get("exit", 0))


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
