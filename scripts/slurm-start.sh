#!/usr/bin/env bash
# Starts a one-node Slurm cluster on this machine, without systemd, for trying the workflow's
# cluster profile and for the tests:
#
#   scripts/slurm-start.sh [FOLDER]    # FOLDER defaults to build/slurm
#   export SLURM_CONF=FOLDER/slurm.conf
#   scripts/slurm-stop.sh [FOLDER]
#
# Everything the cluster uses lives in FOLDER: its configuration, its own munge key and socket,
# state, spool, logs, the record of finished jobs (jobs.txt) and the pids of the three daemons it
# started (pids), so it leaves the machine's own Slurm and munge set-up alone. Its two ports are
# free ones picked at start. Installs slurmctld, slurmd, slurm-client and munge when missing.
# Needs root: the daemons start jobs as the user who submits them.
set -Eeuo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
folder=${1:-$source_dir/build/slurm}
node=one-node

if [ "$(id -u)" -ne 0 ]; then
  echo "slurm-start.sh must run as root." >&2
  exit 1
fi
"$source_dir/scripts/install-deps.sh" --only slurmctld slurmd slurm-client munge

mkdir -p "$folder"
folder=$(cd "$folder" && pwd)
if [ -s "$folder/pids" ]; then
  echo "A cluster started in $folder is still recorded in $folder/pids; stop it first." >&2
  exit 1
fi
# munged runs as the munge user and reaches its files through this folder.
chmod 0755 "$folder"
mkdir -p "$folder/munge" "$folder/state" "$folder/spool"
chown munge:munge "$folder/munge"
chmod 0755 "$folder/munge"
[ -f "$folder/munge/munge.key" ] || runuser -u munge -- mungekey --create --keyfile "$folder/munge/munge.key"
socket=$folder/munge/munge.socket

# The daemons' pids go to the record as soon as each one runs, so that a failed start stops
# exactly the daemons it had started.
trap '"$source_dir/scripts/slurm-stop.sh" "$folder"' ERR
record_pid() {  # NAME PIDFILE: waits for the daemon's pid file and records its pid
  local i
  for i in $(seq 100); do
    if [ -s "$2" ] && kill -0 "$(cat "$2")" 2>/dev/null; then
      echo "$1 $(cat "$2")" >>"$folder/pids"
      return 0
    fi
    sleep 0.1
  done
  echo "$1 did not start; see the logs in $folder." >&2
  return 1
}

runuser -u munge -- munged --socket "$socket" --key-file "$folder/munge/munge.key" \
  --pid-file "$folder/munge/munged.pid" --log-file "$folder/munge/munged.log" \
  --seed-file "$folder/munge/munged.seed"
record_pid munged "$folder/munge/munged.pid"

# The node offers the processors and memory this machine has (as slurmd itself finds them), so
# jobs share it by the cores and memory they ask for.
hardware=$(slurmd -C | head -n 1)
field() { sed -n "s/.*\\b$1=\\([0-9]*\\).*/\\1/p" <<<"$hardware"; }
read -r controller_port node_port < <(python3 -c '
import socket
sockets = [socket.socket() for _ in range(2)]
for s in sockets:
    s.bind(("127.0.0.1", 0))
print(*(s.getsockname()[1] for s in sockets))')

cat >"$folder/slurm.conf" <<EOF
# One-node cluster written by scripts/slurm-start.sh.
ClusterName=one-node
SlurmctldHost=$(hostname -s)(127.0.0.1)
SlurmctldPort=$controller_port
SlurmdPort=$node_port
SlurmUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket
StateSaveLocation=$folder/state
SlurmdSpoolDir=$folder/spool
SlurmctldPidFile=$folder/slurmctld.pid
SlurmdPidFile=$folder/slurmd.pid
SlurmctldLogFile=$folder/slurmctld.log
SlurmdLogFile=$folder/slurmd.log
PlugStackConfig=$folder/plugstack.conf
MailProg=/bin/true
ReturnToService=2
# Without a cgroup set-up every step would fail: processes are tracked by their parents.
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
# Without an accounting database, finished jobs are written here.
JobCompType=jobcomp/filetxt
JobCompLoc=$folder/jobs.txt
# Jobs get the cores and memory they ask for, not the whole node.
SelectType=select/cons_tres
SelectTypeParameters=CR_Core_Memory
DefMemPerCPU=500
NodeName=$node NodeAddr=127.0.0.1 CPUs=$(field CPUs) Boards=$(field Boards) SocketsPerBoard=$(field SocketsPerBoard) CoresPerSocket=$(field CoresPerSocket) ThreadsPerCore=$(field ThreadsPerCore) RealMemory=$(field RealMemory) State=UNKNOWN
PartitionName=local Nodes=$node Default=YES MaxTime=INFINITE State=UP
EOF
: >"$folder/plugstack.conf"
export SLURM_CONF=$folder/slurm.conf

slurmctld -f "$SLURM_CONF"
record_pid slurmctld "$folder/slurmctld.pid"
slurmd -f "$SLURM_CONF" -N "$node"
record_pid slurmd "$folder/slurmd.pid"

for i in $(seq 150); do
  state=$(sinfo -h -n "$node" -o %T 2>/dev/null || true)
  [ "$state" = idle ] && break
  if [ "$i" -eq 150 ]; then
    echo "The node did not become idle (state: ${state:-unknown}); see the logs in $folder." >&2
    false
  fi
  sleep 0.2
done
echo "export SLURM_CONF=$SLURM_CONF"
