"""The workflow's Slurm profile, run on a one-node cluster that these tests start and stop."""
import collections
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

from program import SOURCE_DIR, ScratchTestCase, needs_module, needs_program, skip_unless
from test_workflow import workflow_command

PROFILE = os.path.join(SOURCE_DIR, "workflow", "profiles", "slurm")
SCRIPTS = os.path.join(SOURCE_DIR, "scripts")
# Every rule but the two targets and the lists that the workflow writes itself, as sbatch jobs for
# the two fixtures, scored in shards of one structure.
CLUSTER_JOBS = {"cpann-train_contacts": 2, "cpann-train_codes": 2, "cpann-teaching_data": 1,
                "cpann-teach": 1, "cpann-score_shard": 2, "cpann-merge_scores": 1}
SHARDS = ["score_shard_size=1"]


def result_files(folder):
    """Paths of the files below the folder, relative to it."""
    return sorted(os.path.relpath(os.path.join(top, name), folder)
                  for top, _, names in os.walk(folder) for name in names)


class JobStatus(ScratchTestCase):
    """The profile's status command, with sacct and scontrol replaced by scripts that answer for job
    42 with a given output and exit status."""

    def status(self, sacct, scontrol, job="42"):
        for command, (output, code) in (("sacct", sacct), ("scontrol", scontrol)):
            script = self.write(command, f"""#!/bin/sh
case " $* " in *" 42 "*) ;; *) echo "asked for another job: $*" >&2; exit 1 ;; esac
printf '%s' '{output}' >&{1 if code == 0 else 2}
exit {code}
""")
            os.chmod(script, 0o755)
        p = subprocess.run([os.path.join(PROFILE, "status.sh"), job], capture_output=True, text=True,
                           env=dict(os.environ, PATH=self.directory.name + ":" + os.environ["PATH"]))
        self.assertEqual(p.returncode, 0, p.stderr)
        return p.stdout

    def test_states(self):
        no_accounting = ("sacct: error: Slurm accounting storage is disabled\n", 1)
        cases = [
            # the accounting database answers
            (("COMPLETED\n", 0), ("", 1), "success"),
            (("CANCELLED by 0\n", 0), ("", 1), "failed"),
            (("OUT_OF_MEMORY+\n", 0), ("", 1), "failed"),
            (("RUNNING\n", 0), ("", 1), "running"),
            # no database, or no record there yet: the controller answers
            (no_accounting, ("JobId=42 JobName=cpann-teach JobState=TIMEOUT Reason=TimeLimit\n", 0),
             "failed"),
            (("", 0), ("JobId=42 JobState=PENDING Reason=Resources\n", 0), "running"),
            (no_accounting, ("JobId=42 JobState=COMPLETING Reason=None\n", 0), "running"),
            (no_accounting, ("JobId=42 JobState=COMPLETED Reason=None\n", 0), "success"),
            (no_accounting, ("JobId=42 JobState=NODE_FAIL Reason=None\n", 0), "failed"),
            # a job the cluster has forgotten failed; a controller out of reach is asked again
            (no_accounting, ("slurm_load_jobs error: Invalid job id specified\n", 1), "failed"),
            (no_accounting, ("slurm_load_jobs error: Unable to contact slurm controller\n", 1),
             "running"),
        ]
        for sacct, scontrol, expected in cases:
            with self.subTest(sacct=sacct, scontrol=scontrol):
                self.assertEqual(self.status(sacct, scontrol), expected + "\n")
        # sbatch --parsable names a job of a federation as ID;CLUSTER.
        self.assertEqual(self.status(("COMPLETED\n", 0), ("", 1), job="42;site"), "success\n")


