#!/bin/sh
# screenshot.sh - renders pal's window offscreen into a PNG, to check its layout by eye.
# Usage: palette/screenshot.sh [PAL_BINARY] [OUTPUT_PNG] [PALETTE_FILE]
set -e
here=$(dirname "$0")
pal=${1:-$here/../build-pal/palette/pal}
out=${2:-pal-window.png}
QT_QPA_PLATFORM=offscreen "$pal" --grab "$out" ${3:+"$3"}
echo "wrote $out"
