#!/bin/sh
# Runs a test with a display: the current one, else a private Xvfb (Mesa's llvmpipe).
# The server number search starts at a per-process place, so parallel runs rarely race.
if [ -z "$DISPLAY" ] && command -v xvfb-run >/dev/null 2>&1; then
  exec xvfb-run -a -n $(( ($$ % 700) + 200 )) -s "-screen 0 1280x720x24" "$@"
fi
exec "$@"
