#!/usr/bin/env bash
# Draws the menu icon's PNGs from packaging/client/orvista.svg (committed; run again only to change it).
set -euo pipefail
dir="$(cd "$(dirname "$0")/.." && pwd)/packaging/client"
for size in 16 32 48 64 128 256; do
  convert -background none -density 384 "$dir/orvista.svg" -resize "${size}x${size}" -depth 8 -strip \
    "PNG32:$dir/icons/orvista-$size.png"
done
