#!/usr/bin/env bash
# The Windows build: the core and its unit tests cross-compiled with mingw-w64 and run under
# Wine. GoogleTest and zstd are cross-built once from Debian's sources into a cache folder
# outside the checkout; later runs reuse them.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

cache="${TAVO_CACHE_DIR:-${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/tavo-launcher}"
deps="$cache/win-deps"
toolchain="$root/cmake/mingw-w64.cmake"
wine=/usr/lib/wine/wine64
jobs="$(nproc)"

log() { printf '[windows] %s\n' "$*"; }

# Temporary folders (the deps' sources and build trees, the Wine prefix) go when the script ends.
scratch=()
prefix=""
cleanup() {
  if [[ -n "$prefix" ]]; then WINEPREFIX="$prefix" /usr/lib/wine/wineserver64 -k >/dev/null 2>&1 || true; fi
  if ((${#scratch[@]})); then rm -rf "${scratch[@]}"; fi
}
trap cleanup EXIT

# --- packages --------------------------------------------------------------------------------

packages=(g++-mingw-w64-x86-64-posix wine64 dpkg-dev xz-utils googletest libzstd-dev
          nlohmann-json3-dev libasio-dev cmake ninja-build pkg-config)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
apt_updated=0
if ((${#missing[@]})); then
  log "installing ${missing[*]}"
  apt-get update -qq
  apt_updated=1
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# --- cross-built libraries -------------------------------------------------------------------

compiler_version="$(x86_64-w64-mingw32-g++-posix -dumpfullversion 2>/dev/null || x86_64-w64-mingw32-g++-posix -dumpversion)"
gtest_version="$(dpkg-query -W -f='${Version}' googletest)"
zstd_version="$(dpkg-query -W -f='${source:Version}' libzstd-dev)"
stamp="mingw $compiler_version; googletest $gtest_version; zstd $zstd_version; toolchain $(sha256sum "$toolchain" | cut -c1-16)"

# apt-get source needs a deb-src entry; it mirrors the machine's own Debian sources.
ensure_deb_src() {
  if grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    return
  fi
  log "adding a deb-src entry"
  if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
    sed -E 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
      > /etc/apt/sources.list.d/tavo-deb-src.sources
  else
    grep -hE '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' \
      > /etc/apt/sources.list.d/tavo-deb-src.list
  fi
  apt_updated=0
}

build_deps() {
  local work
  work="$(mktemp -d)"
  scratch+=("$work")
  rm -rf "$deps"
  mkdir -p "$deps/include" "$deps/share/cmake"

  # Header-only libraries: Debian's headers, staged so the cross build never searches /usr.
  cp -r /usr/include/nlohmann "$deps/include/"
  cp -r /usr/include/asio /usr/include/asio.hpp "$deps/include/"
  cp -r /usr/share/cmake/nlohmann_json "$deps/share/cmake/"

  log "cross-building GoogleTest $gtest_version"
  cmake -S /usr/src/googletest -B "$work/gtest" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DTAVO_WIN_DEPS="$deps" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps" \
    -Dgtest_disable_pthreads=ON -DBUILD_GMOCK=ON >/dev/null
  cmake --build "$work/gtest" -j "$jobs" >/dev/null
  cmake --install "$work/gtest" >/dev/null

  ensure_deb_src
  ((apt_updated)) || apt-get update -qq
  # The installed version first; a mirror that does not carry that source (security updates)
  # falls back to the newest source it has.
  local version fetched=""
  for version in "$zstd_version" $(apt-cache showsrc zstd | sed -n 's/^Version: //p' | sort -rV); do
    if (cd "$work" && apt-get source -qq "zstd=$version" >/dev/null 2>&1); then
      fetched="$version"
      break
    fi
  done
  local src
  src="$(find "$work" -maxdepth 1 -type d -name '*zstd-*' | head -n1)"
  [[ -n "$fetched" && -n "$src" ]] || { echo "apt-get source zstd failed" >&2; exit 1; }
  log "zstd source $fetched"
  cmake -S "$src/build/cmake" -B "$work/zstd" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DTAVO_WIN_DEPS="$deps" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps" \
    -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_TESTS=OFF -DZSTD_BUILD_SHARED=OFF \
    -DZSTD_BUILD_STATIC=ON -DZSTD_MULTITHREAD_SUPPORT=OFF -DZSTD_LEGACY_SUPPORT=OFF >/dev/null
  cmake --build "$work/zstd" -j "$jobs" >/dev/null
  cmake --install "$work/zstd" >/dev/null

  printf '%s\n' "$stamp" > "$deps/.stamp"
}

if [[ "$(cat "$deps/.stamp" 2>/dev/null)" != "$stamp" ]]; then
  build_deps
else
  log "reusing the cross-built libraries in $deps"
fi

# The preset's default deps folder points here, for a developer's own `cmake --preset windows`.
mkdir -p "$root/build"
[[ -e "$root/build/win-deps" || -L "$root/build/win-deps" ]] || ln -s "$deps" "$root/build/win-deps"

# --- build -----------------------------------------------------------------------------------

log "building the windows preset"
cmake --preset windows -DTAVO_WIN_DEPS="$deps" -DTAVO_WERROR=ON >/dev/null
cmake --build --preset windows -j "$jobs"

# --- tests under Wine ------------------------------------------------------------------------

prefix="$(mktemp -d)"
scratch+=("$prefix")
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
log "starting a fresh Wine prefix"
"$wine" wineboot --init >/dev/null 2>&1 || true
/usr/lib/wine/wineserver64 -w || true

log "running tavo_unit_tests.exe under Wine"
results="$prefix/results.txt"
status=0
# A hung test must not hold CI: the whole run is bounded.
timeout --kill-after=10 900 "$wine" "$root/build/windows/tests/tavo_unit_tests.exe" --gtest_color=no \
  | tee "$results" || status=$?

count() { sed -nE "s/^\[  $1 *\] ([0-9]+) tests?[,.].*/\1/p" "$results" | tail -n1; }
passed="$(count PASSED)"
failed="$(count FAILED)"
skipped="$(count SKIPPED)"
echo "windows: ${passed:-0} passed, ${failed:-0} failed, ${skipped:-0} skipped"
# Each skipped test with the reason it gave (the lines between its "Skipped" mark and its end).
if [[ -n "$skipped" ]]; then
  echo "skipped under Wine:"
  awk '
    { sub(/\r$/, "") }  # the Windows C runtime ends its lines with CR LF
    /^\[ RUN      \] / { name = substr($0, 14); reason = ""; collecting = 0; next }
    name != "" && /: Skipped$/ { collecting = 1; next }
    name != "" && /^\[  SKIPPED \] / { print "  " name ": " reason; name = ""; next }
    /^\[ +(OK|FAILED) +\] / { name = "" }
    collecting { reason = reason (reason == "" ? "" : " ") $0 }
  ' "$results"
fi
if ((status != 0)) || [[ -z "$passed" ]]; then
  echo "windows unit tests failed (exit $status)" >&2
  exit $((status != 0 ? status : 1))
fi
