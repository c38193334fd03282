import os
import subprocess
import sys
import tempfile
import unittest

from cpann import PROGRAM, SOURCE_DIR, needs_module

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
        cls.scripts = os.path.join(cls.prefix.name, "share", "cpann", "scripts")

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

    @needs_module("gemmi", "python3-gemmi")
    def test_scripts_find_their_shared_module(self):
        self.assertEqual((self.install.returncode, self.install.stderr), (0, ""))
        source = os.path.join(SOURCE_DIR, "scripts", "structure-contacts.py")
        installed = self.installed(os.path.join(self.scripts, "structure-contacts.py"), CRAMBIN)
        self.assertEqual(installed, output_of(sys.executable, source, CRAMBIN))
        self.assertEqual(installed[0], 0)
        for script in ("residue-scores-to-structure.py", "select-network.py", "summary-table.py",
                       "residue-names.py", "pipeline_steps.py"):
            with self.subTest(script=script):
                status, out, err = self.installed(os.path.join(self.scripts, script), "--help")
                self.assertEqual((status, err), (0, ""))
                self.assertIn("usage:", out)

    @needs_module("gemmi", "python3-gemmi")
    def test_the_scorer_runs_the_installed_program_scripts_and_network(self):
        self.assertEqual((self.install.returncode, self.install.stderr), (0, ""))
        scorer = os.path.join(self.scripts, "score-structures.py")
        status, _, err = self.installed(scorer, CRAMBIN, "--network", "missing_ann")
        self.assertEqual((status, err), (1, "score-structures: error: network file 'missing_ann' "
                                            "does not exist\n"))
        environment = dict(os.environ, PATH=os.path.join(self.prefix.name, "bin") + ":"
                           + os.environ["PATH"])
        p = subprocess.run([scorer, CRAMBIN, "--output-dir", "out"], capture_output=True,
                           text=True, cwd=self.elsewhere.name, env=environment)
        self.assertEqual((p.returncode, p.stderr), (0, ""))
        with open(os.path.join(self.elsewhere.name, "out", "scores.tsv")) as f:
            row = f.read().splitlines()[1].split("\t")
        network = os.path.join(self.prefix.name, "share", "cpann", "networks", "default_ann")
        self.assertEqual((row[0], row[4], row[11], row[12]), ("1ejg", "172", network, ""))
        # The calibration installed beside the network gives the z-score.
        self.assertRegex(row[10], r"^-?[0-9]+\.[0-9]+$")

if __name__ == "__main__":
    unittest.main()
