#!/usr/bin/env bash
# Takes the picture of the widget gallery (tools/widget_gallery) on a private Xvfb display and keeps it
# in the build tree as an artefact for review: <build>/artefacts/widget-gallery.xwd, and a PNG beside
# it when ImageMagick's convert is there. Prints the path.
#
#   scripts/gallery-screenshot.sh [build tree]      (default: build-test, CI's first tree)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build-test}
gallery="$build/tools/widget_gallery/widget_gallery"
if [ ! -x "$gallery" ]; then
    echo "gallery-screenshot: $gallery is not built (ninja -C $build widget_gallery)" >&2
    exit 1
fi
out="$build/artefacts"
mkdir -p "$out"
# The gallery is built with the sanitizers of its tree; leaks of the X libraries are not its subject.
ASAN_OPTIONS=detect_leaks=0 "$top/scripts/with-xvfb.sh" \
    timeout 120 "$gallery" --screenshot "$out/widget-gallery.xwd"
picture="$out/widget-gallery.xwd"
if command -v convert >/dev/null 2>&1 && convert "xwd:$out/widget-gallery.xwd" "$out/widget-gallery.png" 2>/dev/null; then
    picture="$out/widget-gallery.png"
fi
echo "widget gallery: $picture"
