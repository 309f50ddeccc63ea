#!/usr/bin/env bash
# Frame times of maps at the low quality levels on the software rasteriser, two or
# more builds alternated round by round so a busy machine weighs on all alike.
# Each run is a windowed 1280x720 level under Xvfb (Mesa llvmpipe) on the cores
# in CORES with LP_NUM_THREADS raster threads; the table gives, per build, map and
# level, the median over the rounds of each run's median frame, 95th percentile
# and process processor time a frame.
#   CORES=7,8 ROUNDS=3 SECONDS_PER_RUN=8 bench/render_fps.sh "Parkour-Towers Speedrun-Starlight" "Fast Fastest" OLD_BIN NEW_BIN
set -euo pipefail
maps=$1
levels=$2
shift 2
bins=("$@")
cores=${CORES:-7,8}
rounds=${ROUNDS:-3}
secs=${SECONDS_PER_RUN:-8}
threads=${LP_NUM_THREADS:-2}
data=$(mktemp -d)
out=$(mktemp)
trap 'rm -rf "$data" "$out"' EXIT
for ((r = 1; r <= rounds; ++r)); do
  for map in $maps; do
    for level in $levels; do
      for b in "${bins[@]}"; do
        line=$(LP_NUM_THREADS=$threads taskset -c "$cores" xvfb-run -a -s "-screen 0 1280x720x24" "$b" --offline \
          --data "$data" --map "$map" --quality "$level" --width 1280 --height 720 --no-vsync --fps 0 \
          --seconds "$secs" --frame-stats 2>/dev/null | grep "median frame" || true)
        # "median frame M ms, 95th percentile P ms over N frames, process CPU C ms a frame"
        read -r m p c < <(echo "$line" | awk '{print $3, $7, $14}')
        echo "$b $map $level ${m:-nan} ${p:-nan} ${c:-nan}" >>"$out"
        echo "round $r  $(basename "$b")  $map $level: median ${m:-?} p95 ${p:-?} cpu ${c:-?}" >&2
      done
    done
  done
done
echo
printf '%-36s %-20s %-8s %9s %9s %9s\n' build map level median p95 cpu
for map in $maps; do
  for level in $levels; do
    for b in "${bins[@]}"; do
      mid() {  # the middle value of column $1 of this build's runs
        awk -v b="$b" -v m="$map" -v l="$level" -v c="$1" '$1 == b && $2 == m && $3 == l {print $c}' "$out" |
          sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'
      }
      printf '%-36s %-20s %-8s %9s %9s %9s\n' "$(basename "$b")" "$map" "$level" "$(mid 4)" "$(mid 5)" "$(mid 6)"
    done
  done
done
