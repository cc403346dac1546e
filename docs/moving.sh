#!/usr/bin/env bash
# Draws docs/moving-depth.gif, a disc gliding over a ramp as a depth video (bright is near),
# and docs/moving-stereogram.gif, its animated stereogram drawn by plexidoscope-render.
# Run from the repository's top folder after a release build.
set -euo pipefail
R=${R:-build/release/renderer/plexidoscope-render}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# 36 frames at 12 a second: the disc crosses from left to right and back.
ffmpeg -v error -y -f lavfi \
  -i "color=black:s=360x200:r=12,format=gray,geq=lum='if(lt(hypot(X-(180+110*sin(2*PI*N/36)),Y-100),55),230,30+90*X/W)'" \
  -frames:v 36 -c:v ffv1 "$work/depth.mkv"
ffmpeg -v error -y -i "$work/depth.mkv" docs/moving-depth.gif
"$R" --seed 2026 --dots bw --period 90 "$work/depth.mkv" -o docs/moving-stereogram.gif
