#!/usr/bin/env bash
# Draws kesgui's pictures with ImageMagick (run by hand; the results are kept in the tree):
# icon 102, cursor 103, sort marks 114/115, toolbar strip 169 (twenty 24x24 images, black = transparent),
# About logo 170 (pure red = the dialog's face colour).
set -euo pipefail
cd "$(dirname "$0")"
t=$(mktemp -d); trap 'rm -rf "$t"' EXIT
# Icon: a stack of three sheets (versions) with a green arrow.
for s in 16 32 48; do
  convert -size 48x48 xc:none \
    -fill '#d9e6f2' -stroke '#1f4e79' -strokewidth 2 -draw 'rectangle 14,4 42,30' -draw 'rectangle 10,10 38,36' \
    -fill '#ffffff' -draw 'rectangle 6,16 34,42' \
    -stroke '#2e8b57' -strokewidth 4 -draw 'line 12,29 28,29' -fill '#2e8b57' -strokewidth 1 -draw 'polygon 26,22 34,29 26,36' \
    -resize ${s}x${s} "$t/icon$s.png"
done
convert "$t/icon16.png" "$t/icon32.png" "$t/icon48.png" kesgui.ico
# Cursor: the 32x32 icon as a cursor with its hot spot at (1,1): an .ico file with type 2 and hot spots.
convert -size 32x32 xc:none -fill white -stroke black -strokewidth 1 -draw 'polygon 1,1 1,22 7,17 11,26 14,25 10,16 17,16' "$t/cur.png"
convert "$t/cur.png" -define icon:auto-resize=32 "$t/cur.ico"
python3 - "$t/cur.ico" kesgui.cur <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], 'rb').read())
struct.pack_into('<H', data, 2, 2)            # resource type: cursor
struct.pack_into('<HH', data, 6 + 4, 1, 1)    # hot spot instead of planes and bit count
open(sys.argv[2], 'wb').write(bytes(data))
PY
# Sort marks, 14x14 on the button face (grey): 114 descending (down), 115 ascending (up).
convert -size 14x14 xc:'#f0f0f0' -fill '#404040' -draw 'polygon 3,4 11,4 7,10' -type truecolor BMP3:sort_down.bmp
convert -size 14x14 xc:'#f0f0f0' -fill '#404040' -draw 'polygon 3,10 11,10 7,4' -type truecolor BMP3:sort_up.bmp
# Toolbar strip: tile i at x = 24 i.
tile() { convert -size 24x24 xc:black "$@" -type truecolor "$t/tile$n.png"; n=$((n + 1)); }
n=0
tile -fill white -stroke '#1f4e79' -draw 'polygon 5,2 15,2 20,7 20,22 5,22' -fill '#ffd700' -stroke '#b8860b' -draw 'circle 17,17 21,17'      # 0 new
tile -fill '#f4c542' -stroke '#8a6d1a' -draw 'rectangle 2,7 20,21' -fill '#ffe08a' -draw 'polygon 4,11 23,11 19,21 2,21'                   # 1 open
tile -fill '#c0c0c0' -draw 'rectangle 4,4 20,20'                                                                                            # 2
tile -fill '#c0c0c0' -draw 'rectangle 4,4 20,20'                                                                                            # 3
tile -fill '#4f81bd' -draw 'rectangle 2,2 10,10' -draw 'rectangle 13,2 21,10' -draw 'rectangle 2,13 10,21' -draw 'rectangle 13,13 21,21'  # 4 large icons
tile -fill '#4f81bd' -draw 'rectangle 2,3 5,6' -draw 'rectangle 13,3 16,6' -draw 'rectangle 2,14 5,17' -draw 'rectangle 13,14 16,17' \
     -fill '#404040' -draw 'rectangle 7,4 11,5' -draw 'rectangle 18,4 22,5' -draw 'rectangle 7,15 11,16' -draw 'rectangle 18,15 22,16'          # 5 small icons
tile -fill '#4f81bd' -draw 'rectangle 2,3 5,6' -draw 'rectangle 2,10 5,13' -draw 'rectangle 2,17 5,20' \
     -fill '#404040' -draw 'rectangle 8,4 20,5' -draw 'rectangle 8,11 20,12' -draw 'rectangle 8,18 20,19'                                        # 6 list
tile -fill '#4f81bd' -draw 'rectangle 2,3 5,6' -draw 'rectangle 2,10 5,13' -draw 'rectangle 2,17 5,20' \
     -fill '#404040' -draw 'rectangle 8,4 12,5' -draw 'rectangle 8,11 12,12' -draw 'rectangle 8,18 12,19' \
     -draw 'rectangle 15,4 21,5' -draw 'rectangle 15,11 21,12' -draw 'rectangle 15,18 21,19'                                                 # 7 details
for k in 8 9 10 11 12; do tile -fill '#c0c0c0' -draw 'rectangle 4,4 20,20'; done                                                            # 8-12
tile -fill '#d9e6f2' -stroke '#1f4e79' -draw 'rectangle 3,3 15,20' -stroke '#2e8b57' -strokewidth 3 -draw 'line 11,12 21,12' \
     -fill '#2e8b57' -strokewidth 1 -draw 'polygon 18,7 23,12 18,17'                                                                         # 13 extract
tile -fill '#d9e6f2' -stroke '#1f4e79' -draw 'rectangle 8,3 20,20' -fill '#2e8b57' -stroke '#2e8b57' -draw 'rectangle 1,10 11,13' \
     -draw 'rectangle 5,6 8,17'                                                                                                              # 14 add version
for k in 15 16 17 18 19; do tile -fill '#c0c0c0' -draw 'rectangle 4,4 20,20'; done                                                          # 15-19
convert $(for i in $(seq 0 19); do echo "$t/tile$i.png"; done) +append -type truecolor BMP3:toolbar.bmp
# About logo: the icon large on pure red.
convert -size 64x64 xc:'#ff0000' \( "$t/icon48.png" -resize 56x56 \) -geometry +4+4 -composite -type truecolor BMP3:logo.bmp