@skip_unless(os.geteuid() == 0, "the one-node cluster runs its daemons as root")
@needs_program("snakemake", "snakemake")
@needs_module("gemmi", "python3-gemmi")
class SlurmProfile(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.cluster = tempfile.mkdtemp(prefix="cpann-slurm-")
        cls.addClassCleanup(shutil.rmtree, cls.cluster)
        # Runs also when the start fails half way: it stops the daemons recorded until then.
        cls.addClassCleanup(subprocess.run, [os.path.join(SCRIPTS, "slurm-stop.sh"), cls.cluster],
                            check=True)
        p = subprocess.run([os.path.join(SCRIPTS, "slurm-start.sh"), cls.cluster],
                           capture_output=True, text=True)
        if p.returncode != 0:
            raise RuntimeError("The one-node cluster did not start: " + p.stderr)
        # CI=true makes snakemake check its jobs every second instead of every ten seconds.
        cls.environment = dict(os.environ, SLURM_CONF=os.path.join(cls.cluster, "slurm.conf"),
                               CI="true")

    def job_records(self, folder):
        """The cluster's records of finished jobs submitted from the folder, as dicts of fields."""
        with open(os.path.join(self.cluster, "jobs.txt")) as f:
            records = [dict(re.findall(r"(\w+)=(\S*)", line)) for line in f]
        return [record for record in records if record["WorkDir"] == folder]

    def squeue(self, *options):
        return subprocess.run(["squeue", "-h", *options], env=self.environment,
                              capture_output=True, text=True, check=True).stdout.split()

    def test_train_and_score_as_cluster_jobs_give_the_results_of_a_local_run(self):
        with tempfile.TemporaryDirectory() as local, tempfile.TemporaryDirectory() as cluster:
            p = subprocess.run(workflow_command(local, ["--cores", "2"], ["train", "score"],
                                                SHARDS), capture_output=True, text=True)
            self.assertEqual(p.returncode, 0, p.stderr)
            p = subprocess.run(workflow_command(cluster, ["--profile", PROFILE], ["train", "score"],
                                                SHARDS),
                               capture_output=True, text=True, env=self.environment)
            self.assertEqual(p.returncode, 0, p.stderr)

            local_files = result_files(os.path.join(local, "results"))
            self.assertIn(os.path.join("score", "scores.tsv"), local_files)
            self.assertIn(os.path.join("score-shards", "runs", "0002", "scores.tsv"), local_files)
            self.assertIn(os.path.join("train", "network_ann"), local_files)
            self.assertEqual(result_files(os.path.join(cluster, "results")), local_files)
            # The same bytes, but for the run's own folder, which the tables and reports name.
            for name in local_files:
                with open(os.path.join(local, "results", name), "rb") as f:
                    expected = f.read().replace(local.encode(), b"RUN")
                with open(os.path.join(cluster, "results", name), "rb") as f:
                    self.assertEqual(f.read().replace(cluster.encode(), b"RUN"), expected, name)

            # Every step ran as a Slurm job that completed, with the runtime its rule declares,
            # and wrote its log in the folder that the submission created.
            records = self.job_records(cluster)
            self.assertEqual(collections.Counter(record["Name"] for record in records),
                             CLUSTER_JOBS)
            self.assertEqual({record["JobState"] for record in records}, {"COMPLETED"})
            limits = {record["Name"]: record["TimeLimit"] for record in records}
            self.assertEqual((limits["cpann-teach"], limits["cpann-teaching_data"],
                              limits["cpann-score_shard"], limits["cpann-merge_scores"]),
                             ("1440", "60", "240", "60"))
            self.assertEqual(sorted(os.listdir(os.path.join(cluster, "logs", "slurm"))),
                             sorted(f"{record['Name'][len('cpann-'):]}-{record['JobId']}.log"
                                    for record in records))

    def test_a_job_cancelled_by_slurm_fails_the_workflow(self):
        # teach runs far longer than the test, until it is cancelled; the profile retries it once,
        # so both attempts are cancelled.
        with tempfile.TemporaryDirectory() as d:
            command = workflow_command(d, ["--profile", PROFILE], ["train"],
                                       ["teach={training_iterations: 100000000}"])
            with open(os.path.join(d, "snakemake.log"), "w+") as log:
                workflow = subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT,
                                            env=self.environment)
                self.addCleanup(workflow.kill)
                cancelled = []
                deadline = time.monotonic() + 300
                while workflow.poll() is None and time.monotonic() < deadline:
                    for job in self.squeue("--name", "cpann-teach", "--states", "RUNNING", "-o", "%A"):
                        if job not in cancelled:
                            subprocess.run(["scancel", job], env=self.environment, check=True)
                            cancelled.append(job)
                            # The workflow ends within a minute of the last cancel.
                            deadline = time.monotonic() + 60
                    time.sleep(0.2)
                status = workflow.poll()
                log.seek(0)
                output = log.read()
            self.assertIsNotNone(status, "the workflow still waits for a cancelled job:\n" + output)
            self.assertNotEqual(status, 0)
            self.assertEqual(len(cancelled), 2, output)
            self.assertRegex(output, r"Error in rule teach:\n    jobid: \d+\n")
            for job in cancelled:
                self.assertRegex(output, rf"cluster_jobid: {job}\b")
            self.assertFalse(os.path.exists(os.path.join(d, "results", "train", "network_ann")))
            self.assertEqual(self.squeue("-o", "%A"), [])
            states = {record["JobId"]: record["JobState"] for record in self.job_records(d)}
            self.assertEqual([states[job] for job in cancelled], ["CANCELLED", "CANCELLED"])


if __name__ == "__main__":
    unittest.main()
