"""The Debian packages: built from the checkout by scripts/build-deb.sh, checked with lintian,
installed with apt-get, used by a user without root, and purged."""
import fcntl
import glob
import json
import os
import shutil
import subprocess
import tempfile
import unittest

from program import PROGRAM, SOURCE_DIR, needs_program, skip_unless
from test_score_structures import CRAMBIN, read_tsv

PACKAGES = ["cpann", "python3-cpann"]
# The research tools and the workflow's steps, modules of the Python package.
RESEARCH_MODULES = ["pipeline", "select_network", "recipe", "decoys", "decoy_negatives",
                    "decoy_evaluation", "calibration", "descriptors", "summary"]
APT_GET = ["apt-get", "-y", "-q", "--no-install-recommends", "-o", "DPkg::Lock::Timeout=600"]
# Held while the packages are installed, so that two runs of the test on one machine take turns.
LOCK = "/run/lock/cpann-debian-packages-test.lock"
# Files of the packages that the user finds where Debian puts them.
EXPECTED_FILES = [
    "/usr/bin/cpann",
    "/usr/share/man/man1/cpann.1.gz",
    "/usr/share/cpann/networks/default_ann",
    "/usr/share/cpann/networks/default_calibration.json",
    "/usr/share/cpann/networks/README.md",
    "/usr/share/doc/cpann/examples/workflow/Snakefile",
    "/usr/share/doc/cpann/examples/workflow/config.yaml",
    "/usr/share/doc/cpann/examples/workflow/profiles/slurm/submit.sh",
    "/usr/share/doc/cpann/copyright",
    "/usr/lib/python3/dist-packages/cpann/__init__.py",
    *("/usr/lib/python3/dist-packages/cpann/%s.py" % module for module in RESEARCH_MODULES),
]

# Scores the structure file named on the command line with the installed module and prints what
# the scores table of score-structures holds for it, and where the module came from.
PYTHON_SCORE = """
import json, sys
import cpann
result = cpann.score(sys.argv[1])
print(json.dumps({"module": cpann.__file__, "chains": ",".join(result.chains),
                  "contacts": str(len(result.contacts)), "bad_patterns": str(result.bad_patterns),
                  "final_score": str(result.final_score), "z_score": str(result.z_score)}))
"""


def output_of(command, **options):
    p = subprocess.run(command, capture_output=True, text=True, **options)
    return p.returncode, p.stdout, p.stderr


def installed(package):
    status, out, _ = output_of(["dpkg-query", "-W", "-f=${Status}", package])
    return status == 0 and out == "install ok installed"


