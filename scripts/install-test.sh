#!/usr/bin/env bash
# Installs a build (default build/) into a temporary root with DESTDIR, sets it
# up as the package would (the system user and its folders, twice, to show the
# set-up is safe to repeat), and runs the main job on the installed files inside
# that root (chroot), as the system user and with nothing but the installed
# defaults: datalog wraps the sample logs into the installed raw folders,
# tessaly parses them with the installed configuration (both parser types),
# and skiffer, with no option, sends the data files to the test collecting
# server on loopback. Also checks that a second install keeps a changed
# configuration file. Needs root. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
source=$PWD
build=$(realpath "${1:-build}")

cmake --build "$build" -j2 --target tessaly datalog skiffer_installed manpages collector >/dev/null

root=$(mktemp -d /tmp/nexlor-root.XXXXXX)
work=$(mktemp -d /tmp/nexlor-install-test.XXXXXX)
collector=
cleanup() {
    [ -n "$collector" ] && kill "$collector" 2>/dev/null || true
    rm -rf "$root" "$work"
}
trap cleanup EXIT
chmod 0755 "$root"

source scripts/checks.sh

echo "== install into $root"
DESTDIR=$root cmake --install "$build" --prefix /usr >"$work/install.log"
for path in usr/bin/tessaly usr/bin/skiffer usr/bin/datalog usr/share/man/man1/tessaly.1.gz \
    etc/nexlor/registry.reg etc/nexlor/tessaly.conf etc/nexlor/skiffer.conf etc/nexlor/quelvo-event.conf \
    etc/nexlor/scheduler/client-parser-.oconf lib/systemd/system/tessaly.timer lib/systemd/system/skiffer.service; do
    check "installed: /$path" test -f "$root/$path"
done
for path in var/lib/nexlor/raw-events var/lib/nexlor/raw-records var/lib/nexlor/data var/lib/nexlor/lookout \
    var/log/nexlor; do
    check "installed: /$path/" test -d "$root/$path"
done
same "the timer starts the installed program" "ExecStart=/usr/bin/tessaly" \
    "$(grep '^ExecStart=' "$root/lib/systemd/system/tessaly.service")"

echo "== a second install keeps changed configuration"
echo "timeout=30" >>"$root/etc/nexlor/skiffer.conf"
changed=$(cat "$root/etc/nexlor/skiffer.conf")
DESTDIR=$root cmake --install "$build" --prefix /usr >"$work/reinstall.log"
same "skiffer.conf kept" "$changed" "$(cat "$root/etc/nexlor/skiffer.conf")"
check "the install says it kept it" grep -q "Keeping: $root/etc/nexlor/skiffer.conf" "$work/reinstall.log"
cp "$source/packaging/config/skiffer.conf" "$root/etc/nexlor/skiffer.conf"

echo "== a root to run in: the programs' libraries, the user databases, /tmp and /run/lock"
for program in tessaly skiffer datalog; do
    ldd "$root/usr/bin/$program" | grep -oE '/[^ ]+' | while read -r library; do
        cp -L --parents -n "$library" "$root/"
    done
done
printf 'root:x:0:0:root:/root:/bin/sh\n' >"$root/etc/passwd"
printf 'root:x:0:\n' >"$root/etc/group"
printf 'root:*:19000:0:99999:7:::\n' >"$root/etc/shadow"
printf 'root:*::\n' >"$root/etc/gshadow"
chmod 0640 "$root/etc/shadow" "$root/etc/gshadow"
printf 'passwd: files\ngroup: files\nhosts: files\n' >"$root/etc/nsswitch.conf"
mkdir -p "$root/tmp" "$root/run/lock"
chmod 1777 "$root/tmp" "$root/run/lock"

echo "== set-up (postinst configure), twice"
for _ in 1 2; do
    DPKG_ROOT=$root sh "$build/packaging/debian/postinst" configure
done
same "one system user" 1 "$(grep -c '^nexlor:' "$root/etc/passwd")"
same "one group" 1 "$(grep -c '^nexlor:' "$root/etc/group")"
ids=$(awk -F: '$1 == "nexlor" { print $3 ":" $4 }' "$root/etc/passwd")
check "a system user ($ids)" test "${ids%%:*}" -lt 1000
same "its shell" /usr/sbin/nologin "$(awk -F: '$1 == "nexlor" { print $7 }' "$root/etc/passwd")"
for entry in "var/lib/nexlor 750" "var/lib/nexlor/raw-events 2770" "var/lib/nexlor/raw-records 2770" \
    "var/lib/nexlor/data 750" "var/lib/nexlor/lookout 750" "var/log/nexlor 750"; do
    set -- $entry
    same "/$1 owned by the user" "$ids $2" "$(stat -c '%u:%g %a' "$root/$1")"
done
same "/etc/nexlor stays root's" "0:0 755" "$(stat -c '%u:%g %a' "$root/etc/nexlor")"

