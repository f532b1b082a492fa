#!/usr/bin/env bash
# Builds the fuzz targets (both configuration formats, the registry file, the
# data-log reader, expressions, a match-objects file and a log through both
# parsers, the record spill's work file) with clang (libFuzzer, ASan, UBSan) into build-fuzz/
# and runs each for the given seconds (default 120). Not part of the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-120}
for p in clang libclang-rt-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="${missing:-} $p"
done
if [ -n "${missing:-}" ]; then apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing >/dev/null; fi
bash scripts/setup.sh build-fuzz -DNEXLOR_FUZZ=ON -DNEXLOR_SANITIZE=ON -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
mkdir -p build-fuzz/corpus
for target in ${FUZZ_TARGETS:-conffile_fuzz conffile_old_fuzz registry_fuzz datalog_fuzz evaluator_fuzz parser_fuzz spill_fuzz}; do
  mkdir -p "build-fuzz/corpus/$target"
  echo "== $target for ${seconds}s"
  ./build-fuzz/bin/$target -artifact_prefix=build-fuzz/ -max_total_time="$seconds" -max_len=4096 -rss_limit_mb=2048 \
    "build-fuzz/corpus/$target" fuzz/seeds/"${target%_fuzz}" 2>&1 | grep -E '^#[0-9]+ *DONE|ERROR|SUMMARY|Done' || true
done
