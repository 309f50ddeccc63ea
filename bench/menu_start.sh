#!/usr/bin/env bash
# Start-up and map-click times of the game as a player sees them, windowed under
# Xvfb (Mesa llvmpipe) at 1280x720, and the main menu's frame time.
#   bench/menu_start.sh [build-dir] [runs]
# Each run starts `skarv --timing` with the privacy already accepted; the menu then
# clicks one map by itself (dev.menuAutoMap). Figures are medians over the runs:
#   cold start   process start -> first frame of "mainmenu" on screen
#   map click    the click -> first frame of the level shell "game2" on screen
# and the steps in between (main entered, window and GL up, first frames of the
# start-up scenes), so the slowest step can be named.
set -euo pipefail
build=${1:-$(cd "$(dirname "$0")/.." && pwd)/build}
runs=${2:-7}
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
# A returning player: the store exists and the privacy policy is accepted.
"$build/bin/skarv" --headless --offline --data "$data" --scene mainmenu --frames 3 >/dev/null 2>&1 || true
sqlite3 "$data/prefs.sqlite" "INSERT OR REPLACE INTO prefs VALUES('privacy2',3,'True')"
out=$(mktemp)
for _ in $(seq "$runs"); do
  start=$(date +%s%3N)
  xvfb-run -a -s "-screen 0 1280x720x24" "$build/bin/skarv" --offline --data "$data" --width 1280 --height 720 \
    --timing --set dev.menuAutoMap=Speedrun-Starlight --seconds 6 2>/dev/null | sed -n "s/^timing //p" |
    awk -v s="$start" '{ t = $NF; $NF = ""; sub(/ $/, ""); gsub(/ /, "_"); printf "%s=%d\n", $0, t - s }' | tr '\n' ' ' >> "$out"
  echo >> "$out"
done
python3 - "$out" <<'PY'
import statistics, sys
rows = []
for line in open(sys.argv[1]):
    d = {}
    for part in line.split():
        k, _, v = part.rpartition("=")
        d[k] = int(v)
    rows.append(d)
def med(key):
    vals = [r[key] for r in rows if key in r]
    return statistics.median(vals) if vals else float("nan")
# Steps count from the process start the kernel recorded (to its 10 ms clock tick).
# "preinit" loads "init" at the end of its first frame, so the first frame on screen
# reports as "init".
steps = ["start", "main", "window", "frame_init", "frame_mainmenu"]
print(f"runs: {len(rows)}")
prev = None
for s in steps:
    if prev is None:
        print(f"  process start    {med(s):7.0f} ms after the script's launch (xvfb-run)")
    else:
        print(f"  {s:16s} {med(s) - med('start'):7.0f} ms after process start (step {med(s) - med(prev):5.0f} ms)")
    prev = s
clicks = [k for r in rows for k in r if k.startswith("click")]
click = clicks[0] if clicks else None
if click:
    gaps = [r["frame_game2"] - r[click] for r in rows if click in r and "frame_game2" in r]
    cold = [r["frame_mainmenu"] - r["start"] for r in rows if "frame_mainmenu" in r and "start" in r]
    print(f"cold start (process start -> first main-menu frame): {statistics.median(cold):.0f} ms (slowest run {max(cold)} ms)")
    print(f"map click -> first level frame: {statistics.median(gaps):.0f} ms (slowest run {max(gaps)} ms)")
PY
rm -f "$out"
line=$(xvfb-run -a -s "-screen 0 1280x720x24" "$build/bin/skarv" --offline --data "$data" --width 1280 --height 720 \
  --scene mainmenu --no-vsync --fps 0 --frame-stats --seconds 8 2>/dev/null | grep "median frame" || echo "no figure")
echo "main menu at 1280x720, unpaced: $line"
