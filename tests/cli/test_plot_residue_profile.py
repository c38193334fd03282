import os
import unittest

from program import run, ScratchTestCase
from pictures import bars_of, check_picture, elements, frame_of, group, parse, text_of, title_of

# Chain A has gaps (3, 4, 6 to 11) and two residues inserted after 5, one of them written with
# its markers in another order; lines need not be sorted. Places count from each chain's first
# number: A has 12 numbers and 2 insertions, B has 28 numbers.
SCORES = ("c<A>r<1>R<MET> 3\n"
          "c<A>r<2>R<GLN> 5\n"
          "c<A>r<5>i<B>R<SER> 4\n"
          "c<A>r<5>R<ALA> 1\n"
          "R<GLY>c<A>r<5>i<A> 2\n"
          "c<A>r<12>R<ALA> 12\n"
          "c<B>r<3>R<LYS> 4\n"
          "c<B>r<30>R<LYS> 7\n")
# chain row, descriptor as written back, count, place, number of places in the chain
BARS = [(1, "c<A>r<1>R<MET>", 3, 0, 14), (1, "c<A>r<2>R<GLN>", 5, 1, 14),
        (1, "c<A>r<5>R<ALA>", 1, 4, 14), (1, "c<A>r<5>i<A>R<GLY>", 2, 5, 14),
        (1, "c<A>r<5>i<B>R<SER>", 4, 6, 14), (1, "c<A>r<12>R<ALA>", 12, 13, 14),
        (2, "c<B>r<3>R<LYS>", 4, 0, 28), (2, "c<B>r<30>R<LYS>", 7, 27, 28)]
# How the bars' titles name those residues.
BAR_NAMES = {"c<A>r<1>R<MET>": "A 1 MET", "c<A>r<2>R<GLN>": "A 2 GLN", "c<A>r<5>R<ALA>": "A 5 ALA",
             "c<A>r<5>i<A>R<GLY>": "A 5A GLY", "c<A>r<5>i<B>R<SER>": "A 5B SER",
             "c<A>r<12>R<ALA>": "A 12 ALA", "c<B>r<3>R<LYS>": "B 3 LYS",
             "c<B>r<30>R<LYS>": "B 30 LYS"}


