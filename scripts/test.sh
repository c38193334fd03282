#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: a plain build with warnings as errors
# in build/, a quick benchmark run, a short run of every fuzz target (scripts/fuzz.sh, clang's own
# build in build-fuzz/), and last a build with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan/, whose ctest summary is the last line. Every optional tool of the tests is installed
# here, so no test may be skipped: one that would be fails instead.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
jobs=$(nproc)
export CPANN_TESTS_NO_SKIPS=1

# The tests run under the Python that the Debian packages above serve.
python=(-DPYTHON3=/usr/bin/python3)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DCPANN_WERROR=ON -DCPANN_BENCH=ON "${python[@]}" \
  >/dev/null
cmake --build build -j "$jobs"
(cd build && ctest -j "$jobs" --output-on-failure)
# Every benchmark job once on small data: checks that they run and that outputs agree, judges no time.
bench/run.sh --quick --build-dir build
bench/one_file.sh --quick --build-dir build --models 3

scripts/fuzz.sh --runs 2000

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DCPANN_WERROR=ON -DCPANN_SANITIZE=ON \
  -DCPANN_BENCH=ON "${python[@]}" >/dev/null
cmake --build build-asan -j "$jobs"
cd build-asan && ctest -j "$jobs" --output-on-failure
