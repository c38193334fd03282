#!/usr/bin/env bash
# Builds the fuzz targets of tests/fuzz with clang-14's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz/ (a build of its own, apart from the g++ builds), and
# runs each target from its seed corpus in tests/fuzz/corpus/<target>/:
#
#   scripts/fuzz.sh SECONDS [TARGET ...]    each target for SECONDS seconds
#   scripts/fuzz.sh --runs N [TARGET ...]   each target for N inputs from a fixed seed (the short,
#                                           repeatable run of test.sh)
#
# Targets run one after another; without names, all of them. New inputs collect in
# build-fuzz/corpus/<target>/ and each run's log in build-fuzz/<target>.log. An input that
# crashes, hangs, leaks or trips a sanitizer is saved as build-fuzz/artifacts/<target>-*, its
# report is printed, and the script stops with status 1.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: scripts/fuzz.sh SECONDS|--runs N [TARGET ...]" >&2
  exit 2
}
[ $# -ge 1 ] || usage
if [ "$1" = "--runs" ]; then
  [ $# -ge 2 ] || usage
  limit=(-runs="$2" -seed=1)
  shift 2
else
  limit=(-max_total_time="$1")
  shift
fi
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(descriptor contact_file scored_contact_file pattern_stream program_options
           classification_test_data network_file)
fi

scripts/install-deps.sh clang-14 libfuzzer-14-dev
cmake -S tests/fuzz -B build-fuzz -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
cmake --build build-fuzz -j "$(nproc)" >/dev/null

export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
mkdir -p build-fuzz/artifacts
for target in "${targets[@]}"; do
  mkdir -p "build-fuzz/corpus/$target"
  log="build-fuzz/$target.log"
  if ! "build-fuzz/fuzz_$target" "${limit[@]}" -timeout=10 -print_final_stats=1 \
      -artifact_prefix="build-fuzz/artifacts/$target-" \
      "build-fuzz/corpus/$target" "tests/fuzz/corpus/$target" >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "fuzz_$target: FAILED (log: $log)" >&2
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  seconds=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log")
  echo "fuzz_$target: clean, $runs runs in ${seconds:-?} s"
done
