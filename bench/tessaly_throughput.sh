#!/usr/bin/env bash
# tessaly end to end: record and event logs in the sample layouts
# (bench/generate_quelvo_logs.py), wrapped as source data logs, parsed by
# tessaly with the sample match objects; MiB/s of source text, records/s,
# processor time and peak resident size, next to what the same bytes cost
# `cat` (reading), `grep -cP` with the line expressions of the match-objects
# file (regular expressions) and `md5sum` of the source data log (the
# signature check on tessaly's path) and, where syslog-ng is installed
# (Debian package syslog-ng-core), what a general log processor takes to
# match the same lines with the same expressions and write the captured
# fields as CSV. tessaly runs at each resolution asked for. Then the
# start-up time on an empty source folder. Not a test: it prints figures
# and asserts nothing.
#
# Usage: bench/tessaly_throughput.sh [size...]   (default: 1G; e.g. 100M 1G)
#   NEXLOR_BUILD   a configured build folder (default build/, set up and built here)
#   BENCH_DIR      the work folder (default: a new one under /tmp, removed afterwards)
#   BENCH_LAYOUTS  "record event" (default), or one of them
#   BENCH_REPEAT   runs of each program per size (default 1; the best wall time counts)
#   BENCH_RESOLUTIONS  target resolutions tessaly runs at (default "0s 1h")
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
build=${NEXLOR_BUILD:-build}
if [ -z "${NEXLOR_BUILD:-}" ]; then
    bash scripts/setup.sh build >/dev/null
else
    cmake --build "$build" --target tessaly datalog -j2 >/dev/null
fi
bin=$(cd "$build/bin" && pwd)
[ -x /usr/bin/time ] || { echo "needs GNU time (/usr/bin/time, Debian package time)" >&2; exit 1; }
command -v python3 >/dev/null || { echo "needs python3 for the log generator (Debian package python3)" >&2; exit 1; }
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1G)
layouts=${BENCH_LAYOUTS:-record event}
repeat=${BENCH_REPEAT:-1}
resolutions=${BENCH_RESOLUTIONS:-0s 1h}

if [ -n "${BENCH_DIR:-}" ]; then
    work=$BENCH_DIR
    mkdir -p "$work"
else
    work=$(mktemp -d /tmp/tessaly-bench.XXXXXX)
    trap 'rm -rf "$work"' EXIT
fi
work=$(cd "$work" && pwd)
export TZ=UTC NEXLOR_LOCK_DIR=$work/locks NEXLOR_REGISTRY=$work/registry.reg
mkdir -p "$work"/{conf,log,locks}
source bench/tessaly_setup.sh
write_registry "$work/registry.reg" "$work/conf" "$work/log"

# The tessaly configuration of one layout: source and target folders, the
# sample match objects, sources left where they are.
configure() { # layout source-dir target-dir [resolution]
    write_tessaly_conf "$work/conf/tessaly-$1.conf" "$work/log" "$2" "$3" "$1" "${4:-1h}" "$top/examples/quelvo-$1.conf"
}

# The line expressions of a match-objects file, as one whole-line alternation.
line_expressions() {
    awk '/line-parse/ { on = 1 } /delimiters/ { on = 0 }
         on && /match-regex/ { getline; getline; sub(/^ *value=/, ""); printf "%s(?:%s)", sep, $0; sep = "|" }' "$1"
}

# A syslog-ng configuration that reads lines from standard input, matches
# them with the line expressions of a match-objects file (each group named,
# tried in order, the first that matches wins) and writes the groups of
# each matched line as CSV to $2; unmatched lines are dropped.
syslog_ng_configuration() { # match-objects-file csv-file
    python3 - "$1" "$2" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
section = text[text.index("line-parse"):text.index("delimiters") if "delimiters" in text else len(text)]
patterns, most = [], 0
for expression in re.findall(r"match-regex\s*\{\s*type=string\s*value=(.*)", section):
    count = [0]
    def named(_):
        count[0] += 1
        return "(?<g%d>" % count[0]
    patterns.append(re.sub(r"(?<!\\)\((?!\?)", named, expression))
    most = max(most, count[0])
quoted = ", ".join('"^' + p.replace("\\", "\\\\").replace('"', '\\"') + '$"' for p in patterns)
template = ",".join("${g%d}" % i for i in range(1, most + 1))
print("@version: 3.38")
print("options { threaded(no); };")
print("source s { stdin(flags(no-parse) log-msg-size(65536)); };")
print("parser p { regexp-parser(patterns(%s)); };" % quoted)
print('destination d { file("%s" template("%s\\n")); };' % (sys.argv[2], template))
print("log { source(s); parser(p); destination(d); };")
PY
}

