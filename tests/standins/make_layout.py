#!/usr/bin/env python3
"""Lays out a launcher installation in a folder, for tests and demos.

  make_layout.py release <folder> [--launcher <exe>]
      <folder> becomes a release package: tools/python/python.exe (a link to this machine's
      python3), engine/tavo_setup.py, tools/report.py, the shader-cache builder with its
      harness, runtime/ and locales/; the launcher, when given, is copied in as
      <folder>/<its name>.
  make_layout.py repo <folder> [--launcher <exe>]
      <folder> becomes a repository checkout: the two marker files, tools/setup/tavo_setup.py,
      tools/report.py, tools/run/play-tavo.cmd and tavo/; the launcher, when given, is copied
      into <folder>/build/.

The launcher is copied, not linked: it finds its install by its own resolved path.
Prints the launcher's folder.
"""

import argparse
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def write(path, text=""):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def copy_engine(target):
    os.makedirs(os.path.dirname(target), exist_ok=True)
    shutil.copyfile(os.path.join(HERE, "tavo_setup.py"), target)
    shutil.copyfile(os.path.join(HERE, "tavo_game.py"), os.path.join(os.path.dirname(target), "tavo_game.py"))


def copy_script(name, target):
    os.makedirs(os.path.dirname(target), exist_ok=True)
    shutil.copyfile(os.path.join(HERE, name), target)
    os.chmod(target, 0o755)


def release(folder):
    # The interpreter itself, not a version manager's shim that would look up "python.exe".
    python = sys.executable or shutil.which("python3")
    link = os.path.join(folder, "tools", "python", "python.exe")
    os.makedirs(os.path.dirname(link), exist_ok=True)
    if os.path.lexists(link):
        os.remove(link)
    os.symlink(os.path.realpath(python), link)
    copy_engine(os.path.join(folder, "engine", "tavo_setup.py"))
    copy_script("report.py", os.path.join(folder, "tools", "report.py"))
    copy_script("build_cache.py", os.path.join(folder, "tools", "shader-cache", "build_cache.py"))
    write(os.path.join(folder, "tools", "spirv_harness", "spirv_harness.exe"))
    os.makedirs(os.path.join(folder, "runtime"), exist_ok=True)
    os.makedirs(os.path.join(folder, "locales"), exist_ok=True)
    return folder


def repo(folder):
    write(os.path.join(folder, "zq4", "recomp", "zq4do2", "config.py"), "# stand-in checkout\n")
    write(os.path.join(folder, "third_party", "pylk-recomp", "runtime", "CMakeLists.txt"), "# stand-in\n")
    copy_engine(os.path.join(folder, "tools", "setup", "tavo_setup.py"))
    copy_script("report.py", os.path.join(folder, "tools", "report.py"))
    copy_script("play-tavo.cmd", os.path.join(folder, "tools", "run", "play-tavo.cmd"))
    os.makedirs(os.path.join(folder, "tavo"), exist_ok=True)
    return os.path.join(folder, "build")


def main(argv):
    parser = argparse.ArgumentParser(prog="make_layout.py")
    parser.add_argument("mode", choices=["release", "repo"])
    parser.add_argument("folder")
    parser.add_argument("--launcher")
    args = parser.parse_args(argv)
    folder = os.path.abspath(args.folder)
    exe_folder = release(folder) if args.mode == "release" else repo(folder)
    os.makedirs(exe_folder, exist_ok=True)
    if args.launcher:
        target = os.path.join(exe_folder, os.path.basename(args.launcher))
        shutil.copy2(args.launcher, target)
    print(exe_folder)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
