#!/usr/bin/env bash
# Times each mode of cpann against a hand-written baseline on generated data and prints one line
# per job and size: the median CPU seconds (user + system) of each, the ratio of the medians
# program/baseline for CPU and for wall-clock time, the peak resident memory of each, whether
# their outputs agree where they should, the target and the verdict. Targets are judged on CPU
# time, which other work on a shared machine disturbs far less than wall-clock time; the
# comparison with a multi-process shell pipeline is judged on wall-clock time.
# The two commands alternate over several rounds after one untimed round that warms the page
# cache and keeps the outputs for the comparison.
#
#   bench/run.sh            sizes 1e5, 1e6, 1e7 codes (training 1e4, 1e5 pairs); judges targets
#                           at 1e6 and 1e7 (all training sizes) and exits 1 on a miss
#   bench/run.sh --quick    1e5 codes and 1e4 pairs, one timed round; judges no time or memory,
#                           only that every command runs and that outputs agree (for CI)
# Beside the project's own baselines, the jobs are timed against the independent floors of
# ../shared/perf-floor (built into the build folder from its build.sh; the lines "vs floor"):
# programs written apart from cpann that do each job's essential work and nothing else. Where a
# floor does the same job its output is compared byte for byte. The floors are not part of the
# project: without that folder their lines are skipped. Where the jobs differ in detail only the
# shape of the output is compared: the number of mutants, the number of teaching pairs.
# Options: --build-dir DIR (default build), --jobs "NAME ..." (run only jobs whose name starts
# with one of these words), --sizes "N ..." (code sizes), --train-sizes "N ..." (pair counts),
# --rounds R (timed rounds at every size).
# The benchmark programs are built only in a build folder configured with -DCPANN_BENCH=ON; a
# build folder that does not exist yet is configured so (a Release build).
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."
root=$PWD

quick=0
build=build
only=""
sizes=""
train_sizes=""
rounds=""
while [ $# -gt 0 ]; do
  case $1 in
    --quick) quick=1 ;;
    --build-dir) build=$2; shift ;;
    --jobs) only=$2; shift ;;
    --sizes) sizes=$2; shift ;;
    --train-sizes) train_sizes=$2; shift ;;
    --rounds) rounds=$2; shift ;;
    *) echo "usage: bench/run.sh [--quick] [--build-dir DIR] [--jobs \"NAME ...\"]" \
            "[--sizes \"N ...\"] [--train-sizes \"N ...\"] [--rounds R]" >&2; exit 2 ;;
  esac
  shift
done
if [ $quick -eq 1 ]; then
  sizes=${sizes:-100000}
  train_sizes=${train_sizes:-10000}
else
  sizes=${sizes:-100000 1000000 10000000}
  train_sizes=${train_sizes:-10000 100000}
fi

scripts/install-deps.sh
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCPANN_BENCH=ON >/dev/null
fi
# An empty build type is the project's Release default.
if [ $quick -eq 0 ] && ! grep -Eq '^CMAKE_BUILD_TYPE:STRING=(Release)?$' "$build/CMakeCache.txt"; then
  echo "bench/run.sh: $build is not a Release build; times would mean nothing." >&2
  exit 2
fi
if [ $quick -eq 0 ] && grep -q '^CPANN_SANITIZE:BOOL=ON$' "$build/CMakeCache.txt"; then
  echo "bench/run.sh: $build is a sanitizer build; times would mean nothing." >&2
  exit 2
fi
cmake --build "$build" -j 2 >/dev/null

