#!/usr/bin/env bash
# Writes a picture sheet of knife finishes: one knife model drawn with a run of
# finishes (knife material indices, wrapping at the number of knives) in a grid of
# five a row, seen from above, rendered by the game under Xvfb.
#   tools/knife-sheet.sh OUT.png [model-id] [from] [to] [start-x]   (defaults 1 10 19 0)
set -euo pipefail
out=${1:?usage: tools/knife-sheet.sh OUT.png [model-id] [from] [to] [start-x]}
build=${SKARV_BUILD_DIR:-$(cd "$(dirname "$0")/.." && pwd)/build}
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
xvfb-run -a -s "-screen 0 1280x720x24" "$build/bin/skarv" --offline --data "$data" --width 1280 --height 720 \
  --scene knife_pics --set "knifePics.model=${2:-1}" --set "knifePics.from=${3:-10}" --set "knifePics.to=${4:-19}" \
  --set "knifePics.startX=${5:-0}" --screenshot "$out" --screenshot-after 1.5 >/dev/null
echo "wrote $out"
