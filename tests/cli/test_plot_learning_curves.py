import os
import random
import unittest

from program import run, ScratchTestCase
from pictures import check_picture, elements, frame_of, group, parse, points_of, text_of, title_of
from test_plot_classification import teaching_data

LABELS = ["best_accuracy_threshold", "best_accuracy", "best_MCC_threshold", "best_MCC", "ROC_AUC",
          "PR_AUC", "testing_MSE", "testing_bitfails", "training_MSE", "training_bitfails"]


def result_line(epochs, mcc, auc=0.75, testing_mse=0.2, training_mse=0.1):
    values = [0.1, 0.8, 0.1, mcc, auc, 0.7, testing_mse, 12, training_mse, 8]
    return f"{epochs} " + " ".join(f"{label} {value:g}" for label, value in zip(LABELS, values))


def description(shots, shot_epochs, iterations):
    text = "Learning curves: "
    text += (f"{shots} preparation shots at {shot_epochs} epochs (rings, the kept one filled), "
             f"then " if shots else "no preparation shots, ")
    return text + f"{iterations} iteration" + ("" if iterations == 1 else "s")


class PlotLearningCurves(ScratchTestCase):
    def plot(self, lines, *args):
        path = self.write("teach.log", "".join(line + "\n" for line in lines))
        return run("plot-learning-curves", "--input-teach-log", path, *args)

    def test_shots_are_told_from_iterations(self):
        # epochs of the lines, options, number of shots, number of iterations
        cases = [
            ([20, 20, 20, 20, 40, 60], (), 4, 2),
            ([10, 20, 30], (), 0, 3),
            ([10], (), 0, 1),
            ([20, 20], (), 2, 0),  # a locking window of 0: shots only
            ([0, 0, 0], (), 3, 0),  # iterations of 0 epochs look like shots ...
            ([0, 0, 0], ("--preparation-shots", "0"), 0, 3),  # ... unless the count is given
            ([20, 20, 20, 20], ("--preparation-shots", "1"), 2, 2),
            ([20, 20, 20, 40], ("--preparation-shots", "2"), 3, 1),
        ]
        for epochs, args, shots, iterations in cases:
            with self.subTest(epochs=epochs, args=args):
                status, out, err = self.plot([result_line(e, 0.5) for e in epochs], *args)
                self.assertEqual((status, err), (0, ""))
                root = parse(out)
                (counts,) = elements(root, "text", "counts")
                self.assertEqual(text_of(counts), description(shots, epochs[0], iterations))
                for panel in ("classification", "error"):
                    g = group(root, panel)
                    self.assertEqual(len(elements(g, "circle", "shot")), 2 * shots)
                    self.assertEqual(len(elements(g, "circle", "kept")), 2 if shots else 0)
                    self.assertEqual(len(elements(g, "circle", "iteration")), 2 * iterations)
                    lines = elements(g, "polyline", "iterations")
                    self.assertEqual(len(lines), 2 if (shots > 0) + iterations >= 2 else 0)

    def test_points_follow_epochs_and_values_from_the_kept_shot_on(self):
        mccs = [0.3, 0.6, 0.6, 0.2, 0.65, 0.7, 0.68]  # the second shot is kept, not the third
        epochs = [20, 20, 20, 20, 40, 60, 80]
        lines = [result_line(e, m, testing_mse=0.3 - i / 100) for i, (e, m) in
                 enumerate(zip(epochs, mccs))]
        status, out, err = self.plot(lines)
        self.assertEqual((status, err), (0, ""))
        check_picture(self, out, 900, 450)
        g = group(parse(out), "classification")
        fx, fy, fw, fh = frame_of(g)
        mcc_markers = [m for m in elements(g, "circle") if "best MCC" in title_of(m)]
        self.assertEqual([title_of(m) for m in mcc_markers],
                         ["shot 1: 20 epochs, best MCC 0.3", "shot 2 (kept): 20 epochs, best MCC 0.6",
                          "shot 3: 20 epochs, best MCC 0.6", "shot 4: 20 epochs, best MCC 0.2",
                          "iteration 1: 40 epochs, best MCC 0.65",
                          "iteration 2: 60 epochs, best MCC 0.7",
                          "iteration 3: 80 epochs, best MCC 0.68"])
        # The value axis runs from 0 to 1; the epoch axis from 0 to a round number.
        positions = [(float(m.get("cx")), float(m.get("cy"))) for m in mcc_markers]
        epoch_width = (positions[-1][0] - fx) / epochs[-1]
        for (x, y), e, m in zip(positions, epochs, mccs):
            self.assertAlmostEqual(x, fx + e * epoch_width, places=2)
            self.assertAlmostEqual(y, fy + fh * (1 - m), places=2)
        self.assertLessEqual(positions[-1][0], fx + fw)
        mcc_line = [line for line in elements(g, "polyline", "iterations")
                    if line.get("stroke") == mcc_markers[0].get("stroke")]
        self.assertEqual(len(mcc_line), 1)
        for (x, y), (mx, my) in zip(points_of(mcc_line[0]), [positions[1]] + positions[4:]):
            self.assertAlmostEqual(x, mx, places=2)
            self.assertAlmostEqual(y, my, places=2)

    def test_a_log_of_teach(self):
        teaching = self.write("teaching", teaching_data(random.Random(4), 40))
        prefix = os.path.join(self.directory.name, "net_")
        status, log, err = run("teach", "--input-teaching-data-file", teaching,
                               "--input-testing-data-file", teaching, "--preparation-shots", "2",
                               "--preparation-shot-epochs", "5", "--training-iterations", "3",
                               "--training-iteration-epochs", "5", "--locking-window", "10",
                               "--output-files-prefix", prefix)
        self.assertEqual((status, err), (0, ""))
        status, out, err = self.plot(log.splitlines(), "--width", "700", "--height", "320")
        self.assertEqual((status, err), (0, ""))
        check_picture(self, out, 700, 320)
        (counts,) = elements(parse(out), "text", "counts")
        self.assertEqual(text_of(counts), description(3, 5, 4))

    def test_blank_lines_are_skipped(self):
        lines = [result_line(10, 0.5), result_line(20, 0.6)]
        self.assertEqual(self.plot(["", lines[0], "  ", lines[1], ""]), self.plot(lines))

    def test_malformed_input_is_an_error(self):
        good = result_line(40, 0.5)
        bad_lines = [
            good.replace("40 ", "-40 ", 1),
            good.replace("40 ", "4e1 ", 1),
            good.replace("best_MCC ", "best_mcc "),
            good.replace("testing_MSE 0.2", "testing_MSE -nan"),
            good.replace("ROC_AUC 0.75", "ROC_AUC"),
            good + " 1",
            "Training...",
        ]
        for line in bad_lines:
            with self.subTest(line=line):
                self.assertEqual(
                    self.plot([result_line(20, 0.5), line]),
                    (1, "", f"Command 'plot-learning-curves' exit error: Failed to read line "
                            f"'{line}'.\n"))

    def test_option_and_file_errors(self):
        path = self.write("teach.log", result_line(20, 0.5) + "\n" + result_line(20, 0.5) + "\n" +
                          result_line(40, 0.5) + "\n")
        empty = self.write("empty.log", "\n")
        missing = os.path.join(self.directory.name, "missing")
        cases = [
            ((), "Missing command line argument for option '--input-teach-log'."),
            (("--input-teach-log", missing), f"Could not open file '{missing}' for reading."),
            (("--input-teach-log", empty), f"File '{empty}' holds no result lines."),
            (("--input-teach-log", path, "--preparation-shots", "3"),
             f"File '{path}' holds fewer result lines than the 4 of the preparation shots."),
            (("--input-teach-log", path, "--preparation-shots", "2"),
             f"The first 3 result lines of file '{path}' do not share one epoch count as "
             f"preparation shots do."),
            (("--input-teach-log", path, "--preparation-shots", "x"),
             "Invalid command line argument for option '--preparation-shots'."),
            (("--input-teach-log", path, "--width", "100"), "Option '--width' must be at least 480."),
            (("--input-teach-log", path, "--height", "239"),
             "Option '--height' must be at least 240."),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                self.assertEqual(run("plot-learning-curves", *args),
                                 (1, "", f"Command 'plot-learning-curves' exit error: {message}\n"))


if __name__ == "__main__":
    unittest.main()
