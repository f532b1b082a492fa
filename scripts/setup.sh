#!/usr/bin/env bash
# Installs the Debian packages the build needs (only what is missing), then
# configures and builds into build/ (or the folder given as $1, with the
# CMake options that follow it). Safe to run again. With --programs first,
# only the programs are built (no tests, no benchmarks): what the main job needs.
set -euo pipefail
cd "$(dirname "$0")/.."

# dpkg-dev (dpkg-shlibdeps) and file find the Debian package's dependencies for CPack;
# groff-base renders the man pages for their check.
packages=(g++ make cmake libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev libssl-dev libboost-regex-dev libpcre2-dev tzdata socat
  dpkg-dev file groff-base ccache)
# The usage store, its reports and dashboard: SQLite, libpq, the HTTP server
# and JSON libraries; a PostgreSQL server and headless chromium for their tests.
packages+=(libsqlite3-dev libpq-dev libcpp-httplib-dev nlohmann-json3-dev pkg-config postgresql chromium)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi

target=()
if [ "${1:-}" = "--programs" ]; then
  target=(--target programs)
  shift
fi
build=${1:-build}
shift || true
# Compiler results are kept between builds (also of other clones: paths are
# taken relative to the clone, and the clone's folder is left out of what is
# compared even where debug information names it), so a build again after a
# small change is quick.
export CCACHE_BASEDIR="$PWD" CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/nexlor-ccache}" CCACHE_NOHASHDIR=1
cmake -S . -B "$build" -DNEXLOR_WERROR=ON -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache "$@" >/dev/null
cmake --build "$build" -j2 "${target[@]}"
