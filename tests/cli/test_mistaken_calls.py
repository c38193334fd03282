"""Mistaken calls through the real program: a mistyped option, a malformed value, a broken input
or two files that do not belong together each end with status 1, one line naming the fault,
nothing on standard output and no file written."""
import os
import re
import tempfile
import unittest

from program import ScratchTestCase, run, teaching_data
from networks import make_network

CENTRE = 1 << 24
RECORDS = "c<A>r<1> c<A>r<4> 16777217\nc<A>r<2> c<A>r<5> 16777218\n"
CONTACTS = "c<A>r<1> c<A>r<4>\nc<A>r<2> c<A>r<5>\n"
# Every mode that reads a pattern stream, with options that let it run.
STREAM_MODES = [("filter-data",), ("mutate-data",), ("draw-data",),
                ("summarize-data", "--mode", "frequency-to-pattern"),
                ("prepare-teaching-data",), ("evaluate-data", "--input-net-file", "net")]


def error(mode, message):
    return f"Command '{mode}' exit error: {message}\n"


class MistakenCalls(ScratchTestCase):
    def setUp(self):
        super().setUp()
        make_network(self.path("net"), "linear", [49, 1], [0.1])
        make_network(self.path("two"), "linear", [49, 2], [0.1])
        make_network(self.path("shortcut"), "linear", [49, 10, 1], [0.1], shortcut=True)
        self.write("contacts", CONTACTS)
        self.write("other_contacts", "c<B>r<1> c<B>r<4>\nc<B>r<2> c<B>r<5>\n")
        self.write("scores", "c<A>r<1> c<A>r<4> -0.5\nc<A>r<2> c<A>r<5> 0.5\n")
        self.write("empty", "")
        self.write("good.data", teaching_data([(CENTRE | 1, CENTRE | 2)]))
        # 393 KB under a header whose counts multiply past 32 bits.
        self.write("huge.data", "65537 65536 1\n" + "1 -1 " * 40000 + "\n")
        self.write("short.data", "2 49 1\n" + " ".join(["1"] * 49) + "\n1\n")
        self.write("long.data", teaching_data([(CENTRE | 1, CENTRE | 2)]) + "1\n")
        self.write("word.data", "1 3 1\n1 one 1\n1\n")
        self.inputs = sorted(os.listdir(self.directory.name))

    def write_input(self, name, text):
        """Writes an input file that the calls may leave as it is."""
        self.write(name, text)
        self.inputs = sorted(os.listdir(self.directory.name))

    def check(self, cases):
        """Runs each (args, stdin, message) in the scratch directory and expects the one line."""
        for args, stdin, message in cases:
            with self.subTest(args=args, stdin=stdin):
                self.assertEqual(run(*args, stdin=stdin, cwd=self.directory.name),
                                 (1, "", error(args[0], message)))
                self.assertEqual(sorted(os.listdir(self.directory.name)), self.inputs)

    def test_options_that_the_mode_does_not_take(self):
        teach = ("teach", "--input-teaching-data-file", "good.data", "--input-testing-data-file",
                 "good.data", "--preparation-shots", "0", "--preparation-shot-epochs", "0",
                 "--training-iterations", "1", "--training-iteration-epochs", "1",
                 "--locking-window", "1", "--output-files-prefix", "n_")
        interpret = ("interpret-raw-scores", "--input-all-contacts", "contacts",
                     "--input-scored-contacts", "scores")
        self.check([
            (teach + ("--hidden-neuron", "32"), "",
             "Unknown option '--hidden-neuron' for mode 'teach'. Did you mean '--hidden-neurons'?"),
            (interpret + ("--output-residue-score", "rs.txt"), "",
             "Unknown option '--output-residue-score' for mode 'interpret-raw-scores'. "
             "Did you mean '--output-residue-scores'?"),
            (("evaluate-data", "--input-net-file", "net", "--anotated"), RECORDS,
             "Unknown option '--anotated' for mode 'evaluate-data'. Did you mean '--annotated'?"),
            (("filter-data", "--random-sed", "3"), "",
             "Unknown option '--random-sed' for mode 'filter-data'. Did you mean '--random-seed'?"),
            (("randomize-data", "--bits-count", "3", "--verbose"), "",
             "Unknown option '--verbose' for mode 'randomize-data'."),
            # Only the first unknown option, in command-line order, is named.
            (("draw-data", "--zeta", "--alpha"), "", "Unknown option '--zeta' for mode 'draw-data'."),
            (("summarize-data", "--mode=frequency-to-pattern"), "",
             "Option '--mode=frequency-to-pattern' joins its value with '=': options take their "
             "value as the next argument, as in '--mode frequency-to-pattern'."),
            (interpret + ("--threshold=0.5",), "",
             "Option '--threshold=0.5' joins its value with '=': options take their value as the "
             "next argument, as in '--threshold 0.5'."),
        ])

    def test_tokens_that_are_neither_option_nor_its_value(self):
        self.check([
            (("evaluate-data", "--input-net-file", "net", "--annotated", "0"), RECORDS,
             "Option '--annotated' is a switch and takes no value, but '0' follows it."),
            # Read as a value of the switch, "no" would turn it on.
            (("evaluate-data", "--input-net-file", "net", "--detailed-output", "no"), "12\n",
             "Option '--detailed-output' is a switch and takes no value, but 'no' follows it."),
            (("filter-data", "--min-bitcount", "2", "3"), "1\n",
             "Unexpected argument '3' for mode 'filter-data': after the mode come option names, "
             "each followed by its one value."),
            (("randomize-data", "patterns.txt", "--bits-count", "3"), "",
             "Unexpected argument 'patterns.txt' for mode 'randomize-data': after the mode come "
             "option names, each followed by its one value."),
        ])

    def test_values_are_read_whole(self):
        invalid = "Invalid command line argument for option '{}'."
        self.check([
            (("evaluate-data", "--input-net-file", "net", "--threshold", "0.x"), "1\n",
             invalid.format("--threshold")),
            (("interpret-raw-scores", "--threshold", "1e", "--input-all-contacts", "contacts",
              "--input-scored-contacts", "scores"), "", invalid.format("--threshold")),
            (("filter-data", "--min-bitcount", "12abc"), "1\n", invalid.format("--min-bitcount")),
            (("randomize-data", "--patterns-count", "1 0"), "", invalid.format("--patterns-count")),
            (("randomize-data", "--random-seed", "5x"), "", invalid.format("--random-seed")),
        ])

    def test_one_word_options_refuse_more_words(self):
        draw = ("draw-data",)
        self.check([
            (("summarize-data", "--mode", "frequency-to-pattern garbage"), "16777217\n",
             "Option '--mode' takes a single word, not 'frequency-to-pattern garbage'."),
            (draw + ("--dot-color", "dark red"), "16777217\n",
             "Option '--dot-color' takes a single word, not 'dark red'."),
            (draw + ("--pad-color", "black\nred"), "16777217\n",
             "Option '--pad-color' takes a single word, not 'black\\x0ared'."),
            (("prepare-teaching-data", "--unpaired-positives", "keep drop",
              "--output-teaching-data-file-prefix", "t_"), "16777217\n",
             "Option '--unpaired-positives' takes a single word, not 'keep drop'."),
        ])
        # Whitespace around the one word is no second word, and a file name keeps its spaces.
        self.assertEqual(run("summarize-data", "--mode", " frequency-to-pattern\n",
                             stdin="16777217\n"), (0, "1 16777217\n", ""))
        self.assertEqual(run("randomize-data", "--patterns-count", "1", "--bits-count", "1")[0], 0)

    def test_pattern_streams_are_read_whole(self):
        cases = []
        for mode in STREAM_MODES:
            cases += [
                (mode, "16777217\n16777218\nhello\n16777219\n",
                 "Invalid pattern code 'hello' on line 3."),
                (mode, "16777217 -16777218\n", "Invalid pattern code '-16777218' on line 1."),
                (mode, "\n\n+16777217\n", "Invalid pattern code '+16777217' on line 3."),
                (mode, "18446744073709551616\n",
                 "Invalid pattern code '18446744073709551616' on line 1."),
                (mode, "16777217\n16777218x", "Invalid pattern code '16777218x' on line 2."),
                # Annotated records given without --annotated.
                (mode, RECORDS, "Invalid pattern code 'c<A>r<1>' on line 1."),
            ]
        self.check(cases)

    def test_annotated_records_are_read_whole(self):
        evaluate = ("evaluate-data", "--input-net-file", "net", "--annotated",
                    "--detailed-output")
        self.check([
            (evaluate, RECORDS + "c<A>r<3> c<A>r<6>\n", "Incomplete record on line 3."),
            (evaluate, RECORDS + "c<A>r<3>", "Incomplete record on line 3."),
            # A record that lost a field shifts every field after it.
            (evaluate, RECORDS + "c<A>r<4> 16777217\n" + RECORDS,
             "Invalid descriptor '16777217' on line 3."),
            (evaluate, "c<A>r<1> c<A>r<4>\n" + RECORDS, "Invalid pattern code 'c<A>r<1>' on line 2."),
            (evaluate, RECORDS + "a b 16777217\n", "Invalid descriptor 'a' on line 3."),
            (evaluate, "c<A>r<1> c<A>r<04> 16777217\n", "Invalid descriptor 'c<A>r<04>' on line 1."),
            (evaluate, "c<A>r<1> c<A>r<4> 1.5\n", "Invalid pattern code '1.5' on line 1."),
            (evaluate, "c<A>r<1> c<A>r<4> \x1b[2J\n", "Invalid pattern code '\\x1b[2J' on line 1."),
        ])

    def test_files_that_do_not_belong_together(self):
        def interpret(contacts, scores):
            return ("interpret-raw-scores", "--input-all-contacts", contacts,
                    "--input-scored-contacts", scores, "--output-residue-scores", "rs.txt")

        self.check([
            (interpret("other_contacts", "scores"), "",
             "Scored contact 'c<A>r<1> c<A>r<4>' of 'scores' is not among the contacts of "
             "'other_contacts'."),
            (interpret("contacts", "empty"), "", "No scored contacts in 'empty'."),
            (("evaluate-data", "--input-net-file", "two"), "16777217\n",
             "Network file 'two' has 2 outputs instead of 1."),
            (("analyze-network", "--input-net-file", "shortcut"), "",
             "Network file 'shortcut' holds a shortcut network; only layered networks are "
             "analysed."),
            (("evaluate-data", "--input-net-file", "good.data"), "16777217\n",
             "File 'good.data' is not a network file: line 1 is neither 'FANN_FLO_2.1' nor "
             "'FANN_FLO_2.0'."),
            (("evaluate-data", "--input-net-file", "missing"), "16777217\n",
             "Could not load network file 'missing'."),
        ])

    def test_contact_files_are_read_whole(self):
        def interpret(contacts, scores):
            return ("interpret-raw-scores", "--input-all-contacts", contacts,
                    "--input-scored-contacts", scores, "--output-residue-scores", "rs.txt")

        cases = [
            ("c<A>r<1> c<A>r<4> 0x5\n", "Invalid score '0x5' on line 1 of 'bad'."),
            ("c<A>r<1> c<A>r<4> -0.5\n\nc<A>r<2> c<A>r<5> 0.7junk\n",
             "Invalid score '0.7junk' on line 3 of 'bad'."),
            # The second line for one contact is read as strictly as the first.
            ("c<A>r<1> c<A>r<4> -0.5\nc<A>r<4> c<A>r<1> -0.5.1\n",
             "Invalid score '-0.5.1' on line 2 of 'bad'."),
            ("c<A>r<1> c<A>r<4>  # -0.5\n",
             "Line 1 of 'bad' has no score after its two descriptors."),
            ("c<A>r<1>\n", "Line 1 of 'bad' does not start with two descriptors."),
            # A pattern stream given as scored contacts.
            ("316693725323265\n16777217\n",
             "Invalid descriptor '316693725323265' on line 1 of 'bad'."),
            ("c<A>r<1> c<A>r<04> -0.5\n", "Invalid descriptor 'c<A>r<04>' on line 1 of 'bad'."),
        ]
        for text, message in cases:
            self.write_input("bad", text)
            self.check([(interpret("contacts", "bad"), "", message)])
        for text, message in [
                ("c<A>r<1> c<A>r<4>\nc<A>r<2>\tc<A>r<5>#\nc<A>r<3>\n",
                 "Line 3 of 'bad' does not start with two descriptors."),
                ("16777217\n", "Invalid descriptor '16777217' on line 1 of 'bad'.")]:
            self.write_input("bad", text)
            self.check([(interpret("bad", "scores"), "", message),
                        (("encode-contacts", "--input-contacts", "bad"), "", message)])

    def test_network_files_with_what_the_library_does_not_define(self):
        with open(self.path("net")) as f:
            text = f.read()
        line = 1 + next(i for i, l in enumerate(text.splitlines()) if l.startswith("neurons ("))
        # The output neuron, the one after the 49 inputs and their bias, has 50 connections.
        output = re.search(r"\(50, (\d+), ([^)]+)\)", text)
        self.assertIsNotNone(output)
        cases = [
            (output.group(0).replace("(50, " + output.group(1), "(50, 99"),
             f"line {line} gives neuron 50 the activation function 99, which is not one of the "
             f"library's 0 to 17"),
            (output.group(0).replace(output.group(2), "-nan"),
             f"line {line} gives neuron 50 a steepness that is not a finite number"),
        ]
        for changed, fault in cases:
            self.write_input("bad_net", text.replace(output.group(0), changed))
            self.check([
                (("evaluate-data", "--input-net-file", "bad_net"), "16777217\n",
                 f"File 'bad_net' is not a network file: {fault}."),
                (("analyze-network", "--input-net-file", "bad_net"), "",
                 f"File 'bad_net' is not a network file: {fault}."),
            ])

    def test_network_values_that_single_precision_cannot_hold(self):
        # A 49-1 network with every weight 0: a steepness read as infinity makes every score NaN.
        make_network(self.path("zero_net"), "sigmoid", [49, 1], [0])
        with open(self.path("zero_net")) as f:
            text = f.read()
        lines = text.splitlines()
        neurons = 1 + next(i for i, l in enumerate(lines) if l.startswith("neurons ("))
        connections = 1 + next(i for i, l in enumerate(lines) if l.startswith("connections ("))
        output = "(50, 5, 5.00000000000000000000e-01)"
        weight = "(7, 0.00000000000000000000e+00)"
        self.assertIn(output, text)
        self.assertIn(weight, text)
        steepness_fault = f"line {neurons} gives neuron 50 a steepness that is not a finite number"
        weight_fault = (f"line {connections} gives the connection from neuron 7 to neuron 50 a "
                        "weight that is not a finite number")
        cases = [
            (output, "(50, 5, 1e39)", steepness_fault),
            (output, "(50, 5, -3.4028236e+38)", steepness_fault),
            (weight, "(7, 1e39)", weight_fault),
            (weight, "(7, -inf)", weight_fault),
            (weight, "(7, nan)", weight_fault),
        ]
        for part, changed, fault in cases:
            self.write_input("bad_net", text.replace(part, changed))
            self.check([
                (("evaluate-data", "--input-net-file", "bad_net", "--detailed-output"),
                 "16777216\n", f"File 'bad_net' is not a network file: {fault}."),
                (("analyze-network", "--input-net-file", "bad_net"), "",
                 f"File 'bad_net' is not a network file: {fault}."),
            ])
        # The largest value single precision holds is read as it is. An unset cell is the input
        # -1, a set one 1: the weight of cell 7 alone decides the sign.
        for part, changed, first, second in [(output, "(50, 5, 3.4028235e+38)", "0", "0"),
                                             (weight, "(7, -3.4028235e38)", "1", "-1")]:
            self.write_input("large_net", text.replace(part, changed))
            self.assertEqual(run("evaluate-data", "--input-net-file", "large_net",
                                 "--detailed-output", stdin="16777216\n16777344\n",
                                 cwd=self.directory.name),
                             (0, f"16777216 {first}\n16777344 {second}\n", ""))

    def test_a_stale_teaching_data_file_that_cannot_be_removed(self):
        # A part without pairs removes the file an earlier run left; a folder in its place stays.
        os.mkdir(self.path("t_0"))
        self.inputs = sorted(os.listdir(self.directory.name))
        self.check([
            (("prepare-teaching-data", "--split", "0", "--output-teaching-data-file-prefix", "t_"),
             "16777217\n", "Could not remove file 't_0' of an earlier run: Is a directory."),
        ])

    def test_teaching_data_files_are_checked_before_reading(self):
        def teach(teaching, testing="good.data"):
            return ("teach", "--input-teaching-data-file", teaching, "--input-testing-data-file",
                    testing, "--preparation-shots", "0", "--preparation-shot-epochs", "0",
                    "--training-iterations", "1", "--training-iteration-epochs", "1",
                    "--locking-window", "1", "--output-files-prefix", "n_")

        self.check([
            (teach("huge.data"), "", "Data file 'huge.data' states more values than can be read: "
             "examples 65537, inputs 65536, outputs 1."),
            (teach("good.data", "huge.data"), "", "Data file 'huge.data' states more values than "
             "can be read: examples 65537, inputs 65536, outputs 1."),
            (teach("short.data"), "", "Data file 'short.data' ends after 50 of the 100 values its "
             "header states."),
            (teach("long.data"), "", "Data file 'long.data' holds more than the 100 values its "
             "header states."),
            (teach("word.data"), "", "Data file 'word.data' has no readable number where value 2 "
             "of 4 should be."),
            (teach("empty"), "", "Data file 'empty' does not start with its counts of examples, "
             "inputs and outputs."),
        ])

    def test_a_contact_whose_sites_change_order_without_names_is_found(self):
        # Erasing the residue names puts A<CA> before A<CB>: the contact must still be found,
        # and be its own side spot.
        contact = "c<A>r<5>R<ALA>A<CB> c<A>r<5>R<GLY>A<CA>"
        self.write("same_contacts", contact + "\n")
        self.write("same_scores", contact + " -1\n")
        status, out, err = run("interpret-raw-scores", "--input-all-contacts", "same_contacts",
                               "--input-scored-contacts", "same_scores", "--output-side-spots",
                               "side", cwd=self.directory.name)
        self.assertEqual((status, err), (0, ""))
        self.assertIn("bad_patterns 1\nbad_patterns_contacts 1\n", out)
        with open(self.path("side")) as f:
            self.assertEqual(f.read(), contact + " 1\n")
        status, out, err = run("encode-contacts", "--input-contacts", "same_contacts",
                               cwd=self.directory.name)
        self.assertEqual((status, out, err), (0, contact + " 16777216\n", ""))

    def test_structure_without_contacts_prints_its_lines_but_no_score(self):
        status, out, err = run("interpret-raw-scores", "--input-all-contacts", "empty",
                               "--input-scored-contacts", "empty", cwd=self.directory.name)
        self.assertEqual((status, err), (1, error(
            "interpret-raw-scores", "No contacts in 'empty' and no scored contacts in 'empty': "
            "the final score is undefined.")))
        self.assertEqual(out, "all_contacts 0\nall_patterns 0\nsum_of_pattern_scores 0\n"
                              "bad_patterns 0\nbad_patterns_contacts 0\nscored_residues 0\n")


