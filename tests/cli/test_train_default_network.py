import filecmp
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from cpann import PROGRAM, SOURCE_DIR, run

SCRIPT = os.path.join(SOURCE_DIR, "scripts", "train-default-network.py")
sys.path.insert(0, os.path.join(SOURCE_DIR, "scripts"))
import score_calibration  # noqa: E402

# name, homology group; 1ubq and 1ejg share a made-up group to show that a group stays whole.
FIXTURES = [("1ubq.pdb.gz", "small"), ("1paa.pdb.gz", "1paa"), ("1ejg.pdb.gz", "small"),
            ("3znf.pdb.gz", "3znf")]
TEACH = ["--hidden-neurons", "4", "--preparation-shots", "1", "--preparation-shot-epochs", "5",
         "--training-iterations", "2", "--training-iteration-epochs", "5",
         "--locking-window", "2"]


class TrainDefaultNetwork(unittest.TestCase):
    """The recipe of the shipped network, end to end on four small structures."""

    @classmethod
    def setUpClass(cls):
        cls.directory = tempfile.TemporaryDirectory()
        d = cls.directory.name
        cls.structures = os.path.join(d, "structures")
        os.mkdir(cls.structures)
        lines = ["# name\tpackage\tpath_in_package\thomology_group\n"]
        for name, group in FIXTURES:
            shutil.copy(os.path.join(SOURCE_DIR, "tests", "data", name), cls.structures)
            lines.append("%s\tsome-package\tusr/share/%s\t%s\n" % (name, name, group))
        with open(os.path.join(cls.structures, "broken.pdb"), "w") as f:
            f.write("not a structure\n")
        lines.append("broken.pdb\tsome-package\tusr/share/broken.pdb\tbroken\n")
        cls.list = os.path.join(d, "list.tsv")
        with open(cls.list, "w") as f:
            f.writelines(lines)
        # The second run reads a copy of the structures in another folder: the outputs must not
        # depend on where the structures are.
        cls.moved = os.path.join(d, "elsewhere", "structures")
        shutil.copytree(cls.structures, cls.moved)
        cls.runs = [cls.recipe("run1", cls.structures), cls.recipe("run2", cls.moved)]

    @classmethod
    def tearDownClass(cls):
        cls.directory.cleanup()

    @classmethod
    def recipe(cls, name, structures):
        d = os.path.join(cls.directory.name, name)
        p = subprocess.run([SCRIPT, "--list", cls.list, "--structures",
                            structures, "--cpann", PROGRAM, "--work-dir",
                            os.path.join(d, "work"), "--output-dir", os.path.join(d, "out"),
                            "--name", "small", "--held-out-share", "0.5", *TEACH],
                           capture_output=True, text=True)
        return d, p.returncode, p.stdout, p.stderr

    def test_writes_the_network_calibration_and_card_and_skips_unreadable_structures(self):
        d, status, out, err = self.runs[0]
        self.assertEqual(status, 0, err)
        self.assertEqual(err, "skipped broken.pdb: structure-contacts.py failed: "
                              "structure-contacts: error: structure file 'broken.pdb' holds no "
                              "atoms\n")
        self.assertEqual(sorted(os.listdir(os.path.join(d, "out"))),
                         ["README.md", "small_ann", "small_calibration.json"])
        network = os.path.join(d, "out", "small_ann")
        status, analysis, _ = run("analyze-network", "--input-net-file", network)
        self.assertEqual(status, 0)

        # The card's held-out figures are those of the chosen network on the held-out data.
        with open(os.path.join(d, "out", "README.md")) as f:
            card = f.read()
        with open(os.path.join(d, "work", "held_out_measure", "net_0_classification_test_summary")) as f:
            fields = f.read().split()
        measured = dict(zip(fields[1::2], fields[2::2]))
        self.assertIn("ROC AUC %s, precision-recall AUC %s, best MCC %s"
                      % (measured["ROC_AUC"], measured["PR_AUC"], measured["best_MCC"]),
                      " ".join(card.split()))
        # The skipped file is an item of the list, named as the list names it; the card wraps it.
        self.assertIn("\n- Skipped (the structure reader could not read them):\n"
                      "  - broken.pdb: structure-contacts.py failed: structure-contacts: error: "
                      "structure file 'broken.pdb'\n    holds no atoms\n- Split by homology "
                      "group", card)
        # The part taught on is the recipe's teaching part with the decoy negatives after it,
        # as many as the card says.
        with open(os.path.join(d, "work", "teaching_0")) as f:
            header, *examples = f.read().splitlines()
        with open(os.path.join(d, "work", "teaching_0_decoy_negatives")) as f:
            taught_header, *taught = f.read().splitlines()
        added = int(taught_header.split()[0]) - int(header.split()[0])
        self.assertGreater(added, 0)
        self.assertEqual((taught[:len(examples)], len(taught)),
                         (examples, len(examples) + 2 * added))
        self.assertEqual(taught[len(examples) + 1::2], ["-1"] * added)
        self.assertIn("- Decoy negatives: %d patterns added to the part taught on as negatives"
                      % added, " ".join(card.split()))

        # One held-out group of two: the group of 1ubq and 1ejg stays whole on one side.
        with open(os.path.join(d, "work", "held_out_scores.tsv")) as f:
            rows = [line.split("\t") for line in f.read().splitlines()[1:]]
        held_out = sorted({row[0] for row in rows})
        self.assertIn(held_out, [["1ejg.pdb.gz", "1ubq.pdb.gz"], ["1paa.pdb.gz"], ["3znf.pdb.gz"]])
        self.assertEqual([row[1] for row in rows], ["0", "1", "2", "3"] * len(held_out))
        self.assertIn("Final scores of the %d held-out structures" % len(held_out), card)

        # The calibration is the fit of the native final scores of all four structures.
        natives = []
        for name, _ in FIXTURES:
            with open(os.path.join(d, "work", "contacts", name + ".contacts")) as f:
                contacts = len(f.read().splitlines())
            status, summary, _ = run(
                "interpret-raw-scores", "--input-all-contacts",
                os.path.join(d, "work", "contacts", name + ".contacts"), "--input-scored-contacts",
                os.path.join(d, "work", "scored", name + "_noise0.scores"))
            values = dict(line.split()[:2] for line in summary.splitlines())
            self.assertEqual(int(values["all_contacts"]), contacts)
            natives.append((contacts, float(values["final_score"])))
        with open(os.path.join(d, "out", "small_calibration.json")) as f:
            self.assertEqual(json.load(f), json.loads(json.dumps(score_calibration.fit(natives))))

    def test_a_second_run_writes_the_same_files_and_other_folders_stay(self):
        (first, *_), (second, status, _, err) = self.runs
        self.assertEqual(status, 0, err)
        names = ["README.md", "small_ann", "small_calibration.json"]
        match, mismatch, errors = filecmp.cmpfiles(os.path.join(first, "out"),
                                                   os.path.join(second, "out"), names,
                                                   shallow=False)
        self.assertEqual((mismatch, errors), ([], []))

        # The work folder of a run is emptied by the next; any other folder is left alone.
        with tempfile.TemporaryDirectory() as other:
            keep = os.path.join(other, "keep")
            open(keep, "w").close()
            p = subprocess.run([SCRIPT, "--list", self.list, "--structures", self.structures,
                                "--cpann", PROGRAM, "--work-dir", other, "--output-dir", other],
                               capture_output=True, text=True)
            self.assertEqual((p.returncode, p.stdout, p.stderr, os.listdir(other)),
                             (1, "", "train-default-network: error: the work folder '%s' is not "
                              "empty and was not made by this recipe\n" % other, ["keep"]))


