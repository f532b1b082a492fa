#!/usr/bin/env bash
# The usage store and its reports at scale (a benchmark, not a test):
#   bash bench/store_throughput.sh [records...]     (default 1000000)
# For each size it writes that many usage records as the log parser would
# (bench/usage_logs.cpp: one file per day over a year, hourly pieces), loads
# them into a fresh SQLite store with nexlor-report load, then times the peak
# report by hour and by month. It prints wall-clock and processor seconds,
# records per second and the peak resident size (GNU time). NEXLOR_BUILD picks
# the build folder, BENCH_DIR keeps the work folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${NEXLOR_BUILD:-build}
bin=$PWD/$build/bin
work=${BENCH_DIR:-$(mktemp -d /tmp/nexlor-store-bench-XXXXXX)}
[ -n "${BENCH_DIR:-}" ] || trap 'rm -rf "$work"' EXIT
measure() { /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$@"; read -r wall user sys rss <"$work/time"; }

for records in "${@:-1000000}"; do
  rm -rf "$work/logs" "$work/usage.db"*
  "$bin/usage_logs" "$records" "$work/logs" 365 >/dev/null
  measure "$bin/nexlor-report" load --store "sqlite:$work/usage.db" "$work/logs" >/dev/null 2>&1
  cpu=$(echo "$user + $sys" | bc)
  printf 'load %s records: %s s wall, %s s processor, %.0f records per processor second, peak %s KiB\n' \
    "$records" "$wall" "$cpu" "$(echo "$records / $cpu" | bc -l)" "$rss"
  for by in hour month; do
    measure "$bin/nexlor-report" peak --store "sqlite:$work/usage.db" --by "$by" >"$work/peak.csv"
    printf 'peak --by %s over %s records: %s s wall, %s s processor, %s rows, peak %s KiB\n' \
      "$by" "$records" "$wall" "$(echo "$user + $sys" | bc)" "$(($(wc -l <"$work/peak.csv") - 1))" "$rss"
  done
done
