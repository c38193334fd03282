import unittest

from program import run, run_to

CENTRE = 1 << 24
MASK = (1 << 49) - 1


def codes_of(text):
    return [int(line) for line in text.splitlines()]


class RandomizeData(unittest.TestCase):
    def test_seeded_output(self):
        self.assertEqual(run("randomize-data", "--random-seed", "7", "--bits-count", "3",
                             "--patterns-count", "4"),
                         (0, "83902464\n16908544\n1099532599296\n140737505148928\n", ""))

    def test_every_code_has_the_bitcount_and_the_centre(self):
        for bits, expected_bits in [(0, 1), (1, 1), (2, 2), (5, 5), (49, 49), (60, 49)]:
            with self.subTest(bits=bits):
                status, out, err = run("randomize-data", "--bits-count", str(bits),
                                       "--patterns-count", "200")
                self.assertEqual((status, err), (0, ""))
                codes = codes_of(out)
                self.assertEqual(len(codes), 200)
                for code in codes:
                    self.assertEqual((bin(code & MASK).count("1"), code & ~MASK, code & CENTRE),
                                     (expected_bits, 0, CENTRE))
                if expected_bits in (2, 5):
                    self.assertGreater(len(set(codes)), 1)

    def test_default_is_ten_codes_of_five_cells(self):
        status, out, err = run("randomize-data")
        self.assertEqual((status, err), (0, ""))
        self.assertEqual([bin(code).count("1") for code in codes_of(out)], [5] * 10)

    def test_seed_reproduces_output_and_zero_acts_as_one(self):
        default = run("randomize-data", "--patterns-count", "50")
        self.assertEqual(run("randomize-data", "--patterns-count", "50", "--random-seed", "1"),
                         default)
        self.assertEqual(run("randomize-data", "--patterns-count", "50", "--random-seed", "0"),
                         default)
        self.assertNotEqual(run("randomize-data", "--patterns-count", "50", "--random-seed", "2"),
                            default)

    def test_later_codes_depend_on_earlier_draws(self):
        # The flags carry over: the first 3 codes of a longer run equal a run of 3.
        _, three, _ = run("randomize-data", "--patterns-count", "3")
        _, five, _ = run("randomize-data", "--patterns-count", "5")
        self.assertTrue(five.startswith(three))

    def test_zero_patterns_write_nothing(self):
        self.assertEqual(run("randomize-data", "--patterns-count", "0"), (0, "", ""))

    def test_option_errors(self):
        for args, message in [
                (("--bits-count", "abc"), "Invalid command line argument for option '--bits-count'."),
                (("--bits-count",), "Missing command line argument for option '--bits-count'."),
                (("--patterns-count", "-1"),
                 "Invalid command line argument for option '--patterns-count'.")]:
            with self.subTest(args=args):
                self.assertEqual(run("randomize-data", *args),
                                 (1, "", "Command 'randomize-data' exit error: " + message + "\n"))

    def test_failed_write_to_standard_output_is_an_error(self):
        status, err = run_to("/dev/full", "randomize-data", "--patterns-count", "100000")
        self.assertEqual(status, 1)
        self.assertTrue(err.startswith("Command 'randomize-data' exit error: "), err)
        self.assertEqual(err.count("\n"), 1, err)
        self.assertTrue(err.endswith("\n"))


if __name__ == "__main__":
    unittest.main()
