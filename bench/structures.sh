#!/usr/bin/env bash
# Times `cpann score-structures --jobs 2` against the floor of reading the same structure files
# and finding their residue contacts in one process (contacts_floor, built from its source with
# the build line in its header), on a batch made of the teaching set copied up to about 1000
# files. Prints, for each, the median CPU seconds (user + system) and wall-clock seconds over the
# timed rounds and the peak resident memory, then the CPU ratio, the size of the output and of
# report.html, what fills the structures' folders, and the verdicts of the targets: CPU at most 3
# times the floor's, peak memory at most 300 MB, output at most 150 MB and report at most 10 MB.
#
# Usage: bench/structures.sh [--build-dir DIR] [--floor SOURCE] [--structures FOLDER]
#                            [--files N] [--rounds R] [--network FILE]
# --network names the network to score with (the shipped one; its calibration is taken from beside
# it as the mode takes it).
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."
root=$PWD

build=build
floor_source=$root/../shared/perf-floor/contacts_floor.cpp
structures=$root/data/teaching-set
files=1000
rounds=3
network=$root/networks/default_ann
while [ $# -gt 0 ]; do
  case $1 in
    --build-dir) build=$2; shift ;;
    --floor) floor_source=$2; shift ;;
    --structures) structures=$2; shift ;;
    --files) files=$2; shift ;;
    --rounds) rounds=$2; shift ;;
    --network) network=$2; shift ;;
    *) echo "usage: bench/structures.sh [--build-dir DIR] [--floor SOURCE]" \
            "[--structures FOLDER] [--files N] [--rounds R] [--network FILE]" >&2
     exit 2 ;;
  esac
  shift
done
[ -x "$build/cpann" ] || { echo "bench/structures.sh: no $build/cpann; build it first" >&2; exit 2; }
[ -f "$floor_source" ] || { echo "bench/structures.sh: no floor source $floor_source" >&2; exit 2; }

work=$build/bench-structures
mkdir -p "$work"
floor=$work/contacts_floor
if [ ! -x "$floor" ] || [ "$floor_source" -nt "$floor" ]; then
  g++ -O2 -std=c++17 "$floor_source" -o "$floor" -lz
fi

# The batch: the structure files copied round by round, each copy in a folder of its own so that
# names stay apart, until there are at least N files.
batch=$work/batch
if [ ! -f "$batch/.complete-$files" ]; then
  rm -rf "$batch"
  mkdir -p "$batch"
  mapfile -d '' sources < <(find "$structures" -maxdepth 1 -type f -regextype posix-extended \
                              -iregex '.*\.(pdb[0-9]*|ent|pqr|cif|mmcif)(\.gz)?' -print0 | sort -z)
  [ ${#sources[@]} -gt 0 ] || { echo "bench/structures.sh: no structure files in $structures" >&2; exit 2; }
  count=0
  round=0
  while [ $count -lt "$files" ]; do
    round=$((round + 1))
    for source in "${sources[@]}"; do
      name=$(basename "$source")
      ln -s "$(cd "$(dirname "$source")" && pwd)/$name" "$batch/r${round}_$name"
      count=$((count + 1))
    done
  done
  touch "$batch/.complete-$files"
fi
mapfile -d '' batch_files < <(find "$batch" -mindepth 1 -maxdepth 1 -name 'r*' -print0 | sort -z)

# Runs a command under /usr/bin/time; prints "cpu wall peak_kb". A command that ends with a status
# other than 0 (a structure that could not be scored) gets a line of time's before the figures.
measure() {
  local log=$work/time.log
  /usr/bin/time -f "%U %S %e %M" -o "$log" "$@" > /dev/null 2>&1 || true
  tail -n 1 "$log" | awk '{ printf "%.2f %.2f %d\n", $1 + $2, $3, $4 }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

out=$work/out
echo "batch: ${#batch_files[@]} structure files from $structures; $rounds timed rounds"
# One untimed round warms the page cache.
measure "$floor" "${batch_files[@]}" > /dev/null
rm -rf "$out"
measure "$build/cpann" score-structures "${batch_files[@]}" --output-dir "$out" --jobs 2 \
  --network "$network" > /dev/null
floor_runs=()
mode_runs=()
for _ in $(seq "$rounds"); do
  floor_runs+=("$(measure "$floor" "${batch_files[@]}")")
  rm -rf "$out"
  mode_runs+=("$(measure "$build/cpann" score-structures "${batch_files[@]}" --output-dir "$out" \
                 --jobs 2 --network "$network")")
done
column() { printf '%s\n' "${@:2}" | awk -v c="$1" '{ print $c }' | median; }
floor_cpu=$(column 1 "${floor_runs[@]}")
floor_wall=$(column 2 "${floor_runs[@]}")
floor_peak=$(column 3 "${floor_runs[@]}")
mode_cpu=$(column 1 "${mode_runs[@]}")
mode_wall=$(column 2 "${mode_runs[@]}")
mode_peak=$(column 3 "${mode_runs[@]}")
rows=$(($(wc -l < "$out/scores.tsv") - 1))
# Rows with an error, found by the column's name.
failed=$(awk -F'\t' 'NR == 1 { for (i = 1; i <= NF; i++) if ($i == "error") e = i; next }
                     $e != "" { n++ } END { print n + 0 }' "$out/scores.tsv")
output_mb=$(du -sm "$out" | awk '{ print $1 }')
report_mb=$(awk '{ printf "%.1f", $1 / 1048576 }' < <(stat -c %s "$out/report.html"))

printf '%-34s %9s %9s %10s\n' "program" "CPU s" "wall s" "peak MB"
printf '%-34s %9s %9s %10d\n' "contacts_floor" "$floor_cpu" "$floor_wall" $((floor_peak / 1024))
printf '%-34s %9s %9s %10d\n' "cpann score-structures --jobs 2" "$mode_cpu" "$mode_wall" \
  $((mode_peak / 1024))
ratio=$(awk -v a="$mode_cpu" -v b="$floor_cpu" 'BEGIN { printf "%.2f", a / b }')
echo "rows: $rows ($failed could not be scored); output: $output_mb MB; report.html: $report_mb MB"
# What fills the structures' folders: the bytes of each kind of file, in MB.
kind_mb() {
  find "$out/structures" -type f -name "$1" -printf '%s\n' |
    awk '{ s += $1 } END { printf "%.1f", s / 1048576 }'
}
echo "in the folders: structure copies $(kind_mb '*-scores.*') MB, residue profiles" \
     "$(kind_mb residue-profile.svg) MB, residue tables $(kind_mb residues.tsv) MB"
verdict() { if awk "BEGIN { exit !($2) }"; then echo "$1: met"; else echo "$1: missed"; fi; }
verdict "CPU ratio $ratio (target <= 3)" "$ratio <= 3"
verdict "peak memory $((mode_peak / 1024)) MB (target <= 300 MB)" "$mode_peak <= 300 * 1024"
verdict "output $output_mb MB (target <= 150 MB)" "$output_mb <= 150"
verdict "report $report_mb MB (target <= 10 MB)" "$report_mb <= 10"
