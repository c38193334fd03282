import ctypes
import os
import tempfile
import unittest

from program import input_line, run

CENTRE = 2**24
MODE = "prepare-teaching-data"


def lines(codes):
    return "".join(f"{code}\n" for code in codes)


def read(path):
    with open(path) as f:
        return f.read()


def read_codes(path):
    return [int(line) for line in read(path).split()]


def read_pairs(path):
    """The (positive, negative) grid codes of a teaching-data file, checking its layout."""
    text = read(path)
    rows = text.split("\n")
    assert rows[-1] == "", "the file ends with a newline"
    rows = rows[:-1]
    count, inputs, outputs = map(int, rows[0].split(" "))
    assert (inputs, outputs) == (49, 1) and len(rows) == 1 + 2 * count, rows[0]
    codes = []
    for index in range(count):
        values = rows[1 + 2 * index].split(" ")
        assert len(values) == 49 and set(values) <= {"1", "-1"}
        assert rows[2 + 2 * index] == ("1" if index % 2 == 0 else "-1")
        codes.append(sum(2**bit for bit, value in enumerate(values) if value == "1"))
    return list(zip(codes[0::2], codes[1::2]))


def split_permutation(seed, n):
    """The order of n pair positions after the shuffle seeded by --split-shuffle: the C library's
    generator, reseeded with the value, swaps position i with rand() mod (i + 1)."""
    libc = ctypes.CDLL("libc.so.6")
    libc.srandom(seed)
    order = list(range(n))
    for i in range(1, n):
        k = libc.rand() % (i + 1)
        order[i], order[k] = order[k], order[i]
    return order


