import os
import subprocess
import tempfile
import unittest

from program import PROGRAM, run

A = 2**24 + 1
B = 2**24 + 2


class SummarizeData(unittest.TestCase):
    def test_worked_example(self):
        stdin = f"{A}\n{A}\n{B}\n"
        for mode, out in [
                ("frequency-to-pattern", f"2 {A}\n1 {B}\n"),
                ("bitcount-to-frequency", "2 3\n"),
                ("frequency-to-bitcount", "frequency bitcount\n2 2\n1 2\n"),
                ("min-frequency-to-count",
                 "min_frequency unique_count unique_part nonunique_count nonunique_part\n"
                 "1 2 1 3 1\n2 1 0.5 2 0.666667\n")]:
            with self.subTest(mode=mode):
                self.assertEqual(run("summarize-data", "--mode", mode, stdin=stdin), (0, out, ""))

    def test_empty_input(self):
        for mode, out in [
                ("frequency-to-pattern", ""),
                ("bitcount-to-frequency", ""),
                ("frequency-to-bitcount", "frequency bitcount\n"),
                ("min-frequency-to-count",
                 "min_frequency unique_count unique_part nonunique_count nonunique_part\n")]:
            with self.subTest(mode=mode):
                self.assertEqual(run("summarize-data", "--mode", mode, stdin="0\n"), (0, out, ""))

    def test_ties_and_bits_above_48(self):
        high = 2**60 + 2**24
        stdin = f"{A} {high} 31 {B} {2**24} {2**24} 31 31\n"
        self.assertEqual(run("summarize-data", "--mode", "frequency-to-pattern", stdin=stdin),
                         (0, f"3 31\n2 {2**24}\n1 {high}\n1 {B}\n1 {A}\n", ""))
        self.assertEqual(run("summarize-data", "--mode", "bitcount-to-frequency", stdin=stdin),
                         (0, "1 3\n2 2\n5 3\n", ""))
        self.assertEqual(run("summarize-data", "--mode", "frequency-to-bitcount", stdin=stdin),
                         (0, "frequency bitcount\n3 5\n2 1\n1 2\n1 2\n1 1\n", ""))

    def test_thresholds_stop_at_100(self):
        stdin = f"{A}\n" * 250 + f"{B}\n" * 3 + "31\n"
        status, out, err = run("summarize-data", "--mode", "min-frequency-to-count", stdin=stdin)
        self.assertEqual((status, err), (0, ""))
        lines = out.splitlines()
        self.assertEqual(len(lines), 101)
        self.assertEqual(lines[1:5], ["1 3 1 254 1", "2 2 0.666667 253 0.996063",
                                      "3 2 0.666667 253 0.996063", "4 1 0.333333 250 0.984252"])
        self.assertEqual(lines[-1], "100 1 0.333333 250 0.984252")

    def test_the_mode_is_one_word(self):
        self.assertEqual(run("summarize-data", "--mode", " bitcount-to-frequency\t",
                             stdin="31\n"), (0, "5 1\n", ""))
        self.assertEqual(run("summarize-data", "--mode", "bitcount-to-frequency extra",
                             stdin="31\n"),
                         (1, "", "Command 'summarize-data' exit error: Option '--mode' takes a "
                                 "single word, not 'bitcount-to-frequency extra'.\n"))

    def test_mode_errors(self):
        # A directory as standard input cannot be read: the error shows whether the input was
        # read before the mode word was checked.
        with tempfile.TemporaryDirectory() as directory:
            for args, message in [
                    (("--mode", "Frequency-to-pattern"), "Could not read standard input."),
                    (("--mode",), "Missing command line argument for option '--mode'."),
                    ((), "Missing command line argument for option '--mode'.")]:
                with self.subTest(args=args):
                    descriptor = os.open(directory, os.O_RDONLY)
                    try:
                        p = subprocess.run([PROGRAM, "summarize-data", *args], stdin=descriptor,
                                           capture_output=True, text=True)
                    finally:
                        os.close(descriptor)
                    self.assertEqual((p.returncode, p.stdout, p.stderr),
                                     (1, "", f"Command 'summarize-data' exit error: {message}\n"))
        self.assertEqual(run("summarize-data", "--mode", "bogus", stdin="31\n"),
                         (1, "", "Command 'summarize-data' exit error: Invalid summary mode.\n"))


if __name__ == "__main__":
    unittest.main()
