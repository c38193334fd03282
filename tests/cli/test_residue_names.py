import os
import resource
import signal
import stat
import subprocess
import sys
import unittest

try:
    import gemmi
except ImportError:
    gemmi = None

from cpann import SOURCE_DIR, ScratchTestCase, needs_module, run

SCRIPTS = os.path.join(SOURCE_DIR, "scripts")
KABAT = os.path.join(SOURCE_DIR, "tests", "data", "structures", "1a0q-heavy-chain-44-58.pdb")
NAMES = "c<H>r<53>R<PRO> c<H>r<52>i<A>R<PRO>\nc<H>r<54>R<GLY> c<H>r<53>R<GLY>\n"


def script(name, *args, stdin=""):
    p = subprocess.run([sys.executable, os.path.join(SCRIPTS, name), *args], input=stdin,
                       capture_output=True, text=True)
    return p.returncode, p.stdout, p.stderr


@needs_module("gemmi", "python3-gemmi")
class ResidueNames(ScratchTestCase):
    def test_descriptors_become_author_names_and_the_rest_stays(self):
        names = self.write("names", NAMES)
        cases = [("c<H>r<53>R<PRO> c<H>r<54>R<GLY> 0.25  # c<H>r<99> stays\n",
                  "c<H>r<52>i<A>R<PRO> c<H>r<53>R<GLY> 0.25  # c<H>r<99> stays\n"),
                 ("c<H>r<54>R<GLY>\t3\n\nc<H>r<53>R<PRO> 1", "c<H>r<53>R<GLY>\t3\n\nc<H>r<52>i<A>R<PRO> 1"),
                 ("", "")]
        for text, expected in cases:
            with self.subTest(text=text):
                self.assertEqual(script("residue-names.py", names, stdin=text), (0, expected, ""))
                path = self.write("in-place", text)
                self.assertEqual(script("residue-names.py", names, path), (0, "", ""))
                with open(path) as f:
                    self.assertEqual(f.read(), expected)

    def test_errors_name_the_file_and_leave_it_unchanged(self):
        names = self.write("names", NAMES)
        unknown = self.write("unknown", "c<H>r<53>R<PRO> c<H>r<55>R<ASN> 2\n")
        prefix = "residue-names: error: "
        cases = [((names, unknown), "residue 'c<H>r<55>R<ASN>' of '%s' is not in the residue-name "
                                    "file" % unknown),
                 ((self.write("bad", "c<H>r<1>R<SER>\n"), unknown),
                  "failed to read line 'c<H>r<1>R<SER>' of residue-name file '%s'" % self.path("bad")),
                 ((self.write("twice", NAMES + "c<H>r<53>R<PRO> c<H>r<53>R<PRO>\n"), unknown),
                  "residue 'c<H>r<53>R<PRO>' appears twice in residue-name file '%s'"
                  % self.path("twice"))]
        for args, message in cases:
            with self.subTest(args=args):
                self.assertEqual(script("residue-names.py", *args), (1, "", prefix + message + "\n"))
                with open(unknown) as f:
                    self.assertEqual(f.read(), "c<H>r<53>R<PRO> c<H>r<55>R<ASN> 2\n")

    def test_a_file_keeps_its_permissions_and_a_failed_write_leaves_no_temporary(self):
        names = self.write("names", NAMES)
        for mode in (0o644, 0o640):
            with self.subTest(mode=oct(mode)):
                path = self.write("scores", "c<H>r<53>R<PRO> c<H>r<54>R<GLY> 1\n")
                os.chmod(path, mode)
                self.assertEqual(script("residue-names.py", names, path), (0, "", ""))
                self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), mode)

        # A write that fails for want of space: the file stays as it was, and nothing else.
        original = "c<H>r<53>R<PRO> c<H>r<54>R<GLY> 1  # " + "x" * 5000 + "\n"
        path = self.write("scores", original)
        before = sorted(os.listdir(self.directory.name))

        def small_files():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (1000, 1000))

        p = subprocess.run([sys.executable, os.path.join(SCRIPTS, "residue-names.py"), names,
                            path], capture_output=True, text=True, preexec_fn=small_files)
        self.assertEqual((p.returncode, p.stdout, p.stderr),
                         (1, "", "residue-names: error: could not write '%s': File too large\n"
                          % path))
        self.assertEqual(sorted(os.listdir(self.directory.name)), before)
        with open(path) as f:
            self.assertEqual(f.read(), original)

    def test_interpretation_of_a_kabat_chain_names_its_inserted_residue(self):
        contacts, names = self.path("contacts"), self.path("names")
        self.assertEqual(script("structure-contacts.py", KABAT, "--output", contacts,
                                "--output-residue-names", names), (0, "", ""))
        status, patterns, _ = run("encode-contacts", "--input-contacts", contacts)
        self.assertEqual(status, 0)
        # Every contact of residue 52A scores badly, the others well.
        scores = self.write("scores", "".join(
            "%s %s %s\n" % (a, b, -1 if "r<53>" in a + b else 1)
            for a, b, _ in (line.split() for line in patterns.splitlines())))
        residues = self.path("residues")
        status, _, err = run("interpret-raw-scores", "--input-all-contacts", contacts,
                             "--input-scored-contacts", scores, "--output-residue-scores", residues)
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(script("residue-names.py", names, residues), (0, "", ""))
        with open(residues) as f:
            scored = dict(line.split() for line in f)
        self.assertIn("c<H>r<52>i<A>R<PRO>", scored)
        self.assertTrue(all("r<53>R<PRO>" not in d for d in scored))
        written = self.path("scored.pdb")
        self.assertEqual(script("residue-scores-to-structure.py", KABAT, residues, written),
                         (0, "", ""))
        residue = gemmi.read_structure(written)[0]["H"]["52A"][0]
        self.assertEqual({atom.b_iso for atom in residue}, {float(scored["c<H>r<52>i<A>R<PRO>"])})


if __name__ == "__main__":
    unittest.main()
