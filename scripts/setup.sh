#!/usr/bin/env bash
# Installs what the build needs (Debian 12) and builds into build/ (and, with --sanitize,
# an AddressSanitizer + UndefinedBehaviorSanitizer build into build-asan/). Idempotent:
# packages already there are not fetched again, and an up-to-date build does nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(build-essential cmake ninja-build pkg-config libsdl2-dev libavformat-dev libavcodec-dev
          libswscale-dev libswresample-dev libavutil-dev libjpeg62-turbo-dev zlib1g-dev libfreetype-dev
          libgtest-dev libbenchmark-dev libimgui-dev fonts-dejavu-core)
if [ "${ZENTROVA_BENCH_DEPS:-0}" = 1 ]; then PACKAGES+=(libosmesa6-dev); fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi

jobs=${JOBS:-$(nproc)}
# The installed package set decides what the build finds (OSMesa for the benchmark), so a
# change to it configures the build again.
packages_stamp=$( (dpkg-query -W -f='${Package} ${Version} ${Status}\n' "${PACKAGES[@]}" libosmesa6-dev \
                   2>/dev/null || true) | sort -u)
build() {  # build DIR [cmake options...]
  local dir=$1; shift
  if [ ! -f "$dir/build.ninja" ] || [ "$(cat "$dir/.packages" 2>/dev/null)" != "$packages_stamp" ]; then
    cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
    printf '%s' "$packages_stamp" >"$dir/.packages"
  fi
  cmake --build "$dir" -j "$jobs"
}

build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
if [ "${1:-}" = "--sanitize" ]; then
  build build-asan -DCMAKE_BUILD_TYPE=Debug -DZENTROVA_SANITIZE=ON -DZENTROVA_BENCH=OFF
fi
