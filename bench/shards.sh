#!/usr/bin/env bash
# Times the workflow's scoring in shards against one `cpann score-structures` process over the same
# structure files, side by side in one run, and judges the targets:
#   - the workflow (snakemake --cores 2 score: every shard job and the merge) takes at most 1.1
#     times the CPU of the one process (user + system, children included);
#   - the merge alone (merge-scores of the shards' results, run again by hand into a folder of its
#     own) takes at most 5 % of that CPU and at most 300 MB of peak memory;
#   - the merged tables, report and folders are those of the one process (the run's own folder
#     aside);
#   - report.html stays within 10 MB, and at --rows-total rows too (runs made of repeated rows of
#     the one process's results, merged: a test of the merge, not of scoring);
#   - the report opens in headless chromium (its time is printed).
# The one process reads its --files structure file names through --input-list - (standard input),
# more than a command line holds once the names are long enough.
#
# The batch is made of symbolic links to the teaching set (scripts/fetch-teaching-set.sh), round
# by round, as bench/structures.sh makes it.
#
# Usage: bench/shards.sh [--build-dir DIR] [--structures FOLDER] [--files N] [--shard-size S]
#                        [--rows-total R] [--network FILE]
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."
root=$PWD

build=build
structures=$root/data/teaching-set
files=20000
shard_size=1000
rows_total=1000000
network=$root/networks/default_ann
while [ $# -gt 0 ]; do
  case $1 in
    --build-dir) build=$2; shift ;;
    --structures) structures=$2; shift ;;
    --files) files=$2; shift ;;
    --shard-size) shard_size=$2; shift ;;
    --rows-total) rows_total=$2; shift ;;
    --network) network=$2; shift ;;
    *) echo "usage: bench/shards.sh [--build-dir DIR] [--structures FOLDER] [--files N]" \
            "[--shard-size S] [--rows-total R] [--network FILE]" >&2
     exit 2 ;;
  esac
  shift
done
[ -x "$build/cpann" ] || { echo "bench/shards.sh: no $build/cpann; build it first" >&2; exit 2; }
cpann=$(cd "$build" && pwd)/cpann
command -v snakemake > /dev/null || { echo "bench/shards.sh: snakemake is not installed" >&2; exit 2; }

