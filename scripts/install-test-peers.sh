#!/usr/bin/env bash
# Installs the npm packages the interop tests talk to (official Socket.IO peers, and
# puppeteer-core, which drives Debian's chromium in the web pages' test), exactly as
# locked in tests/interop/node/package-lock.json.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$root/tests/interop/node
if ! command -v npm >/dev/null 2>&1; then
  echo "install-test-peers: npm not found; install nodejs and npm (apt-get install nodejs npm)" >&2
  exit 1
fi
if [ -d "$dir/node_modules/socket.io" ] && [ -d "$dir/node_modules/socket.io-client" ] \
   && [ -d "$dir/node_modules/puppeteer-core" ] \
   && [ "$dir/node_modules/.package-lock.json" -nt "$dir/package-lock.json" ]; then
  exit 0
fi
(cd "$dir" && npm ci --no-audit --no-fund --silent)
echo "install-test-peers: Socket.IO peers and puppeteer-core installed"
