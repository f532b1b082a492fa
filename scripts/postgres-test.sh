#!/usr/bin/env bash
# Runs a command against a real PostgreSQL server of its own: initdb and pg_ctl
# (Debian's postgresql package) in a temporary folder, as an unprivileged user
# (nobody when started as root), listening on 127.0.0.1 only. The command sees
# the server's URL in NEXLOR_TEST_POSTGRES; the server and its folder are
# removed afterwards. Exit code 77 (a skip, with the reason) when no server can start.
#   bash scripts/postgres-test.sh build/bin/usagestore_tests
set -uo pipefail

skip() { echo "skip: PostgreSQL tests: $*"; exit 77; }

bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
[ -n "$bindir" ] && [ -x "$bindir/pg_ctl" ] || skip "no pg_ctl (Debian package postgresql)"

work=$(mktemp -d /tmp/nexlor-pg-XXXXXX)
as_server() { "$@"; }
if [ "$(id -u)" = 0 ]; then
  chown nobody "$work" || skip "cannot hand $work to nobody"
  as_server() { runuser -u nobody -- "$@"; }
fi
cleanup() {
  as_server "$bindir/pg_ctl" -D "$work/data" -m immediate stop >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

as_server "$bindir/initdb" -D "$work/data" -U nexlor --auth=trust -E UTF8 >"$work/initdb.log" 2>&1 ||
  skip "initdb failed: $(tail -1 "$work/initdb.log")"
started=
for _ in 1 2 3 4 5; do
  port=$((20000 + RANDOM % 20000))
  if as_server "$bindir/pg_ctl" -D "$work/data" -l "$work/server.log" -w -t 30 \
      -o "-c listen_addresses=127.0.0.1 -c port=$port -c unix_socket_directories=$work -c fsync=off" start >/dev/null 2>&1; then
    started=1
    break
  fi
done
[ -n "$started" ] || skip "the server did not start: $(tail -1 "$work/server.log" 2>/dev/null)"

export NEXLOR_TEST_POSTGRES="postgresql://nexlor@127.0.0.1:$port/postgres"
"$@"
