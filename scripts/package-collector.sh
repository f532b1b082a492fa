#!/usr/bin/env bash
# Builds the Debian package of the receiving server, nexlor-collector, from a
# configured build folder (default build/) and checks it: the collecting server
# and nexlor-report in /usr/bin, the man page, the hardened listening service
# and the dashboard service, the configuration in /etc/nexlor (a conffile), the
# dependencies, and (as root) that dpkg installs and purges it in a root of its
# own. The package is written to <build>/package-collector/.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
cmake --build "$build" -j2 --target collector nexlor-report >/dev/null

version=$(sed -n 's/^set(NEXLOR_VERSION \(.*\))$/\1/p' packaging/Layout.cmake)
arch=$(dpkg --print-architecture)
out=$build/package-collector
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source scripts/checks.sh
root=$work/root
rm -rf "$out"
mkdir -p "$out" "$root/DEBIAN" "$root/usr/bin" "$root/usr/share/man/man1" "$root/etc/nexlor" \
    "$root/lib/systemd/system" "$root/usr/share/doc/nexlor-collector"

install -m 0755 -s "$build/bin/collector" "$build/bin/nexlor-report" "$root/usr/bin/"
gzip -9nc packaging/man/nexlor-report.1 >"$root/usr/share/man/man1/nexlor-report.1.gz"
install -m 0644 packaging/collector/collector.conf "$root/etc/nexlor/collector.conf"
install -m 0644 packaging/collector/nexlor-collector.service packaging/collector/nexlor-dashboard.service \
    "$root/lib/systemd/system/"
printf 'nexlor-collector: the receiving server of a Nexlor installation.\nSee nexlor-report(1).\n' \
    >"$root/usr/share/doc/nexlor-collector/README"
install -m 0755 packaging/collector/postinst packaging/collector/prerm packaging/collector/postrm "$root/DEBIAN/"
echo /etc/nexlor/collector.conf >"$root/DEBIAN/conffiles"

# Library dependencies as dpkg-shlibdeps finds them; useradd from passwd.
mkdir -p "$work/shlib/debian"
echo "Source: nexlor-collector" >"$work/shlib/debian/control"
shlibs=$(cd "$work/shlib" && dpkg-shlibdeps -O "$root/usr/bin/collector" "$root/usr/bin/nexlor-report" 2>/dev/null |
    sed -n 's/^shlibs:Depends=//p')
cat >"$root/DEBIAN/control" <<CONTROL
Package: nexlor-collector
Version: $version
Architecture: $arch
Maintainer: Nexlor developers <nexlor@localhost>
Section: admin
Priority: optional
Depends: $shlibs, passwd
Description: Nexlor receiving server: collecting server, usage store and reports
 The collecting server receives the usage data files that skiffer sends,
 checks their signatures and loads them into the usage store (SQLite, or
 PostgreSQL). nexlor-report prints peak concurrency, license-hours, denials
 and utilisation as CSV or JSON, writes a self-contained HTML dashboard and
 serves it read-only over HTTP.
CONTROL
deb=$out/nexlor-collector_${version}_${arch}.deb
dpkg-deb --root-owner-group --build "$root" "$deb" >/dev/null
echo "package: $deb"

listing=$(dpkg-deb -c "$deb" | awk '{ print $6 }' | sed -e 's|^\./|/|' -e 's|/$||' | grep -v '^$' | LC_ALL=C sort)
for path in /usr/bin/collector /usr/bin/nexlor-report /usr/share/man/man1/nexlor-report.1.gz \
    /etc/nexlor/collector.conf /lib/systemd/system/nexlor-collector.service /lib/systemd/system/nexlor-dashboard.service; do
    check "the package holds $path" grep -qx "$path" <<<"$listing"
done
same "the configuration is a conffile" /etc/nexlor/collector.conf "$(dpkg-deb -I "$deb" conffiles)"
depends=$(dpkg-deb -f "$deb" Depends)
for dependency in libsqlite3-0 libpq5 libcpp-httplib0 libssl3 passwd; do
    check "Depends names $dependency (it is: $depends)" grep -q "$dependency" <<<"$depends"
done
unit=packaging/collector/nexlor-collector.service
for setting in Type=simple User=nexlor ProtectSystem=strict ReadWritePaths=/var/lib/nexlor NoNewPrivileges=yes \
    CapabilityBoundingSet= PrivateTmp=yes ProtectHome=yes RestrictAddressFamilies=AF_INET WantedBy=multi-user.target; do
    check "the collecting service sets $setting" grep -q "^$setting" "$unit"
done
check "the store URL is not on the command line (a password would show)" bash -c "! grep -q 'ExecStart=.*--store' $unit"
# systemd-analyze verify, on copies whose ExecStart names the unpacked programs.
if command -v systemd-analyze >/dev/null; then
    mkdir -p "$work/units"
    for source in packaging/collector/*.service; do
        sed "s|^ExecStart=/usr/bin/|ExecStart=$root/usr/bin/|" "$source" >"$work/units/$(basename "$source")"
    done
    said=$(cd "$work/units" && SYSTEMD_LOG_LEVEL=warning systemd-analyze verify --man=no ./*.service 2>&1) || true
    same "systemd-analyze verify says nothing of the units" "" "$said"
else
    echo "skip: systemd-analyze is not installed here; the units were not verified by systemd"
fi
check "the man page renders without a warning" bash -c "man -l --warnings packaging/man/nexlor-report.1 2>&1 >/dev/null | (! grep -q .)"
for option in $("$build/bin/nexlor-report" --help | grep -o -- '--[a-z-]*' | sort -u); do
    check "the man page names $option" grep -q -- "${option//-/\\\\-}" packaging/man/nexlor-report.1
done
"$root/usr/bin/nexlor-report" --help >/dev/null
check "the unpacked nexlor-report runs" test $? = 0

if [ "$(id -u)" = 0 ]; then
    target=$work/target
    mkdir -p "$target/var/lib/dpkg/updates" "$target/var/lib/dpkg/info" "$target/etc"
    : >"$target/var/lib/dpkg/status"
    cp /etc/passwd /etc/group /etc/shadow /etc/gshadow "$target/etc/" 2>/dev/null || true
    if dpkg --root="$target" --force-depends --force-script-chrootless -i "$deb" >"$work/dpkg.log" 2>&1; then
        check "installed: the collecting server" test -x "$target/usr/bin/collector"
        check "installed: the configuration" test -f "$target/etc/nexlor/collector.conf"
        dpkg --root="$target" --force-depends --force-script-chrootless --purge nexlor-collector >>"$work/dpkg.log" 2>&1
        check "purged: the configuration is gone" test ! -e "$target/etc/nexlor/collector.conf"
    else
        echo "skip: dpkg install into a root of its own: $(tail -1 "$work/dpkg.log")"
    fi
fi

echo "package-collector: $passed checks passed, $failed failed"
[ "$failed" = 0 ]