# A call of each mode that runs, with the files it needs, for the comparison of a default
# given and left out: (mode, arguments, standard input, {file: text}).
RUNNING_CALLS = [
    ("randomize-data", ("--patterns-count", "3"), "", {}),
    ("filter-data", (), "16777217\n16777219\n" + "%d\n" % (2**49 - 1), {}),
    ("mutate-data", (), "16777219\n16777223\n", {}),
    ("summarize-data", ("--mode", "frequency-to-pattern"), "16777217\n", {}),
    ("draw-data", (), "16777217\n16777219\n", {}),
    ("prepare-teaching-data", ("--output-teaching-data-file-prefix", "t_",
                               "--output-positive-data-file", "pos", "--unpaired-positives",
                               "keep"), "16777219\n16777223\n16777221\n33554433\n", {}),
    ("evaluate-data", ("--input-net-file", "net", "--detailed-output"), "16777217\n", {}),
    ("interpret-raw-scores", ("--input-all-contacts", "contacts", "--input-scored-contacts",
                              "scores"), "", {"contacts": CONTACTS,
                                              "scores": "c<A>r<1> c<A>r<4> -0.5\n"
                                                        "c<A>r<2> c<A>r<5> 0.5\n"}),
    ("plot-residue-profile", ("--input-residue-scores", "residues"), "",
     {"residues": "c<A>r<1>R<GLY> 2\nc<A>r<4>R<LEU> 1\nc<B>r<2>R<SER> 3\n"}),
    ("plot-learning-curves", ("--input-teach-log", "log"), "",
     {"log": "".join(f"{epochs} best_accuracy_threshold 0.1 best_accuracy 0.8 "
                     f"best_MCC_threshold 0.1 best_MCC {mcc} ROC_AUC 0.75 PR_AUC 0.7 "
                     f"testing_MSE 0.2 testing_bitfails 12 training_MSE 0.1 "
                     f"training_bitfails 8\n" for epochs, mcc in [(10, 0.5), (20, 0.6)])}),
    ("plot-classification", ("--input-map-file", "map"), "",
     {"map": "-1 TP 4 TN 0 FP 4 FN 0 FP_rate 1 TP_rate 1 precision 0.5 accuracy 0.5 MCC 0\n"
             "1 TP 0 TN 4 FP 0 FN 4 FP_rate 0 TP_rate 0 precision 1 accuracy 0.5 MCC 0\n"}),
]


