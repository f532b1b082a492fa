#!/usr/bin/env bash
# The main job on bundled defaults: builds everything, starts the test
# collecting server on loopback, makes a few finished data files and lets
# skiffer mark, send, confirm and delete them. Work folder: demo/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh build >/dev/null

work=$PWD/demo
rm -rf "$work"
mkdir -p "$work/data" "$work/inbox" "$work/locks"
export NEXLOR_LOCK_DIR=$work/locks

for n in 1 2 3; do
  printf 'record %s\n' $(seq 1 $((n * 1000))) >"$work/data/usage-$n.data"
done
(cd "$work/data" && md5sum *.data | sed 's/\.data$//' >"$work/sums")

# A free loopback port for the collecting server, which is not started yet.
./build/bin/collector -p 0 --port-file "$work/port" -d "$work/inbox" --connections 0 >/dev/null 2>&1 &
probe=$!
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
kill $probe; wait $probe 2>/dev/null || true
port=$(cat "$work/port")
cat >"$work/skiffer.conf" <<CONF
[skiffer]
server=127.0.0.1
port=$port
log-dir=$work/data
timeout=10
CONF

run_skiffer() {
  echo "\$ skiffer -c skiffer.conf -l $work/data"
  set +e
  (cd "$work" && ../build/bin/skiffer -c skiffer.conf -l "$work/data")
  echo "(exit code $?)"
  set -e
}

echo "== data directory: three finished data files"
ls -l "$work/data"
echo
echo "== run 1, collecting server not started: files are marked .send and kept"
run_skiffer
ls -l "$work/data"
echo
./build/bin/collector -p "$port" -d "$work/inbox" >"$work/collector.log" 2>&1 &
collector=$!
trap 'kill $collector 2>/dev/null || true' EXIT
for _ in $(seq 50); do grep -q listening "$work/collector.log" 2>/dev/null && break; sleep 0.1; done
echo "== run 2, collecting server on 127.0.0.1:$port: files are sent, confirmed and deleted"
run_skiffer
ls -l "$work/data"
sleep 0.2
echo
echo "== what the collecting server did"
cat "$work/collector.log"
echo
echo "== inbox: the same bytes as the files sent"
(cd "$work/inbox" && md5sum *.data)
echo "checksums of the original files:"
cat "$work/sums"
