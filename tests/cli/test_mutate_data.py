import unittest

from program import run

CENTRE = 2**24
FULL = 2**49 - 1


def lines(codes):
    return "".join(f"{code}\n" for code in codes)


class MutateData(unittest.TestCase):
    INPUT = "16777217\n0\n16777217\n281474993487872\n562949936644095\n"

    def test_seeded_output(self):
        self.assertEqual(run("mutate-data", "--random-seed", "3", stdin=self.INPUT),
                         (0, "16777728\n16777344\n2164260864\n562949819203583\n", ""))
        self.assertEqual(run("mutate-data", "--random-seed", "3", "--min-mutations-count", "0",
                             stdin=self.INPUT),
                         (0, "16777344\n16777218\n140737505132544\n562949945032703\n", ""))

    def test_codes_without_a_mutant(self):
        single_cells = [CENTRE + 2**cell for cell in range(49) if cell != 24]
        for name, stdin, out in [
                ("empty input", "", ""),
                ("empty and full grids", lines([2**60, FULL, 2**64 - 1]), ""),
                ("centre only", lines([CENTRE]), ""),
                ("every placement known", lines(single_cells), ""),
                ("grid part taken twice", lines([2**60 + CENTRE, 2**61 + CENTRE]),
                 lines([CENTRE, CENTRE])),
                ("one placement left", lines(single_cells[1:]),
                 lines([single_cells[0]] * 47)),
                ("centre only among others", lines([CENTRE, 2**61 + CENTRE]), "")]:
            with self.subTest(name):
                self.assertEqual(run("mutate-data", stdin=stdin), (0, out, ""))

    def test_mutants_keep_cells_and_avoid_input_codes(self):
        _, stdin, _ = run("randomize-data", "--bits-count", "12", "--patterns-count", "400")
        codes = [int(line) for line in stdin.split()]
        codes += codes[:100]
        stdin = lines(codes)
        status, out, err = run("mutate-data", "--random-seed", "9", stdin=stdin)
        self.assertEqual((status, err), (0, ""))
        mutants = [int(line) for line in out.split()]
        self.assertEqual(len(mutants), len(codes))
        self.assertEqual(len(set(mutants)), len(mutants))
        self.assertFalse(set(mutants) & set(codes))
        for code, mutant in zip(codes, mutants):
            self.assertEqual((bin(mutant).count("1"), mutant & CENTRE),
                             (bin(code).count("1"), CENTRE))
        self.assertEqual(run("mutate-data", "--random-seed", "9", stdin=stdin), (0, out, ""))

    def test_option_errors(self):
        for args, message in [
                (("--min-mutations-count",),
                 "Missing command line argument for option '--min-mutations-count'."),
                (("--min-mutations-count", "x"),
                 "Invalid command line argument for option '--min-mutations-count'.")]:
            with self.subTest(args=args):
                self.assertEqual(run("mutate-data", *args, stdin="31\n"),
                                 (1, "", f"Command 'mutate-data' exit error: {message}\n"))


if __name__ == "__main__":
    unittest.main()
