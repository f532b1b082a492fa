#!/usr/bin/env bash
# Sets up, builds and runs every test, builds and checks the Debian package and
# an install, then builds and runs the tests once more under AddressSanitizer
# and UndefinedBehaviorSanitizer. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh build
(cd build && ctest -j2 --output-on-failure)

# The Debian package and its contents; an install into a temporary root with a
# run of the main job on the installed files (that one needs root: chroot).
bash scripts/package.sh build
# The receiving server's own package (nexlor-collector).
bash scripts/package-collector.sh build
if [ "$(id -u)" = 0 ]; then
  bash scripts/install-test.sh build
else
  echo "skip: scripts/install-test.sh needs root (it runs the installed programs in a chroot)"
fi

bash scripts/setup.sh build-sanitize -DNEXLOR_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
(cd build-sanitize && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest -j2 --output-on-failure)
