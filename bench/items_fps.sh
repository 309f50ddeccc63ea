#!/usr/bin/env bash
# Frame times of the case scene (reel turning) and of a level with the viewmodel
# (first and third person, and without the presentation for comparison) at
# 1280x720 "Fast", windowed under Xvfb (Mesa llvmpipe), three rounds alternated so a
# busy machine weighs on all alike. Prints the median frame time of each run (60
# fps needs 16.7 ms or less) and the process's processor time a frame (all
# renderer threads), which shows what the viewmodel itself costs even when the
# machine is loaded.
#   bench/items_fps.sh [build-dir]
set -euo pipefail
build=${1:-$(cd "$(dirname "$0")/.." && pwd)/build}
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
run() {
  local name=$1
  shift
  local line
  line=$(xvfb-run -a -s "-screen 0 1280x720x24" "$build/bin/skarv" --offline --data "$data" --width 1280 --height 720 \
    --quality Fast --no-vsync --fps 0 --frame-stats "$@" 2>/dev/null | grep "median frame" || echo "no figure")
  echo "$name: $line"
}
# Coins for a few openings, written through the game's own first run.
"$build/bin/skarv" --headless --offline --data "$data" --scene kutu --frames 2 >/dev/null 2>&1 || true
sqlite3 "$data/prefs.sqlite" "INSERT OR REPLACE INTO prefs VALUES('coin',1,100000)"
for round in 1 2 3; do
  run "case scene, reel turning ($round)" --scene kutu --set dev.kutuKind=knife --set dev.kutuAutoOpenMs=200 --seconds 6
  run "level, first person ($round)" --map Speedrun-Starlight --seconds 6
  run "level, third person ($round)" --map Speedrun-Starlight --set dev.thirdPerson=1 --seconds 6
  run "level, no presentation ($round)" --map Speedrun-Starlight --set dev.presentation=0 --seconds 6
done
