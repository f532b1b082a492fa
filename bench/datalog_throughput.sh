#!/usr/bin/env bash
# Data-log throughput: 10 million records of 8 typed columns written and read
# back, next to md5sum of the same file (the hashing floor). Not a test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh build >/dev/null
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
./build/bin/datalog_throughput "$dir" "${1:-10000000}"
file=$(ls "$dir"/*.data)
start=$(date +%s.%N)
md5sum "$file" >/dev/null
end=$(date +%s.%N)
awk -v s="$start" -v e="$end" -v b="$(stat -c %s "$file")" 'BEGIN { printf "md5sum: %.2f s, %.1f MiB/s\n", e - s, b / 1048576 / (e - s) }'
