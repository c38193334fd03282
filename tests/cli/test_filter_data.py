import unittest

from program import run

HIGH = 1 << 60


class FilterData(unittest.TestCase):
    # 16777219: 3 cells; 16777216: 1 cell; 31: 5 cells; 562949953421311: 49 cells.
    INPUT = "16777219\n16777216\n31 16777219\n\n562949953421311\n31\n"

    def test_ranges(self):
        for args, out in [
                (("--min-bitcount", "3", "--max-bitcount", "3"), "16777219\n16777219\n"),
                (("--min-bitcount", "3", "--max-bitcount", "5"), "16777219\n31\n16777219\n31\n"),
                (("--min-bitcount", "6", "--max-bitcount", "2"), ""),
                (("--max-bitcount", "1"), "16777216\n"),
                (("--min-bitcount", "49"), "562949953421311\n"),
                (("--max-bitcount", "1000"),
                 "16777219\n16777216\n31\n16777219\n562949953421311\n31\n"),
                ((), "16777219\n16777216\n31\n16777219\n562949953421311\n31\n")]:
            with self.subTest(args=args):
                self.assertEqual(run("filter-data", *args, stdin=self.INPUT), (0, out, ""))

    def test_bits_above_48_are_ignored_but_written_back(self):
        codes = f"{HIGH + 16777219}\n{HIGH + 16777216}\n{2**64 - 1}\n"
        self.assertEqual(run("filter-data", "--min-bitcount", "3", "--max-bitcount", "3",
                             stdin=codes), (0, f"{HIGH + 16777219}\n", ""))
        self.assertEqual(run("filter-data", "--min-bitcount", "49", stdin=codes),
                         (0, f"{2**64 - 1}\n", ""))

    def test_drops_zeros_and_reads_leading_zeros(self):
        self.assertEqual(run("filter-data", "--min-bitcount", "1", stdin="0\n7\n007\n0\t31"),
                         (0, "7\n7\n31\n", ""))

    def test_empty_input(self):
        self.assertEqual(run("filter-data", "--min-bitcount", "2"), (0, "", ""))

    def test_option_errors(self):
        for args, option in [(("--min-bitcount", "x"), "--min-bitcount"),
                             (("--min-bitcount", "1", "--max-bitcount", "-3"), "--max-bitcount")]:
            with self.subTest(args=args):
                self.assertEqual(run("filter-data", *args, stdin="31\n"),
                                 (1, "", "Command 'filter-data' exit error: Invalid command line "
                                  f"argument for option '{option}'.\n"))


if __name__ == "__main__":
    unittest.main()
