#!/usr/bin/env bash
# Data-log throughput: 10 million records of 8 typed columns written and read
# back, next to md5sum of the same file (the hashing floor). Not a test.
# Usage: bench/datalog_throughput.sh [records]; NEXLOR_BUILD names another
# configured build folder (default build/, set up and built here).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${NEXLOR_BUILD:-build}
if [ -z "${NEXLOR_BUILD:-}" ]; then
    bash scripts/setup.sh build >/dev/null
else
    cmake --build "$build" --target datalog_throughput -j2 >/dev/null
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$build/bin/datalog_throughput" "$dir" "${1:-10000000}"
file=$(ls "$dir"/*.data)
# md5sum's own processor time too, where GNU time is installed.
times=""
start=$(date +%s.%N)
if [ -x /usr/bin/time ]; then
    times=$( { /usr/bin/time -f "%U %S" md5sum "$file" >/dev/null; } 2>&1 )
else
    md5sum "$file" >/dev/null
fi
end=$(date +%s.%N)
awk -v s="$start" -v e="$end" -v b="$(stat -c %s "$file")" -v t="$times" 'BEGIN {
    printf "md5sum: %.2f s, %.1f MiB/s\n", e - s, b / 1048576 / (e - s)
    split(t, cpu, " ")
    if (cpu[1] + cpu[2] > 0) printf "md5sum processor time: %.2f s (%.1f MiB/s)\n", cpu[1] + cpu[2], b / 1048576 / (cpu[1] + cpu[2])
}'
