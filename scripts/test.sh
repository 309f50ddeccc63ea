#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (unit, integration, interop).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SKARV_BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh"
[ -x "$root/scripts/install-test-peers.sh" ] && "$root/scripts/install-test-peers.sh"
"$root/scripts/build.sh"
# The services' store tests also run against PostgreSQL: start a throw-away,
# socket-only cluster once, before the tests run in parallel.
if pg=$("$root/scripts/start-postgres.sh" 2>/dev/null); then
  export SKARV_TEST_PG="$pg"
else
  echo "test: no PostgreSQL server could be started; its store tests will be skipped" >&2
fi
cd "$build"
run=()
# Windowed tests (pixels of real frames) need a display: give them a virtual one.
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
  run=(xvfb-run -a -s "-screen 0 1280x720x24")
fi
"${run[@]}" ctest --output-on-failure -j "${SKARV_JOBS:-$(nproc)}" --timeout 300
