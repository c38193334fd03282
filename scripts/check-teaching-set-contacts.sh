#!/usr/bin/env bash
# Checks that `cpann structure-contacts` writes, for every structure of the teaching set
# (data/teaching-set/ by default), the contacts and residue names that the former Python structure
# reader wrote, with and without noise: tests/data/structure-contacts/teaching-set.tsv holds the
# sha256 of both files, or the error, for each file and noise (seed 1). Prints one line per
# difference and a summary; the exit status is 0 only when all agree.
#
# Usage: scripts/check-teaching-set-contacts.sh [--cpann PROGRAM] [--jobs N] [FOLDER]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cpann=$here/../build/cpann
jobs=2
folder=$here/../data/teaching-set
recorded=$here/../tests/data/structure-contacts/teaching-set.tsv
while [ $# -gt 0 ]; do
  case $1 in
    --cpann) cpann=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    -*) echo "check-teaching-set-contacts: unknown option $1" >&2; exit 2 ;;
    *) folder=$1; shift ;;
  esac
done
[ -x "$cpann" ] || { echo "check-teaching-set-contacts: no program $cpann; build it or give --cpann" >&2; exit 2; }
# The program runs from within the structure folder: a path relative to here is made absolute.
case $cpann in
  */*) cpann=$(cd "$(dirname "$cpann")" && pwd)/$(basename "$cpann") ;;
esac
[ -d "$folder" ] || { echo "check-teaching-set-contacts: no folder $folder" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One line per recorded file and noise: the same fields as the record, from the program.
check_one() {
  local cpann=$1 folder=$2 work=$3 file=$4 noise=$5
  local out=$work/$file.$noise noise_options=()
  [ "$noise" = 0 ] || noise_options=(--noise "$noise" --seed 1)
  if (cd "$folder" && "$cpann" structure-contacts "$file" --output "$out.contacts" \
        --output-residue-names "$out.names" "${noise_options[@]}" 2> "$out.err"); then
    printf '%s\t%s\t%s\t%s\t\n' "$file" "$noise" "$(sha256sum < "$out.contacts" | cut -d' ' -f1)" \
      "$(sha256sum < "$out.names" | cut -d' ' -f1)"
  else
    printf '%s\t%s\t\t\t%s\n' "$file" "$noise" \
      "$(tail -n 1 "$out.err" | sed "s/^Command 'structure-contacts' exit error: //")"
  fi
}
export -f check_one

tail -n +2 "$recorded" | cut -f1,2 | tr '\t' '\n' |
  xargs -d '\n' -n 2 -P "$jobs" bash -c 'check_one "$@" > "$3/$4.$5.row"' _ "$cpann" "$folder" "$work"

differences=0
same=0
total=0
while IFS=$'\t' read -r file noise _; do
  total=$((total + 1))
  expected=$(awk -F'\t' -v f="$file" -v n="$noise" '$1 == f && $2 == n' "$recorded")
  if [ "$expected" = "$(cat "$work/$file.$noise.row")" ]; then
    same=$((same + 1))
  else
    echo "differs: $file, noise $noise: recorded: $(cut -f3- <<< "$expected" | tr '\t' ' ');" \
      "cpann: $(cut -f3- "$work/$file.$noise.row" | tr '\t' ' ')"
    differences=$((differences + 1))
  fi
done < <(tail -n +2 "$recorded")
echo "contacts and residue names: $same of $total structure files and noises as recorded"
[ $differences -eq 0 ]
