#!/usr/bin/env bash
# Compares `cpann score-structures` with the Python scripts on a folder of structure files
# (data/teaching-set/ by default): the contacts and residue names of every structure with those of
# structure-contacts.py, a structure that fails with the same message, and the scores table with
# that of score-structures.py (error texts without the script's "structure-contacts: error: ").
# Prints one line per difference and a summary; the exit status is 0 only when all agree.
#
# Usage: scripts/compare-scorers.sh [--cpann PROGRAM] [--work DIR] [--jobs N] [--network FILE]
#                                   [--calibration FILE] [FOLDER]
# --network and --calibration go to both scorers (the shipped network and the calibration beside
# it by default).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cpann=$here/../build/cpann
work=
jobs=2
folder=$here/../data/teaching-set
network=$here/../networks/default_ann
calibration=()
while [ $# -gt 0 ]; do
  case $1 in
    --cpann) cpann=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --network) network=$2; shift 2 ;;
    --calibration) calibration=(--calibration "$2"); shift 2 ;;
    -*) echo "compare-scorers: unknown option $1" >&2; exit 2 ;;
    *) folder=$1; shift ;;
  esac
done
[ -x "$cpann" ] || { echo "compare-scorers: no program $cpann; build it or give --cpann" >&2; exit 2; }
if [ -z "$work" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work/python" "$work/cpann"

files=()
while IFS= read -r -d '' file; do
  files+=("$file")
done < <(find "$folder" -maxdepth 1 -type f -regextype posix-extended \
           -iregex '.*\.(pdb[0-9]*|ent|pqr|cif|mmcif)(\.gz)?' -print0 | sort -z)
[ ${#files[@]} -gt 0 ] || { echo "compare-scorers: no structure files in $folder" >&2; exit 2; }

# The new mode, once over all files, keeping the files of its steps.
set +e
"$cpann" score-structures "${files[@]}" --output-dir "$work/cpann" --keep-work \
  --jobs "$jobs" --network "$network" "${calibration[@]}" > /dev/null 2>&1
set -e

# The Python scripts, file by file for the contacts, then the whole scorer with the same network.
[ -f "$work/cpann/scores.tsv" ] || { echo "compare-scorers: cpann score-structures did not run" >&2; exit 2; }
differences=0
same=0
row=1
for file in "${files[@]}"; do
  row=$((row + 1))
  IFS=$'\t' read -r name _ _ _ _ _ _ _ _ _ _ _ error < <(sed -n "${row}p" "$work/cpann/scores.tsv")
  out=$work/python/$name
  set +e
  /usr/bin/python3 "$here/structure-contacts.py" "$file" --output "$out.contacts" \
    --output-residue-names "$out.names" 2> "$out.err"
  status=$?
  set -e
  folder_of=$work/cpann/$name
  if [ $status -ne 0 ]; then
    message=$(tail -n 1 "$out.err")
    message=${message#structure-contacts: error: }
    if [ "$message" = "$error" ]; then
      same=$((same + 1))
    else
      echo "differs: $name: structure-contacts.py: $message; cpann: ${error:-scored}"
      differences=$((differences + 1))
    fi
  elif [ ! -f "$folder_of/residue_names" ]; then
    echo "differs: $name: structure-contacts.py read it; cpann: $error"
    differences=$((differences + 1))
  elif cmp -s "$out.contacts" "$folder_of/contacts" && cmp -s "$out.names" "$folder_of/residue_names"; then
    same=$((same + 1))
  else
    echo "differs: $name: contacts or residue names"
    differences=$((differences + 1))
  fi
done
echo "contacts and residue names: $same of ${#files[@]} structures the same"

set +e
/usr/bin/python3 "$here/score-structures.py" "${files[@]}" --cpann "$cpann" --network "$network" \
  "${calibration[@]}" --output-dir "$work/python/scores" --jobs "$jobs" > /dev/null 2>&1
set -e
if cmp -s <(sed 's/\tstructure-contacts: error: /\t/' "$work/python/scores/scores.tsv") \
          "$work/cpann/scores.tsv"; then
  echo "scores table: the same ($(($(wc -l < "$work/cpann/scores.tsv") - 1)) rows)"
else
  echo "scores table: differs"
  diff <(sed 's/\tstructure-contacts: error: /\t/' "$work/python/scores/scores.tsv") \
    "$work/cpann/scores.tsv" | head -n 20
  differences=$((differences + 1))
fi
[ $differences -eq 0 ]
