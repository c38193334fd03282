import os
import tempfile
import unittest

from program import run

OUTPUT_OPTIONS = ("--output-central-spots", "central.txt", "--output-side-spots", "side.txt",
                  "--output-residue-scores", "residues.txt")


def summary(contacts, patterns, score_sum, bad, side, residues, final):
    return (f"all_contacts {contacts}\nall_patterns {patterns}\nsum_of_pattern_scores {score_sum}\n"
            f"bad_patterns {bad}\nbad_patterns_contacts {side}\nscored_residues {residues}\n"
            f"final_score {final} %\n")


def interpret(contacts, scored, *args, outputs=OUTPUT_OPTIONS):
    """Runs interpret-raw-scores on the two file texts in a fresh directory; returns the
    (status, stdout, stderr) tuple and the texts of the files the run left there besides its inputs."""
    with tempfile.TemporaryDirectory() as directory:
        for name, text in (("contacts.txt", contacts), ("scored.txt", scored)):
            with open(os.path.join(directory, name), "w") as f:
                f.write(text)
        result = run("interpret-raw-scores", "--input-all-contacts", "contacts.txt",
                     "--input-scored-contacts", "scored.txt", *outputs, *args, cwd=directory)
        files = {}
        for name in sorted(os.listdir(directory)):
            if name not in ("contacts.txt", "scored.txt"):
                with open(os.path.join(directory, name)) as f:
                    files[name] = f.read()
    return result, files


class Summary(unittest.TestCase):
    # Residues lie far apart, so each bad pattern hits only its own contact.
    CASES = [
        (("--threshold", "0.5"),
         "c<A>r<1> c<A>r<20> 0.2\nc<A>r<1> c<A>r<40> 0.5\nc<A>r<20> c<A>r<40> 0.7\n",
         summary(3, 3, 1.4, 1, 1, 2, 66.6667), "c<A>r<1> c<A>r<20>\n"),
        ((), "c<A>r<1> c<A>r<20> -0.5\nc<A>r<1> c<A>r<40> 0\nc<A>r<20> c<A>r<40> 0.3\n",
         summary(3, 3, -0.2, 1, 1, 2, 66.6667), "c<A>r<1> c<A>r<20>\n"),
        (("--threshold", "-1"), "c<A>r<1> c<A>r<2> -0.5\n", summary(1, 1, -0.5, 0, 0, 0, 100), ""),
        # The sum is written with six significant digits.
        ((), "c<X>r<10>R<LEU> c<X>r<24>R<ALA> -0.25\nc<A>r<2> c<A>r<1> 1250000.25\n",
         summary(2, 2, "1.25e+06", 1, 1, 2, 50), "c<X>r<10>R<LEU> c<X>r<24>R<ALA>\n"),
    ]

    def test_lines_and_central_spots(self):
        for args, scored, stdout, central in self.CASES:
            with self.subTest(args=args, scored=scored):
                contacts = "".join(" ".join(line.split()[:2]) + "\n" for line in scored.splitlines())
                result, files = interpret(contacts, scored, *args)
                self.assertEqual((result, files["central.txt"]), ((0, stdout, ""), central))

    def test_only_standard_output_without_output_options(self):
        self.assertEqual(interpret("c<A>r<1> c<A>r<2>\n", "c<A>r<1> c<A>r<2> -1\n", outputs=()),
                         ((0, summary(1, 1, -1, 1, 1, 2, 0), ""), {}))


