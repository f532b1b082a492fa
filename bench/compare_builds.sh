#!/usr/bin/env bash
# Byte-for-byte comparison of two tessaly builds: both parse the same generated
# Quelvo logs (bench/generate_quelvo_logs.py, wrapped with `datalog wrap`), each
# in a folder of its own, and every output of the two is compared:
#
#   - every file of the target folder, dot files included (the state file, the
#     lock file, spill files and status journal when left, the data files, the
#     saved usage and product data), with its name and mode;
#   - the license-status files when status logging is on;
#   - the source folder (names, modes and bytes: sources are left in place);
#   - the lines of tessaly's own log files (log folder and start-up log folder);
#   - standard output and standard error, and the exit code.
#
# Only what holds the clock or the process is masked: in the log, the
# `YYYY-MM-DDTHH:MM:SS.mmm` stamps and `thread=N process=N` (with the padding
# after them), and the rotation lines; the `time=` line of status files; the
# `source.time=` line and the signature of the saved usage (its signature is
# checked with `datalog verify` on both sides instead). tessaly prints no
# timing figures, so standard output is compared as it is. Paths need no
# masking: the two builds take turns in the same folder path (each build's
# folder is moved there for its run and moved back after it), and each runs
# through a link of the same name, so the command line in the log is the same.
# The two programs (and datalog) are copied at the start, so that a rebuild
# during the comparison does not change them; a wrapper script is run where it
# is.
#
# Usage: bench/compare_builds.sh OLD_TESSALY NEW_TESSALY [--quick]
#
# It prints one line per run, "same" or "DIFFERENT: <what>", then a summary,
# and ends with exit code 1 when any run differed (2 for a usage error).
#
# The runs (both layouts, record and event logs):
#   - full: seeds 1 2 3, sizes 200K 3M 20M (about 11 minutes on 2 busy cores);
#     --quick: seed 1, sizes 200K and 3M (about a minute);
#   - at 200K in full mode, every combination of resolution (1h, 0s), timeout
#     (none, PT8H, PT30M), status logging (off, on) and zone (TZ=UTC,
#     Europe/Berlin, America/New_York); at the other sizes a set of six that
#     covers each of them, the zone turning with the seed;
#   - carried state: the log cut into three (and two) source files, given one
#     more in each run over the same target folder (open uses and unfinished
#     records carried in the state file), compared after every run;
#   - a kill: a run over the three files is killed (SIGKILL, its whole process
#     group) after a random delay (up to the time the old build took for the
#     whole log just before), the same for both builds, then run again to the
#     end. The two builds are not stopped at the same point, so only what must
#     not depend on it is compared: the target, status and source folders and
#     the exit code of the second run.
#
# Status logging uses a poller configuration of its own and
# `status-window PT0` (every use listed, nothing depends on the clock). With a
# timeout the window is the timeout instead, which lists no use of the 2011
# logs: those runs compare status files without entries.
#
# Environment:
#   NEXLOR_BUILD  build folder whose bin/datalog wraps the logs (default: the
#                 datalog beside NEW_TESSALY)
#   LOG_LEVEL     tessaly's --debug level for the runs (default verbose)
#   KEEP=1        keep the work folder under /tmp (inputs and both builds'
#                 folders of every run; full mode needs about 10 GB then)
# It needs python3.
set -euo pipefail

usage() { sed -n '/^# Usage:/,/usage error/p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
[ $# -ge 2 ] || usage
old=$(readlink -f -- "$1")
new=$(readlink -f -- "$2")
shift 2
quick=0
for arg; do
    case $arg in
        --quick) quick=1 ;;
        *) usage ;;
    esac
done
for bin in "$old" "$new"; do
    if [ ! -f "$bin" ] || [ ! -x "$bin" ]; then echo "not an executable: $bin" >&2; exit 2; fi
done
if [ -n "${NEXLOR_BUILD:-}" ]; then
    datalog=$(readlink -f -- "$NEXLOR_BUILD")/bin/datalog
else
    datalog=$(dirname "$new")/datalog
fi
[ -x "$datalog" ] || { echo "no datalog at $datalog (set NEXLOR_BUILD to a build folder)" >&2; exit 2; }
command -v python3 >/dev/null || { echo "needs python3 for the log generator" >&2; exit 2; }
cd "$(dirname "$0")/.."
top=$PWD
source bench/tessaly_setup.sh
log_level=${LOG_LEVEL:-verbose}
# The zone of a run is set by TZ alone.
unset NEXLOR_TZ NEXLOR_ENV
umask 022

