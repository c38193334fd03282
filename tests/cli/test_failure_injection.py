"""Failures of outputs and inputs through the real program: every output of every mode pointed
at /dev/full or into a directory that does not exist, input files that are directories, network
files that would crash the library, a write cut short by the file size limit, and special files
as outputs."""
import os
import resource
import signal
import stat
import subprocess
import tempfile
import unittest

from program import PROGRAM, run, run_to, teaching_data
from networks import make_network

CENTRE = 1 << 24
STREAM_ERROR = "Could not write standard output."
# One bad pattern between residues 10 and 20 with a contact beside it: every output file of
# interpret-raw-scores then has a line.
CONTACTS = "c<A>r<10> c<A>r<20>\nc<A>r<11> c<A>r<21>\n"
SCORED = "c<A>r<10> c<A>r<20> -0.5\nc<A>r<11> c<A>r<21> 0.5\n"
INTERPRET_FILES = ["--output-central-spots", "--output-side-spots", "--output-residue-scores"]
PREPARE_FILES = ["--output-positive-data-file", "--output-negative-data-file"]
TEACH_SUFFIXES = ["_ann", "_classification_test_map", "_classification_test_summary"]
CODES = "".join(f"{CENTRE | 1 << k | 1 << (k + 30)}\n" for k in range(8))


def error(mode, message):
    return f"Command '{mode}' exit error: {message}\n"


