#!/usr/bin/env bash
# Makes models of the chains of the backbone database of the Debian package promod3-data that look
# like real predictions, good and failed, with their true quality (python3 -m cpann.model_decoys:
# ProMod3 homology models on templates found by mmseqs2, models on structural neighbours found by
# TMalign, threading on unrelated folds, partial and broken models and the project's decoy
# families; GDT_TS and TM-score by TMscore, CA lDDT per residue). Installs the Debian packages it
# needs (python3-promod3, mmseqs2, tm-align), downloads and unpacks promod3-data into
# data/promod3/ as scripts/fit-residue-terms.sh does, and leaves out the chains of the exclusion
# list with their homologs. A run that is stopped can be run again: it makes only what is missing.
#
#   scripts/make-decoys.sh [--output-dir DIR] [--exclude-chains FILE] [--targets N] [--jobs N]
#                          [--seed N] [--build DIR]
#
# The output goes to data/decoys/ by default (git ignores data/); the build folder (build/ by
# default) gives the Python package cpann.
set -euo pipefail
cd "$(dirname "$0")/.."

output=data/decoys
exclude=networks/left-out-chains.txt
targets=100
jobs=6
seed=1
build=build
while [ $# -gt 0 ]; do
  case "$1" in
    --output-dir) output=$2; shift 2 ;;
    --exclude-chains) exclude=$2; shift 2 ;;
    --targets) targets=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    *) echo "make-decoys: error: unknown argument '$1'" >&2; exit 2 ;;
  esac
done
if [ ! -f "$exclude" ]; then
  echo "make-decoys: error: the exclusion list '$exclude' does not exist" \
    "(--exclude-chains FILE)" >&2
  exit 2
fi
if [ ! -f "$build/python/cpann/_cpann"*.so ] 2>/dev/null; then
  echo "make-decoys: error: '$build' holds no built Python package cpann (cmake --build $build)" >&2
  exit 2
fi

scripts/install-deps.sh --only python3-promod3 mmseqs2 tm-align python3-numpy

database=$(scripts/fetch-backbone-database.sh)

PYTHONPATH="$build/python${PYTHONPATH:+:$PYTHONPATH}" /usr/bin/python3 -m cpann.model_decoys \
  --structure-db "$database" --exclude-chains "$exclude" --output-dir "$output" \
  --targets "$targets" --jobs "$jobs" --seed "$seed"
