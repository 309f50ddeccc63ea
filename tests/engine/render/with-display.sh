#!/bin/sh
# Runs a test with a display: the current one, else a private Xvfb (Mesa's llvmpipe).
if [ -z "$DISPLAY" ] && command -v xvfb-run >/dev/null 2>&1; then
  exec xvfb-run -a -s "-screen 0 1280x720x24" "$@"
fi
exec "$@"
