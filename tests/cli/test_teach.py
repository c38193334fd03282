import ctypes
import ctypes.util
import os
import re
import subprocess
import unittest

from program import PROGRAM, run, ScratchTestCase, input_line, teaching_data

CENTRE = 1 << 24


# Positives hold the centre cell, their negatives have it moved one cell to the right.
TEACHING_PAIRS = [(CENTRE | 1 << k | 1 << (k + 30), 1 << 25 | 1 << k | 1 << (k + 30))
                  for k in range(8)]
TESTING_PAIRS = [(CENTRE | 1 << (k + 1) | 1 << (k + 40), 1 << 25 | 1 << (k + 1) | 1 << (k + 40))
                 for k in range(8)]
TESTING_EXAMPLES = 2 * len(TESTING_PAIRS)

LABELS = ["best_accuracy_threshold", "best_accuracy", "best_MCC_threshold", "best_MCC",
          "ROC_AUC", "PR_AUC", "testing_MSE", "testing_bitfails", "training_MSE",
          "training_bitfails"]
SUFFIXES = ["_ann", "_classification_test_map", "_classification_test_summary"]
THRESHOLDS = ["%g" % (i / 100.0) for i in range(-100, 101)]


class TeachCase(ScratchTestCase):
    def setUp(self):
        super().setUp()
        self.teaching = self.write("teaching.data", teaching_data(TEACHING_PAIRS))
        self.testing = self.write("testing.data", teaching_data(TESTING_PAIRS))
        self.prefix = self.path("net_")

    def read(self, name):
        with open(self.path(name)) as f:
            return f.read()

    def arguments(self, options):
        """teach with a small default run (no preparation, one iteration of 3 epochs), changed
        by options; an option set to None is left out, and one set to True is a switch."""
        merged = {"--input-teaching-data-file": self.teaching,
                  "--input-testing-data-file": self.testing,
                  "--preparation-shots": "0", "--preparation-shot-epochs": "2",
                  "--training-iterations": "0", "--training-iteration-epochs": "3",
                  "--locking-window": "5", "--output-files-prefix": self.prefix}
        merged.update(options)
        arguments = ["teach"]
        for name, value in merged.items():
            if value is True:
                arguments.append(name)
            elif value is not None:
                arguments += [name, value]
        return arguments

    def teach(self, **options):
        """Runs teach with options given as keyword arguments (preparation_shots="1" stands
        for --preparation-shots 1); returns (status, stdout, stderr)."""
        return run(*self.arguments({"--" + k.replace("_", "-"): v for k, v in options.items()}))

    def written_files(self):
        return sorted(set(os.listdir(self.directory.name)) - {"teaching.data", "testing.data"})

    def file_sets(self, name_prefix, epochs):
        return sorted(f"{name_prefix}{e}{s}" for e in set(epochs) for s in SUFFIXES)

    def check_result_line(self, line):
        """Checks the fields of one result line; returns its epochs and values."""
        fields = line.split(" ")
        self.assertEqual(len(fields), 21, line)
        self.assertEqual(fields[1::2], LABELS)
        self.assertRegex(fields[0], r"^(0|[1-9][0-9]*)$")
        values = dict(zip(LABELS, map(float, fields[2::2])))
        for name in ["best_accuracy_threshold", "best_MCC_threshold", "best_MCC"]:
            self.assertTrue(-1 <= values[name] <= 1, line)
        for name in ["best_accuracy", "ROC_AUC", "PR_AUC"]:
            self.assertTrue(0 <= values[name] <= 1, line)
        for name in ["testing_MSE", "training_MSE"]:
            self.assertGreaterEqual(values[name], 0, line)
        for name in ["testing_bitfails", "training_bitfails"]:
            self.assertIn(values[name], range(TESTING_EXAMPLES + 1), line)
        return int(fields[0]), values

    def check_map(self, name):
        lines = self.read(name).split("\n")
        self.assertEqual(lines[-1], "")
        rows = [line.split(" ") for line in lines[:-1]]
        self.assertEqual([row[0] for row in rows], THRESHOLDS)
        for row in rows:
            self.assertEqual(row[1:9:2], ["TP", "TN", "FP", "FN"])
            self.assertEqual(sum(int(count) for count in row[2:9:2]), TESTING_EXAMPLES)
            self.assertEqual(row[9::2], ["FP_rate", "TP_rate", "precision", "accuracy", "MCC"])


