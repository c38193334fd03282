import gzip
import itertools
import os
import subprocess
import sys
import unittest

from cpann import SOURCE_DIR, needs_module

SCRIPT = os.path.join(SOURCE_DIR, "scripts", "structure-contacts.py")
CRAMBIN = os.path.join(SOURCE_DIR, "tests", "data", "1ejg.pdb.gz")


def contacts(*args):
    p = subprocess.run([sys.executable, SCRIPT, *args], capture_output=True, text=True)
    return p.returncode, p.stdout, p.stderr


def brute_force_pairs(path, cutoff):
    """Residue pairs within the cutoff, by comparing every two heavy polymer atoms of model 1."""
    atoms = []
    with gzip.open(path, "rt") as f:
        for line in f:
            if line.startswith("ENDMDL"):
                break
            if not line.startswith("ATOM") or line[76:78].strip() == "H":
                continue
            if line[16] not in " A":  # first alternative conformation only
                continue
            key = (line[21], int(line[22:26]))
            atoms.append((key, float(line[30:38]), float(line[38:46]), float(line[46:54])))
    pairs = set()
    for a, b in itertools.combinations(atoms, 2):
        if a[0] != b[0] and sum((a[i] - b[i]) ** 2 for i in (1, 2, 3)) <= cutoff * cutoff:
            pairs.add(tuple(sorted((a[0], b[0]))))
    return pairs


@needs_module("gemmi", "python3-gemmi")
class StructureContacts(unittest.TestCase):
    def test_contacts_of_crambin(self):
        status, out, err = contacts(CRAMBIN)
        self.assertEqual((status, err), (0, ""))
        lines = out.splitlines()
        self.assertEqual(len(lines), len(set(lines)))
        self.assertEqual(len(lines), len(brute_force_pairs(CRAMBIN, 4.0)))
        for pair in ["c<A>r<1>R<THR> c<A>r<2>R<THR>", "c<A>r<3>R<CYS> c<A>r<40>R<CYS>",
                     "c<A>r<4>R<CYS> c<A>r<32>R<CYS>", "c<A>r<16>R<CYS> c<A>r<26>R<CYS>"]:
            self.assertIn(pair, lines)  # the three disulfide bridges of crambin
        wider = contacts(CRAMBIN, "--cutoff", "6")[1].splitlines()
        self.assertEqual(len(wider), len(brute_force_pairs(CRAMBIN, 6.0)))
        self.assertTrue(set(lines) < set(wider))

    def test_noise_makes_reproducible_decoys(self):
        native = contacts(CRAMBIN)[1]
        first = contacts(CRAMBIN, "--noise", "2", "--seed", "7")
        self.assertEqual(first, contacts(CRAMBIN, "--noise", "2", "--seed", "7"))
        self.assertNotEqual(first[1], native)
        self.assertNotEqual(first[1], contacts(CRAMBIN, "--noise", "2", "--seed", "8")[1])

    def test_unreadable_input_is_one_error_line(self):
        for path in ["/nonexistent.pdb", "/tmp", os.path.join(SOURCE_DIR, "README.md")]:
            with self.subTest(path=path):
                status, out, err = contacts(path)
                self.assertEqual((status, out), (1, ""))
                self.assertEqual(len(err.splitlines()), 1)
                self.assertTrue(err.startswith("structure-contacts: error: "))


if __name__ == "__main__":
    unittest.main()