work=$(cd "$build" && pwd)/bench-shards
mkdir -p "$work"
batch=$work/batch-$files
if [ ! -f "$batch/.complete" ]; then
  rm -rf "$batch"
  mkdir -p "$batch"
  mapfile -d '' sources < <(find "$structures" -maxdepth 1 -type f -regextype posix-extended \
                              -iregex '.*\.(pdb[0-9]*|ent|pqr|cif|mmcif)(\.gz)?' -print0 | sort -z)
  [ ${#sources[@]} -gt 0 ] || { echo "bench/shards.sh: no structure files in $structures" >&2; exit 2; }
  count=0
  round=0
  while [ $count -lt "$files" ]; do
    round=$((round + 1))
    for source in "${sources[@]}"; do
      [ $count -lt "$files" ] || break
      ln -s "$source" "$batch/r${round}_$(basename "$source")"
      count=$((count + 1))
    done
  done
  touch "$batch/.complete"
fi

# Runs a command under /usr/bin/time, its output into the file NAME.log of the work folder;
# prints "cpu wall peak_kb".
measure() {
  local name=$1
  shift
  /usr/bin/time -f "%U %S %e %M" -o "$work/time.log" "$@" > "$work/$name.log" 2>&1 || true
  awk '{ printf "%.2f %.2f %d\n", $1 + $2, $3, $4 }' "$work/time.log"
}

# The structure files in the order of their names, as the workflow orders them.
list=$work/files.list
find "$batch" -mindepth 1 -maxdepth 1 -name 'r*' | sort > "$list"
echo "batch: $(wc -l < "$list") structure files (links to $structures); shard size $shard_size"

one=$work/one
rm -rf "$one"
one_run=$(measure one "$cpann" score-structures --input-list - --network "$network" \
            --output-dir "$one" --jobs 2 < "$list")
results=$work/results
rm -rf "$results" "$work/.snakemake"
workflow_run=$(measure workflow snakemake -s "$root/workflow/Snakefile" --cores 2 \
                 --directory "$work" score --quiet --config cpann="$cpann" python="$root/python" \
                 score_structures="$batch" network="$network" results="$results" \
                 score_shard_size="$shard_size")
merged=$results/score
[ -f "$merged/scores.tsv" ] || { echo "bench/shards.sh: the workflow failed; see $work/workflow.log" >&2; exit 1; }
merge_only=$work/merge-only
rm -rf "$merge_only"
merge_run=$(measure merge "$cpann" merge-scores --input-list "$results/score-shards/runs.list" \
              --output-dir "$merge_only")

# The tables, the report and every file of the structures' folders, with the run's own folder
# named OUT, agree.
same=yes
for name in scores.tsv scores.json report.html; do
  cmp -s <(sed "s|$one|OUT|g" "$one/$name") <(sed "s|$merged|OUT|g" "$merged/$name") || same=no
done
diff -r -q "$one/structures" "$merged/structures" > /dev/null || same=no

# The report opened in headless chromium: seconds until its page is laid out and dumped.
chromium_seconds() {
  local profile
  profile=$(mktemp -d)
  local start end
  start=$(date +%s.%N)
  chromium --headless --no-sandbox --disable-gpu --disable-background-networking \
    --disable-component-update --disable-sync --no-first-run --user-data-dir="$profile" \
    --dump-dom "file://$1" > "$work/dom.html" 2> /dev/null || true
  end=$(date +%s.%N)
  rm -rf "$profile"
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }'
}

# Runs of repeated rows of the one process's results, --rows-total rows in all, merged.
many=$work/many-rows
rm -rf "$many"
python3 - "$one" "$many" "$rows_total" <<'EOF'
import json, os, sys
template, folder, total = sys.argv[1], sys.argv[2], int(sys.argv[3])
with open(os.path.join(template, "scores.json")) as f:
    table = json.load(f)
with open(os.path.join(template, "scores.tsv")) as f:
    lines = f.read().splitlines()
per_run = 10000
for r in range((total + per_run - 1) // per_run):
    run = os.path.join(folder, "run%04d" % r)
    os.makedirs(os.path.join(run, "structures"))
    with open(os.path.join(template, ".cpann-run")) as f, open(os.path.join(run, ".cpann-run"), "w") as g:
        g.write(f.read())
    entries, tsv = [], [lines[0]]
    for i in range(r * per_run, min(total, (r + 1) * per_run)):
        k = i % len(table["structures"])
        name = "s%07d" % i
        entry = dict(table["structures"][k])
        old, new = entry["folder"], os.path.join(run, "structures", name)
        for key, value in entry.items():
            if key != "file" and isinstance(value, str) and value.startswith(old):
                entry[key] = new + value[len(old):]
        entry["name"] = name
        # A run holds no symbolic links: the files are hard links, the copy named after its row.
        if entry["error"] is None:
            copy = os.path.basename(entry["structure"])
            entry["structure"] = os.path.join(new, name + copy[copy.index("-scores."):])
            os.mkdir(new)
            for file_name in os.listdir(old):
                os.link(os.path.join(old, file_name), os.path.join(
                    new, os.path.basename(entry["structure"]) if file_name == copy else file_name))
        entries.append(entry)
        tsv.append(name + lines[k + 1][lines[k + 1].index("\t"):])
    with open(os.path.join(run, "scores.json"), "w") as f:
        json.dump(dict(table, structures=entries), f, indent=2)
    with open(os.path.join(run, "scores.tsv"), "w") as f:
        f.write("\n".join(tsv) + "\n")
EOF
find "$many" -mindepth 1 -maxdepth 1 -name 'run*' | sort > "$work/many.list"
many_run=$(measure many "$cpann" merge-scores --input-list "$work/many.list" \
             --output-dir "$many/merged")

field() { awk -v c="$1" '{ print $c }' <<<"$2"; }
mb() { awk -v b="$(stat -c %s "$1")" 'BEGIN { printf "%.1f", b / 1048576 }'; }
one_cpu=$(field 1 "$one_run")
printf '%-44s %9s %9s %10s\n' "job" "CPU s" "wall s" "peak MB"
row() { printf '%-44s %9s %9s %10d\n' "$1" "$(field 1 "$2")" "$(field 2 "$2")" $(($(field 3 "$2") / 1024)); }
row "cpann score-structures --jobs 2 (one process)" "$one_run"
row "workflow --cores 2 (shards and merge)" "$workflow_run"
row "merge-scores of the shards alone" "$merge_run"
row "merge-scores of $rows_total repeated rows" "$many_run"
shards=$(wc -l < "$results/score-shards/runs.list")
rows=$(($(wc -l < "$merged/scores.tsv") - 1))
echo "rows: $rows in $shards shards; merged results equal to the one process's: $same"
echo "<p>empty</p>" > "$work/empty.html"
echo "report.html: $(mb "$merged/report.html") MB at $rows rows, opened by headless chromium in" \
     "$(chromium_seconds "$merged/report.html") s;" \
     "$(mb "$many/merged/report.html") MB at $rows_total rows, opened in" \
     "$(chromium_seconds "$many/merged/report.html") s (an empty page:" \
     "$(chromium_seconds "$work/empty.html") s)"
workflow_ratio=$(awk -v a="$(field 1 "$workflow_run")" -v b="$one_cpu" 'BEGIN { printf "%.3f", a / b }')
merge_share=$(awk -v a="$(field 1 "$merge_run")" -v b="$one_cpu" 'BEGIN { printf "%.2f", 100 * a / b }')
merge_peak=$(($(field 3 "$merge_run") / 1024))
verdict() { if awk "BEGIN { exit !($2) }"; then echo "$1: met"; else echo "$1: missed"; fi; }
verdict "workflow CPU ratio $workflow_ratio (target <= 1.1)" "$workflow_ratio <= 1.1"
verdict "merge CPU $merge_share % of the one process (target <= 5 %)" "$merge_share <= 5"
verdict "merge peak memory $merge_peak MB (target <= 300 MB)" "$merge_peak <= 300"
verdict "merged results equal to the one process's ($same)" "\"$same\" == \"yes\""
verdict "report $(mb "$merged/report.html") MB at $rows rows (target <= 10 MB)" \
  "$(stat -c %s "$merged/report.html") <= 10 * 1048576"
verdict "report $(mb "$many/merged/report.html") MB at $rows_total rows (target <= 10 MB)" \
  "$(stat -c %s "$many/merged/report.html") <= 10 * 1048576"
