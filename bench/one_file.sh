#!/usr/bin/env bash
# Times the calls that score one structure at a time, as ratios measured side by side in one run:
#  (a) the Python scorer (cpann.Scorer, loaded once) against the command, CPU per model, on the
#      same files: MODELS copies of a structure file, scored by one Scorer in one process (the
#      CPU of the import and of Scorer() alone, measured apart, taken off: Scorer.score's cost)
#      and by one `score-structures --jobs 1` call (its start-up included); target <= 1.5;
#  (b) one `score-structures` call on one file against the contacts floor
#      (../shared/perf-floor/contacts_floor.cpp, built with the line of its README) on that file;
#      target: CPU <= 2 x the floor's + 5 ms;
# and the speed of the SHA-256 digest of a file (MB/s), which every call takes of its inputs.
# CPU is user + system time, the median over the rounds; one untimed round warms the page cache.
#
# Usage: bench/one_file.sh [--quick] [--build-dir DIR] [--structure FILE] [--models N]
#                          [--rounds R]
# --quick runs one round and judges no time (for the tests).
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."
root=$PWD

build=build
structure=$root/tests/data/1ubq.pdb.gz
models=20
rounds=9
quick=0
floor_source=$root/../shared/perf-floor/contacts_floor.cpp
while [ $# -gt 0 ]; do
  case $1 in
    --quick) quick=1; rounds=1 ;;
    --build-dir) build=$2; shift ;;
    --structure) structure=$2; shift ;;
    --models) models=$2; shift ;;
    --rounds) rounds=$2; shift ;;
    *) echo "usage: bench/one_file.sh [--quick] [--build-dir DIR] [--structure FILE]" \
            "[--models N] [--rounds R]" >&2; exit 2 ;;
  esac
  shift
done
[ -x "$build/cpann" ] || { echo "bench/one_file.sh: no $build/cpann; build it first" >&2; exit 2; }
case $build in
  /*) ;;
  *) build=$root/$build ;;
esac
measure=$build/bench/bench-measure
[ -x "$measure" ] || { echo "bench/one_file.sh: no $measure (configure with -DCPANN_BENCH=ON)" >&2; exit 2; }

work=$build/bench-one-file
rm -rf "$work"
mkdir -p "$work/models"
name=$(basename "$structure")
for i in $(seq "$models"); do cp "$structure" "$work/models/m${i}_$name"; done

# Runs a command under bench-measure, output thrown away; prints its CPU seconds.
cpu() {
  "$measure" "$work/time" "$@" > /dev/null 2>&1 || { echo "bench/one_file.sh: failed: $*" >&2; exit 1; }
  awk '{ print $2 }' "$work/time"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

python_scorer="import sys, cpann
scorer = cpann.Scorer()
for path in sys.argv[1:]:
    scorer.score(path)"
# The Python scorer's CPU without the scoring: the import and the loading of the network and terms.
python_load="import sys, cpann
scorer = cpann.Scorer()"

files=("$work/models"/*)
one=${files[0]}
command=()
python=()
load=()
single=()
floor_runs=()
have_floor=0
if [ -f "$floor_source" ]; then
  floor=$work/contacts_floor
  g++ -O2 -std=c++17 "$floor_source" -o "$floor" -lz
  have_floor=1
fi
export PYTHONPATH=$build/python
for round in $(seq 0 "$rounds"); do
  rm -rf "$work/out"
  c=$(cpu "$build/cpann" score-structures "${files[@]}" --jobs 1 --output-dir "$work/out")
  p=$(cpu /usr/bin/python3 -c "$python_scorer" "${files[@]}")
  l=$(cpu /usr/bin/python3 -c "$python_load")
  rm -rf "$work/one"
  s=$(cpu "$build/cpann" score-structures "$one" --jobs 1 --output-dir "$work/one")
  f=0
  [ $have_floor -eq 1 ] && f=$(cpu "$floor" "$one")
  # Round 0 only warms the page cache.
  [ "$round" -eq 0 ] && continue
  command+=("$c"); python+=("$p"); load+=("$l"); single+=("$s"); floor_runs+=("$f")
done
command_cpu=$(printf '%s\n' "${command[@]}" | median)
python_cpu=$(printf '%s\n' "${python[@]}" | median)
load_cpu=$(printf '%s\n' "${load[@]}" | median)
single_cpu=$(printf '%s\n' "${single[@]}" | median)
floor_cpu=$(printf '%s\n' "${floor_runs[@]}" | median)

# The digest's speed on a file of 64 MB.
head -c $((64 << 20)) /dev/urandom > "$work/digest-input"
digest_cpu=$(cpu "$build/bench/bench-digest" "$work/digest-input")
rm -f "$work/digest-input"

echo "$models models of $name; $rounds timed rounds (medians of CPU seconds)"
awk -v c="$command_cpu" -v p="$python_cpu" -v l="$load_cpu" -v n="$models" 'BEGIN {
  printf "(a) command, --jobs 1, %d files:     %.4f s, %.2f ms per model\n", n, c, 1000 * c / n
  printf "    Python, %d files, one Scorer:     %.4f s (import and Scorer() %.4f s of it)\n", n, p, l
  printf "    Scorer.score:                     %.2f ms per model\n", 1000 * (p - l) / n
  printf "    ratio Scorer.score / command per model: %.2f (target <= 1.5; with the import and\n", (p - l) / c
  printf "    the loading counted too: %.2f)\n", p / c }'
awk -v s="$single_cpu" -v f="$floor_cpu" -v h="$have_floor" 'BEGIN {
  printf "(b) score-structures on one file:     %.2f ms\n", 1000 * s
  if (h == 1) printf "    contacts floor on that file:      %.2f ms; target 2 x floor + 5 ms = %.2f ms; ratio %.2f\n", 1000 * f, 2000 * f + 5, s / f
  else print "    no contacts floor (../shared/perf-floor missing): no ratio" }'
awk -v d="$digest_cpu" 'BEGIN { printf "SHA-256 of a 64 MB file: %.4f s CPU, %.0f MB/s\n", d, 64 / d }'
if [ $quick -eq 0 ]; then
  verdict() { if awk "BEGIN { exit !($2) }"; then echo "$1: met"; else echo "$1: missed"; fi; }
  verdict "(a) Scorer.score / command" "($python_cpu - $load_cpu) / $command_cpu <= 1.5"
  [ $have_floor -eq 1 ] && verdict "(b) one file vs floor" "$single_cpu <= 2 * $floor_cpu + 0.005"
fi
exit 0
