#!/usr/bin/env bash
# The whole pipeline on real structures: installs what is missing, builds the program, gathers the
# sample structures, teaches a network on the contact patterns of the teaching set, then scores
# every held-out structure in its native form and as decoys with Gaussian noise of 1, 2 and 3
# angstroms. The steps and their options are those of scripts/pipeline_steps.py, which the
# workflow and score-structures.py run too. Draws the learning curves and the chosen network's ROC
# and precision-recall curves; every scored structure gets its residue table, residue profile and
# a copy with its residue scores in the B-factor column, and the run an HTML report. Everything it
# writes goes to demo-output/; the last things it prints are where the files are and the table.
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
steps=(scripts/pipeline_steps.py --cpann "$cpann")
out=demo-output
rm -rf "$out"
mkdir -p "$out/pictures" "$out/scored"

echo "Contact patterns of the teaching set, teaching data and teaching..."
"${steps[@]}" train data/structures/train/* --folder "$out/train"
network=$(cut -f1 "$out/train/network.tsv" | tail -n 1)
echo "Chosen network: $network (best_MCC $(cut -f2 "$out/train/network.tsv" | tail -n 1))"
"${steps[@]}" pictures --folder "$out/train" --output "$out/pictures"

echo "Scoring the held-out structures and their decoys..."
rows=()
for structure in data/structures/heldout/*; do
  name=$(basename "${structure%.*}")
  for noise in 0 1 2 3; do
    run="${name}_noise$noise"
    "${steps[@]}" score-one "$structure" --name "$run" --noise "$noise" \
      --network "$out/train/network_ann" --folder "$out/scored/$run" --row "$out/scored/$run.json"
    rows+=("$out/scored/$run.json")
  done
done
"${steps[@]}" table "${rows[@]}" --network "$out/train/network_ann" --tsv "$out/scores.tsv" \
  --json "$out/scores.json" --report "$out/report.html"

echo
echo "Pictures (SVG): $out/pictures/ (learning curves, ROC and precision-recall curves)"
echo "Every scored structure: $out/scored/NAME_noiseN/ (residues.tsv, residue-profile.svg, and the"
echo "structure with its residue scores as B-factors); the report of all: $out/report.html"

echo
# The table: the noise comes from the run's name, contacts, bad patterns and final score from the
# table of the run; a row with an error stops the demo.
awk -F'\t' -v out="$out" '
  NR == 1 { for (i = 1; i <= NF; i++) column[$i] = i
            printf "%-10s %-6s %-9s %-13s %-12s %s\n", "structure", "noise", "contacts",
            "bad_patterns", "final_score", "residue_scores"; next }
  $column["error"] != "" { print "demo: " $1 " could not be scored: " $column["error"] > "/dev/stderr"
                           failed = 1 }
  { split($1, parts, "_noise")
    printf "%-10s %-6s %-9s %-13s %-12s %s\n", parts[1], parts[2], $column["contacts"],
           $column["bad_patterns"], $column["final_score"], out "/scored/" $1 "/residue_scores" }
  END { exit failed }' "$out/scores.tsv"
