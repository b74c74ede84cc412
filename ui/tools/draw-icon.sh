#!/bin/sh
# Draws the launcher's picture, ui/icon.png: 1024 x 1024 RGBA. A rounded tile in the theme's
# night blues with a glow behind a red play mark and a ring around it; no text, so no font is
# needed. Run from anywhere; needs ImageMagick's convert. The PNG is committed, so only run this
# to change the picture.
set -eu
out="$(cd "$(dirname "$0")/.." && pwd)/icon.png"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The tile: a vertical gradient from the raised surface to the background, clipped to a rounded
# square with a strong border.
convert -size 1024x1024 gradient:'#232a52-#0a0c19' "$work/gradient.png"
convert -size 1024x1024 xc:none -fill white -draw 'roundrectangle 40,40 983,983 220,220' "$work/mask.png"
convert "$work/gradient.png" "$work/mask.png" -alpha off -compose CopyOpacity -composite "$work/tile.png"

# The glow behind the mark.
convert -size 1024x1024 xc:none -fill '#318cac' -draw 'circle 512,512 512,232' -blur 0x90 \
  -channel A -evaluate multiply 0.55 +channel "$work/glow.png"

# The ring and the play mark; the triangle's centre of mass sits on the tile's centre.
convert -size 1024x1024 xc:none \
  -fill none -stroke '#9debff' -strokewidth 26 -draw 'circle 512,512 512,236' \
  -stroke none -fill '#cd302b' \
  -draw 'polygon 432,352 432,672 688,512' \
  -fill '#e8433d' -draw 'polygon 432,352 432,512 688,512' \
  "$work/mark.png"

convert "$work/tile.png" \
  -fill none -stroke '#3b4380' -strokewidth 12 -draw 'roundrectangle 46,46 977,977 214,214' \
  "$work/glow.png" -compose over -composite \
  "$work/mark.png" -compose over -composite \
  -define png:exclude-chunks=date,time -strip PNG32:"$out"
echo "wrote $out"
