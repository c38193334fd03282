#!/usr/bin/env bash
# Builds the Debian packages cpann and python3-cpann from this checkout and leaves the .deb files
# in OUTDIR. Installs the build dependencies first. The checkout's files (tracked and untracked,
# less what git ignores, such as build folders) are copied to a scratch folder and built there, so
# the checkout is left as it was. DEB_BUILD_OPTIONS is passed on: nocheck skips the unit tests,
# parallel=N builds N jobs at a time (by default as many as there are processors).
set -euo pipefail
if [ $# -ne 1 ] || [ "${1:0:1}" = - ]; then
  echo "usage: scripts/build-deb.sh OUTDIR" >&2
  exit 2
fi
root="$(cd "$(dirname "$0")/.." && pwd)"
mkdir -p "$1"
outdir="$(cd "$1" && pwd)"

"$root/scripts/install-deps.sh" --only debhelper dh-python cmake g++ libfann-dev gemmi-dev \
  tao-pegtl-dev libstb-dev zlib1g-dev python3-dev pybind11-dev help2man libgtest-dev

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/cpann"
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$root" && git ls-files -z --cached --others --exclude-standard |
     xargs -0 -r sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh |
     tar --null --files-from=- -cf -) | tar -xf - -C "$scratch/cpann"
else
  (cd "$root" && tar --exclude='./build*' --exclude=./data --exclude=./results -cf - .) |
    tar -xf - -C "$scratch/cpann"
fi

options="${DEB_BUILD_OPTIONS:-}"
case " $options " in
  *" parallel="*) ;;
  *) options="$options parallel=$(nproc)" ;;
esac
# No debugging-symbol packages: the two packages are what gets installed.
export DEB_BUILD_OPTIONS="$options noautodbgsym"
(cd "$scratch/cpann" && dpkg-buildpackage --build=binary --no-sign)
cp "$scratch"/*.deb "$outdir"/
ls "$outdir"/*.deb
