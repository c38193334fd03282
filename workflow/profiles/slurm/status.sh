#!/usr/bin/env bash
# Prints the state of a Slurm job as the workflow wants it: running, success or failed. The job
# is named by what sbatch --parsable printed ("ID" or "ID;CLUSTER"). Asks the accounting database
# when the cluster has one, and the controller, which knows recent jobs, otherwise or when the
# database has no record yet.
set -uo pipefail
job=${1%%;*}

state=$(sacct -j "$job" -X -n -P -o State 2>/dev/null) || state=""
state=$(head -n 1 <<<"$state")
if [ -z "$state" ]; then
  if ! answer=$(scontrol show job -o "$job" 2>&1); then
    case $answer in
      *"Invalid job id"*)
        echo "Slurm does not know job $job." >&2
        echo failed ;;
      *)  # the controller may be busy or restarting: ask again at the next check
        echo running ;;
    esac
    exit 0
  fi
  state=$(sed -n 's/.*\bJobState=\([A-Z_]*\).*/\1/p' <<<"$answer")
fi

# sacct writes, for example, "CANCELLED by 0"; a trailing + marks a shortened state.
state=${state%% *}
case ${state%+} in
  COMPLETED) echo success ;;
  BOOT_FAIL | CANCELLED | DEADLINE | FAILED | NODE_FAIL | OUT_OF_MEMORY | PREEMPTED | REVOKED | TIMEOUT)
    echo failed ;;
  *) echo running ;;
esac
