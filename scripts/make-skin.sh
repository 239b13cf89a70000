#!/usr/bin/env bash
# Draws the skin pictures with ImageMagick: the splash picture and the empty job list
# picture (the program icon is scripts/make-icons.sh's). The results are kept in data/;
# run this again only to change them.
set -euo pipefail
cd "$(dirname "$0")/.."
FONT=DejaVu-Sans
BOLD=DejaVu-Sans-Bold
mkdir -p data/skin

# Splash: a blue gradient with a film strip and the product name.
convert -size 420x260 gradient:'#1f3f7a'-'#6aa0e0' \
  -fill '#0d1f3c' -draw 'rectangle 0,180 420,214' \
  -fill '#d8e6f8' -draw 'rectangle 12,186 34,208 rectangle 52,186 74,208 rectangle 92,186 114,208 rectangle 132,186 154,208 rectangle 172,186 194,208 rectangle 212,186 234,208 rectangle 252,186 274,208 rectangle 292,186 314,208 rectangle 332,186 354,208 rectangle 372,186 394,208' \
  -fill white -draw 'polygon 40,60 40,140 110,100' \
  -font "$BOLD" -pointsize 30 -fill white -annotate +130+95 'Vemaro' \
  -font "$FONT" -pointsize 20 -fill '#e8f0ff' -annotate +130+125 'AVI Converter' \
  -font "$FONT" -pointsize 11 -fill '#c8daf4' -annotate +12+244 'Loading...' \
  -quality 90 data/skin/avicover.jpg

# Empty job list: a hint drawn on white, saved as a 24-bit BMP.
convert -size 360x110 xc:white \
  -fill '#e2e6f6' -stroke '#b9ccec' -draw 'roundrectangle 8,8 352,102 10,10' \
  -stroke none -fill '#7a9ad0' -draw 'polygon 28,36 28,76 62,56' \
  -font "$BOLD" -pointsize 15 -fill '#33508a' -annotate +80+50 'No files in the list' \
  -font "$FONT" -pointsize 12 -fill '#33508a' -annotate +80+74 'Click "Add" or drop video files here' \
  -type TrueColor BMP3:data/skin/lvBack.bmp
