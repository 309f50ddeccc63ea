#!/usr/bin/env bash
# Starts (or finds running) a throw-away PostgreSQL cluster for the services' tests
# and prints its libpq connection string on stdout. The cluster listens only on a
# Unix socket in its own folder (no TCP), trusts local connections, and keeps its
# data under ${SKARV_PG_DIR:-/tmp/skarv-pg}. Installs the Debian package when it is
# missing and the script runs as root. Exits non-zero when no server can be started.
set -euo pipefail
dir=${SKARV_PG_DIR:-/tmp/skarv-pg}
port=${SKARV_PG_PORT:-54329}
conn="host=$dir port=$port user=skarv dbname=postgres connect_timeout=5"

exec 9>"/tmp/skarv-pg.lock"
flock 9  # parallel callers wait here for the first one (install, initdb, start)

bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1 || true)
if [ -z "$bin" ]; then
  if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends postgresql >/dev/null 2>&1 9>&- || true
    bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1 || true)
  fi
  [ -n "$bin" ] || { echo "start-postgres: PostgreSQL is not installed" >&2; exit 1; }
fi

# The server refuses to run as root: use the postgres account then.
run() {
  if [ "$(id -u)" -eq 0 ]; then
    id postgres >/dev/null 2>&1 || { echo "start-postgres: no postgres user" >&2; exit 1; }
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

if [ "$(id -u)" -eq 0 ]; then mkdir -p "$dir" && chown postgres: "$dir"; else mkdir -p "$dir"; fi
if ! run "$bin/pg_ctl" -D "$dir/data" status >/dev/null 2>&1; then
  if [ ! -f "$dir/data/PG_VERSION" ]; then
    run "$bin/initdb" -D "$dir/data" -U skarv --auth=trust -E UTF8 >/dev/null 9>&-
  fi
  run "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 \
    -o "-k $dir -p $port -c listen_addresses=''" start >/dev/null 9>&-  # the server must not inherit the lock
fi
echo "$conn"
