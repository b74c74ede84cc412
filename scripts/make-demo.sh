#!/usr/bin/env bash
# Makes the demo that scripts/demo.sh starts the launcher on, inside the build folder:
#
#   <demo>/checkout     a repository checkout made on the fly: the two marker files,
#                       tavo/supported_builds.txt and the stand-in build engine at
#                       tools/setup/tavo_setup.py (with the stand-in game it installs and
#                       a scenario that paces the build, tavo_setup.scenario.json)
#   <demo>/dump         a game dump: exefs/ with the seven code modules, whose headers carry the
#                       supported build id, romfs/ and one add-on folder under dlc/
#   <demo>/game.nup     the same game with its add-on as a .nup package (when tavo_demo_nup is
#                       built)
#   <demo>/checkout/work/play/mods
#                       two mods to order, switch and configure on the Mods page: one with
#                       options and a file that the other also changes, one with cheats
#   <demo>/config       a settings folder of the launcher's own (XDG_CONFIG_HOME) whose
#                       launcher.json names the checkout and the dump
#   <demo>/programs-x86 a stand-in of the Visual Studio locator, named by ProgramFiles(x86)
#   <demo>/toolchain-env.sh
#                       a tool-environment script (ZQ4_ENV) that puts the stand-in build tools on
#                       PATH, so the tool checks of the build page pass
#
# The user's own settings are never read or written: the launcher is started with
# XDG_CONFIG_HOME pointing at <demo>/config. Each run makes the demo afresh.
#
#   scripts/make-demo.sh [<demo folder>]        (default: build/demo)
#
# Prints the environment for the launcher as shell assignments, ready for eval.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
demo="$(realpath -m "${1:-build/demo}")"

# Only a folder this script made is ever removed.
if [[ -e "$demo" ]]; then
  if [[ ! -f "$demo/.tavo-demo" ]]; then
    echo "make-demo: $demo exists and is not a demo folder; choose another" >&2
    exit 1
  fi
  rm -rf "$demo"
fi
mkdir -p "$demo"
touch "$demo/.tavo-demo"

# The checkout, laid out by the stand-ins' own layout script.
python3 tests/standins/make_layout.py repo "$demo/checkout" >/dev/null

# A build that takes a little while, so its steps, progress and log can be watched (and
# cancelled and resumed).
printf '{"actions": [{"build": true, "pace": 0.8}]}\n' >"$demo/checkout/tools/setup/tavo_setup.scenario.json"

# The dump and the list of supported builds, written by the same dump writer the tests use.
"${CXX:-c++}" -std=c++20 -I "$root/tests" -x c++ -o "$demo/make-dump" - <<'EOF'
#include "support/dump_writer.hpp"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  tavo::testing::write_dump_root(argv[1]);
  tavo::testing::write_dlc(argv[1], "0100F2C0115B7001");
  tavo::testing::write_supported_builds(argv[2]);
  return 0;
}
EOF
"$demo/make-dump" "$demo/dump" "$demo/checkout"
rm -f "$demo/make-dump"

# The same game as a .nup package, to try the import on the Game files step.
nup_tool="${TAVO_DEMO_NUP:-$root/build/dev/tests/tavo_demo_nup}"
if [[ -x "$nup_tool" ]]; then
  "$nup_tool" "$demo/game.nup"
fi

# Two mods for the Mods page: options, a conflict over one file, and cheats for the demo's build.
mods="$demo/checkout/work/play/mods"
mkdir -p "$mods/Sharper Textures/romfs/Data/UI" "$mods/Sharper Textures/hd/romfs/Data/Model" \
  "$mods/Sharper Textures/sets/warm/romfs/Data/UI" "$mods/Night Sky/romfs/Data/UI" "$mods/Night Sky/cheats"
cat >"$mods/Sharper Textures/mod.json" <<'JSON'
{
  "name": "Sharper Textures",
  "version": "1.2",
  "author": "Demo",
  "description": "Higher-resolution interface and model textures.",
  "options": {
    "hd": {"label": "HD models", "hint": "Needs more video memory.", "path": "hd", "default": true},
    "palette": {"label": "Colour set", "values": {"cool": {"label": "Cool"}, "warm": {"label": "Warm", "path": "sets/warm"}}}
  }
}
JSON
printf 'demo' >"$mods/Sharper Textures/romfs/Data/UI/hud.bntx"
printf 'demo' >"$mods/Sharper Textures/hd/romfs/Data/Model/hero.bfres"
printf 'demo' >"$mods/Sharper Textures/sets/warm/romfs/Data/UI/palette.bin"
printf 'demo' >"$mods/Night Sky/romfs/Data/UI/hud.bntx"
printf '[Infinite health]\n04000000 00123456 00000063\n\n[Moon jump]\n20000000\n' >"$mods/Night Sky/cheats/0123456789ABCDEF.txt"

# The launcher's settings, in its own identifier's folder.
identifier="$(sed -n 's/.*kIdentifier = "\(.*\)";.*/\1/p' src/shell/manifest.hpp)"
mkdir -p "$demo/config/$identifier"
python3 - "$demo/config/$identifier/launcher.json" "$demo/checkout" "$demo/dump" <<'EOF'
import json, sys
path, repo, dump = sys.argv[1:]
config = {"repo_dir": repo, "dump_dir": dump, "game_dir": "", "jobs": 0, "minimize_on_play": False,
          "skip_update_check": True, "runner": "", "lang": "", "no_streamline": False, "unpack_dir": ""}
with open(path, "w", encoding="utf-8") as f:
    json.dump(config, f, indent=2)
EOF

printf 'PATH=%q:"$PATH"\n' "$root/tests/standins/toolchain/bin" >"$demo/toolchain-env.sh"

# The compiler check looks for the Visual Studio installer's locator under ProgramFiles(x86);
# the demo has a stand-in of it there.
vswhere="$demo/programs-x86/Microsoft Visual Studio/Installer/vswhere"
mkdir -p "$(dirname "$vswhere")"
printf '#!/bin/sh\n# Stand-in of the Visual Studio locator.\necho "installationPath: %s"\n' "$demo/programs-x86" >"$vswhere"
chmod +x "$vswhere"

printf 'XDG_CONFIG_HOME=%q\n' "$demo/config"
printf 'ZQ4_ENV=%q\n' "$demo/toolchain-env.sh"
printf 'DEMO_PROGRAM_FILES_X86=%q\n' "$demo/programs-x86"