class ShotsAndIterations(TeachCase):
    # Options, the epochs of the result lines, the epochs of the file sets. Preparation shots
    # train 2 epochs, iterations 3; the locking window of 5 stops nothing unless changed.
    CASES = [
        ({}, [3], [3]),
        ({"preparation_shots": "1"}, [2, 2, 5], [2, 5]),
        ({"preparation_shots": "3"}, [2, 2, 2, 2, 5], [2, 5]),
        ({"training_iterations": "2"}, [3, 6, 9], [3, 6, 9]),
        ({"preparation_shots": "1", "training_iterations": "2"}, [2, 2, 5, 8, 11], [2, 5, 8, 11]),
        ({"preparation_shots": "1", "training_iterations": "2", "hidden_neurons": "10"},
         [2, 2, 5, 8, 11], [2, 5, 8, 11]),
        ({"preparation_shots": "1", "locking_window": "0", "training_iterations": "5"}, [2, 2],
         [2]),
        ({"locking_window": "0", "training_iterations": "5"}, [3], [3]),
        ({"preparation_shots": "1", "locking_window": "1", "training_iterations": "5"},
         [2, 2, 5], [2, 5]),
        ({"locking_window": "1", "training_iterations": "5"}, [3, 6], [3, 6]),
    ]

    def test_result_lines_and_file_sets(self):
        for options, line_epochs, file_epochs in self.CASES:
            with self.subTest(**options):
                for name in self.written_files():
                    os.remove(self.path(name))
                status, out, err = self.teach(**options)
                self.assertEqual((status, err), (0, ""))
                lines = out.split("\n")
                self.assertEqual(lines[-1], "")
                self.assertEqual([self.check_result_line(line)[0] for line in lines[:-1]],
                                 line_epochs)
                self.assertEqual(self.written_files(), self.file_sets("net_", file_epochs))
                for epochs in file_epochs:
                    self.check_map(f"net_{epochs}_classification_test_map")
                    # One of the lines of that epoch count (which shot: see below).
                    summary = self.read(f"net_{epochs}_classification_test_summary")
                    self.assertIn(summary, [line + "\n" for line in lines[:-1]
                                            if line.split(" ")[0] == str(epochs)])
                    self.assertTrue(self.read(f"net_{epochs}_ann").startswith("FANN_FLO_2.1\n"))

    def test_untrained_iterations_repeat_one_result_and_one_file_set(self):
        # With equal MCCs the latest result is the best one, so the window of 2 never closes and
        # the iterations run training_iterations + 1 times.
        status, out, err = self.teach(training_iterations="3", training_iteration_epochs="0",
                                      locking_window="2")
        self.assertEqual((status, err), (0, ""))
        lines = out.split("\n")[:-1]
        self.assertEqual(len(lines), 4)
        self.assertEqual(set(lines), {lines[0]})
        self.assertEqual(self.check_result_line(lines[0])[0], 0)
        self.assertEqual(self.written_files(), self.file_sets("net_", [0]))

    def test_the_first_shot_with_the_highest_mcc_is_kept(self):
        # Testing data without negatives give every network an MCC of 0, so the first shot
        # stays; untrained shots differ in their error measures.
        positives = self.write("positives.data", f"{len(TESTING_PAIRS)} 49 1\n" + "".join(
            input_line(positive) + "\n1\n" for positive, _ in TESTING_PAIRS))
        for testing in [positives, self.testing]:
            with self.subTest(testing=os.path.basename(testing)):
                status, out, err = self.teach(input_testing_data_file=testing,
                                              preparation_shots="7",
                                              preparation_shot_epochs="0", locking_window="0")
                self.assertEqual((status, err), (0, ""))
                lines = out.split("\n")[:-1]
                self.assertEqual(len(lines), 8)
                mccs = [self.check_result_line(line)[1]["best_MCC"] for line in lines]
                if testing == positives:
                    self.assertEqual(set(mccs), {0})
                    self.assertGreater(len(set(lines)), 1)
                summary = self.read("net_0_classification_test_summary")
                if testing == positives:
                    self.assertEqual(summary, lines[0] + "\n")
                else:
                    # Printed values have six digits: two shots may print the same best MCC
                    # while the later one is greater in full precision and is kept.
                    best = [line + "\n" for line, mcc in zip(lines, mccs) if mcc == max(mccs)]
                    self.assertIn(summary, best)


