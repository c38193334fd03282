import os
import subprocess
import sys
import unittest

from cpann import SOURCE_DIR, ScratchTestCase, needs_module

try:
    import gemmi
except ImportError:
    gemmi = None

SCRIPT = os.path.join(SOURCE_DIR, "scripts", "residue-scores-to-structure.py")
CONTACTS_SCRIPT = os.path.join(SOURCE_DIR, "scripts", "structure-contacts.py")
CRAMBIN = os.path.join(SOURCE_DIR, "tests", "data", "1ejg.pdb.gz")


def python(script, *args):
    p = subprocess.run([sys.executable, script, *args], capture_output=True, text=True)
    return p.returncode, p.stdout, p.stderr


def b_factors(path):
    """(chain, number, insertion code, residue name) to the set of B-factors of its atoms, and
    the number of atoms."""
    structure = gemmi.read_structure(path)
    values = {}
    atoms = 0
    for model in structure:
        for chain in model:
            for residue in chain:
                key = (chain.name, residue.seqid.num, residue.seqid.icode.strip(), residue.name)
                for atom in residue:
                    values.setdefault(key, set()).add(round(atom.b_iso, 2))
                    atoms += 1
    return values, atoms


@needs_module("gemmi", "python3-gemmi")
class ResidueScoresToStructure(ScratchTestCase):
    def test_every_residue_named_by_structure_contacts_gets_its_score(self):
        # Scores for all residues in contact, named by structure-contacts.py; crambin's residue
        # 22 is a proline in one conformation and a serine in the other.
        status, contacts, err = python(CONTACTS_SCRIPT, CRAMBIN)
        self.assertEqual((status, err), (0, ""))
        residues = sorted({d for line in contacts.splitlines() for d in line.split()})
        scores = {d: 1 + i % 13 for i, d in enumerate(residues)}
        self.assertIn("c<A>r<22>R<PRO>", scores)
        score_file = self.write("scores", "".join(f"{d} {n}\n" for d, n in scores.items()))
        _, input_atoms = b_factors(CRAMBIN)
        for name in ("crambin.pdb", "crambin.cif"):
            with self.subTest(output=name):
                self.assertEqual(python(SCRIPT, CRAMBIN, score_file, self.path(name)), (0, "", ""))
                values, atoms = b_factors(self.path(name))
                self.assertEqual(atoms, input_atoms)
                expected = {}
                for key in values:
                    chain, number, insertion_code, residue_name = key
                    descriptor = f"c<{chain}>r<{number}>R<{residue_name}>"
                    expected[key] = {float(scores.get(descriptor, 0))}
                self.assertEqual(values, expected)
                self.assertEqual(values[("A", 22, "", "SER")], {0.0})
                self.assertEqual(values[("A", 22, "", "PRO")], {float(scores["c<A>r<22>R<PRO>"])})

    def test_insertion_codes_and_large_scores(self):
        structure = self.path("inserted.pdb")
        st = gemmi.read_structure(CRAMBIN)
        st[0]["A"][1].seqid = gemmi.SeqId(1, "A")
        st.write_pdb(structure)
        score_file = self.write("scores", "c<A>r<1>i<A>R<THR> 1000\nc<A>r<1>R<THR> 2\n")
        self.assertEqual(python(SCRIPT, structure, score_file, self.path("out.cif")), (0, "", ""))
        values, _ = b_factors(self.path("out.cif"))
        self.assertEqual(values[("A", 1, "A", "THR")], {1000.0})
        self.assertEqual(values[("A", 1, "", "THR")], {2.0})
        # The B-factor column of a PDB file holds at most 999.99.
        self.assertEqual(
            python(SCRIPT, structure, score_file, self.path("out.pdb")),
            (1, "", "residue-scores-to-structure: error: the score 1000 does not fit the B-factor "
                    "column of a PDB file; write mmCIF (.cif) instead\n"))
        self.assertFalse(os.path.exists(self.path("out.pdb")))

    def test_copies_of_a_chain_repeated_after_ter_get_their_own_scores(self):
        structure = os.path.join(SOURCE_DIR, "tests", "data", "structures",
                                 "1ejg-twice-blank-chain.pdb.gz")
        score_file = self.write("scores", "c<~2>r<5>R<PRO> 7\n")
        self.assertEqual(python(SCRIPT, structure, score_file, self.path("out.pdb")), (0, "", ""))
        # Read back by hand: gemmi would merge the two copies again.
        with open(self.path("out.pdb")) as f:
            copies = f.read().split("TER")[:2]
        for copy, score in zip(copies, ("0.00", "7.00")):
            atoms = [line for line in copy.splitlines() if line.startswith("ATOM")]
            self.assertEqual({line[21] for line in atoms}, {" "})
            self.assertEqual({line[60:66].strip() for line in atoms if line[22:26] == "   5"},
                             {score})

    def test_unreadable_input_is_one_error_line(self):
        scores = self.write("scores", "c<A>r<1>R<THR> 3\n")
        text = self.write("text.pdb", "not a structure\n")
        prefix = "residue-scores-to-structure: error: "
        cases = [
            ((CRAMBIN, scores, "/nonexistent/out.pdb"),
             "could not write structure file '/nonexistent/out.pdb': "),
            ((CRAMBIN, scores, self.path("out.txt")),
             f"the output name '{self.path('out.txt')}' ends in none of .pdb, .ent, .cif, .mmcif"),
            (("/nonexistent.pdb", scores, self.path("out.pdb")),
             "could not open structure file '/nonexistent.pdb'"),
            ((text, scores, self.path("out.pdb")), f"structure file '{text}' holds no atoms"),
            ((CRAMBIN, "/nonexistent", self.path("out.pdb")),
             "could not read residue-score file '/nonexistent': "),
            ((CRAMBIN, self.write("bad", "c<A>r<1>R<THR> x\n"), self.path("out.pdb")),
             f"failed to read line 'c<A>r<1>R<THR> x' of residue-score file '{self.path('bad')}'"),
            ((CRAMBIN, self.write("atom", "c<A>r<1>A<CA>R<THR> 3\n"), self.path("out.pdb")),
             "failed to read line 'c<A>r<1>A<CA>R<THR> 3' of residue-score file "
             f"'{self.path('atom')}'"),
            ((CRAMBIN, self.write("twice", "c<A>r<1>R<THR> 3\nR<THR>r<1>c<A> 3\n"),
              self.path("out.pdb")),
             f"residue 'R<THR>r<1>c<A>' appears twice in residue-score file '{self.path('twice')}'"),
            ((CRAMBIN, self.write("other", "c<A>r<1>R<ALA> 3\nc<B>r<1>R<THR> 3\n"),
              self.path("out.pdb")),
             f"residue 'c<A>r<1>R<ALA>' of residue-score file '{self.path('other')}' is not in "
             f"structure file '{CRAMBIN}'"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                status, out, err = python(SCRIPT, *args)
                self.assertEqual((status, out), (1, ""))
                self.assertTrue(err.startswith(prefix + message), err)
                self.assertEqual(err.count("\n"), 1, err)
                self.assertFalse(os.path.exists(self.path("out.pdb")))


if __name__ == "__main__":
    unittest.main()