work=$(mktemp -d /tmp/compare-builds.XXXXXX)
cleanup() {
    if [ "${KEEP:-0}" = 1 ]; then echo "work folder kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

# Programs are copied first, so that a rebuild while this runs mixes no two
# builds. A script (a wrapper) is used where it is.
snapshot() { # path name -> the path to use
    if [ "$(head -c 4 "$1" | tr -d '\0')" = $'\x7fELF' ]; then
        cp -p "$1" "$work/programs/$2"
        echo "$work/programs/$2"
    else
        echo "$1"
    fi
}
mkdir "$work/programs"
old_run=$(snapshot "$old" tessaly-old)
new_run=$(snapshot "$new" tessaly-new)
datalog=$(snapshot "$datalog" datalog)

zones=(UTC Europe/Berlin America/New_York)
# resolution timeout status pieces kill
rows=(
    "1h - off 1 -"
    "0s - on 1 -"
    "1h PT8H on 1 -"
    "0s PT8H off 1 -"
    "1h PT30M on 1 -"
    "0s PT30M off 1 -"
    "1h PT8H off 3 -"
    "0s - on 2 -"
    "1h - on 3 kill"
)
if [ "$quick" = 1 ]; then
    seeds=(1)
    sizes=(200K 3M)
else
    seeds=(1 2 3)
    sizes=(200K 3M 20M)
fi

# The inputs of one layout, seed and size, wrapped as source data logs: the
# whole log in whole/, and cut at line ends into two (cut2/) and three (cut3/)
# files, whose names sort in their order.
make_input() { # layout seed size
    local dir=$work/in/$1-s$2-$3 n piece
    mkdir -p "$dir"/{whole,cut2,cut3}
    python3 bench/generate_quelvo_logs.py --layout "$1" --bytes "$3" --seed "$2" -o "$dir/plain.log"
    TZ=UTC "$datalog" wrap --host lic-srv-01 --time 2011-04-01T00:00:00Z --out "$dir/whole" "$dir/plain.log" >/dev/null
    for n in 2 3; do
        split -n "l/$n" -d "$dir/plain.log" "$dir/piece$n."
        for piece in "$dir/piece$n".*; do
            TZ=UTC "$datalog" wrap --host lic-srv-01 --time 2011-04-01T00:00:00Z --out "$dir/cut$n" "$piece" >/dev/null
            rm "$piece"
        done
    done
    rm "$dir/plain.log"
}

# One build's folder, made at $case/run (the path both builds run in) and
# moved to $case/<side>.
new_side() { # side binary layout resolution
    local run=$case/run
    mkdir -p "$run"/{bin,conf/scheduler,raw,target,status,log,startlog,locks}
    chmod 700 "$run/target" "$run/status" "$run/locks"
    ln -s "$2" "$run/bin/tessaly"
    write_registry "$run/registry.reg" "$run/conf" "$run/startlog"
    write_tessaly_conf "$run/conf/tessaly.conf" "$run/log" "$run/raw" "$run/target" "$3" "$4" \
        "$top/examples/quelvo-$3.conf" 'status-window(TimeSpan) = "PT0" {}'
    write_status_poller_conf "$run/conf" "$run/status"
    mv "$run" "$case/$1"
}

# One run of one build in $case/run; its console output and exit code go to
# $case/<side>.<step>.{out,err,rc}. With a delay it is killed after it and
# $killed says whether the kill found it still running. $last_ms is the wall
# time in ms of the last run of the old build over the whole log.
last_ms=100
run_side() { # side step delay-or-empty
    local side=$1 step=$2 delay=$3 rc=0 pid start
    mv "$case/$side" "$case/run"
    local cmd=(env TZ="$zone" NEXLOR_REGISTRY="$case/run/registry.reg" NEXLOR_LOCK_DIR="$case/run/locks"
               ./bin/tessaly -c conf/tessaly.conf --type "$layout" --debug "$log_level" "${options[@]}")
    if [ -z "$delay" ]; then
        start=$(date +%s%N)
        (cd "$case/run" && exec "${cmd[@]}") >"$case/$side.$step.out" 2>"$case/$side.$step.err" || rc=$?
        if [ "$side" = old ] && [ "$pieces" = 1 ]; then last_ms=$((($(date +%s%N) - start) / 1000000)); fi
    else
        # A process group of its own, so that a wrapper script and its tessaly die together.
        (cd "$case/run" && exec setsid "${cmd[@]}") >"$case/$side.$step.out" 2>"$case/$side.$step.err" &
        pid=$!
        sleep "$delay"
        if kill -KILL -- "-$pid" 2>/dev/null; then killed+=("$side killed"); else killed+=("$side had ended"); fi
        wait "$pid" 2>/dev/null || rc=$?
    fi
    echo "$rc" >"$case/$side.$step.rc"
    mv "$case/run" "$case/$side"
}

# A file as compared: the lines holding the clock masked, the signature of a
# file with such a line replaced by the outcome of its check.
masked() { # file
    case ${1##*/} in
        status-*)
            sed -E 's/^time=[0-9]+$/time=<now>/' "$1" ;;
        license-usage-*|*.status-journal)
            sed -E '/^@SIGNATURE: /d; s/^source\.time=[0-9]+$/source.time=<now>/' "$1"
            if "$datalog" verify "$1" >/dev/null 2>&1; then echo "<signature good>"; else echo "<signature bad>"; fi ;;
        *)
            cat "$1" ;;
    esac
}