FANN = ctypes.CDLL(ctypes.util.find_library("floatfann") or "libfloatfann.so.2")
FANN.fann_create_from_file.restype = ctypes.c_void_p
FANN.fann_create_from_file.argtypes = [ctypes.c_char_p]
FANN.fann_destroy.argtypes = [ctypes.c_void_p]
FANN.fann_get_num_layers.argtypes = [ctypes.c_void_p]
FANN.fann_get_layer_array.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_uint)]
FANN.fann_get_activation_function.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
FANN.fann_get_activation_steepness.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
FANN.fann_get_activation_steepness.restype = ctypes.c_float
for getter in ["fann_get_training_algorithm", "fann_get_train_stop_function"]:
    getattr(FANN, getter).argtypes = [ctypes.c_void_p]
for getter in ["fann_get_rprop_increase_factor", "fann_get_rprop_decrease_factor",
               "fann_get_rprop_delta_min", "fann_get_rprop_delta_max", "fann_get_bit_fail_limit"]:
    getattr(FANN, getter).argtypes = [ctypes.c_void_p]
    getattr(FANN, getter).restype = ctypes.c_float
FANN_SIGMOID_SYMMETRIC = 5
FANN_TRAIN_RPROP = 2
FANN_STOPFUNC_BIT = 1


def single(value):
    return ctypes.c_float(value).value


class Networks(TeachCase):
    LAYOUTS = [(None, [49, 1]), ("0", [49, 1]), ("0;5;5;5;5", [49, 1]), ("10", [49, 10, 1]),
               ("10;5", [49, 10, 5, 1]), ("8;4;2", [49, 8, 4, 2, 1])]

    def test_layouts_and_training_configuration(self):
        for hidden_neurons, layers in self.LAYOUTS:
            with self.subTest(hidden_neurons=hidden_neurons):
                status, out, err = self.teach(hidden_neurons=hidden_neurons,
                                              training_iteration_epochs="0")
                self.assertEqual((status, err), (0, ""))
                network = FANN.fann_create_from_file(self.path("net_0_ann").encode())
                self.assertTrue(network)
                try:
                    count = FANN.fann_get_num_layers(network)
                    sizes = (ctypes.c_uint * count)()
                    FANN.fann_get_layer_array(network, sizes)
                    self.assertEqual(list(sizes), layers)
                    for layer in range(1, count):
                        for neuron in range(sizes[layer]):
                            self.assertEqual(
                                FANN.fann_get_activation_function(network, layer, neuron),
                                FANN_SIGMOID_SYMMETRIC)
                            self.assertEqual(
                                FANN.fann_get_activation_steepness(network, layer, neuron), 0.5)
                    self.assertEqual(FANN.fann_get_training_algorithm(network), FANN_TRAIN_RPROP)
                    self.assertEqual(FANN.fann_get_rprop_increase_factor(network), single(1.2))
                    self.assertEqual(FANN.fann_get_rprop_decrease_factor(network), 0.5)
                    self.assertEqual(FANN.fann_get_rprop_delta_min(network), 0)
                    self.assertEqual(FANN.fann_get_rprop_delta_max(network), 50)
                    self.assertEqual(FANN.fann_get_train_stop_function(network), FANN_STOPFUNC_BIT)
                    self.assertEqual(FANN.fann_get_bit_fail_limit(network), single(0.35))
                finally:
                    FANN.fann_destroy(network)

    def test_input_network_is_measured_as_saved_and_trained_further(self):
        status, out, err = self.teach()
        self.assertEqual((status, err), (0, ""))
        saved_line = self.read("net_3_classification_test_summary")

        # Untrained, the loaded network scores what it scored when saved; its epochs start at 0.
        status, out, err = self.teach(input_net_file=self.path("net_3_ann"),
                                      training_iteration_epochs="0",
                                      output_files_prefix=self.path("again_"))
        self.assertEqual((status, out, err), (0, "0" + saved_line[1:], ""))
        self.assertEqual(self.read("again_0_ann"), self.read("net_3_ann"))

        status, out, err = self.teach(input_net_file=self.path("net_3_ann"),
                                      training_iteration_epochs="2",
                                      output_files_prefix=self.path("more_"))
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(self.check_result_line(out.rstrip("\n"))[0], 2)
        self.assertIn("more_2_ann", self.written_files())

    def test_input_network_is_ignored_with_preparation(self):
        status, out, err = self.teach(input_net_file=self.path("missing_ann"),
                                      preparation_shots="2", locking_window="0")
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(len(out.split("\n")), 4)
        self.assertEqual(self.written_files(), self.file_sets("net_", [2]))


