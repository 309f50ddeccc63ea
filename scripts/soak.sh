#!/usr/bin/env bash
# Soak of the game server: starts skarv-server (game service only, loopback), puts
# N players on it (bench soak_clients: rooms of 16, a position at 10 Hz each, a few
# players replaced every minute) and samples the server's resident memory every
# minute. At the end it prints the series and whether it stayed flat: from minute 2
# on (everyone joined), the largest sample is within 5 % of the smallest; and the
# drift of the median of the last ten samples against the first ten.
#   scripts/soak.sh [minutes (default 60)] [players (default 1600)] [rate in Hz (default 10)]
# Needs a build (scripts/build.sh, benchmarks on). Output and logs go to
# $SOAK_OUT (default: a new folder under /tmp). Not part of the test command.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SKARV_BUILD_DIR:-$root/build}
minutes=${1:-60}
players=${2:-1600}
hz=${3:-10}
out=${SOAK_OUT:-$(mktemp -d /tmp/skarv-soak.XXXXXX)}
mkdir -p "$out"

for f in "$build/server/skarv-server" "$build/bench/soak_clients"; do
  [ -x "$f" ] || { echo "soak: $f missing; build first (scripts/build.sh)" >&2; exit 1; }
done
# Copies, so a rebuild during the run does not change what runs.
cp "$build/server/skarv-server" "$build/bench/soak_clients" "$out/"

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
# Every player comes from 127.0.0.1: the per-address cap must let them all in.
cat >"$out/soak.settings" <<EOF
bind = 127.0.0.1
public_host = 127.0.0.1
max_connections_per_address = $((players + 400))
metrics_port = -1
EOF
"$out/skarv-server" --settings "$out/soak.settings" --data "$out/data" --only game --game-port "$port" \
  >"$out/server.log" 2>&1 </dev/null &
server=$!
clients=
cleanup() {
  [ -n "$clients" ] && kill "$clients" 2>/dev/null || true
  kill "$server" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT

for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  kill -0 "$server" 2>/dev/null || { echo "soak: skarv-server did not start, see $out/server.log" >&2; exit 1; }
  sleep 0.1
done

rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$server/status"; }
echo "soak: $players players at $hz Hz for $minutes minutes against skarv-server (pid $server, port $port); output in $out"
echo "soak: minute 0: server RSS $(rss_kib) KiB (before any player)" | tee "$out/rss.txt"
"$out/soak_clients" --port "$port" --clients "$players" --hz "$hz" --seconds $((minutes * 60 + 5)) \
  >"$out/clients.txt" 2>"$out/clients.err" &
clients=$!

start=$(date +%s)
for m in $(seq "$minutes"); do
  # Sample on the minute (from the clients' start, plus a moment for their line).
  sleep $((start + m * 60 + 2 - $(date +%s)))
  kill -0 "$server" 2>/dev/null || { echo "soak: skarv-server died at minute $m, see $out/server.log" >&2; exit 1; }
  line=$(grep "^minute $m:" "$out/clients.txt" | tail -1 | cut -d: -f2- || true)
  echo "soak: minute $m: server RSS $(rss_kib) KiB;$line" | tee -a "$out/rss.txt"
done
wait "$clients" || true
clients=
tail -1 "$out/clients.txt"

awk '
  $2 == "minute" && $5 == "RSS" {
    if ($3 + 0 < 2) next
    v = $6 + 0
    if (n == 0 || v < lo) lo = v
    if (n == 0 || v > hi) hi = v
    if (n == 0) first = v
    last = v; s[n++] = v
  }
  function median(from, to,    k, i, j, t, c) {
    c = 0
    for (i = from; i < to; i++) m[c++] = s[i]
    for (i = 1; i < c; i++) for (j = i; j > 0 && m[j - 1] > m[j]; j--) { t = m[j]; m[j] = m[j - 1]; m[j - 1] = t }
    return c % 2 ? m[int(c / 2)] : (m[c / 2 - 1] + m[c / 2]) / 2
  }
  END {
    if (n == 0) { print "soak: no samples from minute 2 on"; exit 1 }
    spread = 100 * (hi - lo) / lo
    printf "soak: minutes 2-%d: RSS %d..%d KiB, spread %.2f %% of the smallest, last vs minute 2 %+.2f %%: %s\n",
           n + 1, lo, hi, spread, 100 * (last - first) / first, spread <= 5 ? "flat within 5 %" : "NOT flat within 5 %"
    # A leak shows as drift: the median of the last ten samples against the first ten.
    if (n >= 20) {
      early = median(0, 10); late = median(n - 10, n)
      printf "soak: median RSS of minutes 2-11 %d KiB, of the last ten minutes %d KiB: drift %+.2f %%\n",
             early, late, 100 * (late - early) / early
    }
    exit spread <= 5 ? 0 : 1
  }' "$out/rss.txt" | tee -a "$out/rss.txt"
