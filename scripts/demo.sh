#!/usr/bin/env bash
# The whole pipeline on real structures: installs what is missing, builds the program, gathers the
# sample structures, teaches a network on the contact patterns of the teaching set, then scores
# every held-out structure in its native form and as decoys with Gaussian noise of 1, 2 and 3
# angstroms (cpann score-structures --noise). The steps of teaching and their options are those
# of the module cpann.pipeline (python/cpann/), which the workflow runs too. Draws the learning curves and the
# chosen network's ROC and precision-recall curves; every scored structure gets its residue
# table, residue profile and a copy with its residue scores in the B-factor column, and every
# noise level an HTML report. Everything it writes goes to demo-output/; the last things it prints
# are where the files are and the table.
set -euo pipefail
cd "$(dirname "$0")/.."

echo "Checking the Debian packages the build and tests need (installing the missing ones can take"
echo "a few minutes the first time)..."
scripts/install-deps.sh
echo "Building cpann (about two minutes the first time)..."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target cpann -j "$(nproc)" >/dev/null
echo "Gathering the sample structures..."
scripts/fetch-sample-structures.sh

cpann=build/cpann
# The steps of teaching need no compiled part of the package: the source folder holds them.
steps=(env PYTHONPATH=python python3 -m cpann.pipeline --cpann "$cpann")
out=demo-output
rm -rf "$out"
mkdir -p "$out/pictures"

echo "Contact patterns of the teaching set, teaching data and teaching..."
"${steps[@]}" train data/structures/train/* --folder "$out/train"
network=$(cut -f1 "$out/train/network.tsv" | tail -n 1)
echo "Chosen network: $network (best_MCC $(cut -f2 "$out/train/network.tsv" | tail -n 1))"
"${steps[@]}" pictures --folder "$out/train" --output "$out/pictures"

echo "Scoring the held-out structures and their decoys..."
# Every noise level is one run of score-structures over the held-out structures, each linked as
# NAME_noiseN so that its row and folder say which decoy it is.
tables=()
for noise in 0 1 2 3; do
  decoys="$out/decoys/noise$noise"
  mkdir -p "$decoys"
  for structure in data/structures/heldout/*; do
    file=$(basename "$structure")
    ln -s "$PWD/$structure" "$decoys/${file%.*}_noise$noise.${file##*.}"
  done
  # A structure that cannot be scored has its error in its row, which the table below reports.
  "$cpann" score-structures "$decoys"/* --noise "$noise" --network "$out/train/network_ann" \
    --output-dir "$out/scored-noise$noise" --keep-work --jobs "$(nproc)" >/dev/null || true
  tables+=("$out/scored-noise$noise/scores.tsv")
done

echo
echo "Pictures (SVG): $out/pictures/ (learning curves, ROC and precision-recall curves)"
echo "Every scored structure: $out/scored-noiseN/structures/NAME_noiseN/ (residues.tsv,"
echo "residue-profile.svg, the structure with its residue scores as B-factors, and the files of the"
echo "steps); the report of each noise level: $out/scored-noiseN/report.html"

echo
# The table: the noise comes from the run's name, contacts, bad patterns and final score from the
# tables of the runs; a row with an error stops the demo.
awk -F'\t' -v out="$out" '
  FNR == 1 { for (i = 1; i <= NF; i++) column[$i] = i; next }
  $column["error"] != "" { print "demo: " $1 " could not be scored: " $column["error"] > "/dev/stderr"
                           failed = 1 }
  { split($1, parts, "_noise")
    printf "%-10s %-6s %-9s %-13s %-12s %s\n", parts[1], parts[2], $column["contacts"],
           $column["bad_patterns"], $column["final_score"],
           out "/scored-noise" parts[2] "/structures/" $1 "/residue_scores" }
  END { exit failed }' "${tables[@]}" > "$out/table.txt" || status=$?
printf "%-10s %-6s %-9s %-13s %-12s %s\n" structure noise contacts bad_patterns final_score \
  residue_scores
sort -k1,1 -k2,2n "$out/table.txt"
exit "${status:-0}"
