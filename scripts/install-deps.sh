#!/usr/bin/env bash
# Installs, only when missing, the Debian packages that cpann's build, tests and demo need.
# Extra package names given as arguments are installed the same way; with --only first, just those.
set -euo pipefail

# help2man makes the manual page from the program's help texts; the Slurm daemons and munge run
# the one-node cluster that tests the workflow's cluster profile (scripts/slurm-start.sh); chromium
# loads the HTML report of score-structures in the tests, as a reader's browser would. The
# structure library's headers (gemmi-dev) need tao-pegtl-dev and libstb-dev beside them, libdeflate
# gzips the scored structure copies, nettle-dev gives the SHA-256 digests of the input files, and
# pybind11 builds the Python module. debhelper and dh-python build the Debian packages
# (scripts/build-deb.sh), which lintian checks in the tests.
packages=(g++ cmake make pkg-config libfann-dev libgtest-dev python3 python3-gemmi gemmi-dev
          tao-pegtl-dev libstb-dev zlib1g-dev libdeflate-dev nettle-dev libxxhash-dev pybind11-dev
          python3-pybind11
          libxml2-utils librsvg2-bin python3-pil snakemake help2man slurmctld slurmd slurm-client
          munge chromium python3-dev python3-numpy debhelper dh-python lintian)
if [ "${1:-}" = --only ]; then
  shift
  packages=()
fi
packages+=("$@")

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
# Another apt-get may hold the package lock for a while: wait for it rather than fail.
"${sudo[@]}" apt-get update -qq -o DPkg::Lock::Timeout=600
"${sudo[@]}" apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=600 \
  "${missing[@]}" >/dev/null
