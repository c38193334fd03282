import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from cpann import calibration as score_calibration
from program import SOURCE_DIR, ScratchTestCase, run, skip_test
from test_score_structures import CIF, CRAMBIN, NOT_A_STRUCTURE, TRIPLE, UBIQUITIN, read_tsv

PACKAGE_DIR = os.environ.get("PYTHON_PACKAGE_DIR", "")
SHIPPED = os.path.join(SOURCE_DIR, "networks", "default_ann")
# A calibration of made-up natives, as the scorer's tests fit it.
CALIBRATION = score_calibration.fit(
    [(100, 30, 90.0), (200, 50, 92.0), (400, 100, 95.0), (800, 190, 94.0)], [],
    {"ALA": [4, 6, 8], "GLY": [1, 2, 3, 4], "CYS": [10, 20]})


def network_with_calibration(folder):
    """A copy of the shipped network in the folder, as NAME_ann with the made-up calibration
    beside it as NAME_calibration.json; returns its path."""
    network = shutil.copy(SHIPPED, os.path.join(folder, "scoring_ann"))
    score_calibration.save(CALIBRATION, os.path.join(folder, "scoring_calibration.json"), network)
    return network


def python(code, package_dir, cwd=None):
    """Runs the Python code with the package folder on the path, in the folder cwd (a temporary
    folder unless given); returns (status, out, err)."""
    environment = dict(os.environ, PYTHONPATH=package_dir)
    p = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                       env=environment, cwd=cwd or tempfile.gettempdir())
    return p.returncode, p.stdout, p.stderr


# Prints what the package gives for the structure files of the command line, one line per fact,
# the numbers as repr writes them, each file scored by SCORE.
REPORT = """
import sys
import cpann
for path in sys.argv[1:]:
    try:
        result = SCORE(path)
    except RuntimeError as e:
        print("error", e)
        continue
    print("row", result.chains, result.final_score, result.contacts_per_residue,
          result.z_patterns, result.z_packing, result.z_score, result.bad_patterns,
          len(result.contacts))
    for r in result.residues:
        print("residue", r.chain, r.number, r.insertion_code, r.name, r.contacts, r.hits,
              repr(r.hits_per_contact), repr(r.score))
    for c in result.contacts:
        print("contact", c.first, c.second, c.code, repr(c.score))
"""


