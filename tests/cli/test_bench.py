"""The benchmark's data generator and measuring runner (built when CPANN_BENCH is on)."""
import collections
import os
import subprocess
import tempfile
import unittest

from program import skip_unless

BENCH_DIR = os.environ.get("BENCH_DIR")
CENTRE = 1 << 24
GRID = (1 << 49) - 1


def generate(kind, count, seed):
    p = subprocess.run([os.path.join(BENCH_DIR, "bench-generate"), kind, str(count), str(seed)],
                       capture_output=True, text=True, check=True)
    return p.stdout


@skip_unless(BENCH_DIR, "the benchmark programs are not built (CPANN_BENCH is off)")
class Generate(unittest.TestCase):
    def assert_codes_have_the_bench_shape(self, codes):
        for code in codes:
            self.assertEqual(code & ~GRID, 0)
            self.assertTrue(code & CENTRE)
            self.assertIn(bin(code).count("1"), range(3, 16))

    def test_streams_are_a_function_of_size_and_seed(self):
        for kind in ("skewed", "distinct", "annotated-skewed", "annotated-distinct", "teaching"):
            with self.subTest(kind=kind):
                text = generate(kind, 3000, 7)
                self.assertEqual(text, generate(kind, 3000, 7))
                self.assertNotEqual(text, generate(kind, 3000, 8))

    def test_distinct_stream_never_repeats_and_skewed_stream_repeats_popular_codes(self):
        distinct = [int(line) for line in generate("distinct", 20000, 1).split()]
        skewed = [int(line) for line in generate("skewed", 20000, 1).split()]
        self.assertEqual(len(distinct), 20000)
        self.assertEqual(len(set(distinct)), 20000)
        self.assertEqual(len(skewed), 20000)
        counts = sorted(collections.Counter(skewed).values(), reverse=True)
        # Zipf-like: the most frequent code is seen far more often than a typical one, and many
        # codes are seen once.
        self.assertGreater(counts[0], 20 * counts[len(counts) // 2])
        self.assertLess(len(counts), 20000 // 2)
        self.assert_codes_have_the_bench_shape(distinct)
        self.assert_codes_have_the_bench_shape(skewed)

    def test_annotated_records_are_two_descriptors_and_a_code(self):
        plain = generate("distinct", 500, 4).split()
        records = [line.split(" ") for line in generate("annotated-distinct", 500, 4).splitlines()]
        self.assertEqual([record[2] for record in records], plain)
        for first, second, _ in records:
            self.assertRegex(first, r"^c<[A-D]>r<\d+>a<\d+>R<[A-Z]{3}>A<[A-Z]+>$")
            self.assertRegex(second, r"^c<[A-D]>r<\d+>a<\d+>R<[A-Z]{3}>A<[A-Z]+>$")

    def test_teaching_file_alternates_codes_and_their_mutants(self):
        lines = generate("teaching", 300, 2).splitlines()
        self.assertEqual(lines[0], "600 49 1")
        self.assertEqual(len(lines), 1 + 4 * 300)
        self.assertEqual(lines[2::2], ["1", "-1"] * 300)
        vectors = [line.split(" ") for line in lines[1::2]]
        codes = [sum(1 << i for i, v in enumerate(vector) if v == "1") for vector in vectors]
        for vector in vectors:
            self.assertEqual(len(vector), 49)
            self.assertLessEqual(set(vector), {"1", "-1"})
        self.assert_codes_have_the_bench_shape(codes)
        for positive, negative in zip(codes[0::2], codes[1::2]):
            self.assertNotEqual(positive, negative)
            self.assertEqual(bin(positive).count("1"), bin(negative).count("1"))


@skip_unless(BENCH_DIR, "the benchmark programs are not built (CPANN_BENCH is off)")
class Measure(unittest.TestCase):
    def test_reports_times_and_memory_and_passes_the_status_on(self):
        with tempfile.TemporaryDirectory() as directory:
            report = os.path.join(directory, "report")
            for command, status in ((["true"], 0), (["sh", "-c", "exit 3"], 3)):
                with self.subTest(command=command):
                    p = subprocess.run([os.path.join(BENCH_DIR, "bench-measure"), report,
                                        *command])
                    self.assertEqual(p.returncode, status)
                    with open(report) as f:
                        wall, cpu, rss = f.read().split()
                    self.assertGreater(float(wall), 0)
                    self.assertGreaterEqual(float(cpu), 0)
                    self.assertGreater(int(rss), 0)


if __name__ == "__main__":
    unittest.main()
