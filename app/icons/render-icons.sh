#!/bin/sh
# Renders the window icon PNG from the SVG; Qt's SVG icon engine is not part
# of the base packages, so the window loads this PNG instead.
set -eu
cd "$(dirname "$0")"
convert -background none -density 288 wrenfold-parser.svg -resize 64x64 wrenfold-parser.png
