#!/usr/bin/env bash
# Submits a workflow job with sbatch and prints its id. The arguments are sbatch's options, then
# the job script. Options given with an empty value (--partition=) are left out, so the cluster's
# default applies; the folder of --output is created first, as Slurm would otherwise fail the job.
set -euo pipefail

options=()
for argument in "$@"; do
  case $argument in
    --*=) ;;
    --output=*)
      mkdir -p "$(dirname "${argument#--output=}")"
      options+=("$argument") ;;
    *) options+=("$argument") ;;
  esac
done
exec sbatch --parsable "${options[@]}"