# Runs an installed program in the root as the system user, with no setting
# but the zone (the sample logs' times are read as UTC).
chroot=$(command -v chroot)
as_user() {
    env -i PATH=/usr/bin:/bin TZ=UTC "$chroot" --userspec="$ids" "$root" "$@"
}

echo "== the main job"
mkdir -p "$root/tmp/logs"
cp examples/logs/*.log "$root/tmp/logs/"
chmod -R a+rX "$root/tmp/logs"
as_user /usr/bin/datalog wrap --host lic-srv-01 --time 2011-03-28T00:00:00Z --out /var/lib/nexlor/raw-events \
    /tmp/logs/quelvo-events.log
as_user /usr/bin/datalog wrap --host lic-srv-01 --time 2011-03-28T00:00:00Z --out /var/lib/nexlor/raw-records \
    /tmp/logs/quelvo-records-1.log

code=0
as_user /usr/bin/tessaly >"$work/tessaly-events.out" 2>&1 || code=$?
cat "$work/tessaly-events.out"
same "tessaly (event logs, installed configuration) ends with 0" 0 "$code"
check "it parsed the wrapped log and wrote records" \
    grep -qE '^Parsed 1 source file\(s\) from /var/lib/nexlor/raw-events/: [0-9]+ line\(s\) read, [1-9][0-9]* matched, [0-9]+ matched nothing; [1-9][0-9]* record\(s\) written, [1-9][0-9]* data file\(s\) finished in /var/lib/nexlor/data/' \
    "$work/tessaly-events.out"
code=0
as_user /usr/bin/tessaly -c /etc/nexlor/tessaly-record.conf --type record >"$work/tessaly-records.out" 2>&1 || code=$?
cat "$work/tessaly-records.out"
same "tessaly (record logs) ends with 0" 0 "$code"
check "it parsed the wrapped log and wrote records" \
    grep -qE '^Parsed 1 source file\(s\) from /var/lib/nexlor/raw-records/: [0-9]+ line\(s\) read, [1-9][0-9]* matched, [0-9]+ matched nothing; [1-9][0-9]* record\(s\) written' \
    "$work/tessaly-records.out"

check "the source logs are renamed .parsed" \
    test -n "$(ls "$root"/var/lib/nexlor/raw-events/*.parsed)" -a -n "$(ls "$root"/var/lib/nexlor/raw-records/*.parsed)"
data_files=$(cd "$root/var/lib/nexlor/data" && ls ./*.data | sed 's|^\./||')
echo "data files: $(echo $data_files)"
check "data files of both types" grep -q 'events' <<<"$data_files"
check "data files of both types" grep -q 'sessions' <<<"$data_files"
records=0
for file in $data_files; do
    lines=$(as_user /usr/bin/datalog dump "/var/lib/nexlor/data/$file" | wc -l)
    records=$((records + lines - 1))
done
check "the data files hold records ($records)" test "$records" -gt 0
for file in $data_files; do
    same "owned by the user: $file" "$ids" "$(stat -c '%u:%g' "$root/var/lib/nexlor/data/$file")"
done
check "the license-status file" test -s "$root/var/lib/nexlor/lookout/status-Modeler.log"
check "the log of the run in /var/log/nexlor" test -n "$(ls -A "$root/var/log/nexlor")"
(cd "$root/var/lib/nexlor/data" && md5sum $data_files | sort) >"$work/sent.md5"

echo "== skiffer, with no option, sends them to the collecting server on loopback"
"$build/bin/collector" -p 0 --port-file "$work/port" -d "$work/inbox" --connections 0 >/dev/null 2>&1 &
probe=$!
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
kill "$probe"
wait "$probe" 2>/dev/null || true
port=$(cat "$work/port")
sed -i -e 's/^server=.*/server=127.0.0.1/' -e "s/^port=.*/port=$port/" "$root/etc/nexlor/skiffer.conf"
"$build/bin/collector" -p "$port" -d "$work/inbox" >"$work/collector.log" 2>&1 &
collector=$!
for _ in $(seq 50); do grep -q listening "$work/collector.log" 2>/dev/null && break; sleep 0.1; done
code=0
as_user /usr/bin/skiffer >"$work/skiffer.out" 2>&1 || code=$?
cat "$work/skiffer.out"
same "skiffer ends with 0" 0 "$code"
same "skiffer reports no error" "" "$(grep 'Error Code' "$work/skiffer.out" || true)"
same "the data folder is empty afterwards" "" "$(ls -A "$root/var/lib/nexlor/data" | grep -E '\.(data|send)$' || true)"
same "the server stored every file, byte for byte" "$(cut -d' ' -f1 "$work/sent.md5")" \
    "$(cd "$work/inbox" && md5sum ./*.data | cut -d' ' -f1 | sort)"
same "their signatures hold" "" "$(NEXLOR_SIGNATURE_KEYS=$work/no-keys "$build/bin/datalog" verify "$work"/inbox/*.data | grep -v '^OK ' || true)"

echo "install test: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
