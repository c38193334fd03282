import gzip
import os
import shutil
import subprocess
import tempfile
import unittest

from by_hand import check_terms, contacts_of, score_by_hand
from program import PROGRAM, SOURCE_DIR, needs_module, needs_program
from networks import make_network

SNAKEFILE = os.path.join(SOURCE_DIR, "workflow", "Snakefile")
# The Python package of the source tree, whose steps of teaching the workflow imports.
PYTHON = os.path.join(SOURCE_DIR, "python")
FIXTURES = ["1ubq.pdb.gz", "1ejg.pdb.gz"]
CIF = os.path.join(SOURCE_DIR, "tests", "data", "structures", "4zhl-chain-u-30-65.cif.gz")
ENSEMBLE = os.path.join(SOURCE_DIR, "tests", "data", "structures", "1lcd-heavy-atoms.pdb.gz")


def read_tsv(path):
    with open(path) as f:
        return [line.rstrip("\n").split("\t") for line in f]


def merged_files(folder, run):
    """Relative path -> bytes of the run's tables, report and structures' files below the folder
    (not the shards' folders and lists), with the run's own folder named OUT."""
    files = {}
    for top, folders, names in os.walk(folder):
        if top == folder:
            folders[:] = [name for name in folders if name == "structures"]
            names = [name for name in names if name in ("scores.tsv", "scores.json",
                                                        "report.html")]
        for name in names:
            with open(os.path.join(top, name), "rb") as f:
                files[os.path.relpath(os.path.join(top, name), folder)] = f.read().replace(
                    run.encode(), b"OUT")
    return files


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
            "--config", "cpann=" + PROGRAM, "python=" + PYTHON,
            "train_structures=" + os.path.join(d, "train"),
            "score_structures=" + os.path.join(d, "score"),
            "results=" + results, "network=" + os.path.join(results, "train", "network_ann"),
            *config]


