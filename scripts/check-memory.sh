#!/usr/bin/env bash
# Opt-in slow check, not part of scripts/test.sh: a huge count streams in constant memory.
# Runs `randomize-data --patterns-count 4000000000` into /dev/null under /usr/bin/time -v for
# SECONDS seconds (default 60; 0 lets it run to the end, which takes hours) and compares its peak
# resident size with that of a run of ten codes: the two may differ by at most 8 MB, where a
# program that held its output would have grown by gigabytes.
#
#   scripts/check-memory.sh [SECONDS] [PROGRAM]     PROGRAM defaults to build/cpann
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
program=${2:-build/cpann}
scripts/install-deps.sh time

# Peak resident size in kilobytes of the command, killed after the given seconds unless 0.
peak_kb() {
  local limit=$1
  shift
  local report
  if [ "$limit" -gt 0 ]; then
    report=$( { /usr/bin/time -v timeout "$limit" "$@" >/dev/null; } 2>&1 || true)
  else
    report=$( { /usr/bin/time -v "$@" >/dev/null; } 2>&1)
  fi
  sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' <<<"$report"
}

small=$(peak_kb 0 "$program" randomize-data --patterns-count 10)
huge=$(peak_kb "$seconds" "$program" randomize-data --patterns-count 4000000000)
echo "peak resident size: $small KB for 10 codes, $huge KB for 4000000000 codes (${seconds} s)"
if [ "$huge" -gt $((small + 8192)) ]; then
  echo "randomize-data does not run in constant memory" >&2
  exit 1
fi
