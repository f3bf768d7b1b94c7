#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and UBSan in their
# own build folder, then optionally runs one:
#   tests/fuzz/build.sh                         build only
#   tests/fuzz/build.sh xml_reader_fuzz 600     run a target for 600 seconds
#   tests/fuzz/build.sh engine_fuzz 600         the engine through its exports
#   tests/fuzz/build.sh url_fuzz 600            the URL parser's round trip
#   tests/fuzz/build.sh script_fuzz 600         the script tokenizer and interpreter
#   tests/fuzz/build.sh batchlist_fuzz 600      the batch checker's target-list readers
#   tests/fuzz/build.sh --smoke [RUNS]          CI: build every target, run each over its seed
#                                               corpus and RUNS inputs in all (default 1000);
#                                               a build failure or a crash fails
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
dir=${QV_FUZZ_BUILD_DIR:-$top/build-fuzz}
# clang does not define GCC's __SANITIZE_ADDRESS__, which the string routines
# test to leave out their aligned block reads under the sanitizer.
san="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g -D__SANITIZE_ADDRESS__"
export CCACHE_BASEDIR="$top" CCACHE_NOHASHDIR=1
cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
    -DCMAKE_C_FLAGS="$san" -DCMAKE_CXX_FLAGS="$san" \
  -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF -DQV_BUILD_FUZZ=ON >/dev/null
# a run builds only its own target
targets=(xml_reader_fuzz json_reader_fuzz url_fuzz engine_fuzz script_fuzz batchlist_fuzz)
smoke=0
if [ "${1:-}" = --smoke ]; then
  smoke=${2:-1000}
elif [ $# -ge 1 ]; then
  targets=("$1")
fi
cmake --build "$dir" --target "${targets[@]}"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
# libtidy's own leak on an unterminated XML declaration is suppressed, as in the tests
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$top/tests/support/lsan.supp}
if [ "$smoke" -gt 0 ]; then
  # The seeds are copied, so the inputs a run adds stay out of the checkout.
  for target in "${targets[@]}"; do
    corpus=$(mktemp -d)
    cp "$top/tests/fuzz/corpus/${target%%_*}/"* "$corpus/"
    echo "fuzz: $target, $smoke inputs"
    "$dir/tests/fuzz/$target" -runs="$smoke" -rss_limit_mb=4096 -timeout=20 \
      -artifact_prefix="$dir/$target-" "$corpus" >"$dir/$target-smoke.log" 2>&1 ||
      { tail -n 60 "$dir/$target-smoke.log"; rm -rf "$corpus"; echo "fuzz: $target failed" >&2; exit 1; }
    rm -rf "$corpus"
  done
elif [ $# -ge 1 ]; then
  target=$1; seconds=${2:-60}
  corpus=$dir/corpus-${target%%_*}
  mkdir -p "$corpus"
  cp -n "$top/tests/fuzz/corpus/${target%%_*}/"* "$corpus/" 2>/dev/null || true
  "$dir/tests/fuzz/$target" -max_total_time="$seconds" -rss_limit_mb=4096 -timeout=20 \
    -artifact_prefix="$dir/$target-" "$corpus"
fi
