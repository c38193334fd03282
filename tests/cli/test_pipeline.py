import os
import tempfile
import unittest

from by_hand import contacts_of
from program import SOURCE_DIR, needs_module, run

FIXTURES = [os.path.join(SOURCE_DIR, "tests", "data", name) for name in ("1ubq.pdb.gz", "1ejg.pdb.gz")]


@needs_module("gemmi", "python3-gemmi")
class Pipeline(unittest.TestCase):
    """From structure files to a trained network, scores and their interpretation."""

    def cpann(self, *args, stdin=""):
        status, out, err = run(*args, stdin=stdin)
        self.assertEqual((status, err), (0, ""), args)
        return out

    def test_structures_to_residue_scores(self):
        with tempfile.TemporaryDirectory() as d:
            path = lambda name: os.path.join(d, name)
            codes = ""
            for fixture in FIXTURES:
                with open(path("train.contacts"), "w") as f:
                    f.write(contacts_of(fixture))
                codes += self.cpann("encode-contacts", "--input-contacts", path("train.contacts"),
                                    "--codes-only")
            self.cpann("prepare-teaching-data", "--split-shuffle", "3", "--split", "0.7",
                       "--unpaired-positives", "keep",
                       "--output-teaching-data-file-prefix", path("data_"), stdin=codes)
            lines = self.cpann("teach", "--input-teaching-data-file", path("data_0"),
                               "--input-testing-data-file", path("data_1"), "--hidden-neurons", "4",
                               "--preparation-shots", "0", "--preparation-shot-epochs", "0",
                               "--training-iterations", "1", "--training-iteration-epochs", "30",
                               "--locking-window", "5", "--output-files-prefix", path("net_"))
            self.assertEqual([line.split()[0] for line in lines.splitlines()], ["30", "60"])
            network = path("net_60_ann")

            # A decoy of crambin scored and interpreted with the network.
            contacts = contacts_of(FIXTURES[1], "--noise", "1.5", "--seed", "2")
            with open(path("decoy.contacts"), "w") as f:
                f.write(contacts)
            patterns = self.cpann("encode-contacts", "--input-contacts", path("decoy.contacts"))
            scores = self.cpann("evaluate-data", "--annotated", "--detailed-output",
                                "--input-net-file", network, stdin=patterns)
            with open(path("decoy.scores"), "w") as f:
                f.write(scores)
            summary = self.cpann("interpret-raw-scores", "--input-all-contacts", path("decoy.contacts"),
                                 "--input-scored-contacts", path("decoy.scores"),
                                 "--output-central-spots", path("central"),
                                 "--output-side-spots", path("side"),
                                 "--output-residue-scores", path("residues"))

            values = {line.split()[0]: line.split()[1] for line in summary.splitlines()}
            n = len(contacts.splitlines())
            score_values = [float(line.split()[2]) for line in scores.splitlines()]
            bad = sum(1 for s in score_values if s < 0)
            self.assertEqual(len(patterns.splitlines()), n)
            self.assertEqual(len(score_values), n)
            self.assertEqual(values["all_contacts"], str(n))
            self.assertEqual(values["all_patterns"], str(n))
            self.assertEqual(values["bad_patterns"], str(bad))
            self.assertAlmostEqual(float(values["sum_of_pattern_scores"]), sum(score_values), places=3)
            self.assertAlmostEqual(float(values["final_score"]), 100 - 100 * bad / n, places=3)
            with open(path("central")) as f:
                self.assertEqual(len(f.read().splitlines()), bad)
            with open(path("side")) as f:
                side = [line.split() for line in f]
            with open(path("residues")) as f:
                residues = [line.split() for line in f]
            self.assertEqual(values["bad_patterns_contacts"], str(len(side)))
            self.assertEqual(values["scored_residues"], str(len(residues)))
            self.assertEqual(sum(int(r[1]) for r in residues), 2 * sum(int(s[2]) for s in side))
            if bad:
                self.assertGreater(len(side), 0)  # every bad pattern is a contact of the file


if __name__ == "__main__":
    unittest.main()