class PythonPackage(ScratchTestCase):
    def setUp(self):
        super().setUp()
        if not PACKAGE_DIR:
            skip_test(self, "the build has no Python package (pybind11 not found)")

    def test_numbers_equal_the_commands(self):
        broken = self.write("broken.pdb", NOT_A_STRUCTURE)
        files = [UBIQUITIN, CRAMBIN, CIF, TRIPLE, broken]
        out = self.path("out")
        network = network_with_calibration(self.directory.name)
        run("score-structures", *files, "--network", network, "--output-dir", out, "--keep-work")
        expected = []
        for row in read_tsv(os.path.join(out, "scores.tsv"))[1:]:
            if row[16]:
                expected.append("error " + row[16])
                continue
            expected.append("row %r %s %s %s %s %s %s %s" % (
                tuple(row[2].split(",")), row[6], row[7], row[8], row[9], row[14], row[5],
                row[4]))
            folder = os.path.join(out, "structures", row[0])
            for residue in read_tsv(os.path.join(folder, "residues.tsv"))[1:]:
                expected.append("residue " + " ".join(residue))
            with open(os.path.join(folder, "patterns")) as p, open(os.path.join(folder,
                                                                                "scores")) as s:
                for pattern, scored in zip(p, s):
                    first, second, code = pattern.split()
                    self.assertEqual(scored.split()[:2], [first, second])
                    expected.append("contact %s %s %s %r" % (first, second, code,
                                                             float(scored.split()[2])))
        # One call per file, and one scorer for all of them (the failed file in between).
        for score in ("lambda path: cpann.score(path, network=%r)" % network,
                      "cpann.Scorer(network=%r).score" % network):
            with self.subTest(score=score):
                code = ("import sys, cpann; sys.argv[1:] = %r\nSCORE = %s\n" % (files, score)
                        + REPORT)
                status, printed, err = python(code, PACKAGE_DIR)
                self.assertEqual((status, err), (0, ""))
                self.assertEqual(printed.splitlines(), expected)

    def test_network_scores_equal_evaluate_data(self):
        codes = [16777216, 16777217, 16777219, 562949953421311, 17196646400]
        status, printed, err = python(
            "import cpann, numpy\n"
            "network = cpann.Network(%r)\n"
            "print(' '.join('%%g' %% s for s in network.score(%r)))\n"
            "array = network.score(numpy.array(%r, dtype=numpy.uint64))\n"
            "print(array.dtype, ' '.join('%%g' %% s for s in array))\n" % (SHIPPED, codes, codes),
            PACKAGE_DIR)
        self.assertEqual((status, err), (0, ""))
        _, detailed, _ = run("evaluate-data", "--input-net-file", SHIPPED, "--detailed-output",
                             stdin="".join("%d\n" % c for c in codes))
        scores = " ".join(line.split()[1] for line in detailed.splitlines())
        self.assertEqual(printed, "%s\nfloat32 %s\n" % (scores, scores))

    def test_a_structure_model_gives_the_contacts_of_the_mode_at_any_coordinates(self):
        # The contacts of the model as read, with the mode's noise, and with every atom moved
        # 100 A along x but those of the first residue; the mmCIF written of the moved model
        # reads back to the moved contacts; coordinates of the wrong shape are refused.
        cif = self.path("moved.cif")
        code = ("import cpann\n"
                "model = cpann.StructureModel(%r)\n"
                "names = [r.descriptor for r in model.residues]\n"
                "def lines(pairs):\n"
                "    print(''.join('%%s %%s\\n' %% (names[i], names[j]) for i, j in pairs), end='')\n"
                "    print('--')\n"
                "native = model.coordinates()\n"
                "lines(model.contacts(native))\n"
                "lines(model.contacts(model.with_noise(1.5, 7)))\n"
                "moved = [native[0]] + [[(x + 100, y, z) for x, y, z in r] for r in native[1:]]\n"
                "lines(model.contacts(moved))\n"
                "model.write_mmcif(moved, %r)\n"
                "print(model.residues[2])\n"
                "try:\n"
                "    model.contacts(native[1:])\n"
                "except RuntimeError as e:\n"
                "    print(e)\n" % (CRAMBIN, cif))
        status, printed, err = python(code, PACKAGE_DIR)
        self.assertEqual((status, err), (0, ""))
        native, noisy, moved, rest = printed.split("--\n")
        self.assertEqual(native, run("structure-contacts", CRAMBIN)[1])
        self.assertEqual(noisy, run("structure-contacts", CRAMBIN, "--noise", "1.5", "--seed",
                                    "7")[1])
        self.assertEqual(moved, run("structure-contacts", cif)[1])
        self.assertEqual(len(moved.splitlines()),
                         len([line for line in native.splitlines() if "r<1>R" not in line]))
        self.assertEqual(rest, "StructureResidue(chain='A', number=3, insertion_code='', "
                               "name='CYS', position=3, descriptor='c<A>r<3>R<CYS>', "
                               "atoms=('N', 'CA', 'C', 'O', 'CB', 'SG'))\n"
                               "coordinates of 45 residues given for a model of 46\n")

    def test_errors_are_exceptions_with_the_programs_message(self):
        not_a_network = self.write("x_ann", "not a network\n")
        bare = shutil.copy(SHIPPED, self.path("bare_ann"))
        code = ("import cpann\n"
                "for call in (lambda: cpann.Network(%r),\n"
                "             lambda: cpann.score(%r, network=%r, model='9'),\n"
                "             lambda: cpann.score(%r, network=%r)):\n"
                "    try:\n"
                "        call()\n"
                "    except RuntimeError as e:\n"
                "        print(e)\n" % (not_a_network, CRAMBIN, bare, CRAMBIN, not_a_network))
        status, printed, err = python(code, PACKAGE_DIR)
        self.assertEqual((status, err), (0, ""))
        network_error = run("evaluate-data", "--input-net-file", not_a_network)[2]
        network_error = network_error.split("exit error: ", 1)[1]
        self.assertEqual(printed, "%sstructure file '%s' has no model 9; its models are 1\n%s"
                         % (network_error, CRAMBIN, network_error))

    def test_the_readme_example_runs(self):
        with open(os.path.join(SOURCE_DIR, "README.md")) as f:
            readme = f.read()
        example = re.search(r"\n## Scoring from Python\n.*?```python\n(.*?)```", readme,
                            re.S).group(1)
        self.assertLessEqual(len(example.strip().splitlines()), 10)
        # The files it names: a structure, and the shipped network with a calibration beside it.
        os.makedirs(self.path("tests/data"))
        shutil.copy(CRAMBIN, self.path("tests/data"))
        os.makedirs(self.path("networks"))
        network = shutil.copy(SHIPPED, self.path("networks"))
        score_calibration.save(CALIBRATION, self.path("networks/default_calibration.json"), network)
        status, printed, err = python(example, PACKAGE_DIR, cwd=self.directory.name)
        self.assertEqual((status, err), (0, ""))
        out = self.path("out")
        self.assertEqual(run("score-structures", CRAMBIN, "--output-dir", out, "--network",
                             network, "--keep-work")[0], 0)
        row = read_tsv(os.path.join(out, "scores.tsv"))[1]
        residues = read_tsv(os.path.join(out, "structures", "1ejg", "residues.tsv"))[1:]
        lowest = sorted(residues, key=lambda r: float(r[7]))[:3]
        with open(os.path.join(out, "structures", "1ejg", "patterns")) as f:
            codes = "".join(line.split()[2] + "\n" for line in f.readlines()[:3])
        _, scores, _ = run("evaluate-data", "--input-net-file", network, "--detailed-output",
                           stdin=codes)
        self.assertEqual(printed.splitlines(), [
            "final score %s, z-score %s" % (row[6], row[14])] +
            ["%s %s %s %s %s" % (r[0], r[1], r[3], r[5], r[7]) for r in lowest] +
            [" ".join(line.split()[1] for line in scores.splitlines())])


