#!/usr/bin/env bash
# Downloads the Debian package promod3-data and unpacks it into data/promod3/ (which git ignores;
# the package is never installed), unless it is there already, and prints the path of its backbone
# database, structure_db.dat, which fit-residue-terms and the decoy models read.
#
#   scripts/fetch-backbone-database.sh
set -euo pipefail
cd "$(dirname "$0")/.."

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
echo "$database"
