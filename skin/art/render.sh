#!/bin/sh
# Renders Mirelo's skins, skin.jpg and skin_l.jpg, and the knob's mask picture
# (knob_mask.txt, which the tests compare against) into this folder.
# Needs rsvg-convert (librsvg2-bin), cjpeg and djpeg (libjpeg-turbo-progs),
# fc-match (fontconfig), the DejaVu fonts (fonts-dejavu-core) and python3.
set -eu
here=$(cd "$(dirname "$0")" && pwd)

for tool in rsvg-convert cjpeg djpeg fc-match python3; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "render.sh: $tool is missing" >&2
        exit 1
    fi
done
case "$(fc-match --format='%{family}' 'DejaVu Sans:bold')" in
    *DejaVu*) ;;
    *) echo "render.sh: the DejaVu Sans fonts are missing" >&2; exit 1 ;;
esac

PYTHONDONTWRITEBYTECODE=1 exec python3 "$here/build_skin.py" "$here"
