#!/usr/bin/env bash
# The main job on bundled defaults, the whole road of the usage data:
# the sample Quelvo logs (examples/logs) are wrapped into raw data logs as the
# collection job would, tessaly parses them with both parser types into signed
# usage data files (and a license-status file), the records are shown, then
# skiffer sends the data files to the test collecting server on loopback, which
# keeps them in its inbox, where their signatures are checked.
# Work folder: demo/ (made afresh). Configuration: examples/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --programs build >/dev/null

bin=$PWD/build/bin
work=$PWD/demo
rm -rf "$work"
mkdir -p "$work"/{raw-events,raw-records,raw-checkout,data,log,lookout,inbox,locks}
# The registry file names examples/ as the configuration folder (tessaly.conf,
# lookout.conf, scheduler/) and demo/log for the start-up log; its paths, and
# those of the configuration, are relative to this folder.
export NEXLOR_REGISTRY=$PWD/examples/registry.reg
export NEXLOR_LOCK_DIR=$work/locks
# The sample logs' times are read as UTC, so the output is the same everywhere.
export TZ=UTC

step() { printf '\n== %s\n' "$*"; }
show() { echo "\$ $*"; "$@"; }

step "1. wrap the sample logs into raw data logs, as the collection job would"
show "$bin/datalog" wrap --host lic-srv-01 --time 2011-03-28T00:00:00Z --out demo/raw-events examples/logs/quelvo-events.log
show "$bin/datalog" wrap --host lic-srv-01 --time 2011-03-28T00:00:00Z --out demo/raw-records examples/logs/quelvo-records-1.log

step "2. tessaly, event parser (examples/tessaly.conf, the default configuration)"
show "$bin/tessaly" --disable-statlogging

step "3. tessaly, record parser (examples/tessaly-record.conf), with the license-status file"
show "$bin/tessaly" -c examples/tessaly-record.conf --type record
echo "(uses still open wait in demo/data/.tessaly-Tessaly.quelvo.sessions.state for the next run)"

step "4. the next day's record log: uses opened yesterday are closed now, and written once"
show "$bin/datalog" wrap --host lic-srv-01 --time 2011-03-29T00:00:00Z --out demo/raw-records examples/logs/quelvo-records-2.log
show "$bin/tessaly" -c examples/tessaly-record.conf --type record

step "5. a log of another layout (its own words and date form): first a dry run on a few lines"
echo "\$ head -n 6 examples/logs/checkout-records.log | $bin/tessaly -c examples/tessaly-checkout.conf --type record --test-lines -"
head -n 6 examples/logs/checkout-records.log | "$bin/tessaly" -c examples/tessaly-checkout.conf --type record --test-lines -
show "$bin/tessaly" -c examples/tessaly-checkout.conf --type record --check --disable-statlogging
echo "then the real run:"
show "$bin/datalog" wrap --host lic-srv-02 --time 2011-06-15T00:00:00Z --out demo/raw-checkout examples/logs/checkout-records.log
show "$bin/tessaly" -c examples/tessaly-checkout.conf --type record --disable-statlogging --unmatched demo/unmatched.txt
echo "lines that matched nothing (demo/unmatched.txt):"
cat demo/unmatched.txt

step "6. the source logs are renamed to .parsed; the usage data files are finished"
ls demo/raw-events demo/raw-records demo/raw-checkout demo/data
for file in demo/data/*.data; do
  echo
  show "$bin/datalog" dump --iso "$file"
done

step "7. the license-status file of the poller (demo/lookout)"
cat demo/lookout/status-Modeler.log

step "8. skiffer sends the data files to the collecting server on loopback"
# A free loopback port for the collecting server.
"$bin/collector" -p 0 --port-file "$work/port" -d "$work/inbox" --connections 0 >/dev/null 2>&1 &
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
"$bin/collector" -p "$port" -d "$work/inbox" >"$work/collector.log" 2>&1 &
collector=$!
trap 'kill $collector 2>/dev/null || true' EXIT
for _ in $(seq 50); do grep -q listening "$work/collector.log" 2>/dev/null && break; sleep 0.1; done
(cd "$work" && show "$bin/skiffer" -c skiffer.conf -l "$work/data")
echo "(exit code $?)"
sleep 0.2
echo "demo/data after sending:"
ls demo/data
echo
echo "what the collecting server did:"
cat "$work/collector.log"

step "9. the files that arrived keep their signatures"
show "$bin/datalog" verify "$work"/inbox/*.data

step "10. the files that arrived are loaded into the usage store (the collector does this itself with --store)"
store="sqlite:$work/usage.db"
show "$bin/nexlor-report" load --store "$store" demo/inbox
echo "(loading them again changes nothing:)"
show "$bin/nexlor-report" load --store "$store" demo/inbox

step "11. peak concurrent licenses per feature and hour"
show "$bin/nexlor-report" peak --store "$store" --by hour --format csv

step "12. license-hours per user, denials per day"
show "$bin/nexlor-report" hours --store "$store" --by user
show "$bin/nexlor-report" denials --store "$store"

step "13. the dashboard page"
"$bin/nexlor-report" owned --store "$store" solid_core=40 mesh_pro=10 view_basic=25 >/dev/null
show "$bin/nexlor-report" html --store "$store" --out demo/usage.html
echo "Open file://$work/usage.html in a browser (it needs no network), or serve it live:"
echo "  $bin/nexlor-report serve --store $store    # then http://127.0.0.1:7480/"
