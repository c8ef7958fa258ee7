#!/bin/sh
# Renders the theme's PNG icons from the SVG. The program builds them in as
# the icon it falls back on, since Qt's SVG icon engine is not part of the
# base packages. -strip keeps the render time out of the files.
set -eu
cd "$(dirname "$0")"
for size in 48 64 128 256; do
    mkdir -p "${size}x${size}"
    convert -background none -density 576 wrenfold-parser.svg -resize "${size}x${size}" -depth 8 -strip \
        "${size}x${size}/wrenfold-parser.png"
done