def run_without_allocator_abort(*args):
    """Runs cpann letting a sanitizer build return null for an impossible allocation, as the
    plain C library does, instead of aborting."""
    env = dict(os.environ, ASAN_OPTIONS="allocator_may_return_null=1")
    p = subprocess.run([PROGRAM, *args], capture_output=True, text=True, env=env)
    return p.returncode, p.stdout, p.stderr


class Failures(TeachCase):
    def error(self, message):
        return "Command 'teach' exit error: " + message + "\n"

    def test_option_errors_come_first_in_option_order(self):
        missing = self.path("missing.data")
        cases = [
            ({"--input-teaching-data-file": None, "--input-testing-data-file": None,
              "--preparation-shots": None}, "--input-teaching-data-file"),
            ({"--input-teaching-data-file": missing, "--input-testing-data-file": None},
             "--input-testing-data-file"),
            ({"--input-teaching-data-file": missing, "--input-net-file": ""}, "--input-net-file"),
            ({"--input-teaching-data-file": missing, "--hidden-neurons": ""}, "--hidden-neurons"),
            ({"--input-teaching-data-file": missing, "--preparation-shots": None,
              "--training-iterations": None}, "--preparation-shots"),
            ({"--input-teaching-data-file": missing, "--output-files-prefix": None},
             "--output-files-prefix"),
        ]
        for options, name in cases:
            with self.subTest(name=name):
                self.assertEqual(run(*self.arguments(options)), (
                    1, "", self.error(f"Missing command line argument for option '{name}'.")))
        self.assertEqual(run(*self.arguments({"--locking-window": "-1"})), (
            1, "", self.error("Invalid command line argument for option '--locking-window'.")))
        self.assertEqual(self.written_files(), [])

    def test_unreadable_inputs_fail_before_training(self):
        small = self.write("small.data", "1 3 1\n1 -1 1\n1\n")
        status, out, err = self.teach(input_teaching_data_file=small,
                                      input_testing_data_file=small,
                                      output_files_prefix=self.path("small_"))
        self.assertEqual((status, err), (0, ""))
        # Long names: the library writes its messages into a small fixed buffer.
        long_name = "teaching_" + "x" * 200 + ".data"
        malformed = self.write(long_name, "2 49 1\n1 1\n")
        missing = self.path("missing/" + "y" * 300)
        not_a_network = self.teaching
        cases = [
            ({"input_teaching_data_file": missing},
             self.error(f"Could not read data file '{missing}'.")),
            ({"input_teaching_data_file": malformed},
             self.error(f"Data file '{malformed}' ends after 2 of the 100 values its header "
                        "states.")),
            ({"input_testing_data_file": missing},
             self.error(f"Could not read data file '{missing}'.")),
            ({"input_testing_data_file": small},
             self.error(f"Testing-data file '{small}' has 3 inputs and 1 output, but "
                        f"teaching-data file '{self.teaching}' has 49 inputs and 1 output.")),
            ({"input_net_file": missing},
             self.error(f"Could not load network file '{missing}'.")),
            ({"input_net_file": not_a_network},
             self.error(f"File '{not_a_network}' is not a network file: line 1 is neither "
                        "'FANN_FLO_2.1' nor 'FANN_FLO_2.0'.")),
            ({"input_net_file": self.path("small_3_ann")},
             self.error(f"Network file '{self.path('small_3_ann')}' has 3 inputs and 1 output, "
                        f"but teaching-data file '{self.teaching}' has 49 inputs and 1 output.")),
            ({"hidden_neurons": "8;4;2;1"}, self.error("Too many hidden layers.")),
            ({"hidden_neurons": "8;4;2;1", "preparation_shots": "2"},
             self.error("Too many hidden layers.")),
            # The library cannot build a layer without neurons.
            ({"hidden_neurons": "8;0"}, self.error("Could not create network.")),
            ({"hidden_neurons": "8;4;0"}, self.error("Could not create network.")),
        ]
        before = self.written_files()
        for options, message in cases:
            with self.subTest(**options):
                self.assertEqual(self.teach(**options), (1, "", message))
                self.assertEqual(self.written_files(), before)

    def test_network_the_library_cannot_allocate(self):
        status, out, err = run_without_allocator_abort(
            *self.arguments({"--hidden-neurons": "4000000000"}))
        self.assertEqual((status, out), (1, ""))
        self.assertTrue(err.endswith("FANN Error 11: Unable to allocate memory.\n"
                                     + self.error("Could not create network.")), err)
        self.assertEqual(self.written_files(), [])

    def test_output_file_that_cannot_be_opened(self):
        missing_directory = self.path("missing/" + "z" * 300 + "/")
        status, out, err = self.teach(output_files_prefix=missing_directory)
        self.assertEqual((status, err), (1, self.error(
            f"Could not open file '{missing_directory}3_ann' for writing.")))
        self.assertEqual(len(out.split("\n")), 2)

        for blocked in ["net_3_classification_test_map", "net_3_classification_test_summary"]:
            with self.subTest(blocked=blocked):
                for name in self.written_files():
                    os.remove(self.path(name))
                os.mkdir(self.path(blocked))
                status, out, err = self.teach()
                self.assertEqual((status, err), (1, self.error(
                    f"Could not open file '{self.path(blocked)}' for writing.")))
                self.assertEqual(len(out.split("\n")), 2)
                os.rmdir(self.path(blocked))
                self.assertTrue(set(self.written_files()) < set(self.file_sets("net_", [3])))
                self.assertIn("net_3_ann", self.written_files())

    def test_a_network_trained_to_weights_that_are_not_numbers_is_not_written(self):
        # Plain incremental training at a huge learning rate, as the input network's file asks,
        # drives the weights past single precision within the first epochs.
        status, out, err = self.teach(hidden_neurons="4", reproducible=True)
        self.assertEqual((status, err), (0, ""))
        text = self.read("net_3_ann")
        runaway = re.sub(r"^training_algorithm=\d+$", "training_algorithm=0",
                         re.sub(r"^learning_rate=.*$", "learning_rate=1e30", text, flags=re.M),
                         flags=re.M)
        self.assertNotEqual(runaway, text)
        self.write("runaway_ann", runaway)
        before = self.written_files()
        status, out, err = self.teach(input_net_file=self.path("runaway_ann"),
                                      output_files_prefix=self.path("runaway_"))
        self.assertEqual(status, 1)
        self.assertRegex(err, "^" + re.escape(self.error(
            f"Could not write file '{self.path('runaway_3_ann')}': the connection from neuron "
            "NUMBER to neuron NUMBER has a weight that is not a finite number.")).replace(
                "NUMBER", r"\d+") + "$")
        self.assertEqual(len(out.split("\n")), 2)
        self.assertEqual(self.written_files(), before)

    def test_file_sets_written_before_a_failure_stay(self):
        os.mkdir(self.path("net_5_classification_test_summary"))
        status, out, err = self.teach(preparation_shots="1")
        self.assertEqual((status, err), (1, self.error(
            f"Could not open file '{self.path('net_5_classification_test_summary')}' for "
            "writing.")))
        self.assertEqual(len(out.split("\n")), 4)
        self.assertEqual(self.written_files(), sorted(
            self.file_sets("net_", [2]) + ["net_5_ann", "net_5_classification_test_map",
                                           "net_5_classification_test_summary"]))


