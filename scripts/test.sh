#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (unit, integration, interop).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SKARV_BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh"
[ -x "$root/scripts/install-test-peers.sh" ] && "$root/scripts/install-test-peers.sh"
"$root/scripts/build.sh"
cd "$build"
ctest --output-on-failure -j "${SKARV_JOBS:-$(nproc)}" --timeout 300
