#!/bin/sh
# Draws the maker wordmark: a teal ring mark and "KESSO STUDIO" on a
# transparent 963 x 232 canvas. Needs ImageMagick and the Noto Sans fonts.
set -e
cd "$(dirname "$0")"
BOLD=/usr/share/fonts/truetype/noto/NotoSans-Bold.ttf
REG=/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf
convert -size 963x232 xc:none \
    -fill none -stroke '#4fd1c5' -strokewidth 14 -draw "circle 116,116 116,38" \
    -stroke none -fill '#4fd1c5' -draw "rectangle 92,70 108,162" \
    -draw "polygon 112,116 146,70 166,70 130,116 166,162 146,162" \
    -font "$BOLD" -pointsize 84 -kerning 8 -fill '#e6e9ee' -annotate +236+146 'KESSO' \
    -font "$REG" -pointsize 84 -kerning 8 -fill '#aeb6c2' -annotate +572+146 'STUDIO' \
    -fill '#4fd1c5' -draw "rectangle 240,182 932,188" \
    -strip -define png:color-type=6 studio_logo.png
identify studio_logo.png