class SideSpots(unittest.TestCase):
    # contacts, scored contacts, side-spot file, residue-score file
    CASES = [
        ("offsets reach three residues on each side",
         "c<A>r<12> c<A>r<17>\nc<A>r<6> c<A>r<20>\nc<A>r<13> c<A>r<24>\nc<B>r<10> c<A>r<20>\n"
         "c<A>r<10> c<A>r<20>\n",
         "c<A>r<10> c<A>r<20> -1\n",
         "c<A>r<10> c<A>r<20> 1\nc<A>r<12> c<A>r<17> 1\n",
         "c<A>r<10> 1\nc<A>r<12> 1\nc<A>r<17> 1\nc<A>r<20> 1\n"),
        ("residue names are ignored in matching and kept in the output",
         "c<A>r<20>R<GLY> c<A>r<10>R<LEU>\n",
         "c<A>r<10> c<A>r<20> -1\n",
         "c<A>r<10>R<LEU> c<A>r<20>R<GLY> 1\n",
         "c<A>r<10>R<LEU> 1\nc<A>r<20>R<GLY> 1\n"),
        ("of contacts that differ only in residue names the last in order stays",
         "c<A>r<10>R<LEU> c<A>r<20>\nc<A>r<10>R<ALA> c<A>r<20>\n",
         "c<A>r<10>R<TRP> c<A>r<20>R<GLY> -1\n",
         "c<A>r<10>R<LEU> c<A>r<20> 1\n",
         "c<A>r<10>R<LEU> 1\nc<A>r<20> 1\n"),
        ("overlapping side spots add up",
         "c<A>r<12> c<A>r<17>\nc<A>r<8> c<A>r<20>\nc<A>r<14> c<A>r<20>\nc<A>r<10> c<A>r<20>\n"
         "c<A>r<11> c<A>r<20>\n",
         "c<A>r<10> c<A>r<20> -0.1\nc<A>r<11> c<A>r<20> -0.2\n",
         "c<A>r<8> c<A>r<20> 2\nc<A>r<10> c<A>r<20> 2\nc<A>r<11> c<A>r<20> 2\n"
         "c<A>r<12> c<A>r<17> 2\nc<A>r<14> c<A>r<20> 1\n",
         "c<A>r<8> 2\nc<A>r<10> 2\nc<A>r<11> 2\nc<A>r<12> 2\nc<A>r<14> 1\nc<A>r<17> 2\n"
         "c<A>r<20> 7\n"),
        ("shifts that swap the two sides hit the pattern's own contact again",
         "c<A>r<10> c<A>r<12>\nc<A>r<11> c<A>r<11>\n",
         "c<A>r<10> c<A>r<12> -1\n",
         "c<A>r<10> c<A>r<12> 2\nc<A>r<11> c<A>r<11> 1\n",
         "c<A>r<10> 2\nc<A>r<11> 2\nc<A>r<12> 2\n"),
        ("a missing residue number is shifted with 32-bit wrap-around",
         "c<A> c<B>r<5>\nc<A>r<2147483647> c<B>r<5>\nc<A>r<-2147483646> c<B>r<5>\n"
         "c<A>r<-2147483647> c<B>r<9>\n",
         "c<A> c<B>r<5> -1\n",
         "c<A> c<B>r<5> 1\nc<A>r<-2147483646> c<B>r<5> 1\nc<A>r<2147483647> c<B>r<5> 1\n",
         "c<A> 1\nc<A>r<-2147483646> 1\nc<A>r<2147483647> 1\nc<B>r<5> 3\n"),
    ]

    def test_files_byte_for_byte(self):
        for title, contacts, scored, side, residues in self.CASES:
            with self.subTest(title):
                (status, stdout, stderr), files = interpret(contacts, scored)
                self.assertEqual((status, stderr), (0, ""))
                self.assertEqual(files["side.txt"], side)
                self.assertEqual(files["residues.txt"], residues)
                # Every scored contact of the table is bad and written smaller descriptor first.
                patterns = [" ".join(line.split()[:2]) + "\n" for line in scored.splitlines()]
                self.assertEqual(files["central.txt"], "".join(patterns))
                self.assertIn(f"bad_patterns {len(patterns)}\n"
                              f"bad_patterns_contacts {side.count(chr(10))}\n"
                              f"scored_residues {residues.count(chr(10))}\n", stdout)


