#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, run and test the launcher.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config git python3
  nlohmann-json3-dev libzstd-dev libbrotli-dev brotli libssl-dev libasio-dev libcpp-httplib-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  chromium
  xvfb xauth xdotool x11-utils imagemagick
  curl libarchive-tools xdg-utils zstd
  fonts-wqy-microhei  # a face with Chinese characters (5 MB installed; fonts-noto-cjk is 91 MB)
  clang libclang-rt-dev
)
if [ "${1:-}" = "--with-windows" ]; then
  packages+=(g++-mingw-w64-x86-64-posix wine64 dpkg-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# Node.js may come from elsewhere with its own npm; Debian's packages only when neither is there.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The front end's packages, pinned by the committed lock file.
if [ -f ui/package-lock.json ]; then
  if [ ! -d ui/node_modules ] || [ ui/package-lock.json -nt ui/node_modules/.package-lock.json ]; then
    npm ci --prefix ui --no-audit --no-fund
  fi
fi
