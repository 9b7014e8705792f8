#!/usr/bin/env bash
# Sets up, builds and runs the player in the generated player folder build/player. With no
# display it runs headless, loads the generated shows through the loader slots of the master
# page (tools/examples/load_show.txt) and writes a few frames as PNG into build/out/. With a
# display the player opens on its built-in default: the "Mix" tab and a line's "L O A D"
# button load the same shows. Extra arguments go to the player.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/bin/zentrova-player --player-dir build/player --headless --frames 240 --every 60 \
    --out "$PWD/build/out" --input "$PWD/tools/examples/load_show.txt" "$@"
fi
exec build/bin/zentrova-player --player-dir build/player "$@"
