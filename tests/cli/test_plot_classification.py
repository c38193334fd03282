import math
import os
import random
import unittest

from program import run, ScratchTestCase, input_line
from pictures import check_picture, elements, frame_of, group, parse, points_of, text_of, title_of

# Four positive and four negative examples counted at seven thresholds; -0.4 repeats the counts
# of -0.5 (the same best MCC, at a higher threshold) and 0.75 those of 0.5 (the same points).
COUNTS = [(-1, 4, 0, 4, 0), (-0.5, 4, 2, 2, 0), (-0.4, 4, 2, 2, 0), (0, 3, 3, 1, 1),
          (0.5, 1, 4, 0, 3), (0.75, 1, 4, 0, 3), (1, 0, 4, 0, 4)]


def rates(tp, tn, fp, fn):
    """FP_rate, TP_rate, precision, accuracy and MCC as teach derives them from the counts."""
    fp_rate = fp / (fp + tn) if fp + tn else 0.0
    tp_rate = tp / (tp + fn) if tp + fn else 0.0
    precision = tp / (tp + fp) if tp + fp else 1.0
    accuracy = (tp + tn) / (tp + tn + fp + fn) if tp + tn + fp + fn else 0.0
    if 0 in (tp + fn, tp + fp, tn + fn, tn + fp):
        mcc = 0.0
    else:
        mcc = float(tp * tn - fp * fn) * (1 / math.sqrt(tp + fp)) * (1 / math.sqrt(tp + fn)) * \
            (1 / math.sqrt(tn + fp)) * (1 / math.sqrt(tn + fn))
        mcc = min(max(mcc, -1.0), 1.0)
    return fp_rate, tp_rate, precision, accuracy, mcc


def map_text(counts):
    lines = []
    for threshold, tp, tn, fp, fn in counts:
        fp_rate, tp_rate, precision, accuracy, mcc = rates(tp, tn, fp, fn)
        lines.append(f"{threshold:g} TP {tp} TN {tn} FP {fp} FN {fn} FP_rate {fp_rate:g} "
                     f"TP_rate {tp_rate:g} precision {precision:g} accuracy {accuracy:g} "
                     f"MCC {mcc:g}\n")
    return "".join(lines)


def area(points):
    """The area under the distinct points in order, by trapezoids, as teach computes it."""
    points = sorted(set(points))
    return sum((x1 - x0) * (y1 + y0) * 0.5 for (x0, y0), (x1, y1) in zip(points, points[1:]))


def unit_point(frame, x, y):
    """A pixel position as a point of the unit square that the frame shows."""
    fx, fy, fw, fh = frame
    return (x - fx) / fw, 1 - (y - fy) / fh


def teaching_data(generator, pairs):
    """Positives hold the centre cell and two random cells; their negatives have the centre
    moved one cell to the right. A quarter of the pairs have their labels swapped, so that no
    network separates them."""
    lines = [f"{2 * pairs} 49 1"]
    for _ in range(pairs):
        others = 1 << generator.randrange(0, 20) | 1 << generator.randrange(30, 49)
        labels = ["-1", "1"] if generator.random() < 0.25 else ["1", "-1"]
        lines += [input_line(1 << 24 | others), labels[0], input_line(1 << 25 | others), labels[1]]
    return "\n".join(lines) + "\n"