class Failures(unittest.TestCase):
    PREFIX = "Command 'interpret-raw-scores' exit error: "

    def test_nothing_written_on_error(self):
        cases = [
            (("c<A>r<1> c<A>r<2>\n", "c<A>r<1> c<A>r<2> -1\n"), ("--threshold",),
             "Missing command line argument for option '--threshold'."),
            (("c<A>r<05> c<A>r<1>\n", "c<A>r<1> c<A>r<2> -1\n"), (),
             "Invalid descriptor 'c<A>r<05>' on line 1 of 'contacts.txt'."),
            (("c<A>r<1> c<A>r<2>\n", "c<A>r<1> c<A>r<2> -1\nc<A>r<1> c<A>r<3> abc # x\n"), (),
             "Invalid score 'abc' on line 2 of 'scored.txt'."),
            (("c<A>r<1> c<A>r<2>\n", "c<A>r<1> c<A>r<2>\n"), (),
             "Line 1 of 'scored.txt' has no score after its two descriptors."),
            (("c<A>r<1>\n", ""), (), "Line 1 of 'contacts.txt' does not start with two descriptors."),
            (("c<A>r<1> c<A>r<2>\n", "c<A>r<1> c<A>r<2> -1\n"),
             ("--input-all-contacts", "typo.txt"), "Could not open file 'typo.txt' for reading."),
            (("c<A>r<1> c<A>r<2>\n", "c<A>r<1> c<A>r<2> -1\n"),
             ("--input-scored-contacts", "typo.txt"), "Could not open file 'typo.txt' for reading."),
            (("c<A>r<1> c<A>r<2>\n", "c<A>r<1> c<A>r<2> -1\n"),
             ("--input-scored-contacts", "."), "Could not read file '.'."),
            # The two files must describe one structure.
            (("c<A>r<1> c<A>r<2>\n", "c<A>r<1> c<A>r<2> -1\nc<A>r<3> c<A>r<1> 0.5\n"), (),
             "Scored contact 'c<A>r<1> c<A>r<3>' of 'scored.txt' is not among the contacts of "
             "'contacts.txt'."),
            (("", "c<A>r<1> c<A>r<2> -1\n"), (),
             "Scored contact 'c<A>r<1> c<A>r<2>' of 'scored.txt' is not among the contacts of "
             "'contacts.txt'."),
            (("c<B>r<50> c<B>r<60>\n", "# nothing was scored\n"), (),
             "No scored contacts in 'scored.txt'."),
        ]
        for (contacts, scored), args, message in cases:
            with self.subTest(message=message):
                self.assertEqual(interpret(contacts, scored, *args),
                                 ((1, "", self.PREFIX + message + "\n"), {}))

    def test_structure_without_contacts_has_no_final_score(self):
        self.assertEqual(
            interpret("# no contacts\n", ""),
            ((1, summary(0, 0, 0, 0, 0, 0, "").split("final_score")[0],
              self.PREFIX + "No contacts in 'contacts.txt' and no scored contacts in 'scored.txt': "
              "the final score is undefined.\n"),
             {"central.txt": "", "residues.txt": "", "side.txt": ""}))

    def test_required_options(self):
        for missing in ("--input-all-contacts", "--input-scored-contacts"):
            with self.subTest(missing=missing):
                args = ["--input-all-contacts", "contacts.txt", "--input-scored-contacts",
                        "scored.txt"]
                index = args.index(missing)
                del args[index:index + 2]
                self.assertEqual(run("interpret-raw-scores", *args),
                                 (1, "", self.PREFIX + "Missing command line argument for option '"
                                  + missing + "'.\n"))

    def test_output_file_that_cannot_be_written(self):
        cases = [("missing/side.txt", "Could not open file 'missing/side.txt' for writing."),
                 ("/dev/full", "Could not write file '/dev/full'.")]
        for name, message in cases:
            with self.subTest(name=name):
                (status, stdout, stderr), _ = interpret(
                    "c<A>r<1> c<A>r<2>\n", "c<A>r<1> c<A>r<2> -1\n",
                    outputs=("--output-side-spots", name))
                self.assertEqual((status, stdout, stderr), (1, "", self.PREFIX + message + "\n"))


if __name__ == "__main__":
    unittest.main()
