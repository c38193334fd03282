#!/usr/bin/env bash
# Installs, only when missing, the Debian packages that cpann's build, tests and demo need.
# Extra package names given as arguments are installed the same way.
set -euo pipefail

# help2man makes the manual page from the program's help texts.
packages=(g++ cmake make pkg-config libfann-dev libgtest-dev python3 python3-gemmi libxml2-utils
          librsvg2-bin python3-pil snakemake help2man "$@")

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
else
  sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
