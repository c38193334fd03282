import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from by_hand import contacts_of, score_by_hand
from cpann import PROGRAM, SOURCE_DIR, needs_module, needs_program

SNAKEFILE = os.path.join(SOURCE_DIR, "workflow", "Snakefile")
SCRIPTS = os.path.join(SOURCE_DIR, "scripts")
FIXTURES = ["1ubq.pdb.gz", "1ejg.pdb.gz"]


def workflow_command(d, options, targets, config=()):
    """The snakemake command that runs the workflow in folder d on the fixtures, copied to d/train
    and d/score, with the built program; results go to d/results. The config entries are added."""
    for folder in ("train", "score"):
        os.makedirs(os.path.join(d, folder), exist_ok=True)
        for name in FIXTURES:
            shutil.copy(os.path.join(SOURCE_DIR, "tests", "data", name), os.path.join(d, folder, name))
    results = os.path.join(d, "results")
    # No "--" before the targets: snakemake appends a profile's options to the command line.
    return ["snakemake", "-s", SNAKEFILE, "--directory", d, "--quiet", *options, *targets,
            "--config", "cpann=" + PROGRAM, "scripts=" + SCRIPTS,
            "train_structures=" + os.path.join(d, "train"),
            "score_structures=" + os.path.join(d, "score"),
            "results=" + results, "network=" + os.path.join(results, "train", "network_ann"),
            *config]


@needs_program("snakemake", "snakemake")
@needs_module("gemmi", "python3-gemmi")
class Workflow(unittest.TestCase):
    def test_train_then_score_two_structures(self):
        with tempfile.TemporaryDirectory() as d:
            p = subprocess.run(workflow_command(d, ["--cores", "2"], ["train", "score"]),
                               capture_output=True, text=True)
            self.assertEqual(p.returncode, 0, p.stderr)
            results = os.path.join(d, "results")
            network = os.path.join(results, "train", "network_ann")
            self.assertTrue(os.path.isfile(network))

            with open(os.path.join(results, "score", "summary.tsv")) as f:
                rows = [line.rstrip("\n").split("\t") for line in f]
            self.assertEqual(rows[0], ["name", "contacts", "patterns", "bad_patterns", "final_score"])
            self.assertEqual([row[0] for row in rows[1:]], ["1ejg", "1ubq"])

            # The row of 1ejg matches the modes run by hand with the same network.
            structure = os.path.join(d, "score", "1ejg.pdb.gz")
            contacts, scores, values = score_by_hand(d, structure, network)
            self.assertEqual(rows[1], ["1ejg", values["all_contacts"], values["all_patterns"],
                                       values["bad_patterns"], values["final_score"]])
            self.assertEqual(values["all_contacts"], str(len(contacts.splitlines())))
            with open(os.path.join(results, "score", "1ejg", "scores")) as f:
                self.assertEqual(f.read(), scores)

            # Every model of an ensemble, a row each, with the same network.
            ensemble = os.path.join(d, "ensemble")
            os.mkdir(ensemble)
            shutil.copy(os.path.join(SOURCE_DIR, "tests", "data", "structures",
                                     "1lcd-heavy-atoms.pdb.gz"), os.path.join(ensemble, "1lcd.pdb.gz"))
            p = subprocess.run(
                ["snakemake", "-s", SNAKEFILE, "--cores", "2", "--directory", d, "--quiet",
                 "--config", "cpann=" + PROGRAM, "scripts=" + SCRIPTS, "score_structures=" + ensemble,
                 "results=" + os.path.join(d, "models"), "network=" + network, "model=all",
                 "--", "score"], capture_output=True, text=True)
            self.assertEqual(p.returncode, 0, p.stderr)
            with open(os.path.join(d, "models", "score", "summary.tsv")) as f:
                rows = [line.rstrip("\n").split("\t") for line in f]
            self.assertEqual([row[0] for row in rows[1:]], ["1lcd_model1", "1lcd_model2", "1lcd_model3"])
            for row, model in zip(rows[1:], "123"):
                contacts = subprocess.run(
                    [sys.executable, os.path.join(SCRIPTS, "structure-contacts.py"),
                     os.path.join(ensemble, "1lcd.pdb.gz"), "--model", model],
                    capture_output=True, text=True, check=True).stdout
                self.assertEqual(row[1], str(len(contacts.splitlines())))


if __name__ == "__main__":
    unittest.main()
