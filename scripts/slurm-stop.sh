#!/usr/bin/env bash
# Stops the one-node cluster that scripts/slurm-start.sh started in FOLDER (default build/slurm):
# cancels its jobs, then ends the daemons whose pids it recorded, newest first. A recorded pid is
# only signalled while it still belongs to a daemon of this folder.
set -uo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
folder=$(cd "${1:-$source_dir/build/slurm}" 2>/dev/null && pwd) || exit 0
[ -s "$folder/pids" ] || exit 0
export SLURM_CONF=$folder/slurm.conf

ours() {  # PID: whether the process runs with this folder in its command line
  tr '\0' ' ' <"/proc/$1/cmdline" 2>/dev/null | grep -qF -- "$folder/"
}

# Jobs would outlive the daemons, so the controller ends them first.
if grep -q '^slurmctld ' "$folder/pids" && ours "$(awk '$1 == "slurmctld" {print $2}' "$folder/pids")"; then
  jobs=$(squeue -h -o %A 2>/dev/null)
  if [ -n "$jobs" ]; then
    scancel $jobs 2>/dev/null
    for _ in $(seq 100); do
      [ -z "$(squeue -h -o %A 2>/dev/null)" ] && break
      sleep 0.2
    done
  fi
fi

tac "$folder/pids" | while read -r name pid; do
  ours "$pid" || continue
  kill -TERM "$pid" 2>/dev/null
  for _ in $(seq 100); do
    ours "$pid" || continue 2
    sleep 0.1
  done
  echo "$name (pid $pid) did not stop within ten seconds; killing it." >&2
  kill -KILL "$pid" 2>/dev/null
done
rm -f "$folder/pids"