class FailureInjection(unittest.TestCase):
    def setUp(self):
        directory = tempfile.TemporaryDirectory()
        self.addCleanup(directory.cleanup)
        self.directory = directory.name
        self.contacts = self.write("contacts", CONTACTS)
        self.scored = self.write("scored", SCORED)
        self.data = self.write("data", teaching_data(
            [(CENTRE | 1 << k | 1 << (k + 30), 1 << 25 | 1 << k | 1 << (k + 30))
             for k in range(8)]))
        self.net = make_network(self.path("net"), "sigmoid", [49, 3, 1], [0.25, -0.5])
        self.missing = self.path("missing")

    def path(self, name):
        return os.path.join(self.directory, name)

    def write(self, name, text):
        with open(self.path(name), "w") as f:
            f.write(text)
        return self.path(name)

    def interpret(self, *options):
        return ("interpret-raw-scores", "--input-all-contacts", self.contacts,
                "--input-scored-contacts", self.scored, *options)

    def teach(self, prefix, *options):
        """teach with one iteration of 3 epochs: its files are prefix + "3" + each suffix."""
        return ("teach", "--input-teaching-data-file", self.data, "--input-testing-data-file",
                self.data, "--preparation-shots", "0", "--preparation-shot-epochs", "1",
                "--training-iterations", "0", "--training-iteration-epochs", "3",
                "--locking-window", "5", "--output-files-prefix", prefix, *options)

    def prepare(self, *options):
        return ("prepare-teaching-data", *options)

    def temporaries(self):
        return [name for name in os.listdir(self.directory) if ".tmp-" in name]

    def test_standard_output_of_every_mode_on_a_full_device(self):
        # prepare-teaching-data writes nothing to standard output.
        cases = [
            (("randomize-data",), ""),
            (("filter-data",), CODES),
            (("mutate-data",), CODES),
            (("summarize-data", "--mode", "frequency-to-pattern"), CODES),
            (("draw-data",), CODES),
            (("evaluate-data", "--input-net-file", self.net), CODES),
            (("evaluate-data", "--input-net-file", self.net, "--detailed-output"), CODES),
            (("analyze-network", "--input-net-file", self.net), ""),
            (self.interpret(), ""),
            (("encode-contacts", "--input-contacts", self.contacts), ""),
            (self.teach(self.path("net_")), ""),
        ]
        for args, stdin in cases:
            with self.subTest(args=args):
                self.assertEqual(run_to("/dev/full", *args, stdin=stdin),
                                 (1, error(args[0], STREAM_ERROR)))

    def test_every_output_file_on_a_full_device_or_in_a_missing_directory(self):
        full = "/dev/full"
        missing = os.path.join(self.missing, "out")
        # Teaching-data and teach files are named by a prefix; links named like them lead to
        # the full device. teach gets one prefix per file, so that it reaches each of them.
        teach_prefixes = [self.path(f"net{i}_") for i in range(len(TEACH_SUFFIXES))]
        teach_names = [prefix + "3" + suffix for prefix, suffix in zip(teach_prefixes,
                                                                       TEACH_SUFFIXES)]
        prefix = self.path("t")
        for name in [prefix + "0", prefix + "1"] + teach_names:
            os.symlink(full, name)
        cases = [(self.interpret(option, full), full) for option in INTERPRET_FILES]
        cases += [(self.interpret(option, missing), missing) for option in INTERPRET_FILES]
        cases += [(self.prepare(option, full), full) for option in PREPARE_FILES]
        cases += [(self.prepare(option, missing), missing) for option in PREPARE_FILES]
        cases += [(self.prepare("--output-teaching-data-file-prefix", prefix), prefix + "0"),
                  (self.prepare("--output-teaching-data-file-prefix", prefix, "--split", "0"),
                   prefix + "1"),
                  (self.prepare("--output-teaching-data-file-prefix", missing), missing + "0")]
        cases += [(self.teach(prefix), name) for prefix, name in zip(teach_prefixes, teach_names)]
        cases += [(self.teach(missing), missing + "3_ann")]
        for args, name in cases:
            with self.subTest(args=args):
                if name.startswith(self.missing):
                    message = f"Could not open file '{name}' for writing."
                else:
                    message = f"Could not write file '{name}'."
                status, _, stderr = run(*args, stdin=CODES)
                self.assertEqual((status, stderr), (1, error(args[0], message)))
        self.assertEqual(self.temporaries(), [])

    def test_input_files_that_are_directories(self):
        folder = self.directory
        cases = [
            (self.teach(self.path("net_"), "--input-net-file", folder),
             f"Could not load network file '{folder}'."),
            (("teach", "--input-teaching-data-file", folder, *self.teach("n_")[3:]),
             f"Could not read data file '{folder}'."),
            (self.teach("n_")[:4] + (folder,) + self.teach("n_")[5:],
             f"Could not read data file '{folder}'."),
            (("evaluate-data", "--input-net-file", folder), f"Could not load network file '{folder}'."),
            (("analyze-network", "--input-net-file", folder),
             f"Could not load network file '{folder}'."),
            (("interpret-raw-scores", "--input-all-contacts", folder, "--input-scored-contacts",
              self.scored), f"Could not read file '{folder}'."),
            (("interpret-raw-scores", "--input-all-contacts", self.contacts,
              "--input-scored-contacts", folder), f"Could not read file '{folder}'."),
            (("encode-contacts", "--input-contacts", folder), f"Could not read file '{folder}'."),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                self.assertEqual(run(*args), (1, "", error(args[0], message)))

        # Standard input that is a directory.
        descriptor = os.open(folder, os.O_RDONLY)
        try:
            p = subprocess.run([PROGRAM, "filter-data"], stdin=descriptor, capture_output=True,
                               text=True)
        finally:
            os.close(descriptor)
        self.assertEqual((p.returncode, p.stdout, p.stderr),
                         (1, "", error("filter-data", "Could not read standard input.")))

    def test_network_files_that_would_crash_the_library(self):
        with open(make_network(self.path("n49"), "sigmoid", [49, 1], [0.1])) as f:
            good = f.read()
        sparse = good.replace("connection_rate=1.000000", "connection_rate=0.500000")
        # Each with what is wrong with it.
        bad = {
            # A sparse network looks its connections up by neuron number.
            "wild": (sparse.replace("weight)=(0, ", "weight)=(4000000000, "),
                     "a connection of neuron 50 comes from a neuron of its own or a later layer"),
            "cut": (good[:len(good) // 2], "line 35 does not match '(INTEGER, INTEGER, NUMBER)'"),
            "wrapped": (good.replace("layer_sizes=50 2", "layer_sizes=4294967346 2"),
                        "line 33 does not match 'INTEGER'"),
        }
        for name, (text, fault) in bad.items():
            path = self.write(name, text)
            message = f"File '{path}' is not a network file: {fault}."
            for args in [("evaluate-data", "--input-net-file", path),
                         ("analyze-network", "--input-net-file", path),
                         self.teach(self.path("net_"), "--input-net-file", path)]:
                with self.subTest(name=name, mode=args[0]):
                    self.assertEqual(run(*args, stdin=CODES), (1, "", error(args[0], message)))

    def test_failed_write_leaves_the_earlier_file(self):
        def limited():
            resource.setrlimit(resource.RLIMIT_FSIZE, (10, 10))
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)

        teach_name = self.path("net_3_ann")
        cases = [(self.interpret(option, self.path("out")), self.path("out"))
                 for option in INTERPRET_FILES]
        cases += [(self.prepare(option, self.path("out")), self.path("out"))
                  for option in PREPARE_FILES]
        cases += [(self.teach(self.path("net_")), teach_name)]
        for args, name in cases:
            with self.subTest(args=args):
                self.write(name, "earlier\n")
                p = subprocess.run([PROGRAM, *args], input=CODES, capture_output=True, text=True,
                                   preexec_fn=limited)
                self.assertEqual((p.returncode, p.stderr),
                                 (1, error(args[0], f"Could not write file '{name}'.")))
                with open(name) as f:
                    self.assertEqual(f.read(), "earlier\n")
                self.assertEqual(self.temporaries(), [])

    def test_special_files_are_written_in_place(self):
        summary = ("all_contacts 2\nall_patterns 2\nsum_of_pattern_scores 0\nbad_patterns 1\n"
                   "bad_patterns_contacts 2\nscored_residues 4\nfinal_score 50 %\n")
        self.assertEqual(run(*self.interpret("--output-side-spots", "/dev/stdout",
                                             "--output-central-spots", "/dev/null")),
                         (0, "c<A>r<10> c<A>r<20> 1\nc<A>r<11> c<A>r<21> 1\n" + summary, ""))
        self.assertTrue(stat.S_ISCHR(os.stat("/dev/null").st_mode))
