#!/usr/bin/env bash
# Installs what is missing, builds and starts the game. Extra arguments go to skarv.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SKARV_BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
exec "$build/bin/skarv" "$@"
