#!/usr/bin/env bash
# Sets up, builds and runs every test, then builds and runs them all once more
# under AddressSanitizer and UndefinedBehaviorSanitizer. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh build
(cd build && ctest -j2 --output-on-failure)

bash scripts/setup.sh build-sanitize -DNEXLOR_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
(cd build-sanitize && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest -j2 --output-on-failure)