class InstalledPackage(unittest.TestCase):
    """cmake --install puts the package where python3 finds it under the prefix, and it scores
    with the network installed beside it."""

    def test_import_from_an_installed_prefix(self):
        if not PACKAGE_DIR:
            skip_test(self, "the build has no Python package (pybind11 not found)")
        with tempfile.TemporaryDirectory() as prefix, tempfile.TemporaryDirectory() as elsewhere:
            p = subprocess.run([os.environ["CMAKE_COMMAND"], "--install", os.environ["BUILD_DIR"],
                                "--prefix", prefix], capture_output=True, text=True)
            self.assertEqual((p.returncode, p.stderr), (0, ""))
            packages = os.path.join(prefix, "lib", "python3", "dist-packages")
            calibration = os.path.join(elsewhere, "calibration.json")
            score_calibration.save(CALIBRATION, calibration, SHIPPED)
            status, printed, err = python(
                "import cpann, os\n"
                "result = cpann.score(%r, calibration=%r)\n"
                "print(os.path.dirname(cpann.__file__))\n"
                "print(cpann._shipped_network())\n"
                "print(result.final_score, result.z_score)\n" % (CRAMBIN, calibration), packages,
                cwd=elsewhere)
            self.assertEqual((status, err), (0, ""))
            status, _, _ = run("score-structures", CRAMBIN, "--output-dir",
                               os.path.join(elsewhere, "out"), "--calibration", calibration)
            self.assertEqual(status, 0)
            row = read_tsv(os.path.join(elsewhere, "out", "scores.tsv"))[1]
            network = os.path.join(prefix, "share", "cpann", "networks", "default_ann")
            self.assertEqual(printed, "%s\n%s\n%s %s\n" % (os.path.join(packages, "cpann"),
                                                           network, row[6], row[14]))


if __name__ == "__main__":
    unittest.main()
