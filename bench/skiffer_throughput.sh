#!/usr/bin/env bash
# Throughput of skiffer against the test collecting server on loopback:
# 1 GiB in 16 files of 64 MiB, next to the same bytes through a plain TCP copy
# (socat). Files live in /dev/shm so the figures show the transfer, not the disk
# (the collector still fsyncs each file it stores). Not a test: prints figures.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh build >/dev/null
files=${FILES:-16}
mib=${FILE_MIB:-64}
base=$(mktemp -d /dev/shm/skiffer-bench-XXXXXX 2>/dev/null || mktemp -d)
trap 'kill ${collector:-} ${sink:-} 2>/dev/null || true; rm -rf "$base"' EXIT
mkdir -p "$base/data" "$base/inbox" "$base/locks" "$base/source"
export NEXLOR_LOCK_DIR=$base/locks

for n in $(seq "$files"); do head -c "${mib}M" /dev/urandom >"$base/source/f$n.data"; done
total=$((files * mib))

now() { date +%s.%N; }

# skiffer -> collector
cp "$base"/source/*.data "$base/data/"
./build/bin/collector -p 0 --port-file "$base/port" -d "$base/inbox" >"$base/collector.log" 2>&1 &
collector=$!
for _ in $(seq 50); do [ -s "$base/port" ] && break; sleep 0.1; done
port=$(cat "$base/port")
start=$(now)
./build/bin/skiffer -s 127.0.0.1 -p "$port" -l "$base/data" >"$base/skiffer.log"
end=$(now)
stored=$(ls "$base/inbox" | wc -l)
skiffer_s=$(awk "BEGIN { print $end - $start }")

# plain TCP copy of the same bytes, on the port the collector used
kill "$collector"; wait "$collector" 2>/dev/null || true
socat -u "TCP-LISTEN:$port,reuseaddr" "OPEN:$base/sink,creat,trunc" &
sink=$!
sleep 0.3
start=$(now)
cat "$base"/source/*.data | socat -u - "TCP:127.0.0.1:$port"
wait "$sink"
end=$(now)
socat_s=$(awk "BEGIN { print $end - $start }")

printf 'skiffer -> collector: %d MiB in %d files, %d stored: %.2f s, %.0f MiB/s\n' \
  "$total" "$files" "$stored" "$skiffer_s" "$(awk "BEGIN { print $total / $skiffer_s }")"
printf 'plain TCP copy (socat): %d MiB: %.2f s, %.0f MiB/s\n' \
  "$total" "$socat_s" "$(awk "BEGIN { print $total / $socat_s }")"
