#!/bin/sh
# Installs what is missing, builds and starts Quendra.
set -eu
cd "$(dirname "$0")/.."
sh tools/setup.sh
sh tools/build.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "Kein Bildschirm gefunden. Ohne Bildschirm so starten:"
    echo "    xvfb-run -a -s '-screen 0 1920x1200x24' build/bin/quendra"
    exit 1
fi
exec build/bin/quendra
