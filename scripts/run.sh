#!/usr/bin/env bash
# Sets up, builds and runs the player on its built-in default (the synthetic beat) in the
# generated player folder build/player. With no display it runs headless and writes a few
# frames as PNG into build/out/. Extra arguments go to the player.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/bin/zentrova-player --player-dir build/player --headless --frames 60 --every 20 --out "$PWD/build/out" "$@"
fi
exec build/bin/zentrova-player --player-dir build/player "$@"
