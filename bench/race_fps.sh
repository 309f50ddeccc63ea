#!/usr/bin/env bash
# Frame time of a race on the largest surf map (Surf-Drift) at 1280x720 "Fast",
# windowed under Xvfb (Mesa llvmpipe): nine ghosts of the bot's runs (nine accounts,
# recorded headless into a throw-away local stack), the bot racing them; and the
# same map without a race for comparison, three rounds each. Prints the median
# frame time of each run; 60 fps needs 16.7 ms or less.
#   bench/race_fps.sh [build-dir]
set -euo pipefail
build=${1:-$(cd "$(dirname "$0")/.." && pwd)/build}
work=$(mktemp -d)
port=$((20000 + RANDOM % 20000))
"$build/server/skarv-server" --data "$work/services" --http-port "$port" --game-port $((port + 1)) \
  --friends-port $((port + 2)) --metrics-port -1 >"$work/services.log" 2>&1 &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 50); do curl -sf "http://127.0.0.1:$port/date" >/dev/null && break; sleep 0.2; done
svc=(--set "services.info=http://127.0.0.1:$port" --set "services.config=http://127.0.0.1:$port")
map=Surf-Drift
for i in 1 2 3 4 5 6 7 8 9; do
  "$build/bin/skarv" --headless --ghosts --bot --map "$map" --data "$work/racer$i" "${svc[@]}" >/dev/null 2>&1
done
stored=$(curl -s "http://127.0.0.1:$port/ghostcount/$map")
echo "ghosts stored: $stored"
case $stored in *'"ghostCount":9'*) ;; *) echo "race_fps: the nine ghosts were not stored" >&2; cat "$work/services.log" >&2; exit 1 ;; esac
run() {
  local name=$1
  shift
  local line
  line=$(xvfb-run -a -s "-screen 0 1280x720x24" "$build/bin/skarv" --data "$work/player" "${svc[@]}" \
    --width 1280 --height 720 --quality Fast --no-vsync --fps 0 --frame-stats --bot --map "$map" "$@" 2>/dev/null |
    grep "median frame" || echo "no figure")
  echo "$name: $line"
}
# Alternated, so a busy machine weighs on both alike.
for round in 1 2 3; do
  run "race, nine ghosts ($round)" --race --set dev.raceSuccessGhosts=9 --seconds 30
  run "same map, no race ($round)" --seconds 25
done
