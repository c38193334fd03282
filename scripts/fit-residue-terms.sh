#!/usr/bin/env bash
# Makes the shipped residue terms, networks/residue_terms.txt, from the backbone database of the
# Debian package promod3-data (downloaded and unpacked into data/promod3/, which git ignores;
# never installed), with the weights and the chains left out below. The same program and package
# give the same file byte for byte; with --check, the file is written into a scratch folder and
# compared with the shipped one instead.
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

# The weights of the terms, chosen by python3 -m cpann.real_models --fit-weights on the three sets
# of real models with their natives (see networks/residue_terms.md).
weights=(--pair-weight 0.4167 --burial-weight 1 --orientation-weight 0.0334)
# Chains that hold targets of the real models the terms are measured on.
leave_out=1Y7L_A,5ABS_A,5AOZ_A,5ERE_A,5FJL_A,5JMU_A,5KO9_A,5M2O_B,5XI8_A

folder=data/promod3
database=$folder/usr/share/promod3/loop_data/structure_db.dat
if [ ! -f "$database" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  if ! (cd "$work" && apt-get download promod3-data >/dev/null 2>&1); then
    if [ "$(id -u)" -eq 0 ]; then apt-get update -qq; else sudo apt-get update -qq; fi
    (cd "$work" && apt-get download promod3-data >/dev/null)
  fi
  mkdir -p "$folder"
  dpkg-deb -x "$work"/promod3-data_*.deb "$folder"
fi

output=networks/residue_terms.txt
if [ "$check" -eq 1 ]; then
  scratch=$(mktemp -d)
  output=$scratch/residue_terms.txt
fi
"$cpann" fit-residue-terms --structure-db "$database" --leave-out "$leave_out" "${weights[@]}" \
  --output-file "$output"
if [ "$check" -eq 1 ]; then
  if cmp -s "$output" networks/residue_terms.txt; then
    echo "networks/residue_terms.txt is the same byte for byte."
    rm -rf "$scratch"
  else
    echo "fit-residue-terms: error: $output differs from networks/residue_terms.txt" >&2
    exit 1
  fi
else
  echo "Wrote $output."
fi
