#!/usr/bin/env bash
# The whole pipeline on real structures: installs what is missing, builds, gathers the sample
# structures, teaches a network on the contact patterns of the teaching set, then scores every
# held-out structure in its native form and as decoys with Gaussian noise of 1, 2 and 3 angstroms.
# Draws the learning curves and the chosen network's ROC and precision-recall curves, and for
# every held-out structure its residue profile and a copy of the structure with the residue
# scores in the B-factor column. Everything it writes goes to demo-output/; the last things it
# prints are where the pictures and structure files are and the table of results.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" >/dev/null
scripts/fetch-sample-structures.sh

cpann=build/cpann
out=demo-output
rm -rf "$out"
mkdir -p "$out/train" "$out/network" "$out/scored" "$out/pictures" "$out/structures"

echo "Contact patterns of the teaching set..."
for structure in data/structures/train/*; do
  name=$(basename "${structure%.*}")
  scripts/structure-contacts.py "$structure" --output "$out/train/$name.contacts"
  "$cpann" encode-contacts --input-contacts "$out/train/$name.contacts" --codes-only \
    > "$out/train/$name.codes"
done
cat "$out"/train/*.codes > "$out/train/all.codes"

echo "Teaching data and teaching..."
# A pattern with no unseen arrangement of its cells (a contact with nothing around it, say) has no
# mutant; it is taught as a lone positive example.
"$cpann" prepare-teaching-data --random-seed 1 --split 0.75 --split-shuffle 7 \
  --unpaired-positives keep \
  --output-positive-data-file "$out/train/positive.codes" \
  --output-negative-data-file "$out/train/negative.codes" \
  --output-teaching-data-file-prefix "$out/train/teaching_" < "$out/train/all.codes"
"$cpann" teach --input-teaching-data-file "$out/train/teaching_0" \
  --input-testing-data-file "$out/train/teaching_1" --hidden-neurons 16 \
  --preparation-shots 3 --preparation-shot-epochs 20 \
  --training-iterations 9 --training-iteration-epochs 20 --locking-window 4 \
  --output-files-prefix "$out/network/net_" --random-seed 1 --reproducible \
  > "$out/network/teach.log"
network=$(scripts/select-network.py "$out/network/net_" --copy-to "$out/network/chosen_ann")
echo "Chosen network: $network ($(grep -o 'best_MCC [^ ]*' "${network%_ann}_classification_test_summary"))"
"$cpann" plot-learning-curves --input-teach-log "$out/network/teach.log" --preparation-shots 3 \
  > "$out/pictures/learning-curves.svg"
"$cpann" plot-classification --input-map-file "${network%_ann}_classification_test_map" \
  > "$out/pictures/classification.svg"

echo "Scoring the held-out structures and their decoys..."
table="$out/table.tsv"
printf 'structure\tnoise\tcontacts\tbad_patterns\tfinal_score\tresidue_scores\n' > "$table"
for structure in data/structures/heldout/*; do
  name=$(basename "${structure%.*}")
  for noise in 0 1 2 3; do
    run="$out/scored/${name}_noise$noise"
    # Contacts name residues by their place in the chain's sequence; residue-names.py turns the
    # files of interpret-raw-scores back to the author's chain, number and insertion code.
    scripts/structure-contacts.py "$structure" --noise "$noise" --seed 1 --output "$run.contacts" \
      --output-residue-names "$run.names"
    "$cpann" encode-contacts --input-contacts "$run.contacts" > "$run.patterns"
    "$cpann" evaluate-data --annotated --detailed-output --input-net-file "$out/network/chosen_ann" \
      < "$run.patterns" > "$run.scores"
    "$cpann" interpret-raw-scores --input-all-contacts "$run.contacts" \
      --input-scored-contacts "$run.scores" --output-central-spots "$run.central_spots" \
      --output-side-spots "$run.side_spots" --output-residue-scores "$run.residue_scores" \
      > "$run.summary"
    scripts/residue-names.py "$run.names" "$run.central_spots" "$run.side_spots" \
      "$run.residue_scores"
    value() { awk -v key="$1" '$1 == key { print $2 }' "$run.summary"; }
    printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$noise" "$(value all_contacts)" \
      "$(value bad_patterns)" "$(value final_score)" "$run.residue_scores" >> "$table"
  done
  native="$out/scored/${name}_noise0"
  "$cpann" plot-residue-profile --input-residue-scores "$native.residue_scores" \
    > "$out/pictures/${name}-residue-profile.svg"
  extension=pdb
  case "$structure" in *.cif | *.cif.gz) extension=cif ;; esac
  scripts/residue-scores-to-structure.py "$structure" "$native.residue_scores" \
    "$out/structures/${name}-scores.$extension"
done

echo
echo "Pictures (SVG): $out/pictures/ (learning curves, ROC and precision-recall curves, a residue"
echo "profile per held-out structure)"
echo "Held-out structures with their residue scores as B-factors: $out/structures/"

echo
awk -F'\t' '{ printf "%-10s %-6s %-9s %-13s %-12s %s\n", $1, $2, $3, $4, $5, $6 }' "$table"