@skip_unless(os.geteuid() == 0, "installing Debian packages with apt-get needs root")
@needs_program("dpkg-buildpackage", "dpkg-dev")
@needs_program("dh", "debhelper")
@needs_program("lintian", "lintian")
class DebianPackages(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="cpann-deb-")
        self.addCleanup(shutil.rmtree, self.work)
        # The user's own folder, which it may enter (the work folder is root's alone).
        self.home = tempfile.mkdtemp(prefix="cpann-deb-user-")
        self.addCleanup(shutil.rmtree, self.home)
        shutil.copy(CRAMBIN, self.home)
        for path in (self.home, os.path.join(self.home, os.path.basename(CRAMBIN))):
            shutil.chown(path, "nobody", "nogroup")
        lock = open(LOCK, "w")
        self.addCleanup(lock.close)
        fcntl.flock(lock, fcntl.LOCK_EX)

    def as_user(self, *command):
        """Runs the command as nobody in its folder, with a bare environment whose PATH holds only
        the system's folders; returns (status, stdout, stderr)."""
        return output_of(["runuser", "-u", "nobody", "--", "env", "-i", "PATH=/usr/bin:/bin",
                          "HOME=" + self.home, "LC_ALL=C.UTF-8", *command], cwd=self.home)

    def test_build_check_install_use_purge(self):
        already = [package for package in PACKAGES if installed(package)]
        self.assertEqual(already, [], "the test would replace these packages and purge them")

        # Built without the unit tests, which the test command runs in its own build.
        debs = os.path.join(self.work, "debs")
        status, out, err = output_of([os.path.join(SOURCE_DIR, "scripts", "build-deb.sh"), debs],
                                     env=dict(os.environ, DEB_BUILD_OPTIONS="nocheck parallel=2"))
        self.assertEqual(status, 0, out[-3000:] + err[-3000:])
        files = sorted(glob.glob(os.path.join(debs, "*.deb")))
        self.assertEqual([os.path.basename(f).split("_")[0] for f in files], PACKAGES)

        # An error or a warning of lintian fails the test; the override files explain the tags it is
        # told to leave.
        status, out, err = output_of(["lintian", "--fail-on", "error,warning", *files])
        self.assertEqual((status, out), (0, ""), err)

        self.addCleanup(subprocess.run, [*APT_GET, "purge", *PACKAGES], capture_output=True)
        status, out, err = output_of([*APT_GET, "install", *files], cwd=debs,
                                     env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
        self.assertEqual(status, 0, out + err)
        status, listed, err = output_of(["dpkg-query", "-L", *PACKAGES])
        self.assertEqual(status, 0, err)
        # dpkg names the root folder "/.".
        listed = sorted({line for line in listed.splitlines() if line.startswith("/")} - {"/."})
        for path in EXPECTED_FILES:
            with self.subTest(path=path):
                self.assertIn(path, listed)

        fixture = os.path.basename(CRAMBIN)
        with self.subTest("the program"):
            self.assertEqual(self.as_user("cpann", "--version"), output_of([PROGRAM, "--version"]))
            self.assertEqual(self.as_user("sh", "-c", "command -v cpann")[1], "/usr/bin/cpann\n")
        # The same table as the built program's with the source tree's network, but for the name
        # of the network, which the installed program finds by itself.
        status, _, err = self.as_user("cpann", "score-structures", fixture, "--output-dir", "out",
                                      "--jobs", "1")
        self.assertEqual((status, err), (0, ""))
        source_network = os.path.join(SOURCE_DIR, "networks", "default_ann")
        built = os.path.join(self.work, "built")
        self.assertEqual(output_of([PROGRAM, "score-structures", os.path.join(self.home, fixture),
                                    "--network", source_network, "--output-dir", built,
                                    "--jobs", "1"])[0], 0)
        header, row = read_tsv(os.path.join(self.home, "out", "scores.tsv"))
        table = dict(zip(header, row))
        expected = dict(zip(*read_tsv(os.path.join(built, "scores.tsv"))))
        self.assertEqual(table["network"], "/usr/share/cpann/networks/default_ann")
        self.assertRegex(table["z_score"], r"^-?[0-9]+\.[0-9]+$")
        expected["network"] = table["network"]
        self.assertEqual(table, expected)
        name = table["name"]
        self.assertEqual(read_tsv(os.path.join(self.home, "out", "structures", name, "residues.tsv")),
                         read_tsv(os.path.join(built, "structures", name, "residues.tsv")))

        with self.subTest("the Python module"):
            status, out, err = self.as_user("python3", "-c", "import cpann")
            self.assertEqual((status, out, err), (0, "", ""))
            status, out, err = self.as_user("python3", "-c", PYTHON_SCORE, fixture)
            self.assertEqual((status, err), (0, ""))
            printed = json.loads(out)
            self.assertEqual(printed.pop("module"),
                             "/usr/lib/python3/dist-packages/cpann/__init__.py")
            self.assertEqual(printed, {key: table[key] for key in printed})
            for module in ("pipeline", "recipe", "decoys"):
                status, out, err = self.as_user("python3", "-m", "cpann." + module, "--help")
                self.assertEqual((status, err), (0, ""))
                self.assertIn("usage: python3 -m cpann." + module, out)

        status, out, err = output_of([*APT_GET, "purge", *PACKAGES],
                                     env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
        self.assertEqual(status, 0, out + err)
        # What is left of the packages' paths must be folders that other packages own.
        left = [path for path in listed if os.path.lexists(path)
                and (not os.path.isdir(path) or os.path.islink(path)
                     or output_of(["dpkg-query", "-S", path])[0] != 0)]
        self.assertEqual(left, [])
        self.assertEqual([package for package in PACKAGES if installed(package)], [])


if __name__ == "__main__":
    unittest.main()
