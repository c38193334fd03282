import os
import random
import tempfile
import unittest

from program import run
from networks import make_network

# Grid codes of the linear test network's table below, with their scores.
CODES = "0\n1\n2\n3\n16777216\n281474976710656\n562949953421311\n281474976710657\n562949953421313\n"


class EvaluateData(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.directory = tempfile.TemporaryDirectory()
        path = cls.directory.name
        # 49-1, linear, steepness 0.5: weight 0.5 on cell 0, 1 on cell 1, 2 on cell 24, 4 on
        # cell 48, -0.5 on the bias, so score = (-8 + 1*cell0 + 2*cell1 + 4*cell24 + 8*cell48) / 2.
        first = [0.0] * 50
        first[0], first[1], first[24], first[48], first[49] = 0.5, 1, 2, 4, -0.5
        cls.net = make_network(os.path.join(path, "linear.net"), "linear", [49, 1], first)
        # The same with a second output: a network to refuse.
        cls.two_outputs = make_network(os.path.join(path, "two.net"), "linear", [49, 2],
                                       first + [1.0] * 50)
        # 49-1, symmetric sigmoid, steepness 0.5, weight 1 on cell 0 only: tanh(+-0.5).
        cls.sigmoid = make_network(os.path.join(path, "sigmoid.net"), "sigmoid", [49, 1],
                                   [1.0] + [0.0] * 49)
        # 49-1, linear, weight (i + 1) / 64 on cell i: every cell changes the score.
        cls.graded = make_network(os.path.join(path, "graded.net"), "linear", [49, 1],
                                  [(i + 1) / 64 for i in range(49)] + [0.0])
        cls.inputs3 = make_network(os.path.join(path, "three.net"), "linear", [3, 1], [1.0])

    @classmethod
    def tearDownClass(cls):
        cls.directory.cleanup()

    def evaluate(self, *args, stdin="", net=None):
        return run("evaluate-data", "--input-net-file", net or self.net, *args, stdin=stdin)

    def test_detail_lines(self):
        cases = [
            (("--detailed-output",), CODES,
             "1 -3.5\n2 -3\n3 -2.5\n16777216 -2\n281474976710656 0\n562949953421311 3.5\n"
             "281474976710657 0.5\n562949953421313 -3.5\n"),
            (("--only-negative-detailed-output",), CODES,
             "1 -3.5\n2 -3\n3 -2.5\n16777216 -2\n562949953421313 -3.5\n"),
            (("--detailed-output", "--only-negative-detailed-output"), CODES,
             "1 -3.5\n2 -3\n3 -2.5\n16777216 -2\n562949953421313 -3.5\n"),
            (("--only-negative-detailed-output", "--threshold", "0.5"), CODES,
             "1 -3.5\n2 -3\n3 -2.5\n16777216 -2\n281474976710656 0\n562949953421313 -3.5\n"),
            (("--only-negative-detailed-output", "--threshold", "-3"), CODES,
             "1 -3.5\n562949953421313 -3.5\n"),
            (("--detailed-output",), "", ""),
            (("--only-negative-detailed-output",), "", ""),
            (("--detailed-output", "--annotated"),
             "c<A>r<10>R<LEU> c<A>r<14>R<ALA> 281474976710657\nc<A>r<1> c<A>r<2> 0\n",
             "c<A>r<10>R<LEU> c<A>r<14>R<ALA> 0.5\nc<A>r<1> c<A>r<2> -4\n"),
            (("--detailed-output", "--annotated"), "c<A>r<1>\tc<A>r<2>\n\n2", "c<A>r<1> c<A>r<2> -3\n"),
            (("--annotated", "--detailed-output", "--only-negative-detailed-output"),
             "r<1> r<2> 1\nr<3> r<4> 281474976710656\nr<5> r<6> 2\n", "r<1> r<2> -3.5\nr<5> r<6> -3\n"),
        ]
        for args, stdin, stdout in cases:
            with self.subTest(args=args, stdin=stdin):
                self.assertEqual(self.evaluate(*args, stdin=stdin), (0, stdout, ""))

    def test_summary_line(self):
        cases = [
            ((), "", "0 0 0 0\n"),
            ((), "1 2 281474976710656 562949953421311", "2 2 3.5 -6.5\n"),
            (("--threshold", "10"), "1 2 281474976710656 562949953421311", "0 4 0 -3\n"),
            (("--annotated",), "c<A> c<B> 1\nc<C> c<D> 281474976710656\n", "1 1 0 -3.5\n"),
            (("--annotated",), "", "0 0 0 0\n"),
        ]
        for args, stdin, stdout in cases:
            with self.subTest(args=args, stdin=stdin):
                self.assertEqual(self.evaluate(*args, stdin=stdin), (0, stdout, ""))

    def test_sigmoid_scores_in_six_digits(self):
        self.assertEqual(self.evaluate("--detailed-output", stdin="1\n2\n", net=self.sigmoid),
                         (0, "1 0.462117\n2 -0.462117\n", ""))
        self.assertEqual(self.evaluate(stdin="1\n1\n1\n2\n", net=self.sigmoid),
                         (0, "3 1 1.38635 -0.462117\n", ""))

    def test_long_stream_with_and_without_repeats_matches_the_weights(self):
        # Stretches of distinct codes, of a mix, and of a few grid parts under many different
        # bits above 48: each in turn long enough to switch the remembering of scores off and on.
        rng = random.Random(6)
        pool = [rng.getrandbits(64) for _ in range(40000)]
        few = [rng.getrandbits(49) for _ in range(50)]
        codes = [rng.getrandbits(64) for _ in range(10000)]
        codes += [rng.choice(pool) if rng.random() < 0.5 else rng.getrandbits(64)
                  for _ in range(70000)]
        codes += [rng.choice(few) | rng.getrandbits(15) << 49 for _ in range(30000)]
        codes += [rng.getrandbits(64) for _ in range(10000)]
        codes = [code for code in codes if code != 0]

        def score(code):
            return sum((i + 1) / 64 * (1 if code >> i & 1 else -1) for i in range(49)) / 2

        expected = ["%d %g" % (code, score(code)) for code in codes]
        stdin = "\n".join(map(str, codes)) + "\n"
        status, stdout, stderr = self.evaluate("--detailed-output", stdin=stdin, net=self.graded)
        self.assertEqual((status, stderr, stdout[-1:]), (0, "", "\n"))
        lines = stdout.split("\n")[:-1]
        # The first wrong line, not a diff of the whole output.
        wrong = next((i for i, (a, b) in enumerate(zip(lines, expected)) if a != b), None)
        if wrong is not None:
            self.assertEqual(lines[wrong], expected[wrong], "line %d" % wrong)
        self.assertEqual(len(lines), len(expected))

        # The same codes as records: every score stays with its own two descriptors.
        records = "".join("c<A>r<%d> c<B>r<%d> %d\n" % (i, i + 1, code)
                          for i, code in enumerate(codes))
        status, stdout, stderr = self.evaluate("--detailed-output", "--annotated", stdin=records,
                                               net=self.graded)
        self.assertEqual((status, stderr), (0, ""))
        expected = ["c<A>r<%d> c<B>r<%d> %g" % (i, i + 1, score(code))
                    for i, code in enumerate(codes)]
        lines = stdout.split("\n")[:-1]
        wrong = next((i for i, (a, b) in enumerate(zip(lines, expected)) if a != b), None)
        if wrong is not None:
            self.assertEqual(lines[wrong], expected[wrong], "line %d" % wrong)
        self.assertEqual(len(lines), len(expected))

    def test_errors_score_nothing(self):
        prefix = "Command 'evaluate-data' exit error: "
        missing = os.path.join(self.directory.name, "missing.net")
        cases = [
            (("evaluate-data",),
             "Missing command line argument for option '--input-net-file'.\n"),
            (("evaluate-data", "--input-net-file", "--detailed-output"),
             "Missing command line argument for option '--input-net-file'.\n"),
            (("evaluate-data", "--input-net-file", self.net, "--threshold", "abc"),
             "Invalid command line argument for option '--threshold'.\n"),
            (("evaluate-data", "--input-net-file", self.net, "--threshold"),
             "Missing command line argument for option '--threshold'.\n"),
            (("evaluate-data", "--input-net-file", self.inputs3, "--detailed-output"),
             "Network file '%s' has 3 inputs instead of 49.\n" % self.inputs3),
            (("evaluate-data", "--input-net-file", self.two_outputs, "--detailed-output"),
             "Network file '%s' has 2 outputs instead of 1.\n" % self.two_outputs),
            (("evaluate-data", "--input-net-file", self.net, "--threshold", "0.x"),
             "Invalid command line argument for option '--threshold'.\n"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                self.assertEqual(run(*args, stdin="1\n"), (1, "", prefix + message))
        self.assertEqual(self.evaluate("--detailed-output", stdin="1\n", net=missing),
                         (1, "", "%sCould not load network file '%s'.\n" % (prefix, missing)))


if __name__ == "__main__":
    unittest.main()
