#!/usr/bin/env bash
# Renders the program icon, packaging/icons/vemaro.svg, into the PNG sizes of the
# hicolor theme (packaging/icons/NxN/vemaro.png) and the copy beside the programs that
# the About box shows (data/vemaro.png). The results are kept in the tree, so the build
# needs no renderer; run this again (needs rsvg-convert, Debian's librsvg2-bin) only
# after changing the SVG.
set -euo pipefail
cd "$(dirname "$0")/.."
svg=packaging/icons/vemaro.svg
for size in 16 22 24 32 48 64 128 256; do
  mkdir -p "packaging/icons/${size}x${size}"
  rsvg-convert -w "$size" -h "$size" "$svg" -o "packaging/icons/${size}x${size}/vemaro.png"
done
cp packaging/icons/256x256/vemaro.png data/vemaro.png