class PlotClassification(ScratchTestCase):
    def plot(self, text, *args):
        return run("plot-classification", "--input-map-file", self.write("map", text), *args)

    def test_curves_areas_and_best_mcc_follow_the_counts(self):
        status, out, err = self.plot(map_text(COUNTS))
        self.assertEqual((status, err), (0, ""))
        check_picture(self, out, 900, 450)
        root = parse(out)
        roc = [rates(*c[1:])[:2] for c in COUNTS]
        pr = [rates(*c[1:])[1:3] for c in COUNTS]
        best = 1  # the first of the two thresholds with the highest MCC, -0.5
        mcc = rates(*COUNTS[best][1:])[4]
        for panel, title, points in (("roc", "ROC curve", roc), ("pr", "Precision-recall curve", pr)):
            with self.subTest(panel=panel):
                g = group(root, panel)
                frame = frame_of(g)
                (heading,) = elements(g, "text", "title")
                self.assertEqual(text_of(heading), f"{title}, AUC {area(points):g}")
                (curve,) = elements(g, "polyline", "curve")
                drawn = [unit_point(frame, x, y) for x, y in points_of(curve)]
                expected = sorted(set(points))
                self.assertEqual(len(drawn), len(expected))
                for d, e in zip(drawn, expected):
                    self.assertAlmostEqual(d[0], e[0], places=4)
                    self.assertAlmostEqual(d[1], e[1], places=4)
                (marker,) = elements(g, "circle", "best-mcc")
                at = unit_point(frame, float(marker.get("cx")), float(marker.get("cy")))
                self.assertAlmostEqual(at[0], points[best][0], places=4)
                self.assertAlmostEqual(at[1], points[best][1], places=4)
                self.assertEqual(title_of(marker), f"threshold -0.5: MCC {mcc:g}")
        self.assertIn("best MCC 0.57735 at threshold -0.5", [text_of(t) for t in root.iter()])

    def test_areas_and_best_mcc_equal_those_that_teach_reports(self):
        generator = random.Random(3)
        teaching = self.write("teaching", teaching_data(generator, 150))
        testing = self.write("testing", teaching_data(generator, 150))
        prefix = os.path.join(self.directory.name, "net_")
        status, _, err = run("teach", "--input-teaching-data-file", teaching,
                             "--input-testing-data-file", testing, "--hidden-neurons", "4",
                             "--preparation-shots", "0", "--preparation-shot-epochs", "1",
                             "--training-iterations", "0", "--training-iteration-epochs", "15",
                             "--locking-window", "5", "--output-files-prefix", prefix)
        self.assertEqual((status, err), (0, ""))
        with open(prefix + "15_classification_test_summary") as f:
            words = f.read().split()
        reported = dict(zip(words[1::2], words[2::2]))
        status, out, err = run("plot-classification", "--input-map-file",
                               prefix + "15_classification_test_map", "--width", "640",
                               "--height", "300")
        self.assertEqual((status, err), (0, ""))
        check_picture(self, out, 640, 300)
        root = parse(out)
        titles = [text_of(t) for t in elements(root, "text", "title")]
        self.assertEqual(titles, [f"ROC curve, AUC {reported['ROC_AUC']}",
                                  f"Precision-recall curve, AUC {reported['PR_AUC']}"])
        self.assertIn(f"best MCC {reported['best_MCC']} at threshold "
                      f"{reported['best_MCC_threshold']}", [text_of(t) for t in root.iter()])

    def test_blank_lines_are_skipped(self):
        text = map_text(COUNTS)
        self.assertEqual(self.plot("\n" + text.replace("\n", "\n \n")), self.plot(text))

    def test_malformed_input_is_an_error(self):
        good = "0.5 TP 1 TN 4 FP 0 FN 3 FP_rate 0 TP_rate 0.25 precision 1 accuracy 0.625 MCC 0.377964"
        bad_lines = [
            good.replace("TN 4", "TN -4"),
            good.replace("TN 4", "TN 4.0"),
            good.replace("TN", "tn"),
            good.replace("FP_rate 0", "FP_rate x"),
            good.replace("MCC 0.377964", "MCC nan"),
            good.replace("0.5 TP", "abc TP"),
            good + " extra",
            good.rsplit(" ", 1)[0],
            "TP 1",
        ]
        for line in bad_lines:
            with self.subTest(line=line):
                self.assertEqual(
                    self.plot(map_text(COUNTS[:2]) + line + "\n"),
                    (1, "", f"Command 'plot-classification' exit error: Failed to read line "
                            f"'{line}'.\n"))
        cases = [
            ("", "File '{map}' holds no classification results."),
            (map_text(COUNTS[:2]) + map_text(COUNTS[1:2]),
             f"The threshold of line '{map_text(COUNTS[1:2]).strip()}' appears in an earlier "
             f"line."),
        ]
        for text, message in cases:
            with self.subTest(text=text):
                path = self.write("map", text)
                self.assertEqual(
                    run("plot-classification", "--input-map-file", path),
                    (1, "", "Command 'plot-classification' exit error: "
                            f"{message.format(map=path)}\n"))

    def test_option_and_file_errors(self):
        path = self.write("map", map_text(COUNTS))
        missing = os.path.join(self.directory.name, "missing")
        cases = [
            ((), "Missing command line argument for option '--input-map-file'."),
            (("--input-map-file", missing), f"Could not open file '{missing}' for reading."),
            (("--input-map-file", self.directory.name),
             f"Could not read file '{self.directory.name}'."),
            (("--input-map-file", path, "--width", "319"), "Option '--width' must be at least 320."),
            (("--input-map-file", path, "--height", "-1"),
             "Invalid command line argument for option '--height'."),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                self.assertEqual(run("plot-classification", *args),
                                 (1, "", f"Command 'plot-classification' exit error: {message}\n"))


if __name__ == "__main__":
    unittest.main()