case $build in
  /*) ;;
  *) build=$root/$build ;;
esac
cpann=$build/cpann
tools=$build/bench
data=$build/bench-data
work=$build/bench-work
if [ ! -x "$tools/bench-measure" ]; then
  echo "bench/run.sh: $build has no benchmark programs; build them with" \
       "cmake -S . -B $build -DCPANN_BENCH=ON (the other settings are kept)." >&2
  exit 2
fi
mkdir -p "$data"
rm -rf "$work"
# The independent floors, rebuilt on every run so that they follow their sources.
floor_sources=$root/../shared/perf-floor
floors=$build/perf-floor
have_floors=0
if [ -f "$floor_sources/build.sh" ]; then
  sh "$floor_sources/build.sh" "$floors" >/dev/null
  have_floors=1
fi
mkdir -p "$work"

status=0

# --- data ------------------------------------------------------------------------------------

# Writes a data file once; later runs reuse it (the generator is deterministic).
generated() {
  local file=$data/$1
  shift
  if [ ! -s "$file" ]; then
    "$@" >"$file.part"
    mv "$file.part" "$file"
  fi
  echo "$file"
}

codes_file() { generated "$1-$2.txt" "$tools/bench-generate" "$1" "$2" "$3"; }

# Number of distinct codes of a pattern stream.
distinct_count() {
  local file=$1.distinct
  if [ ! -s "$file" ]; then
    "$tools/baseline-hash-count" <"$1" | wc -l >"$file.part"
    mv "$file.part" "$file"
  fi
  cat "$file"
}

# --- measuring -------------------------------------------------------------------------------

# Runs one command with standard input and output redirected; sets wall and cpu (seconds) and
# rss (KiB). Fails the whole run when the command fails.
run_once() {
  local input=$1 output=$2
  shift 2
  if ! "$tools/bench-measure" "$work/report" "$@" <"$input" >"$output" 2>"$work/stderr"; then
    echo "FAILED: $*" >&2
    cat "$work/stderr" >&2
    exit 1
  fi
  read -r wall cpu rss <"$work/report"
}

median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END {
  if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
maximum() { tr ' ' '\n' | grep . | sort -g | tail -n 1; }

# measure NAME SIZE INPUT COMPARE TIME_TARGET MEMORY_TARGET_MIB -- PROGRAM... -- BASELINE...
#   COMPARE: "stdout" (outputs must be identical), a function name called after the untimed
#   round (prints same or DIFF), or "-".
#   TIME_TARGET: "<=X" or "<X" on the CPU time ratio program/baseline, "wall<=X" or "wall<X" on
#   the wall-clock ratio, or "-".
#   MEMORY_TARGET_MIB: largest peak memory of the program in MiB, or "-".
measure() {
  local name=$1 size=$2 input=$3 compare=$4 time_target=$5 memory_target=$6
  shift 7
  local program=() baseline=()
  while [ "$1" != "--" ]; do program+=("$1"); shift; done
  shift
  baseline=("$@")

  local judged=0
  if [ $quick -eq 0 ] && { [ "$size" -ge 1000000 ] || [[ $name == teach* ]]; }; then judged=1; fi
  run_once "$input" "$work/program.out" "${program[@]}"
  local pair_time=$wall
  run_once "$input" "$work/baseline.out" "${baseline[@]}"
  # As many rounds as fit in about a minute, 3 to 9: a burst of other work on a shared machine
  # then moves the medians of the short jobs less.
  local count
  count=$(awk -v t="$pair_time" -v u="$wall" 'BEGIN { n = int(60 / (t + u + 0.001));
    print n < 3 ? 3 : (n > 9 ? 9 : n) }')
  count=${rounds:-$count}
  [ $quick -eq 1 ] && count=${rounds:-1}
  local output=-
  if [ "$compare" = stdout ]; then
    if cmp -s "$work/program.out" "$work/baseline.out"; then output=same; else output=DIFF; fi
  elif [ "$compare" != - ]; then
    output=$("$compare")
  fi
  rm -f "$work/program.out" "$work/baseline.out"

  local program_cpu="" baseline_cpu="" program_wall="" baseline_wall=""
  local program_rss="" baseline_rss=""
  for ((round = 0; round < count; ++round)); do
    local side
    for side in $( ((round % 2 == 0)) && echo "program baseline" || echo "baseline program"); do
      if [ $side = program ]; then
        run_once "$input" /dev/null "${program[@]}"
        program_cpu+=" $cpu" program_wall+=" $wall" program_rss+=" $rss"
      else
        run_once "$input" /dev/null "${baseline[@]}"
        baseline_cpu+=" $cpu" baseline_wall+=" $wall" baseline_rss+=" $rss"
      fi
    done
  done

  local program_median baseline_median ratio wall_ratio program_mib baseline_mib
  program_median=$(echo "$program_cpu" | median)
  baseline_median=$(echo "$baseline_cpu" | median)
  ratio=$(awk -v p="$program_median" -v b="$baseline_median" 'BEGIN { printf "%.3f", p / b }')
  wall_ratio=$(awk -v p="$(echo "$program_wall" | median)" -v b="$(echo "$baseline_wall" | median)" \
    'BEGIN { printf "%.3f", p / b }')
  program_mib=$(awk -v k="$(echo "$program_rss" | maximum)" 'BEGIN { printf "%.1f", k / 1024 }')
  baseline_mib=$(awk -v k="$(echo "$baseline_rss" | maximum)" 'BEGIN { printf "%.1f", k / 1024 }')

  local target="" verdict=-
  if [ "$time_target" != - ]; then
    target=$time_target
    [[ $target == wall* ]] || target="cpu$target"
  fi
  [ "$memory_target" != - ] && target="$target mem<=${memory_target}MiB"
  if [ $judged -eq 1 ]; then
    verdict=ok
    local judged_ratio=$ratio bound=$time_target
    if [[ $bound == wall* ]]; then judged_ratio=$wall_ratio bound=${bound#wall}; fi
    if [ "$time_target" != - ] && ! awk -v r="$judged_ratio" -v t="$bound" 'BEGIN {
        if (substr(t, 1, 2) == "<=") exit !(r <= substr(t, 3)); exit !(r < substr(t, 2)) }'; then
      verdict=MISS
    fi
    if [ "$memory_target" != - ] && ! awk -v m="$program_mib" -v t="$memory_target" \
        'BEGIN { exit !(m <= t) }'; then
      verdict=MISS
    fi
  fi
  [ "$verdict" = MISS ] && status=1
  [ "$output" = DIFF ] && status=1 && verdict="$verdict, outputs differ"
  printf '%-46s %4s %8.3f %8.3f %6s %6s %8s %8s %6s  %-25s %s\n' "$name" \
    "$(short_size "$size")" "$program_median" "$baseline_median" "$ratio" "$wall_ratio" \
    "$program_mib" "$baseline_mib" "$output" "${target:--}" "$verdict"
}

selected() {
  [ -z "$only" ] && return 0
  local word
  for word in $only; do [[ $1 == "$word"* ]] && return 0; done
  return 1
}

# A mode is there when the program does not answer "Invalid command." for it.
has_mode() {
  local answer
  answer=$("$cpann" "$1" --probe-option x </dev/null 2>&1 >/dev/null || true)
  [[ $answer != *"exit error: Invalid command." ]]
}

# 100000 as 1e5; other numbers unchanged.
short_size() { [[ $1 =~ ^10+$ ]] && echo "1e$((${#1} - 1))" || echo "$1"; }

skip() { printf '%-46s %4s %s\n' "$1" "$(short_size "$2")" "skipped: mode $3 not in this build"; }

no_floor() { printf '%-46s %4s %s\n' "$1" "$(short_size "$2")" "skipped: no $floor_sources"; }

# Sorted positive files agree: both sides found the same distinct codes.
compare_positive() {
  if cmp -s <(sort "$work/program/positive") <(sort "$work/baseline/positive"); then
    echo same
  else
    echo DIFF
  fi
}

# Both sides wrote as many mutants. The floor ends its retry budget one move step earlier than
# the program, so after the first code that needs that step their draws part ways.
compare_line_counts() {
  if [ "$(wc -l <"$work/program.out")" = "$(wc -l <"$work/baseline.out")" ]; then
    echo same
  else
    echo DIFF
  fi
}

# Both sides wrote the same number of pairs into each teaching-data file: the header lines agree.
compare_teaching_headers() {
  local part
  for part in 0 1; do
    if ! cmp -s <(head -n 1 "$work/program/teaching$part") <(head -n 1 "$work/baseline/teaching$part")
    then
      echo DIFF
      return
    fi
  done
  echo same
}

# --- jobs ------------------------------------------------------------------------------------

network=$data/network.net
shipped_network=$root/networks/default_ann
[ -s "$network" ] || "$tools/bench-generate" network "$network" 1
echo "# $(date -u '+%Y-%m-%d %H:%M UTC'), load average $(cut -d ' ' -f 1-3 /proc/loadavg)," \
  "$(nproc) cores; CPU seconds are medians of the timed rounds; ratio = program / baseline"
printf '%-46s %4s %8s %8s %6s %6s %8s %8s %6s  %-25s %s\n' job size prog_cpu base_cpu ratio \
  wall_r prog_MiB base_MiB output target verdict

for size in $sizes; do
  skewed=$(codes_file skewed "$size" 1)

  if selected filter-data; then
    if has_mode filter-data; then
      measure "filter-data (default range)" "$size" "$skewed" stdout "<=1.5" 32 \
        -- "$cpann" filter-data -- "$tools/baseline-parse-write"
      measure "filter-data --min 6 --max 8" "$size" "$skewed" - "<=1.5" 32 \
        -- "$cpann" filter-data --min-bitcount 6 --max-bitcount 8 -- "$tools/baseline-parse-write"
    else
      skip filter-data "$size" filter-data
    fi
  fi

  if selected summarize-data; then
    if has_mode summarize-data; then
      measure "summarize-data frequency-to-pattern" "$size" "$skewed" stdout "<=1.3" - \
        -- "$cpann" summarize-data --mode frequency-to-pattern -- "$tools/baseline-hash-count"
      if [ "$size" -ge 1000000 ] || [ $quick -eq 1 ]; then
        measure "frequency-to-pattern vs sort|uniq -c|sort -rn" "$size" "$skewed" - "wall<=0.2" - \
          -- "$cpann" summarize-data --mode frequency-to-pattern \
          -- sh -c 'sort | uniq -c | sort -rn'
      fi
      for report in bitcount-to-frequency frequency-to-bitcount min-frequency-to-count; do
        measure "summarize-data $report" "$size" "$skewed" stdout "<=1.3" - \
          -- "$cpann" summarize-data --mode "$report" -- "$tools/baseline-hash-count" "$report"
      done
      if [ $have_floors -eq 1 ]; then
        measure "summarize-data frequency-to-pattern vs floor" "$size" "$skewed" stdout "<=1.1" - \
          -- "$cpann" summarize-data --mode frequency-to-pattern -- "$floors/pbase" f2p
        measure "summarize-data min-frequency-to-count vs floor" "$size" "$skewed" stdout "<=1.1" \
          - -- "$cpann" summarize-data --mode min-frequency-to-count -- "$floors/pbase" minfreq
      else
        no_floor "summarize-data vs floor" "$size"
      fi
    else
      skip summarize-data "$size" summarize-data
    fi
  fi

  if selected randomize-data; then
    if has_mode randomize-data; then
      measure "randomize-data (flat memory)" "$size" /dev/null stdout "<=1.2" 16 \
        -- "$cpann" randomize-data --patterns-count "$size" \
        -- "$tools/baseline-randomize" "$size" 5
    else
      skip randomize-data "$size" randomize-data
    fi
  fi

  if selected mutate-data; then
    if has_mode mutate-data; then
      # The mode mutates every input code, so its memory bound counts input codes.
      measure "mutate-data" "$size" "$skewed" stdout "<=1.5" $((40 * size / 1048576 + 32)) \
        -- "$cpann" mutate-data -- "$tools/baseline-mutate" codes 5
      if [ $have_floors -eq 1 ]; then
        measure "mutate-data vs floor" "$size" "$skewed" compare_line_counts "<=1.1" \
          $((40 * size / 1048576 + 32)) -- "$cpann" mutate-data -- "$floors/pbase" mutate-floor 5
      else
        no_floor "mutate-data vs floor" "$size"
      fi
    else
      skip mutate-data "$size" mutate-data
    fi
  fi

  if selected prepare-teaching-data; then
    if has_mode prepare-teaching-data; then
      mkdir -p "$work/program" "$work/baseline"
      distinct=$(distinct_count "$skewed")
      measure "prepare-teaching-data (U=$distinct)" "$size" "$skewed" compare_positive "<=1.5" \
        $((40 * distinct / 1048576 + 32)) \
        -- "$cpann" prepare-teaching-data --output-positive-data-file "$work/program/positive" \
        --output-negative-data-file "$work/program/negative" \
        --output-teaching-data-file-prefix "$work/program/teaching" \
        -- "$tools/baseline-mutate" distinct 5 "$work/baseline/positive" \
        "$work/baseline/negative" "$work/baseline/teaching"
      rm -rf "$work/program" "$work/baseline"
      if [ $have_floors -eq 1 ]; then
        mkdir -p "$work/program" "$work/baseline"
        measure "prepare-teaching-data vs floor" "$size" "$skewed" compare_teaching_headers "<=1.1" \
          $((40 * distinct / 1048576 + 32)) \
          -- "$cpann" prepare-teaching-data \
          --output-teaching-data-file-prefix "$work/program/teaching" \
          -- "$floors/pbase" prepare-floor 5 "$work/baseline/teaching"
        rm -rf "$work/program" "$work/baseline"
      else
        no_floor "prepare-teaching-data vs floor" "$size"
      fi
    else
      skip prepare-teaching-data "$size" prepare-teaching-data
    fi
  fi

  if selected evaluate-data; then
    if has_mode evaluate-data; then
      distinct_codes=$(codes_file distinct "$size" 2)
      annotated_distinct=$(codes_file annotated-distinct "$size" 3)
      annotated_skewed=$(codes_file annotated-skewed "$size" 1)
      memory=-
      [ "$size" -ge 10000000 ] && memory=64
      measure "evaluate-data distinct" "$size" "$distinct_codes" stdout "<=1.2" $memory \
        -- "$cpann" evaluate-data --input-net-file "$network" --detailed-output \
        -- "$tools/baseline-fann-run" "$network"
      measure "evaluate-data skewed" "$size" "$skewed" stdout "<1" $memory \
        -- "$cpann" evaluate-data --input-net-file "$network" --detailed-output \
        -- "$tools/baseline-fann-run" "$network"
      measure "evaluate-data --annotated distinct" "$size" "$annotated_distinct" stdout "<=1.2" \
        $memory -- "$cpann" evaluate-data --input-net-file "$network" --annotated \
        --detailed-output -- "$tools/baseline-fann-run" "$network" annotated
      measure "evaluate-data --annotated skewed" "$size" "$annotated_skewed" stdout "<1" $memory \
        -- "$cpann" evaluate-data --input-net-file "$network" --annotated --detailed-output \
        -- "$tools/baseline-fann-run" "$network" annotated
      if [ $have_floors -eq 1 ]; then
        # Distinct codes of 9 set cells, scored by the shipped network: nothing repeats, so only
        # the arithmetic of the network counts.
        nine_cells=$(generated "nine-cells-$size.txt" "$cpann" randomize-data --bits-count 9 \
          --patterns-count "$size")
        measure "evaluate-data 9 cells, shipped network vs floor" "$size" "$nine_cells" stdout \
          "<=0.33" $memory -- "$cpann" evaluate-data --input-net-file "$shipped_network" \
          --detailed-output -- "$floors/fannbase" score "$shipped_network" --detailed
        measure "evaluate-data skewed vs floor" "$size" "$skewed" stdout - $memory \
          -- "$cpann" evaluate-data --input-net-file "$shipped_network" --detailed-output \
          -- "$floors/fannbase" score "$shipped_network" --detailed
        measure "evaluate-data --annotated skewed vs floor" "$size" "$annotated_skewed" stdout \
          - $memory -- "$cpann" evaluate-data --input-net-file "$shipped_network" \
          --annotated --detailed-output \
          -- "$floors/fannbase" score "$shipped_network" --annotated --detailed
      else
        no_floor "evaluate-data vs floor" "$size"
      fi
    else
      skip evaluate-data "$size" evaluate-data
    fi
  fi
done

# Two training runs of 10 epochs on a 49-10-1 network, each followed by the tests.
for pairs in $train_sizes; do
  if selected teach; then
    if has_mode teach; then
      teaching=$(generated "teaching-$pairs.txt" "$tools/bench-generate" teaching "$pairs" 4)
      testing=$(generated "testing-$pairs.txt" "$tools/bench-generate" teaching \
        $((pairs / 4)) 5)
      mkdir -p "$work/teach"
      measure "teach (pairs, 2 x 10 epochs)" "$pairs" /dev/null - "<=1.1" - \
        -- "$cpann" teach --input-teaching-data-file "$teaching" \
        --input-testing-data-file "$testing" --hidden-neurons 10 --preparation-shots 0 \
        --preparation-shot-epochs 0 --training-iterations 1 --training-iteration-epochs 10 \
        --locking-window 10 --output-files-prefix "$work/teach/net_" \
        -- "$tools/baseline-fann-train" "$teaching" "$testing" 10 2 10
      rm -rf "$work/teach"
    else
      skip teach "$pairs" teach
    fi
  fi
done

rm -rf "$work"
exit $status
