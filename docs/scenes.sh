#!/usr/bin/env bash
# Draws the README's model, turntable and text pictures, each beside its depth map: a
# trefoil knot (docs/knot.py writes it as an OBJ file), the same knot turning, and a line of
# text. Run from the repository's top folder after a release build.
set -euo pipefail
R=${R:-build/release/renderer/plexidoscope-render}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 docs/knot.py > "$work/knot.obj"
"$R" --seed 7 --model "$work/knot.obj" --view 20,25 --size 640x400 \
  --depth-out docs/model-depth.png -o docs/model-stereogram.png
mkdir "$work/depth"
"$R" --seed 7 --dots bw --model "$work/knot.obj" --view 0,25 --size 360x240 --turntable 36 \
  --fps 12 --depth-out "$work/depth/" -o docs/turntable-stereogram.gif
ffmpeg -v error -y -framerate 12 -i "$work/depth/knot-depth-%06d.png" -pix_fmt gray \
  docs/turntable-depth.gif
"$R" --seed 7 --text 'Plexidoscope\n立体視' --font 'IPAPGothic' --size 640x320 --bevel 6 \
  --depth-out docs/text-depth.png -o docs/text-stereogram.png