@needs_program("snakemake", "snakemake")
@needs_module("gemmi", "python3-gemmi")
class Workflow(unittest.TestCase):
    def test_train_then_score_two_structures(self):
        with tempfile.TemporaryDirectory() as d:
            p = subprocess.run(workflow_command(d, ["--cores", "2"], ["train", "score"],
                                                ["keep_work=true"]),
                               capture_output=True, text=True)
            self.assertEqual(p.returncode, 0, p.stderr)
            results = os.path.join(d, "results")
            network = os.path.join(results, "train", "network_ann")
            self.assertTrue(os.path.isfile(network))

            rows = read_tsv(os.path.join(results, "score", "scores.tsv"))
            self.assertEqual(rows[0], ["name", "model", "chains", "residues", "contacts",
                                       "bad_patterns", "final_score", "contacts_per_residue",
                                       "z_patterns", "z_packing", "pair_energy", "burial_energy",
                                   "orientation_energy", "typed_orientation_energy", "z_score", "network",
                                   "error", "rank"])
            self.assertEqual([row[0] for row in rows[1:]], ["1ejg", "1ubq"])
            # The chosen network is recorded with its best MCC.
            chosen = read_tsv(os.path.join(results, "train", "network.tsv"))
            self.assertEqual(chosen[0], ["network", "best_MCC"])
            with open(chosen[1][0], "rb") as f, open(network, "rb") as g:
                self.assertEqual(f.read(), g.read())
            summary = os.path.join(os.path.dirname(chosen[1][0]),
                                   os.path.basename(chosen[1][0])[:-len("_ann")]
                                   + "_classification_test_summary")
            with open(summary) as f:
                words = f.read().split()
            self.assertEqual(float(chosen[1][1]), float(words[words.index("best_MCC") + 1]))

            # The row of 1ejg matches the modes run by hand with the same network.
            structure = os.path.join(d, "score", "1ejg.pdb.gz")
            contacts, scores, values = score_by_hand(d, structure, network)
            # The network taught here has no calibration: z_patterns and z_packing are empty;
            # the residue terms and the z-score are those of the shipped terms.
            self.assertEqual(rows[1][:10] + rows[1][15:17],
                             ["1ejg", "first", "A", "46", values["all_contacts"],
                              values["bad_patterns"], values["final_score"],
                              str(round(int(values["all_contacts"]) / 46, 4)), "", "", network,
                              ""])
            check_terms(self, structure, dict(zip(rows[0], rows[1])))
            self.assertEqual(values["all_contacts"], str(len(contacts.splitlines())))
            with open(os.path.join(results, "score", "structures", "1ejg", "scores")) as f:
                self.assertEqual(f.read(), scores)

            # Every model of an ensemble, a row each, with the same network.
            ensemble = os.path.join(d, "ensemble")
            os.mkdir(ensemble)
            shutil.copy(os.path.join(SOURCE_DIR, "tests", "data", "structures",
                                     "1lcd-heavy-atoms.pdb.gz"), os.path.join(ensemble, "1lcd.pdb.gz"))
            p = subprocess.run(
                ["snakemake", "-s", SNAKEFILE, "--cores", "2", "--directory", d, "--quiet",
                 "--config", "cpann=" + PROGRAM, "python=" + PYTHON, "score_structures=" + ensemble,
                 "results=" + os.path.join(d, "models"), "network=" + network, "model=all",
                 "--", "score"], capture_output=True, text=True)
            self.assertEqual(p.returncode, 0, p.stderr)
            rows = read_tsv(os.path.join(d, "models", "score", "scores.tsv"))
            self.assertEqual([row[0] for row in rows[1:]], ["1lcd_model1", "1lcd_model2", "1lcd_model3"])
            for row, model in zip(rows[1:], "123"):
                contacts = contacts_of(os.path.join(ensemble, "1lcd.pdb.gz"), "--model", model)
                self.assertEqual((row[1], row[4]), (model, str(len(contacts.splitlines()))))

    def test_shards_merged_are_one_run_and_a_rerun_scores_only_missing_shards(self):
        with tempfile.TemporaryDirectory() as d:
            network = os.path.join(SOURCE_DIR, "networks", "default_ann")
            folder = os.path.join(d, "structures")
            os.mkdir(folder)
            for path in [os.path.join(SOURCE_DIR, "tests", "data", name) for name in FIXTURES] + [
                    CIF, ENSEMBLE]:
                shutil.copy(path, folder)
            with open(os.path.join(folder, "broken.cif"), "w") as f:
                f.write("data_broken\n")
            results = os.path.join(d, "results")

            # The program as the workflow runs it: at first a job of the second shard dies, as
            # on a lost node, and the others finish.
            program = os.path.join(d, "cpann")

            def set_program(text):
                with open(program, "w") as f:
                    f.write("#!/bin/sh\n" + text + 'exec "%s" "$@"\n' % PROGRAM)
                os.chmod(program, 0o755)

            def score(*options):
                command = workflow_command(d, ["--cores", "2", *options], ["score"], [
                    "score_structures=" + folder, "network=" + network, "keep_work=true",
                    "score_shard_size=2"])
                command[command.index("cpann=" + PROGRAM)] = "cpann=" + program
                return subprocess.run(command, capture_output=True, text=True)

            set_program('case "$*" in *score-shards/runs/0002*) echo lost >&2; exit 1 ;; esac\n')
            p = score("--keep-going")
            self.assertNotEqual(p.returncode, 0)
            self.assertIn("Error in rule score_shard:", p.stderr)
            shards = os.path.join(results, "score-shards", "runs")
            self.assertFalse(os.path.exists(os.path.join(shards, "0002", "scores.tsv")))
            self.assertFalse(os.path.exists(os.path.join(results, "score", "scores.tsv")))
            written = {shard: os.stat(os.path.join(shards, shard, "scores.tsv")).st_mtime_ns
                       for shard in ("0001", "0003")}
            # The next run scores only that shard, and merges.
            set_program("")
            p = score()
            self.assertEqual(p.returncode, 0, p.stderr)
            self.assertEqual({shard: os.stat(os.path.join(shards, shard, "scores.tsv")).st_mtime_ns
                              for shard in ("0001", "0003")}, written)
            self.assertEqual(sorted(os.listdir(shards)), ["0001", "0002", "0003"])
            # One run of score-structures over the same files in name order writes the same.
            one = os.path.join(d, "one")
            names = sorted(os.listdir(folder))
            p = subprocess.run([PROGRAM, "score-structures", "--input-list", "-", "--network",
                                network, "--output-dir", one, "--keep-work"],
                               input="".join(os.path.join(folder, n) + "\n" for n in names),
                               capture_output=True, text=True)
            self.assertEqual(p.returncode, 1, p.stderr)
            merged = os.path.join(results, "score")
            expected = merged_files(one, one)
            self.assertEqual(len(expected), 3 + 4 * 12)
            self.assertEqual(merged_files(merged, merged), expected)

    def test_a_second_train_on_other_data_chooses_among_its_own_networks(self):
        with tempfile.TemporaryDirectory() as d:
            p = subprocess.run(workflow_command(d, ["--cores", "2"], ["train"]),
                               capture_output=True, text=True)
            self.assertEqual(p.returncode, 0, p.stderr)
            networks = os.path.join(d, "results", "train", "networks")
            first = {int(n.split("_")[1]) for n in os.listdir(networks) if n.endswith("_ann")}
            other = os.path.join(d, "other")
            os.mkdir(other)
            shutil.copy(CIF, other)
            shutil.copy(ENSEMBLE, other)
            # A file left in the teaching-data folder is gone after the next run.
            with open(os.path.join(d, "results", "train", "teaching", "stale_2"), "w") as f:
                f.write("1 49 1\n")
            # Fewer epochs than the first run: a network of the first run would have more.
            p = subprocess.run(workflow_command(d, ["--cores", "2"], ["train"], [
                "train_structures=" + other, "teach={training_iterations: 1}"]),
                capture_output=True, text=True)
            self.assertEqual(p.returncode, 0, p.stderr)
            with open(os.path.join(d, "results", "train", "teach.log")) as f:
                epochs = {int(line.split()[0]) for line in f}
            # The first run left networks of more epochs than the second teaches.
            self.assertLess(max(epochs), max(first))
            self.assertEqual(sorted(os.listdir(os.path.join(d, "results", "train", "teaching"))),
                             ["teaching_0", "teaching_1"])
            # The command that gathers the codes names their list, not every code file, so that
            # it stays short on a large set.
            command = workflow_command(d, ["-n", "-p", "--forceall", "--cores", "1"], ["train"])
            command.remove("--quiet")
            p = subprocess.run(command, capture_output=True, text=True)
            self.assertEqual(p.returncode, 0, p.stderr)
            gather = [line for line in p.stdout.splitlines() if "prepare-teaching-data" in line]
            self.assertEqual(len(gather), 1, p.stdout)
            self.assertIn("xargs -0 cat -- < ", gather[0])
            self.assertNotIn(".codes ", gather[0])
            # Only this run's networks are left to choose from.
            self.assertEqual(sorted(n for n in os.listdir(networks) if n.endswith("_ann")),
                             sorted("net_%d_ann" % e for e in epochs))
            second = read_tsv(os.path.join(d, "results", "train", "network.tsv"))[1][0]
            self.assertIn(os.path.basename(second), os.listdir(networks))
            with open(second, "rb") as f, open(os.path.join(d, "results", "train",
                                                            "network_ann"), "rb") as g:
                self.assertEqual(f.read(), g.read())

    def test_structure_files_by_extension_in_any_case_one_name_each(self):
        with tempfile.TemporaryDirectory() as d:
            # Any network will do: one with chosen weights, which some patterns fail.
            network = make_network(os.path.join(d, "network_ann"), "sigmoid", [49, 3, 1],
                                   [0.3, -0.2, 0.1, -0.4])
            folder = os.path.join(d, "mixed")
            os.mkdir(folder)
            crambin = os.path.join(SOURCE_DIR, "tests", "data", "1ejg.pdb.gz")
            with gzip.open(crambin) as f:
                text = f.read()
            # A structure named as a file of the run is scored like any other.
            for name in ("Crambin Copy.PDB.GZ", "1ejg.Ent.gz", "assembly.pdb1",
                         "summary.tsv.pdb.gz"):
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(gzip.compress(text) if name.lower().endswith(".gz") else text)
            shutil.copy(CIF, os.path.join(folder, "4zhl.MMCIF.gz"))
            shutil.copy(os.path.join(SOURCE_DIR, "tests", "data", "structures", "hca-1-12.pqr"),
                        os.path.join(folder, "hca.PQR"))
            with open(os.path.join(folder, "broken.cif"), "w") as f:
                f.write("data_broken\n")
            with open(os.path.join(folder, "notes.txt"), "w") as f:
                f.write("not a structure\n")

            def score(structures, results):
                return subprocess.run(
                    workflow_command(d, ["--cores", "2"], ["score"], [
                        "score_structures=" + structures, "results=" + results,
                        "network=" + network]), capture_output=True, text=True)

            p = score(folder, os.path.join(d, "mixed-results"))
            self.assertEqual(p.returncode, 0, p.stderr)
            rows = read_tsv(os.path.join(d, "mixed-results", "score", "scores.tsv"))
            self.assertEqual([row[0] for row in rows[1:]],
                             ["1ejg", "4zhl", "Crambin Copy", "assembly", "broken", "hca",
                              "summary.tsv"])
            # The copies of crambin give one row, whatever their names; the broken file its error.
            self.assertEqual(rows[1][2:], rows[3][2:])
            self.assertEqual(rows[1][2:], rows[4][2:])
            self.assertEqual(rows[1][2:], rows[7][2:])
            self.assertEqual(rows[6][:4], ["hca", "first", "", "12"])
            self.assertEqual(rows[6][16], "")
            self.assertEqual(rows[5][1:],
                             ["first"] + [""] * 13 + [network,
                              "structure file '%s' holds no atoms"
                              % os.path.join(folder, "broken.cif"), ""])
            self.assertTrue(os.path.isfile(os.path.join(d, "mixed-results", "score",
                                                        "report.html")))

            # Two files that would give one name, and a folder without structures, are refused.
            shutil.copy(crambin, os.path.join(folder, "1EJG.pdb"))
            shutil.copy(crambin, os.path.join(folder, "1ejg.pdb"))
            empty = os.path.join(d, "empty")
            os.mkdir(empty)
            for structures, message in [
                    (folder, "structure files '%s' and '%s' would both be named '1ejg'; rename one"
                     % (os.path.join(folder, "1ejg.Ent.gz"), os.path.join(folder, "1ejg.pdb"))),
                    (empty, "the scoring folder '%s' holds no structure files" % empty),
                    (os.path.join(d, "missing"), "the scoring folder '%s' does not exist"
                     % os.path.join(d, "missing"))]:
                with self.subTest(folder=structures):
                    p = score(structures, os.path.join(d, "refused"))
                    self.assertNotEqual(p.returncode, 0)
                    self.assertIn("ValueError: " + message, p.stderr)
                    self.assertFalse(os.path.exists(os.path.join(d, "refused", "score")))

            # A mistyped option of a step is refused rather than ignored.
            p = subprocess.run(workflow_command(d, ["--cores", "2"], ["train"], [
                "teach={hiden_neurons: 8}"]), capture_output=True, text=True)
            self.assertNotEqual(p.returncode, 0)
            self.assertIn("the options of teach have no hiden_neurons; they are hidden_neurons, "
                          "locking_window, preparation_shot_epochs, preparation_shots, "
                          "random_seed, reproducible, training_iteration_epochs, "
                          "training_iterations", p.stderr)


if __name__ == "__main__":
    unittest.main()