class PrepareTeachingData(unittest.TestCase):
    # Five distinct codes with 3 to 7 cells, some repeated, none with bits above 48.
    FIVE = lines([CENTRE + 3, CENTRE + 3, CENTRE + 7 * 2**30, CENTRE + 15, CENTRE + 2**40 + 31,
                  CENTRE + 63, CENTRE + 63, CENTRE + 63])

    def setUp(self):
        directory = tempfile.TemporaryDirectory()
        self.addCleanup(directory.cleanup)
        self.dir = directory.name

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, text):
        with open(self.path(name), "w") as f:
            f.write(text)

    def run_mode(self, *args, stdin=None, seed="1"):
        return run(MODE, "--random-seed", seed, "--output-positive-data-file", self.path("pos"),
                   "--output-negative-data-file", self.path("neg"),
                   "--output-teaching-data-file-prefix", self.path("t"), *args,
                   stdin=self.FIVE if stdin is None else stdin)

    def files(self):
        return sorted(os.listdir(self.dir))

    def test_pairs_negatives_and_files(self):
        stdin = self.FIVE + lines([CENTRE + 2**48 + 1])  # seen once, below the threshold
        self.assertEqual(self.run_mode("--min-frequency", "2", stdin=stdin), (0, "", ""))
        positives, negatives = read_codes(self.path("pos")), read_codes(self.path("neg"))
        self.assertEqual(sorted(positives), [CENTRE + 3, CENTRE + 63])
        self.assertEqual(len(negatives), 2)
        inputs = {int(code) for code in stdin.split()}
        for positive, negative in zip(positives, negatives):
            self.assertNotIn(negative, inputs)
            self.assertEqual((bin(negative).count("1"), negative & CENTRE),
                             (bin(positive).count("1"), CENTRE))
        self.assertEqual(self.files(), ["neg", "pos", "t0", "t1"])
        self.assertEqual(read_pairs(self.path("t0")) + read_pairs(self.path("t1")),
                         list(zip(positives, negatives)))

    def test_split(self):
        for args, sizes in [((), {"t0": 2, "t1": 3}),
                            (("--split", "0"), {"t1": 5}),
                            (("--split", "1"), {"t0": 5}),
                            (("--split", "2.5"), {"t0": 5}),
                            (("--split", "1e300"), {"t0": 5}),
                            (("--split", "0.39"), {"t0": 1, "t1": 4})]:
            with self.subTest(args=args):
                # Files of an earlier run: a part without pairs must not leave its file.
                for name in ("t0", "t1"):
                    self.write(name, "stale\n")
                self.assertEqual(self.run_mode(*args), (0, "", ""))
                self.assertEqual(self.files(), sorted(["pos", "neg", *sizes]))
                pairs = list(zip(read_codes(self.path("pos")), read_codes(self.path("neg"))))
                for name, size in sizes.items():
                    self.assertEqual(len(read_pairs(self.path(name))), size)
                read_all = sum((read_pairs(self.path(name)) for name in sorted(sizes)), [])
                self.assertEqual(read_all, pairs)

    def test_split_shuffle_cuts_by_the_same_permutation_whatever_the_seed(self):
        permutations = []
        for seed in ["1", "2", "3"]:
            with self.subTest(seed=seed):
                self.assertEqual(self.run_mode("--split-shuffle", "7", seed=seed), (0, "", ""))
                pairs = list(zip(read_codes(self.path("pos")), read_codes(self.path("neg"))))
                cut = read_pairs(self.path("t0")) + read_pairs(self.path("t1"))
                self.assertEqual(sorted(cut), sorted(pairs))
                permutations.append([pairs.index(pair) for pair in cut])
                if seed == "1":
                    first_positives = read(self.path("pos"))
                elif seed == "2":
                    self.assertNotEqual(read(self.path("pos")), first_positives)
        self.assertEqual(permutations, [split_permutation(7, 5)] * 3)

    def test_same_input_and_options_give_the_same_files(self):
        _, stdin, _ = run("randomize-data", "--bits-count", "9", "--patterns-count", "3000")
        contents = []
        for _ in range(2):
            self.assertEqual(self.run_mode("--split-shuffle", "3", stdin=stdin), (0, "", ""))
            contents.append([read(self.path(name)) for name in ["pos", "neg", "t0", "t1"]])
        self.assertEqual(contents[0], contents[1])
        negatives = read_codes(self.path("neg"))
        self.assertEqual(len(negatives), len(set(negatives)))
        self.assertFalse(set(negatives) & {int(code) for code in stdin.split()})

    def test_no_positive_codes(self):
        for name, args, stdin in [("empty input", (), ""),
                                  ("threshold above every count", ("--min-frequency", "4"), None)]:
            with self.subTest(name):
                for file in self.files():
                    os.remove(self.path(file))
                for file in ("t0", "t1"):
                    self.write(file, "stale\n")
                self.assertEqual(self.run_mode(*args, stdin=stdin), (0, "", ""))
                self.assertEqual(self.files(), ["neg", "pos"])
                self.assertEqual((read(self.path("pos")), read(self.path("neg"))), ("", ""))

    def test_only_requested_files_are_written(self):
        self.assertEqual(run(MODE, "--output-positive-data-file", self.path("pos"),
                             stdin=self.FIVE), (0, "", ""))
        self.assertEqual(self.files(), ["pos"])
        self.assertEqual(run(MODE, stdin=self.FIVE), (0, "", ""))

    def test_shortage_of_negatives_after_the_code_files(self):
        for name, code in [("centre only", CENTRE), ("empty grid", 2**60),
                           ("full grid", 2**49 - 1)]:
            with self.subTest(name):
                for file in self.files():
                    os.remove(self.path(file))
                self.assertEqual(self.run_mode(stdin=self.FIVE + lines([code])),
                                 (1, "", "Command 'prepare-teaching-data' exit error: "
                                  "Could not generate enough negative data.\n"))
                self.assertEqual(self.files(), ["neg", "pos"])
                self.assertEqual((len(read_codes(self.path("pos"))),
                                  len(read_codes(self.path("neg")))), (6, 5))

    def test_unpaired_positives(self):
        # Every code of the centre and one other cell occurs, so CENTRE + 1 has no unseen
        # arrangement; the empty and the full grid have none either. Only the codes seen twice
        # are positive, and only CENTRE + 3 gets a negative.
        unpaired = [CENTRE + 1, 2**60, 2**49 - 1]
        stdin = lines([CENTRE + 2**cell for cell in range(49) if cell != 24]
                      + [CENTRE + 3] * 2 + unpaired + unpaired)
        error = (1, "", "Command 'prepare-teaching-data' exit error: "
                 "Could not generate enough negative data.\n")
        for value, args in [(None, ()), ("fail", ()), ("keep", ("--split-shuffle", "7")),
                            ("keep", ("--split", "0")), ("drop", ("--split", "0"))]:
            with self.subTest(value=value, args=args):
                for name in self.files():
                    os.remove(self.path(name))
                option = () if value is None else ("--unpaired-positives", value)
                result = self.run_mode("--min-frequency", "2", *option, *args, stdin=stdin)
                positives, negatives = read_codes(self.path("pos")), read_codes(self.path("neg"))
                self.assertEqual(len(negatives), 1)
                self.assertNotIn(str(negatives[0]), stdin.split())
                if value in (None, "fail"):
                    self.assertEqual((result, self.files()), (error, ["neg", "pos"]))
                    self.assertEqual(sorted(positives), sorted(unpaired + [CENTRE + 3]))
                    continue
                self.assertEqual(result, (0, "", ""))
                if value == "drop":
                    self.assertEqual(positives, [CENTRE + 3])
                    self.assertEqual(self.files(), ["neg", "pos", "t1"])
                    self.assertEqual(read(self.path("t1")), "2 49 1\n" + input_line(CENTRE + 3)
                                     + "\n1\n" + input_line(negatives[0]) + "\n-1\n")
                    continue
                self.assertEqual(sorted(positives), sorted(unpaired + [CENTRE + 3]))
                examples = [input_line(code) + "\n1\n"
                            + (input_line(negatives[0]) + "\n-1\n" if code == CENTRE + 3 else "")
                            for code in positives]
                if args[0] == "--split":
                    self.assertEqual(self.files(), ["neg", "pos", "t1"])
                    self.assertEqual(read(self.path("t1")), "5 49 1\n" + "".join(examples))
                else:
                    order = [examples[i] for i in split_permutation(7, 4)]
                    self.assertEqual([read(self.path("t0")), read(self.path("t1"))],
                                     [f"{sum(e.count(chr(10)) for e in part) // 2} 49 1\n"
                                      + "".join(part) for part in (order[:2], order[2:])])

    def test_unopenable_file_is_an_error_and_earlier_files_stay(self):
        missing = self.path("missing/x")
        for args, name, files in [
                (("--output-positive-data-file", missing), missing, []),
                (("--output-negative-data-file", missing), missing, ["pos"]),
                (("--output-teaching-data-file-prefix", missing), missing + "0", ["neg", "pos"])]:
            with self.subTest(args=args):
                for file in self.files():
                    os.remove(self.path(file))
                self.assertEqual(self.run_mode(*args),
                                 (1, "", "Command 'prepare-teaching-data' exit error: "
                                  f"Could not open file '{name}' for writing.\n"))
                self.assertEqual(self.files(), files)
                if files:
                    self.assertEqual(len(read_codes(self.path("pos"))), 5)

    def test_failed_write_is_an_error(self):
        self.assertEqual(run(MODE, "--output-positive-data-file", "/dev/full", stdin=self.FIVE),
                         (1, "", "Command 'prepare-teaching-data' exit error: "
                          "Could not write file '/dev/full'.\n"))

    def test_option_errors_in_option_order(self):
        def invalid(option):
            return f"Invalid command line argument for option '{option}'."

        for args, message in [
                (("--split", "-0.5"), invalid("--split")),
                (("--split", "x", "--min-frequency", "y"), invalid("--min-frequency")),
                (("--split-shuffle", "-1", "--split", "-1"), invalid("--split-shuffle")),
                (("--output-negative-data-file", "--split", "-1"),
                 "Missing command line argument for option '--output-negative-data-file'."),
                (("--split", "-1", "--output-teaching-data-file-prefix"), invalid("--split")),
                (("--unpaired-positives", "Keep", "--split", "x"), invalid("--split")),
                (("--unpaired-positives", "x"), invalid("--unpaired-positives")),
                (("--unpaired-positives",),
                 "Missing command line argument for option '--unpaired-positives'."),
                (("--min-mutations-count", "1", "--output-teaching-data-file-prefix"),
                 "Missing command line argument for option '--output-teaching-data-file-prefix'."),
                (("--min-mutations-count", "1.5x", "--output-teaching-data-file-prefix"),
                 invalid("--min-mutations-count"))]:
            with self.subTest(args=args):
                self.assertEqual(run(MODE, *args, "--output-positive-data-file", self.path("pos"),
                                     stdin=self.FIVE),
                                 (1, "", f"Command 'prepare-teaching-data' exit error: {message}\n"))
                self.assertEqual(self.files(), [])


if __name__ == "__main__":
    unittest.main()
