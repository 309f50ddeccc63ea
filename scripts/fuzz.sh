#!/usr/bin/env bash
# Builds the libFuzzer targets (network decoders, map file, input script and
# demo readers) with clang (a separate build folder, SKARV_FUZZ=ON) and runs each for
# a given time.
#   scripts/fuzz.sh [seconds per target (default 600)] [target ...]
# Targets: eio_payload sio_packet http_request ws_frames map_file input_script
# demo_json demo_gzip demo_binary ghost_file
# (default: all, one after the other; set FUZZ_PARALLEL=1 to run them at the same
# time). The seed corpus is tests/fuzz/corpus/<target> (map_file also starts from
# the shipped maps in content/maps); new inputs go to build-fuzz/corpus/<target>,
# crashes to build-fuzz/crashes/<target>/. SKARV_FUZZ_BUILD_DIR moves build-fuzz.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
secs=${1:-600}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(eio_payload sio_packet http_request ws_frames map_file input_script demo_json demo_gzip
  demo_binary ghost_file)

need=()
command -v clang++ >/dev/null 2>&1 || need+=(clang)
ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || need+=(libclang-rt-14-dev)
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    apt-get update && apt-get install -y "${need[@]}"
  else
    echo "fuzz: missing ${need[*]}; run: sudo apt-get install -y ${need[*]}" >&2
    exit 1
  fi
fi

build=${SKARV_FUZZ_BUILD_DIR:-$root/build-fuzz}
# -fno-sanitize=function: clang 14 cannot assemble its check's prologue data in
# coroutines built with coverage ("Cannot represent a difference across sections").
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSKARV_FUZZ=ON -DSKARV_BENCH=OFF -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" >/dev/null
ninja -C "$build" $(printf 'fuzz_%s ' "${targets[@]}")

run_one() {
  local t=$1
  mkdir -p "$build/corpus/$t" "$build/crashes/$t"
  local seeds=()
  [ -d "$root/tests/fuzz/corpus/$t" ] && seeds+=("$root/tests/fuzz/corpus/$t")
  [ "$t" = map_file ] && seeds+=("$root/content/maps")
  echo "fuzz: $t for ${secs}s"
  "$build/tests/fuzz/fuzz_$t" -max_total_time="$secs" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$build/crashes/$t/" -print_final_stats=1 \
    "$build/corpus/$t" "${seeds[@]}" >"$build/fuzz_$t.log" 2>&1 \
    && echo "fuzz: $t clean ($(grep -c '' "$build/fuzz_$t.log") log lines, stats at the end of $build/fuzz_$t.log)" \
    || { echo "fuzz: $t FOUND A PROBLEM, see $build/fuzz_$t.log and $build/crashes/$t/"; return 1; }
}

status=0
if [ "${FUZZ_PARALLEL:-0}" = 1 ]; then
  pids=()
  for t in "${targets[@]}"; do run_one "$t" & pids+=($!); done
  for p in "${pids[@]}"; do wait "$p" || status=1; done
else
  for t in "${targets[@]}"; do run_one "$t" || status=1; done
fi
exit $status
