import filecmp
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from cpann import calibration as score_calibration
from program import PROGRAM, SOURCE_DIR, run

# The recipe, run as a module of the package that CTest puts on PYTHONPATH.
RECIPE = [sys.executable, "-m", "cpann.recipe"]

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
        p = subprocess.run([*RECIPE, "--list", cls.list, "--structures",
                            structures, "--cpann", PROGRAM, "--work-dir",
                            os.path.join(d, "work"), "--output-dir", os.path.join(d, "out"),
                            "--name", "small", "--held-out-share", "0.5", *TEACH],
                           capture_output=True, text=True)
        return d, p.returncode, p.stdout, p.stderr

    def test_writes_the_network_calibration_and_card_and_skips_unreadable_structures(self):
        d, status, out, err = self.runs[0]
        self.assertEqual(status, 0, err)
        self.assertEqual(err, "skipped broken.pdb: structure file 'broken.pdb' holds no atoms\n")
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
                      "  - broken.pdb: structure file 'broken.pdb' holds no atoms\n- Split by "
                      "homology group", card)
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

        # The calibration is the fit of the four native structures (contacts, residues, final
        # score), of the hinge decoys made of the teaching structures for the decoy negatives,
        # scored here step by step, and of the contacts of every residue by its name.
        def scored(contacts_file):
            status, patterns, _ = run("encode-contacts", "--input-contacts", contacts_file)
            status, scores, _ = run("evaluate-data", "--annotated", "--detailed-output",
                                    "--input-net-file", network, stdin=patterns)
            score_file = os.path.join(d, "by_hand.scores")
            with open(score_file, "w") as f:
                f.write(scores)
            status, summary, _ = run("interpret-raw-scores", "--input-all-contacts",
                                     contacts_file, "--input-scored-contacts", score_file)
            self.assertEqual(status, 0)
            values = dict(line.split()[:2] for line in summary.splitlines())
            with open(contacts_file) as f:
                self.assertEqual(int(values["all_contacts"]), len(f.read().splitlines()))
            return int(values["all_contacts"]), float(values["final_score"])

        natives, residues, by_name = {}, {}, {}
        for name, _ in FIXTURES:
            work = os.path.join(d, "work", "contacts", name)
            with open(work + ".names") as f:
                listed = [line.split()[0] for line in f]
            residues[name] = len(listed)
            counts = dict.fromkeys(listed, 0)
            with open(work + ".contacts") as f:
                for line in f:
                    for residue in line.split():
                        counts[residue] += 1
            for residue, count in counts.items():
                by_name.setdefault(residue.split("R<")[1][:-1], []).append(count)
            contacts, final = scored(work + ".contacts")
            natives[name] = (contacts, residues[name], final)
        pairs = []
        for name, _ in FIXTURES:
            if name in held_out:
                continue
            for index in range(1, 6):
                decoy = os.path.join(d, "work", "decoys", name, "d_hinge%d.contacts" % index)
                if os.path.exists(decoy):
                    contacts, final = scored(decoy)
                    pairs.append((natives[name], (contacts, residues[name], final)))
        self.assertTrue(pairs)
        # It records the digest of the network written beside it.
        expected = dict(score_calibration.fit([natives[name] for name, _ in FIXTURES], pairs,
                                              by_name),
                        network_sha256=score_calibration.network_digest(network))
        with open(os.path.join(d, "out", "small_calibration.json")) as f:
            calibration = json.load(f)
        self.assertEqual(calibration, json.loads(json.dumps(expected)))
        self.assertEqual(calibration["combination"]["decoy_pairs"], len(pairs))
        self.assertIn("- z_score = (z_patterns + %g × min(0, z_packing)"
                      % calibration["combination"]["packing_weight"], card)

    def test_the_card_states_the_origin_and_licence_of_the_data_as_the_shipped_card(self):
        d, status, _, err = self.runs[0]
        self.assertEqual(status, 0, err)
        cards = []
        for path in [os.path.join(d, "out", "README.md"),
                     os.path.join(SOURCE_DIR, "networks", "README.md")]:
            with open(path) as f:
                cards.append(f.read())
        # The item of the data list, unwrapped: the shipped card, written by an earlier run of
        # the recipe, must say what a run writes now.
        item = cards[0][cards[0].index("\n- Licence: "):]
        item = " ".join(item[:item.index("\n- ", 1)].split())
        self.assertIn("Protein Data Bank entries, released under CC0 1.0", item)
        self.assertIn("Apache-2.0", item)
        self.assertIn(item, " ".join(cards[1].split()))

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
            p = subprocess.run([*RECIPE, "--list", self.list, "--structures", self.structures,
                                "--cpann", PROGRAM, "--work-dir", other, "--output-dir", other],
                               capture_output=True, text=True)
            self.assertEqual((p.returncode, p.stdout, p.stderr, os.listdir(other)),
                             (1, "", "cpann.recipe: error: the work folder '%s' is not "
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
            os.path.join(SOURCE_DIR, "networks", "default_calibration.json"), network)
        # A native-like structure of 300 residues and 1200 contacts scoring 90 % ranks near 0;
        # the same residues with a quarter of the contacts rank far below.
        native = score_calibration.terms(calibration, 90.0, 1200, 300)
        unfolded = score_calibration.terms(calibration, 98.0, 300, 300)
        self.assertTrue(abs(native["z_score"]) < 2, native)
        self.assertLess(unfolded["z_score"], -5, unfolded)
        self.assertIn(calibration["combination"]["packing_weight"],
                      score_calibration.PACKING_WEIGHTS)


class ScoreCalibration(unittest.TestCase):
    def test_fit_recovers_both_terms_from_points_on_known_curves(self):
        # Final scores 80 + 2 ln(n) +- sqrt(4 + 400 / n): the fit is exact and known in advance.
        natives = []
        for n, residues in zip((50, 100, 400, 1600, 6400), (8, 27, 64, 125, 216)):
            mean = 80 + 2 * math.log(n)
            spread = (4 + 400 / n) ** 0.5
            for sign in (1, -1):
                natives.append((n, residues, mean + sign * spread))
        calibration = score_calibration.fit(natives + [(0, 10, 12.0)])
        self.assertEqual((calibration["structures"], calibration["contacts_range"],
                          calibration["residues_range"]), (10, [50, 6400], [8, 216]))
        patterns = calibration["patterns"]
        for value, expected in [(patterns["mean"]["intercept"], 80),
                                (patterns["mean"]["slope_per_log_contacts"], 2),
                                (patterns["variance"]["constant"], 4),
                                (patterns["variance"]["per_inverse_contacts"], 400)]:
            self.assertAlmostEqual(value, expected, places=6)
        for score, contacts, z in [(80 + 2 * math.log(100), 100, 0.0),
                                   (80 + 2 * math.log(400) - 2 * 5 ** 0.5, 400, -2.0)]:
            with self.subTest(contacts=contacts):
                self.assertAlmostEqual(score_calibration.z_patterns(calibration, score, contacts),
                                       z)

        # Packing: contacts per residue 4.5 - 4 x residues^(-1/3), 0.25 above and below, for
        # residues 8, 27, 64, 125 and 216 (cubes, so that the inverse cube roots are exact).
        points = []
        for residues in (8, 27, 64, 125, 216):
            density = 4.5 - 4 / round(residues ** (1 / 3))
            for sign in (1, -1):
                points.append((residues, residues * (density + sign * 0.25)))
        packing = score_calibration.fit_packing(points)
        self.assertAlmostEqual(packing["mean"]["intercept"], 4.5, places=9)
        self.assertAlmostEqual(packing["mean"]["slope_per_inverse_cube_root_residues"], -4,
                               places=9)
        self.assertAlmostEqual(packing["spread"], 0.25, places=9)
        calibration["packing"] = packing
        # 64 residues: mean 4.5 - 4 / 4 = 3.5; 192 contacts are 3.0 per residue, 2 spreads below.
        self.assertAlmostEqual(score_calibration.z_packing(calibration, 192, 64), -2.0)

    def test_the_weight_is_the_smallest_within_one_standard_error_of_the_best(self):
        # Pairs of ((z_patterns, z_packing) of a native, the same of its decoy). With weight w the
        # first native sums 0 and its decoy 1 - w: the native is higher from w = 1.5 on; the
        # second native sums -w and its decoy 0, a tie only at w = 0. Shares of the pairs with
        # the native higher: 0.25 at w = 0, 0 at 0.5, 0.25 at 1 and 0.5 from 1.5 on.
        pairs = [((0.0, 0.0), (1.0, -1.0)), ((0.0, -1.0), (0.0, 0.0))]
        natives = [(0.0, 0.0), (2.0, -2.0)]
        # 100 pairs: the standard error of the best share, sqrt(0.5 x 0.5 / 100) = 0.05, leaves
        # only the shares of 0.5; the smallest weight of them is 1.5. The natives' sums are then
        # 0 and 2 - 3 = -1: mean -0.5, spread 0.5.
        self.assertEqual(score_calibration.fit_combination(natives, pairs * 50),
                         {"packing_weight": 1.5, "mean": -0.5, "spread": 0.5,
                          "decoy_pairs": 100, "decoy_pairs_native_higher": 0.5})
        # 2 pairs: the error, 0.35, takes in the share 0.25 of w = 0 as well.
        combination = score_calibration.fit_combination(natives, pairs)
        self.assertEqual((combination["packing_weight"], combination["mean"],
                          combination["decoy_pairs_native_higher"]), (0.0, 1.0, 0.25))
        # No pairs: weight 1. A packing above the natives' mean does not raise the sum.
        self.assertEqual(score_calibration.fit_combination([(1.0, 3.0), (-1.0, 3.0)], []),
                         {"packing_weight": 1.0, "mean": 0.0, "spread": 1.0, "decoy_pairs": 0,
                          "decoy_pairs_native_higher": None})

    def test_ranking_terms_and_residue_scores_from_a_calibration(self):
        calibration = {
            "patterns": {"mean": {"intercept": 80.0, "slope_per_log_contacts": 0.0},
                         "variance": {"constant": 4.0, "per_inverse_contacts": 0.0}},
            "packing": {"mean": {"intercept": 4.0,
                                 "slope_per_inverse_cube_root_residues": -2.0},
                        "spread": 0.5},
            "combination": {"packing_weight": 2.0, "mean": -1.0, "spread": 2.0},
            "residue_contacts_floor": {"ALA": 3.0, "*": 2.0}}
        # 100 contacts of 50 residues: 2 per residue against a mean of 4 - 2 / 50^(1/3).
        packing = (2.0 - (4.0 - 2.0 / 50 ** (1 / 3))) / 0.5
        for final, z_patterns in [(84.0, 2.0), (76.0, -2.0)]:
            with self.subTest(final=final):
                terms = score_calibration.terms(calibration, final, 100, 50)
                self.assertAlmostEqual(terms["contacts_per_residue"], 2.0)
                self.assertAlmostEqual(terms["z_patterns"], z_patterns)
                self.assertAlmostEqual(terms["z_packing"], packing)
                self.assertAlmostEqual(terms["z_score"],
                                       (z_patterns + 2 * packing + 1.0) / 2.0)
        # Many contacts per residue: the packing term is above 0 and adds nothing.
        self.assertAlmostEqual(score_calibration.terms(calibration, 80.0, 400, 50)["z_score"],
                               0.5)
        for name, contacts, good, score in [("ALA", 4, 3, 75.0), ("ALA", 1, 1, 100 / 3),
                                            ("GLY", 1, 1, 50.0), ("GLY", 0, 0, 0.0),
                                            ("TRP", 5, 5, 100.0)]:
            with self.subTest(name=name, contacts=contacts):
                self.assertAlmostEqual(
                    score_calibration.residue_score(calibration, name, contacts, good), score)
        self.assertEqual(score_calibration.residue_score(None, "ALA", 1, 1), 100.0)
        self.assertEqual(score_calibration.fit_residue_contacts({"ALA": [1, 9, 4], "GLY": [2, 4]}),
                         {"ALA": 2.0, "GLY": 1.5, "*": 2.0})

    def test_errors(self):
        with tempfile.TemporaryDirectory() as d:
            path, old = os.path.join(d, "c.json"), os.path.join(d, "old.json")
            with open(path, "w") as f:
                f.write('{"layout": 2, "patterns": {}}')
            with open(old, "w") as f:
                f.write('{"mean": {"intercept": 87}, "variance": {}}')
            shipped = os.path.join(SOURCE_DIR, "networks", "default_calibration.json")
            network = os.path.join(SOURCE_DIR, "networks", "default_ann")
            undigested, other = os.path.join(d, "undigested.json"), os.path.join(d, "other_ann")
            with open(shipped) as f:
                calibration = json.load(f)
            del calibration["network_sha256"]
            with open(undigested, "w") as f:
                json.dump(calibration, f)
            with open(network, "rb") as f, open(other, "wb") as g:
                g.write(f.read() + b"\n")
            for call, message in [
                    (lambda: score_calibration.load(shipped, other),
                     "calibration file '%s' was fitted on another network than '%s' (its "
                     "network_sha256 is not that network's digest)" % (shipped, other)),
                    (lambda: score_calibration.load(undigested, network),
                     "calibration file '%s' records no digest of the network it was fitted on "
                     "(network_sha256); fit it again with cpann.recipe" % undigested),
                    (lambda: score_calibration.fit([(100, 10, 90.0), (0, 10, 80.0)]),
                     "a calibration needs the final scores of at least two structures with "
                     "contacts"),
                    (lambda: score_calibration.terms(score_calibration.fit(
                        [(100, 30, 90.0), (200, 50, 91.0)]), 90.0, 0, 10),
                     "a structure without contacts has no z-score"),
                    (lambda: score_calibration.load(path), "'%s' is not a calibration file" % path),
                    (lambda: score_calibration.load(old),
                     "'%s' is a calibration of the final score alone, without the packing terms "
                     "of the ranking score; fit it again with cpann.recipe" % old)]:
                with self.subTest(message=message):
                    with self.assertRaises(ValueError) as caught:
                        call()
                    self.assertEqual(str(caught.exception), message)


if __name__ == "__main__":
    unittest.main()
