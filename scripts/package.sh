#!/usr/bin/env bash
# Builds the Debian package from a configured build folder (default build/)
# with CPack and checks what it holds: the file list against
# packaging/package-contents.txt, the control fields and dependencies, the
# configuration files marked as such, the maintainer scripts, the man pages
# (they render without warnings and document every option --help lists), the
# systemd units (their settings, and systemd-analyze verify where it works
# here), that the programs of the unpacked tree answer --help with the
# installation's defaults, and (as root) that dpkg installs, upgrades and purges
# it in a root of its own. Exits non-zero on any missing file or wrong content.
set -euo pipefail
cd "$(dirname "$0")/.."
source=$PWD
build=$(realpath "${1:-build}")

cmake --build "$build" -j2 --target tessaly datalog skiffer_installed manpages >/dev/null
rm -rf "$build/package"
(cd "$build" && cpack -G DEB >"$build/cpack.log" 2>&1) || { cat "$build/cpack.log"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source scripts/checks.sh

arch=$(dpkg --print-architecture)
debs=("$build"/package/*.deb)
same "one package is built" 1 "${#debs[@]}"
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)
same "package file name" "nexlor_${version}_${arch}.deb" "$(basename "$deb")"
echo "package: $deb"

# The file list, and who owns what.
listing=$(dpkg-deb -c "$deb")
same "file list (packaging/package-contents.txt)" "$(grep -v '^#' packaging/package-contents.txt)" \
    "$(awk '{ print $6 }' <<<"$listing" | sed -e 's|^\./|/|' -e 's|/$||' | grep -v '^$' | LC_ALL=C sort)"
same "every file belongs to root" "" "$(awk '$2 != "root/root"' <<<"$listing")"
same "the programs are executable" "-rwxr-xr-x -rwxr-xr-x -rwxr-xr-x" \
    "$(grep -E '\./usr/bin/(tessaly|skiffer|datalog)$' <<<"$listing" | awk '{ printf "%s%s", sep, $1; sep = " " }')"

# Control fields.
same "package name" nexlor "$(dpkg-deb -f "$deb" Package)"
same "architecture" "$arch" "$(dpkg-deb -f "$deb" Architecture)"
depends=$(dpkg-deb -f "$deb" Depends)
names=" $(tr ',' '\n' <<<"$depends" | awk '{ printf "%s ", $1 }')"
for dependency in libc6 libstdc++6 libgcc-s1 libboost-regex1 libpcre2-8-0 libssl3 passwd; do
    check "Depends names $dependency (it is: $depends)" test -z "${names##* $dependency*}"
done
check "a maintainer is named" test -n "$(dpkg-deb -f "$deb" Maintainer)"

# Configuration files are conffiles, and the maintainer scripts are the build's.
dpkg-deb -e "$deb" "$work/control"
same "conffiles: every file in /etc/nexlor" "$(grep '^/etc/' packaging/package-contents.txt | while read -r path; do
    [ -n "$(awk -v p=".$path" '$6 == p && $1 ~ /^-/' <<<"$listing")" ] && echo "$path"; done)" \
    "$(sort "$work/control/conffiles")"
for script in postinst prerm postrm; do
    check "$script is executable" test -x "$work/control/$script"
    check "$script is valid sh" sh -n "$work/control/$script"
    check "$script is the build's" cmp -s "$work/control/$script" "$build/packaging/debian/$script"
done

# The unpacked tree: the programs answer --help, the installed skiffer with
# the installation's defaults.
tree=$work/tree
dpkg-deb -x "$deb" "$tree"
run() { # program, arguments...: sets $output and $code
    code=0
    output=$(env -i PATH=/usr/bin:/bin NEXLOR_LOCK_DIR="$work" NEXLOR_REGISTRY="$work/none.reg" \
        "$tree/usr/bin/$@" 2>&1) || code=$?
}
run tessaly --help
same "tessaly --help exit code" 0 "$code"
help_tessaly=$output
run skiffer --help
same "skiffer --help exit code" 2 "$code"
help_skiffer=$output
run datalog --help
same "datalog --help exit code" 0 "$code"
help_datalog=$output
run tessaly --version
same "tessaly --version" "0 Version=1" "$code $output"
check "tessaly --help shows its usage" grep -q -- '--type' <<<"$help_tessaly"
check "skiffer --help names its installed data directory" \
    grep -qF "If you don't specify log dir, /var/lib/nexlor/data will be used." <<<"$help_skiffer"
check "skiffer --help names its installed configuration file" grep -qx ' - /etc/nexlor/skiffer.conf' <<<"$help_skiffer"
check "datalog --help shows its usage" grep -q '^Usage: datalog' <<<"$help_datalog"

# Man pages: they render without a warning, carry the package's version and
# document every option of --help, as the program's section of the README does.
for program in tessaly skiffer datalog; do
    page=$tree/usr/share/man/man1/$program.1.gz
    warnings=$(zcat "$page" | groff -man -ww -z 2>&1 || true)
    same "$program.1 renders without warnings" "" "$warnings"
    check "$program.1 is of version $version" grep -q "^\.TH .* \"nexlor $version\"" <(zcat "$page")
    text=$(zcat "$page" | groff -man -Tascii -P-cbou 2>/dev/null)
    readme=$(awk -v p="$program" '/^## / { inside = ($2 == p) } inside' README.md)
    help=help_$program
    for option in $(grep -oE '(^|[[ ,])--?[a-z][a-z-]*' <<<"${!help}" | sed 's/^[[ ,]//' | sort -u); do
        check "$program.1 documents $option" grep -qF -- "$option" <<<"$text"
        check "the README's $program section documents $option" grep -qF -- "$option" <<<"$readme"
    done
done

# systemd units: run as the system user, hardened, timers catch up missed runs.
units=$tree/lib/systemd/system
for service in tessaly skiffer; do
    unit=$units/$service.service
    for setting in Type=oneshot User=nexlor Group=nexlor ProtectSystem=strict NoNewPrivileges=yes PrivateTmp=yes \
        ProtectHome=yes "ReadWritePaths=/var/lib/nexlor "; do
        check "$service.service has $setting" grep -q "^$setting" "$unit"
    done
    exec_start=$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$unit")
    same "$service.service starts the installed program" "/usr/bin/$service" "$exec_start"
    check "$service.timer is persistent" grep -qx 'Persistent=true' "$units/$service.timer"
    check "$service.timer has a calendar" grep -q '^OnCalendar=' "$units/$service.timer"
done
template=$units/tessaly@.service
for setting in Type=oneshot User=nexlor PrivateNetwork=yes ProtectSystem=strict; do
    check "tessaly@.service has $setting" grep -q "^$setting" "$template"
done
check "tessaly@.service reads the configuration of its instance and takes turns" \
    grep -qx 'ExecStart=/usr/bin/flock /run/nexlor/tessaly-units.lock /usr/bin/tessaly -c /etc/nexlor/%i.conf' "$template"
check "tessaly@.timer is persistent" grep -qx 'Persistent=true' "$units/tessaly@.timer"
check "datalog-collect.service collects into the source folder" \
    grep -qx 'ExecStart=/usr/bin/datalog collect --out ${OUT} $LOGS' "$units/datalog-collect.service"
check "datalog-collect.timer runs before tessaly.timer" grep -qx 'OnCalendar=\*:02/15' "$units/datalog-collect.timer"
check "tessaly has no network" grep -qx 'PrivateNetwork=yes' "$units/tessaly.service"
check "tessaly may write its log folder" grep -qx 'ReadWritePaths=/var/lib/nexlor /var/log/nexlor' \
    "$units/tessaly.service"
check "tessaly keeps its lock in a folder of its own" grep -qx 'RuntimeDirectory=nexlor' "$units/tessaly.service"

# systemd-analyze verify, on copies whose ExecStart names the unpacked programs.
verify() { # folder: prints what systemd-analyze says, fails as it does
    (cd "$1" && SYSTEMD_LOG_LEVEL=warning systemd-analyze verify --man=no ./*.service ./*.timer 2>&1)
}
if ! command -v systemd-analyze >/dev/null; then
    echo "skip: systemd-analyze is not installed here; the units were not verified by systemd"
else
    mkdir -p "$work/reference" "$work/units"
    printf '[Unit]\nDescription=reference\n[Service]\nType=oneshot\nExecStart=/bin/true\n' \
        >"$work/reference/reference.service"
    printf '[Unit]\nDescription=reference\n[Timer]\nOnCalendar=daily\n' >"$work/reference/reference.timer"
    if ! reference=$(verify "$work/reference") || [ -n "$reference" ]; then
        echo "skip: systemd-analyze verify does not work here (on a plain unit it says: ${reference:-nothing, but fails});"
        echo "      the units were not verified by systemd"
    else
        for unit in "$units"/*; do
            # A template is verified as one of its instances.
            name=$(basename "$unit" | sed 's/@\./@tessaly-record./')
            sed -E "s#/usr/bin/(tessaly|skiffer|datalog)( |\$)#$tree/usr/bin/\1\2#" "$unit" >"$work/units/$name"
        done
        code=0
        said=$(verify "$work/units") || code=$?
        same "systemd-analyze verify accepts the units (exit code)" 0 "$code"
        same "systemd-analyze verify has nothing to say about the units" "" "$said"
        echo "systemd-analyze verify: checked $(ls "$work/units" | tr '\n' ' ')"
    fi
fi

# dpkg itself, in a root of its own (its maintainer scripts run outside it,
# with DPKG_ROOT): install, upgrade over a changed configuration file, purge.
if [ "$(id -u)" != 0 ]; then
    echo "skip: installing with dpkg needs root; the package was not installed"
else
    dpkg_root=$work/dpkg-root
    mkdir -p "$dpkg_root/var/lib/dpkg/updates" "$dpkg_root/var/lib/dpkg/info" "$dpkg_root/etc"
    touch "$dpkg_root/var/lib/dpkg/status"
    printf 'root:x:0:0:root:/root:/bin/sh\n' >"$dpkg_root/etc/passwd"
    printf 'root:x:0:\n' >"$dpkg_root/etc/group"
    : >"$dpkg_root/etc/shadow"
    : >"$dpkg_root/etc/gshadow"
    # The libraries are the host's; this root's database does not know them.
    dpkg_in_root() {
        dpkg --root="$dpkg_root" --force-script-chrootless --force-depends --force-confold "$@" >>"$work/dpkg.log" 2>&1
    }
    check "dpkg installs the package" dpkg_in_root -i "$deb"
    echo "timeout=30" >>"$dpkg_root/etc/nexlor/skiffer.conf"
    check "dpkg installs it again (an upgrade)" dpkg_in_root -i "$deb"
    same "the upgrade keeps the changed configuration file" "timeout=30" "$(tail -1 "$dpkg_root/etc/nexlor/skiffer.conf")"
    same "the system user is made once" 1 "$(grep -c '^nexlor:' "$dpkg_root/etc/passwd")"
    same "the data folder belongs to it" "$(awk -F: '$1 == "nexlor" { print $3 ":" $4 }' "$dpkg_root/etc/passwd") 750" \
        "$(stat -c '%u:%g %a' "$dpkg_root/var/lib/nexlor")"
    check "dpkg purges the package" dpkg_in_root --purge nexlor
    same "nothing of it is left" "" "$(ls -A "$dpkg_root/etc/nexlor" "$dpkg_root/usr/bin" 2>/dev/null)"
    if [ "$failed" -gt 0 ]; then sed 's/^/    dpkg: /' "$work/dpkg.log"; fi
fi

echo "package check: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