class ShippedNetwork(unittest.TestCase):
    def test_network_scores_patterns_and_its_calibration_loads(self):
        network = os.path.join(SOURCE_DIR, "networks", "default_ann")
        status, out, err = run("evaluate-data", "--input-net-file", network, "--detailed-output",
                               stdin="16777219\n562949953421311\n")
        self.assertEqual((status, err), (0, ""))
        self.assertEqual([line.split()[0] for line in out.splitlines()],
                         ["16777219", "562949953421311"])
        calibration = score_calibration.load(
            os.path.join(SOURCE_DIR, "networks", "default_calibration.json"))
        centre, spread = score_calibration.expected(calibration, 1000)
        self.assertTrue(50 < centre < 100 and 0 < spread < 20, (centre, spread))


class ScoreCalibration(unittest.TestCase):
    def test_fit_recovers_mean_and_spread_and_gives_z_scores(self):
        # Scores 80 + 2 ln(n) with a residual of +-sqrt(4 + 400 / n): the fit is exact.
        points = []
        for n in (50, 100, 400, 1600, 6400):
            mean = 80 + 2 * score_calibration.math.log(n)
            spread = (4 + 400 / n) ** 0.5
            points += [(n, mean + spread), (n, mean - spread)]
        calibration = score_calibration.fit(points + [(0, 12.0)])
        self.assertEqual(calibration["structures"], 10)
        self.assertEqual(calibration["contacts_range"], [50, 6400])
        for value, expected in [(calibration["mean"]["intercept"], 80),
                                (calibration["mean"]["slope_per_log_contacts"], 2),
                                (calibration["variance"]["constant"], 4),
                                (calibration["variance"]["per_inverse_contacts"], 400)]:
            self.assertAlmostEqual(value, expected, places=6)
        for score, contacts, z in [(80 + 2 * score_calibration.math.log(100), 100, 0.0),
                                   (80 + 2 * score_calibration.math.log(400) - 2 * 5 ** 0.5,
                                    400, -2.0)]:
            with self.subTest(contacts=contacts):
                self.assertAlmostEqual(score_calibration.z_score(calibration, score, contacts), z)

    def test_spread_that_grows_with_size_gets_one_variance_and_a_floor(self):
        calibration = score_calibration.fit([(100, 90.0), (100, 90.0), (1000, 80.0),
                                             (1000, 100.0)])
        self.assertEqual(calibration["variance"]["per_inverse_contacts"], 0.0)
        self.assertAlmostEqual(calibration["variance"]["constant"], 50.0)
        flat = score_calibration.fit([(100, 90.0), (200, 90.0)])
        self.assertEqual(score_calibration.expected(flat, 150), (90.0, score_calibration.MIN_SPREAD))

    def test_errors(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "c.json")
            with open(path, "w") as f:
                f.write('{"mean": {}}')
            for call, message in [
                    (lambda: score_calibration.fit([(100, 90.0), (0, 80.0)]),
                     "a calibration needs the final scores of at least two structures with "
                     "contacts"),
                    (lambda: score_calibration.z_score(score_calibration.fit(
                        [(100, 90.0), (200, 91.0)]), 90.0, 0),
                     "a structure without contacts has no z-score"),
                    (lambda: score_calibration.load(path), "'%s' is not a calibration file" % path)]:
                with self.subTest(message=message):
                    with self.assertRaises(ValueError) as caught:
                        call()
                    self.assertEqual(str(caught.exception), message)


if __name__ == "__main__":
    unittest.main()
