#!/usr/bin/env bash
# Draws the two cursors of a drag out of the window with ImageMagick (run by hand; the results are kept in
# the tree): "DRPFIL_DROPCP" (arrow with a sheet: the target takes the files) and "DRPFIL_NOTALLOWED" (a
# barred circle), 32x32 with their hot spot at (1,1) and (15,15).
set -euo pipefail
cd "$(dirname "$0")"
t=$(mktemp -d); trap 'rm -rf "$t"' EXIT
arrow="polygon 1,1 1,22 7,17 11,26 14,25 10,16 17,16"
convert -size 32x32 xc:none -fill white -stroke black -strokewidth 1 -draw "$arrow" \
  -fill white -stroke black -draw 'rectangle 16,18 28,30' -stroke '#2e8b57' -draw 'line 18,22 26,22' -draw 'line 18,26 26,26' \
  "$t/drop.png"
convert -size 32x32 xc:none -fill none -stroke black -strokewidth 5 -draw 'circle 15,15 15,4' \
  -stroke '#c00000' -strokewidth 3 -draw 'circle 15,15 15,4' -draw 'line 8,8 22,22' "$t/no.png"
for pair in "drop 1 1 drag_drop.cur" "no 15 15 drag_not_allowed.cur"; do
  set -- $pair
  convert "$t/$1.png" -define icon:auto-resize=32 "$t/$1.ico"
  python3 - "$t/$1.ico" "$4" "$2" "$3" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], 'rb').read())
struct.pack_into('<H', data, 2, 2)                                  # resource type: cursor
struct.pack_into('<HH', data, 6 + 4, int(sys.argv[3]), int(sys.argv[4]))  # hot spot instead of planes and bit count
open(sys.argv[2], 'wb').write(bytes(data))
PY
done