# tessaly's log files of one side, oldest first, as compared.
masked_log() { # side folder
    find "$1/log" "$1/startlog" -type f | LC_ALL=C sort | while read -r f; do cat "$f"; done |
        sed -E -e '/^(Rotating log file at|File continued from) /d' \
               -e 's/[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}/YYYY-MM-DDTHH:MM:SS.mmm/g' \
               -e 's/\(thread=[0-9]+ process=[0-9]+ ([^)]*)\) +/(thread=N process=N \1) /'
}

# Where two byte streams first differ, as cmp says it.
first_difference() { # file file
    { cmp -- "$1" "$2" 2>&1 || true; } |
        sed -nE 's/.* differ: (byte [0-9]+, line [0-9]+)$/\1/p; s/.*EOF on .*/one is shorter/p' | head -1 || true
}

# Compares a folder of the two sides: names, types and modes, then the bytes
# of every file both have. Adds what differs to $what.
compare_folder() { # label sub-folder
    local a=$case/old/$2 b=$case/new/$2 list_a list_b type f where
    list_a=$(cd "$a" && find . -mindepth 1 -printf '%y %m %P\n' | LC_ALL=C sort)
    list_b=$(cd "$b" && find . -mindepth 1 -printf '%y %m %P\n' | LC_ALL=C sort)
    if [ "$list_a" != "$list_b" ]; then
        what+=("$1 files ($({ diff <(echo "$list_a") <(echo "$list_b") || true; } |
            sed -n 's/^< /old: /p; s/^> /new: /p' | head -4 | paste -sd ';' - || true))")
    fi
    while read -r type _ f; do
        if [ "$type" != f ] || [ ! -f "$b/$f" ]; then continue; fi
        case ${f##*/} in
            status-*|license-usage-*|*.status-journal)
                if ! cmp -s <(masked "$a/$f") <(masked "$b/$f"); then
                    where=$(first_difference <(masked "$a/$f") <(masked "$b/$f"))
                    what+=("$1 $f ($where, clock masked)")
                fi ;;
            *)
                if ! cmp -s "$a/$f" "$b/$f"; then
                    what+=("$1 $f ($(first_difference "$a/$f" "$b/$f"))")
                fi ;;
        esac
    done <<<"$list_a"
}

compare_console() { # step
    local rc_a rc_b stream
    rc_a=$(cat "$case/old.$1.rc")
    rc_b=$(cat "$case/new.$1.rc")
    [ "$rc_a" = "$rc_b" ] || what+=("exit code $rc_a / $rc_b")
    for stream in out err; do
        if ! cmp -s "$case/old.$1.$stream" "$case/new.$1.$stream"; then
            what+=("std$stream ($(first_difference "$case/old.$1.$stream" "$case/new.$1.$stream"))")
        fi
    done
}