class DeclaredOptions(ScratchTestCase):
    def test_a_default_left_out_acts_as_the_help_shows_it(self):
        """Every option whose help shows a value as its default gives the same output and files
        when that value is given as when the option is left out (the seed's default is shown in
        the general help)."""
        seed = re.search(r"--random-seed N  unsigned integer, default (\S+)", run("help")[1])
        covered = set()
        for mode, args, stdin, files in RUNNING_CALLS:
            help_text = run("help", mode)[1].split("\nOptions:\n")[1].split("\n\nExample:")[0]
            defaults = re.findall(r"^  (--[a-z0-9-]+) \S+  [a-z ]+, default (\S+)$", help_text,
                                  re.M)
            defaults.append(("--random-seed", seed.group(1)))
            for option, default in defaults:
                # "empty" names no file; other non-values such as "from the epochs" are left
                # out by the pattern above.
                if default == "empty" or option in args:
                    continue
                covered.add((mode, option))
                with self.subTest(mode=mode, option=option):
                    outputs = []
                    for given in ((), (option, default)):
                        with tempfile.TemporaryDirectory() as d:
                            make_network(os.path.join(d, "net"), "sigmoid", [49, 1], [0.1, -0.2])
                            for name, text in files.items():
                                with open(os.path.join(d, name), "w") as f:
                                    f.write(text)
                            result = run(mode, *args, *given, stdin=stdin, cwd=d)
                            written = {}
                            for name in sorted(os.listdir(d)):
                                with open(os.path.join(d, name), "rb") as f:
                                    written[name] = f.read()
                            outputs.append((result, written))
                    self.assertEqual(outputs[0][0][0], 0, outputs[0][0])
                    self.assertEqual(outputs[0], outputs[1])
        # Every mode of the table has an option of its own with a value as its default.
        self.assertEqual({mode for mode, _ in covered}, {call[0] for call in RUNNING_CALLS})

    def test_every_mode_takes_the_options_its_help_lists_and_no_other(self):
        modes = re.findall(r"^  (\S+)  ", run("help")[1].split("\nModes:\n", 1)[1].split("\n\n")[0],
                           re.M)
        self.assertIn("teach", modes)
        for mode in modes:
            help_text = run("help", mode)[1]
            options = re.findall(r"^  (--[a-z0-9-]+)", help_text.split("\nOptions:\n")[1], re.M)
            with self.subTest(mode=mode):
                for option in options + ["--random-seed"]:
                    # The run may fail for want of other options, but never for this one. It
                    # may write a file named 1 in the scratch directory.
                    self.assertNotIn("Unknown option",
                                     run(mode, option, "1", cwd=self.directory.name)[2])
                self.assertEqual(run(mode, "--help", "--no-such-option")[0], 0)
                self.assertEqual(run(mode, "--no-such-option")[2],
                                 error(mode, f"Unknown option '--no-such-option' for mode '{mode}'."))


if __name__ == "__main__":
    unittest.main()
