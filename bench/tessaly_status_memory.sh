#!/usr/bin/env bash
# tessaly with and without license-status logging: peak resident size and
# wall time of one run over a generated record log, status logging off, on
# (the default status window) and on with --timeout PT8H. The logs are dated
# 2011 (as the sample logs), and a second, "recent", set ends about now, so
# that the status window keeps the uses of its last day. Not a test: it
# prints figures and asserts nothing.
#
# Usage: bench/tessaly_status_memory.sh [size...]   (default: 5M 50M 500M)
#   NEXLOR_BUILD    a built build folder (default build/)
#   TESSALY         the tessaly executable to measure (default: the build's)
#   BENCH_DIR       the work folder (default: a new one under /tmp, removed afterwards)
#   BENCH_VARIANTS  "old recent" (default), or one of them
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
build=${NEXLOR_BUILD:-build}
bin=$(cd "$build/bin" && pwd)
tessaly=${TESSALY:-$bin/tessaly}
[ -x /usr/bin/time ] || { echo "needs GNU time (/usr/bin/time)" >&2; exit 1; }
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(5M 50M 500M)
variants=${BENCH_VARIANTS:-old recent}

if [ -n "${BENCH_DIR:-}" ]; then
    work=$BENCH_DIR
    mkdir -p "$work"
else
    work=$(mktemp -d /tmp/tessaly-status-bench.XXXXXX)
    trap 'rm -rf "$work"' EXIT
fi
work=$(cd "$work" && pwd)
export TZ=UTC NEXLOR_LOCK_DIR=$work/locks NEXLOR_REGISTRY=$work/registry.reg
mkdir -p "$work"/{conf/scheduler,log,locks,lookout}
source bench/tessaly_setup.sh
write_registry "$work/registry.reg" "$work/conf" "$work/log"
write_status_poller_conf "$work/conf" "$work/lookout"

configure() { # source-dir target-dir
    write_tessaly_conf "$work/conf/tessaly.conf" "$work/log" "$1" "$2" record 1h "$top/examples/quelvo-record.conf"
}

# One run from a clean target folder: "wall-s peak-MiB".
measure() {
    rm -rf "$work/data" "$work/lookout"/*
    mkdir -p "$work/data"
    local start end
    start=$(date +%s.%N)
    /usr/bin/time -f "%M" -o "$work/time" "$tessaly" -c "$work/conf/tessaly.conf" --type record "$@" \
        >"$work/out" 2>&1 || { echo "failed: $* (see $work/out)" >&2; cat "$work/out" >&2; return 1; }
    end=$(date +%s.%N)
    awk -v s="$start" -v e="$end" -v k="$(cat "$work/time")" 'BEGIN { printf "%7.2f s %8.1f MiB", e - s, k / 1024 }'
}

echo "tessaly: $tessaly"
for variant in $variants; do
    for size in "${sizes[@]}"; do
        mib=$(python3 - "$size" <<'PY'
import sys, re
m = re.fullmatch(r"(\d+)([KMG]?)", sys.argv[1].upper())
print(int(m.group(1)) * {"": 1 / 1048576, "K": 1 / 1024, "M": 1, "G": 1024}[m.group(2)])
PY
)
        start=()
        # About 2.2 days of uses per MiB: the recent log begins that long ago.
        [ "$variant" = recent ] && start=(--start "$(date -u -d "-$(awk -v m="$mib" 'BEGIN { printf "%d", m * 2.2 + 1 }') days" +%F)")
        plain=$work/records.log
        rm -rf "$work/raw"
        mkdir -p "$work/raw"
        python3 bench/generate_quelvo_logs.py --layout record --bytes "$size" --seed 7 "${start[@]}" -o "$plain"
        "$bin/datalog" wrap --host lic-srv-01 --time 2011-04-01T00:00:00Z --out "$work/raw" "$plain" >/dev/null
        rm -f "$plain"
        configure "$work/raw" "$work/data"
        printf '%s log of %s (%s): ' "$variant" "$size" "$(head -c 10 <(python3 bench/generate_quelvo_logs.py --layout record --lines 1 "${start[@]}" -o -))"
        printf 'off %s | on %s | on --timeout PT8H %s\n' \
            "$(measure --disable-statlogging)" "$(measure)" "$(measure --timeout PT8H)"
    done
done
