#!/usr/bin/env bash
# Draws the window's small images into src/ui/resources/ (committed; run again only to change them).
set -euo pipefail
out="$(cd "$(dirname "$0")/.." && pwd)/src/ui/resources"
mkdir -p "$out"
# 16 x 16 sort glyphs: a black triangle up (ascending), down (descending), none (transparent).
convert -size 16x16 xc:none -fill black -draw "polygon 3,11 12,11 7.5,4" -strip "PNG32:$out/sort_up.png"
convert -size 16x16 xc:none -fill black -draw "polygon 3,4 12,4 7.5,11" -strip "PNG32:$out/sort_down.png"
convert -size 16x16 xc:none -strip "PNG32:$out/sort_none.png"
# 18 x 10: the popup's arrow, in the grey of its option panel (#D8D8D8).
convert -size 18x10 xc:none -fill "#D8D8D8" -draw "polygon 0,9.5 17,9.5 8.5,0" -strip "PNG32:$out/menu_tr.png"