differed=()
verdict() { # name
    if [ ${#what[@]} -eq 0 ]; then
        printf '%-78s same\n' "$1"
    else
        printf '%-78s DIFFERENT: %s\n' "$1" "$(printf '%s, ' "${what[@]}" | sed 's/, $//')"
        differed+=("$(echo "$1" | tr -s ' ' | sed 's/ $//')")
        case_differed=1
    fi
}

case_number=0
run_case() { # resolution timeout status pieces kill
    local resolution=$1 timeout=$2 status=$3 kill=$5 step side sources name ms delay
    pieces=$4
    case_number=$((case_number + 1))
    case=$work/case-$case_number
    case_differed=0
    mkdir -p "$case"
    options=()
    [ "$timeout" = - ] || options+=(--timeout "$timeout")
    [ "$status" = on ] || options+=(--disable-statlogging)
    new_side old "$old_run" "$layout" "$resolution"
    new_side new "$new_run" "$layout" "$resolution"
    name=$(printf '%-6s s%s %-4s res=%s timeout=%-5s status=%-3s TZ=%-16s' "$layout" "$seed" "$size" \
        "$resolution" "$timeout" "$status" "$zone")
    if [ "$pieces" = 1 ]; then sources=("$input"/whole/*.data); else sources=("$input/cut$pieces"/*.data); fi

    if [ "$kill" = kill ]; then
        # A delay from 0 to the length of the old build's last run over the
        # whole log, so that the kill mostly finds both builds at work.
        RANDOM=$((seed * 1000 + case_number))
        ms=$((RANDOM % (last_ms + 1)))
        printf -v delay '%d.%03d' $((ms / 1000)) $((ms % 1000))
        killed=()
        for side in old new; do
            cp -p "${sources[@]}" "$case/$side/raw/"
            run_side "$side" 1 "$delay"
            run_side "$side" 2 ""
        done
        what=()
        [ "$(cat "$case/old.2.rc")" = "$(cat "$case/new.2.rc")" ] ||
            what+=("exit code of the second run $(cat "$case/old.2.rc") / $(cat "$case/new.2.rc")")
        compare_folder target target
        compare_folder status status
        compare_folder source raw
        verdict "$name kill after $ms ms ($(printf '%s, ' "${killed[@]}" | sed 's/, $//')), run again"
    else
        for step in $(seq "${#sources[@]}"); do
            for side in old new; do
                cp -p "${sources[$((step - 1))]}" "$case/$side/raw/"
                run_side "$side" "$step" ""
            done
            what=()
            compare_console "$step"
            compare_folder target target
            compare_folder status status
            compare_folder source raw
            cmp -s <(masked_log "$case/old") <(masked_log "$case/new") ||
                what+=("log ($(first_difference <(masked_log "$case/old") <(masked_log "$case/new")), stamps masked)")
            if [ "$pieces" = 1 ]; then verdict "$name"; else verdict "$name run $step/$pieces"; fi
        done
    fi
    [ "$case_differed" = 1 ] || [ "${KEEP:-0}" = 1 ] || rm -rf "$case"
}

echo "old: $old"
echo "new: $new"
echo "mode: $([ "$quick" = 1 ] && echo quick || echo full), work folder $work"
for layout in record event; do
    for seed in "${seeds[@]}"; do
        for size in "${sizes[@]}"; do
            input=$work/in/$layout-s$seed-$size
            make_input "$layout" "$seed" "$size"
            first=0
            if [ "$quick" = 0 ] && [ "$size" = 200K ]; then
                for resolution in 1h 0s; do
                    for timeout in - PT8H PT30M; do
                        for status in off on; do
                            for zone in "${zones[@]}"; do
                                run_case "$resolution" "$timeout" "$status" 1 -
                            done
                        done
                    done
                done
                first=6
            fi
            for i in $(seq "$first" $((${#rows[@]} - 1))); do
                zone=${zones[$(((i + seed) % 3))]}
                # shellcheck disable=SC2086
                run_case ${rows[$i]}
            done
            [ "${KEEP:-0}" = 1 ] || rm -rf "$input"
        done
    done
done

elapsed=$(printf '%dm%02ds' $((SECONDS / 60)) $((SECONDS % 60)))
if [ ${#differed[@]} -eq 0 ]; then
    echo "summary: every run gave the same output with both builds ($elapsed)"
else
    echo "summary: the builds differ ($elapsed) in:"
    printf '  %s\n' "${differed[@]}"
    [ "${KEEP:-0}" = 1 ] || echo "  (KEEP=1 keeps both builds' folders of these runs)"
    exit 1
fi
