#!/usr/bin/env bash
# Installs what is missing, builds the launcher and starts it on a demo made afresh inside the
# build folder (scripts/make-demo.sh): a repository checkout with the stand-in build engine, a
# game dump of a supported build and settings of its own, so the whole road from the game files
# to Play can be walked. The user's own launcher settings are left untouched.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$(nproc)"

demo_env="$(scripts/make-demo.sh build/demo)"
eval "$demo_env"
export XDG_CONFIG_HOME ZQ4_ENV
echo "demo: checkout build/demo/checkout, game files build/demo/dump, settings build/demo/config"
# A variable name with parentheses cannot be exported by the shell itself.
exec env "ProgramFiles(x86)=$DEMO_PROGRAM_FILES_X86" build/dev/src/shell/gtk/tavo-launcher
