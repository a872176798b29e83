#!/usr/bin/env bash
# Draws the program icon and writes the committed sizes (needs ImageMagick):
# 32x32.png, 128x128.png, 128x128@2x.png (256 px) and icon.ico (16-256 px).
set -euo pipefail
cd "$(dirname "$0")"
master=$(mktemp --suffix=.png)
trap 'rm -f "$master"' EXIT
convert -size 512x512 xc:none \
  -fill '#0b1622' -draw 'roundrectangle 16,16 495,495 96,96' \
  -fill none -stroke '#3fc8e4' -strokewidth 40 -draw 'circle 256,240 256,92' \
  -stroke '#3fc8e4' -strokewidth 44 -draw 'line 300,300 410,420' \
  -stroke none -fill '#e0556b' -draw 'circle 256,240 256,196' \
  "$master"
convert "$master" -resize 32x32 -strip 32x32.png
convert "$master" -resize 128x128 -strip 128x128.png
convert "$master" -resize 256x256 -strip 128x128@2x.png
convert "$master" -define icon:auto-resize=256,48,32,16 icon.ico