class PlotResidueProfile(ScratchTestCase):
    def plot(self, text, *args):
        return run("plot-residue-profile", "--input-residue-scores",
                   self.write("residue_scores", text), *args)

    def test_one_bar_per_residue_at_its_place_in_the_numbering(self):
        status, out, err = self.plot(SCORES)
        self.assertEqual((status, err), (0, ""))
        check_picture(self, out, 900, 40 + 2 * 180)
        root = parse(out)
        (title,) = elements(root, "text", "title")
        self.assertEqual(text_of(title), "Residue profile: 8 residues with hits in 2 chains")
        heights_per_hit = []
        tops = []
        for row, label in ((1, "Chain A, 6 residues with hits"), (2, "Chain B, 2 residues with hits")):
            g = group(root, f"chain-{row}")
            (chain,) = elements(g, "text", "chain")
            self.assertEqual(text_of(chain), label)
            fx, fy, fw, fh = frame_of(g)
            tops.append(fy)
            bars = bars_of(g)
            expected = [b for b in BARS if b[0] == row]
            self.assertEqual([title_of(b[0]) for b in bars],
                             [f"{BAR_NAMES[d]}: {count} hits" for _, d, count, _, _ in expected])
            for (_, x, bar_width, y, height, _), (_, _, count, place, places) in zip(bars,
                                                                                  expected):
                width = fw / places
                self.assertAlmostEqual(x, fx + (place + 0.1) * width, delta=0.01)
                self.assertAlmostEqual(bar_width, 0.8 * width, delta=0.01)
                self.assertAlmostEqual(y + height, fy + fh, places=2)
                heights_per_hit.append(height / count)
        # One count scale for all chains (each end of a bar to a hundredth of a pixel).
        self.assertAlmostEqual(min(heights_per_hit), max(heights_per_hit), delta=0.02)
        self.assertLess(tops[0], tops[1])

    def test_residue_scores_are_the_bars_and_low_scores_are_red(self):
        values = self.write("values", "c<A>r<1>R<MET> 100\nc<A>r<2>R<GLN> 37.5\n"
                                      "c<A>r<3>R<GLY> 0\nc<B>r<3>R<LYS> 50\n")
        status, out, err = self.plot("c<A>r<2>R<GLN> 5\nc<B>r<3>R<LYS> 1\n",
                                     "--input-residue-score-values", values)
        self.assertEqual((status, err), (0, ""))
        check_picture(self, out, 900, 40 + 2 * 180)
        root = parse(out)
        (title,) = elements(root, "text", "title")
        self.assertEqual(text_of(title), "Residue profile: 4 residues in 2 chains, 2 with hits")
        for row, label, expected in [
                (1, "Chain A, 3 residues", [("A 1 MET: score 100, 0 hits", 100, "#1f77b4"),
                                            ("A 2 GLN: score 37.5, 5 hits", 37.5, "#d62728"),
                                            ("A 3 GLY: score 0, 0 hits", 0, "#d62728")]),
                (2, "Chain B, 1 residues", [("B 3 LYS: score 50, 1 hits", 50, "#1f77b4")])]:
            g = group(root, f"chain-{row}")
            (chain,) = elements(g, "text", "chain")
            self.assertEqual(text_of(chain), label.replace("1 residues", "1 residue"))
            fx, fy, fw, fh = frame_of(g)
            bars = bars_of(g)
            self.assertEqual([(title_of(b[0]), b[5]) for b in bars],
                             [(t, colour) for t, _, colour in expected])
            # The scale runs from 0 to 100 in every chain's frame.
            for bar, (_, score, _) in zip(bars, expected):
                self.assertAlmostEqual(bar[4], fh * score / 100, places=2)
        # A score outside 0 to 100 or a residue with hits but no score is an error.
        for text, hits, message in [
                ("c<A>r<1>R<MET> 100.5\n", "", "Failed to read line 'c<A>r<1>R<MET> 100.5'."),
                ("c<A>r<1>R<MET> -1\n", "", "Failed to read line 'c<A>r<1>R<MET> -1'."),
                ("c<A>r<1>R<MET> 50\n", "c<A>r<2>R<GLN> 5\n",
                 "Residue 'c<A>r<2>R<GLN>' of file '%s' has no score in file '%s'."
                 % (self.path("residue_scores"), self.path("bad_values")))]:
            with self.subTest(text=text):
                bad = self.write("bad_values", text)
                status, out, err = self.plot(hits, "--input-residue-score-values", bad)
                self.assertEqual((status, out, err),
                                 (1, "", "Command 'plot-residue-profile' exit error: %s\n"
                                  % message))

    def test_no_hits_is_a_picture_that_says_so(self):
        status, out, err = self.plot("", "--width", "640")
        self.assertEqual((status, err), (0, ""))
        check_picture(self, out, 640, 60)
        self.assertEqual(self.plot("\n \n", "--width", "640"), (0, out, ""))
        (title,) = elements(parse(out), "text", "title")
        self.assertEqual(text_of(title), "Residue profile: no residue has hits")

    def test_chain_without_name_and_one_residue(self):
        status, out, err = self.plot("r<7>R<GLY> 2\n", "--chain-height", "100")
        self.assertEqual((status, err), (0, ""))
        check_picture(self, out, 900, 140)
        root = parse(out)
        (chain,) = elements(root, "text", "chain")
        self.assertEqual(text_of(chain), "Chain without name, 1 residue with hits")
        ((bar, *_),) = bars_of(root)
        self.assertEqual(title_of(bar), "7 GLY: 2 hits")

    def test_malformed_input_is_an_error(self):
        bad_lines = ["c<A>r<05>R<ALA> 3", "c<A>R<ALA> 3", "c<A>r<5>R<ALA> -3", "c<A>r<5>R<ALA> 3.5",
                     "c<A>r<5>R<ALA>", "c<A>r<5>R<ALA> 3 4", "c<A>r<5>R<ALA> 99999999999"]
        for line in bad_lines:
            with self.subTest(line=line):
                self.assertEqual(
                    self.plot(SCORES + line + "\n"),
                    (1, "", f"Command 'plot-residue-profile' exit error: Failed to read line "
                            f"'{line}'.\n"))
        path = self.write("residue_scores", SCORES + "c<A>r<12>R<GLY> 1\n")
        self.assertEqual(
            run("plot-residue-profile", "--input-residue-scores", path),
            (1, "", f"Command 'plot-residue-profile' exit error: Residue 'c<A>r<12>R<GLY>' "
                    f"appears twice in file '{path}'.\n"))

    def test_option_and_file_errors(self):
        path = self.write("residue_scores", SCORES)
        missing = os.path.join(self.directory.name, "missing")
        cases = [
            ((), "Missing command line argument for option '--input-residue-scores'."),
            (("--input-residue-scores", missing), f"Could not open file '{missing}' for reading."),
            (("--input-residue-scores", self.directory.name),
             f"Could not read file '{self.directory.name}'."),
            (("--input-residue-scores", path, "--width", "239"),
             "Option '--width' must be at least 240."),
            (("--input-residue-scores", path, "--chain-height", "99"),
             "Option '--chain-height' must be at least 100."),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                self.assertEqual(run("plot-residue-profile", *args),
                                 (1, "", f"Command 'plot-residue-profile' exit error: {message}\n"))


if __name__ == "__main__":
    unittest.main()