class Reproducible(TeachCase):
    def reproducible_run(self, name, seed, **options):
        """Runs teach --reproducible with the files prefixed by name; returns its standard output
        and the bytes of every file it wrote, by the file name without the prefix."""
        status, out, err = self.teach(reproducible=True, random_seed=seed,
                                      output_files_prefix=self.path(name + "_"), **options)
        self.assertEqual((status, err), (0, ""))
        files = {}
        for file_name in self.written_files():
            if file_name.startswith(name + "_"):
                with open(self.path(file_name), "rb") as f:
                    files[file_name[len(name) + 1:]] = f.read()
        return out, files

    def test_same_seed_same_run_and_another_seed_another(self):
        cases = [{"hidden_neurons": "6", "preparation_shots": "2", "training_iterations": "2"},
                 {"training_iterations": "1"}]
        for options in cases:
            with self.subTest(**options):
                first = self.reproducible_run("first", "5", **options)
                self.assertEqual(self.reproducible_run("again", "5", **options), first)
                self.assertGreater(len(first[1]), 3)
                other = self.reproducible_run("other", "6", **options)
                self.assertEqual(other[1].keys(), first[1].keys())
                self.assertNotEqual(other[0], first[0])
                for name in first[1]:
                    if name.endswith("_ann"):
                        self.assertNotEqual(other[1][name], first[1][name], name)

    def test_every_shot_starts_from_other_weights(self):
        out, _ = self.reproducible_run("shots", "5", preparation_shots="3",
                                       preparation_shot_epochs="0", locking_window="0")
        lines = out.split("\n")[:-1]
        self.assertEqual(len(lines), 4)
        self.assertEqual(len(set(lines)), 4)


if __name__ == "__main__":
    unittest.main()
