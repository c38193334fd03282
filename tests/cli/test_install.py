import os
import subprocess
import sys
import tempfile
import unittest

from program import PROGRAM, SOURCE_DIR

CRAMBIN = os.path.join(SOURCE_DIR, "tests", "data", "1ejg.pdb.gz")


def output_of(*command, cwd=None):
    p = subprocess.run(command, capture_output=True, text=True, cwd=cwd)
    return p.returncode, p.stdout, p.stderr


class Install(unittest.TestCase):
    """cmake --install into a fresh prefix; everything is run from another folder."""

    @classmethod
    def setUpClass(cls):
        cls.prefix = tempfile.TemporaryDirectory()
        cls.elsewhere = tempfile.TemporaryDirectory()
        cls.install = subprocess.run([os.environ["CMAKE_COMMAND"], "--install",
                                      os.environ["BUILD_DIR"], "--prefix", cls.prefix.name],
                                     capture_output=True, text=True)

    @classmethod
    def tearDownClass(cls):
        cls.prefix.cleanup()
        cls.elsewhere.cleanup()

    def installed(self, *command):
        return output_of(*command, cwd=self.elsewhere.name)

    def test_program_runs(self):
        self.assertEqual((self.install.returncode, self.install.stderr), (0, ""))
        self.assertEqual(self.installed(os.path.join(self.prefix.name, "bin", "cpann"), "--version"),
                         output_of(PROGRAM, "--version"))

    def test_the_research_modules_run_from_the_installed_package(self):
        self.assertEqual((self.install.returncode, self.install.stderr), (0, ""))
        packages = os.path.join(self.prefix.name, "lib", "python3", "dist-packages")
        for module in ("pipeline", "select_network", "recipe", "decoys", "decoy_negatives",
                       "decoy_evaluation"):
            with self.subTest(module=module):
                status, out, err = self.installed(
                    "env", "PYTHONPATH=" + packages, sys.executable, "-m", "cpann." + module,
                    "--help")
                self.assertEqual((status, err), (0, ""))
                self.assertIn("usage: python3 -m cpann." + module, out)
        # The modules live in the package; no scripts folder is installed beside the network.
        self.assertFalse(os.path.exists(os.path.join(self.prefix.name, "share", "cpann",
                                                     "scripts")))

    def test_the_mode_runs_with_the_installed_network(self):
        self.assertEqual((self.install.returncode, self.install.stderr), (0, ""))
        program = os.path.join(self.prefix.name, "bin", "cpann")
        status, _, err = self.installed(program, "score-structures", CRAMBIN, "--network",
                                        "missing_ann")
        self.assertEqual((status, err), (1, "Command 'score-structures' exit error: Could not "
                                            "load network file 'missing_ann'.\n"))
        status, _, err = self.installed(program, "score-structures", CRAMBIN, "--output-dir",
                                        "out")
        self.assertEqual((status, err), (0, ""))
        with open(os.path.join(self.elsewhere.name, "out", "scores.tsv")) as f:
            header, values = (line.split("\t") for line in f.read().splitlines()[:2])
        row = dict(zip(header, values))
        network = os.path.join(self.prefix.name, "share", "cpann", "networks", "default_ann")
        self.assertEqual((row["name"], row["contacts"], row["network"], row["error"]),
                         ("1ejg", "172", network, ""))
        # The calibration installed beside the network gives the z-score.
        self.assertRegex(row["z_score"], r"^-?[0-9]+\.[0-9]+$")


if __name__ == "__main__":
    unittest.main()