# Runs a command under GNU time; prints "wall user sys maxrss-KiB" and keeps its output in $work/out.
measure() {
    local best="" line
    for _ in $(seq "$repeat"); do
        sync
        local start end
        start=$(date +%s.%N)
        /usr/bin/time -f "%U %S %M" -o "$work/time" "$@" >"$work/out" 2>"$work/err" || {
            echo "failed: $* (see $work/err)" >&2
            cat "$work/err" >&2
            return 1
        }
        end=$(date +%s.%N)
        line=$(awk -v s="$start" -v e="$end" '{ printf "%.3f %s %s %s", e - s, $1, $2, $3 }' "$work/time")
        if [ -z "$best" ] || awk -v a="$line" -v b="$best" 'BEGIN { split(a, x); split(b, y); exit !(x[1] < y[1]) }'; then
            best=$line
        fi
    done
    echo "$best"
}

report() { # what bytes records "wall user sys rss"
    awk -v what="$1" -v bytes="$2" -v records="$3" -v m="$4" 'BEGIN {
        split(m, t, " ")
        mib = bytes / 1048576
        cpu = t[2] + t[3]
        printf "  %-22s %7.2f s wall %7.2f s cpu %8.1f MiB/s (%7.1f per cpu s)", what, t[1], cpu, mib / t[1], (cpu > 0 ? mib / cpu : 0)
        if (records > 0) printf " %10.0f records/s", records / t[1]
        printf " peak %6.1f MiB\n", t[4] / 1024
    }'
}

echo "machine: $(nproc) cores, $(awk '/model name/ { sub(/.*: /, ""); print; exit }' /proc/cpuinfo), $(free -g | awk '/Mem:/ { print $2 }') GiB"
for size in "${sizes[@]}"; do
    for layout in $layouts; do
        plain=$work/quelvo-$layout-$size.log
        raw=$work/raw-$layout-$size
        target=$work/data-$layout-$size
        rm -rf "$raw" "$target"
        mkdir -p "$raw" "$target"
        python3 bench/generate_quelvo_logs.py --layout "$layout" --bytes "$size" --seed 7 -o "$plain"
        "$bin/datalog" wrap --host lic-srv-01 --time 2011-04-01T00:00:00Z --out "$raw" "$plain" >/dev/null
        source=$(ls "$raw"/*.data)
        configure "$layout" "$raw" "$target"
        bytes=$(stat -c %s "$plain")
        lines=$(wc -l <"$plain")
        printf '\n%s log, %s: %.1f MiB of text, %d lines (source data log %.1f MiB)\n' "$layout" "$size" \
            "$(awk -v b="$bytes" 'BEGIN { print b / 1048576 }')" "$lines" \
            "$(awk -v b="$(stat -c %s "$source")" 'BEGIN { print b / 1048576 }')"

        report "cat" "$bytes" 0 "$(measure cat "$plain")"
        expressions=$(line_expressions "examples/quelvo-$layout.conf")
        m=$(measure grep -cxP "$expressions" "$plain")
        report "grep -cxP ($(cat "$work/out") lines)" "$bytes" 0 "$m"
        report "md5sum (source log)" "$bytes" 0 "$(measure md5sum "$source")"
        if command -v syslog-ng >/dev/null; then
            syslog_ng_configuration "examples/quelvo-$layout.conf" "$work/fields.csv" >"$work/syslog-ng.conf"
            m=$(measure bash -c "rm -f '$work/fields.csv'; cat '$plain' | syslog-ng -F -f '$work/syslog-ng.conf' -R '$work/syslog-ng.persist' -p '$work/syslog-ng.pid' -c '$work/syslog-ng.ctl'")
            report "syslog-ng regexp ($(wc -l <"$work/fields.csv") lines)" "$bytes" 0 "$m"
            rm -f "$work/fields.csv"
        else
            echo "  syslog-ng: not installed (Debian package syslog-ng-core), left out"
        fi
        type=$([ "$layout" = record ] && echo record || echo event)
        for resolution in $resolutions; do
            configure "$layout" "$raw" "$target" "$resolution"
            # Each run starts from an empty target folder (no state of the run before).
            m=$(measure bash -c 'rm -rf "$1" && mkdir -p "$1" && exec "${@:2}"' _ "$target" \
                "$bin/tessaly" -c "$work/conf/tessaly-$layout.conf" --type "$type" --disable-statlogging)
            records=$(sed -n 's/.*[:;] \([0-9]*\) record(s) written.*/\1/p' "$work/out")
            report "tessaly $resolution ($records rec)" "$bytes" "$records" "$m"
        done
        rm -rf "$raw" "$target" "$plain"
    done
done

# Start-up: a whole run over an empty source folder, the best of 20.
mkdir -p "$work/raw-empty" "$work/data-empty"
configure record "$work/raw-empty" "$work/data-empty"
best=""
for _ in $(seq 20); do
    # The shell's own clock: no process of its own in the interval.
    start=${EPOCHREALTIME/./}
    "$bin/tessaly" -c "$work/conf/tessaly-record.conf" --type record --disable-statlogging >/dev/null
    end=${EPOCHREALTIME/./}
    ms=$(( (end - start) / 1000 ))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
done
printf '\nstart-up on an empty source folder: %d ms (best of 20)\n' "$best"
