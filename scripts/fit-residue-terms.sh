#!/usr/bin/env bash
# Makes the shipped residue terms, networks/residue_terms.txt and its typed orientation table
# networks/residue_terms.typed-orientation.bin (which git keeps gzipped, as .bin.gz, and the build
# unpacks), from the backbone database of the Debian package promod3-data (downloaded and unpacked
# into data/promod3/, which git ignores; never installed), with the weights below, leaving out the
# chains of networks/left-out-chains.txt. The same program and package give the same files byte
# for byte; with --check, the files are written into a scratch folder and compared with the
# shipped ones instead.
#
#   scripts/fit-residue-terms.sh [--check] [--cpann PROGRAM]
set -euo pipefail
cd "$(dirname "$0")/.."

check=0
cpann=build/cpann
while [ $# -gt 0 ]; do
  case "$1" in
    --check) check=1; shift ;;
    --cpann) cpann=$2; shift 2 ;;
    *) echo "fit-residue-terms: error: unknown argument '$1'" >&2; exit 2 ;;
  esac
done

# The weights of the terms, chosen on the three sets of real models with their natives (see
# networks/residue_terms.md).
weights=(--pair-weight 0.2 --burial-weight 0.5 --orientation-weight 0 --typed-weight 1
         --residue-weights 0.2,1,0.0334,0.25)
# Chains homologous to the targets of the real models the terms are measured on (those of the
# development sets and those held back), one PDB id and chain name a line.
leave_out=$(paste -sd, networks/left-out-chains.txt)

database=$(scripts/fetch-backbone-database.sh)

output=networks/residue_terms.txt
if [ "$check" -eq 1 ]; then
  scratch=$(mktemp -d)
  output=$scratch/residue_terms.txt
fi
"$cpann" fit-residue-terms --structure-db "$database" --leave-out "$leave_out" "${weights[@]}" \
  --output-file "$output"
table=${output%.txt}.typed-orientation.bin
shipped_table=networks/residue_terms.typed-orientation.bin.gz
if [ "$check" -eq 1 ]; then
  if cmp -s "$output" networks/residue_terms.txt && gzip -dc "$shipped_table" | cmp -s - "$table"
  then
    echo "networks/residue_terms.txt and the table of $shipped_table are the same byte for byte."
    rm -rf "$scratch"
  else
    echo "fit-residue-terms: error: $output or $table differs from the shipped file" >&2
    exit 1
  fi
else
  gzip -9n -c "$table" > "$shipped_table.new"
  mv "$shipped_table.new" "$shipped_table"
  echo "Wrote $output, $table and $shipped_table."
fi
