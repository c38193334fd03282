"""The residue terms through the program: fit-residue-terms on a hand-made backbone database, and
the terms, z-score and residue scores that score-structures gives, against a computation by
hand."""
import gzip
import json
import os
import re
import shutil
import struct
import unittest

from by_hand import TYPED_TABLE, backbone_residues, read_terms_file, terms_by_hand
from program import SOURCE_DIR, ScratchTestCase, needs_module, run

DATA = os.path.join(SOURCE_DIR, "tests", "data")
CRAMBIN = os.path.join(DATA, "1ejg.pdb.gz")
UBIQUITIN = os.path.join(DATA, "1ubq.pdb.gz")
SHIPPED_TERMS = os.path.join(SOURCE_DIR, "networks", "residue_terms.txt")
# The header of the backbone database layout the program reads.
HEADER = bytes.fromhex(
    "d2040000020000000400000004000000020000000800000002000000060000005800000028000000"
    "180000000600000004000000010000000000803f01010001000000000000000100")
kPairBins = 16  # values per line of the pair table
ONE_LETTER = {"ALA": "A", "CYS": "C", "ASP": "D", "GLU": "E", "PHE": "F", "GLY": "G",
              "HIS": "H", "ILE": "I", "LYS": "K", "LEU": "L", "MET": "M", "ASN": "N",
              "PRO": "P", "GLN": "Q", "ARG": "R", "SER": "S", "THR": "T", "VAL": "V",
              "TRP": "W", "TYR": "Y"}


def backbone_chain(path):
    """The sequence and N, CA, C, O coordinates of the first chain of a gzipped PDB file, read
    from its ATOM records (first conformer)."""
    residues = {}
    order = []
    with gzip.open(path, "rt") as f:
        for line in f:
            if line.startswith("ENDMDL"):
                break
            if not line.startswith("ATOM") or line[16] not in " A":
                continue
            atom, name, key = line[12:16].strip(), line[17:20], (line[21], line[22:27])
            if atom not in ("N", "CA", "C", "O") or name not in ONE_LETTER:
                continue
            if key not in residues:
                residues[key] = (name, {})
                order.append(key)
            residues[key][1].setdefault(atom, tuple(float(line[c:c + 8]) for c in (30, 38, 46)))
    order = [k for k in order if len(residues[k][1]) == 4]
    sequence = "".join(ONE_LETTER[residues[k][0]] for k in order)
    return sequence, [[residues[k][1][a] for a in ("N", "CA", "C", "O")] for k in order]


def database(chains):
    """A backbone database of chains given as (id, chain, sequence, backbones), coordinates
    shifted by 100 A so that they are positive hundredths."""
    data = HEADER + struct.pack("<iQ", -1, len(chains))
    offset = 0
    for pdb, chain, sequence, _ in chains:
        data += struct.pack("<I", len(pdb)) + pdb.encode() + struct.pack("<I", len(chain))
        data += chain.encode() + struct.pack("<IHH3f", offset, len(sequence), 1, 0, 0, 0)
        offset += len(sequence)
    data += struct.pack("<Q", offset) + "".join(c[2] for c in chains).encode()
    data += struct.pack("<Q", offset)
    for _, _, _, backbones in chains:
        for residue in backbones:
            for atom in residue:
                data += struct.pack("<3H", *(round((x + 100) * 100) for x in atom))
    return data + struct.pack("<Q", offset)


class FitResidueTerms(ScratchTestCase):
    def setUp(self):
        super().setUp()
        crambin = backbone_chain(CRAMBIN)
        ubiquitin = backbone_chain(UBIQUITIN)
        self.database = self.path("structure_db.dat")
        with open(self.database, "wb") as f:
            f.write(database([("1EJG", "A", *crambin), ("1UBQ", "A", *ubiquitin)]))

    def fit(self, output, *options):
        return run("fit-residue-terms", "--structure-db", self.database, "--output-file", output,
                   *options)

    def test_terms_of_two_chains_score_a_structure_and_come_out_the_same_twice(self):
        os.mkdir(self.path("first"))
        os.mkdir(self.path("second"))
        first, second = self.path("first/t.txt"), self.path("second/t.txt")
        options = ("--burial-weight", "0.5", "--residue-weights", "1,1,0,0.25")
        self.assertEqual(self.fit(first, *options), (0, "", ""))
        self.assertEqual(self.fit(second, *options), (0, "", ""))
        self.assertEqual(sorted(os.listdir(self.path("first"))), ["t.txt", "t.typed-orientation.bin"])
        for name in ("t.txt", "t.typed-orientation.bin"):
            with open(self.path("first/" + name), "rb") as a, \
                    open(self.path("second/" + name), "rb") as b:
                self.assertEqual(a.read(), b.read())
        with open(first) as f:
            lines = f.read().splitlines()
        self.assertEqual(lines[:5], ["cpann-residue-terms 2",
                                     "# cpann fit-residue-terms: 2 chains, 122 residues",
                                     "# left out: none", "weights 1 0.5 1 1",
                                     "residue_weights 1 1 0 0.25"])
        self.assertRegex(lines[5], "^typed_orientation t.typed-orientation.bin 21772800 [0-9a-f]{32}$")
        # The file's terms score a structure as computed by hand from the file.
        out = self.path("out")
        status, _, err = run("score-structures", CRAMBIN, "--terms", first, "--output-dir", out)
        self.assertEqual((status, err), (0, ""))
        with open(os.path.join(out, "scores.json")) as f:
            row = json.load(f)["structures"][0]
        tables = read_terms_file(first)
        residues, _ = backbone_residues(CRAMBIN)
        by_hand = terms_by_hand(residues, tables)
        for key in ("pair_energy", "burial_energy", "orientation_energy",
                    "typed_orientation_energy"):
            self.assertAlmostEqual(row[key], by_hand[key], places=3)

    def test_chains_left_out_and_every_nth(self):
        out = self.path("t.txt")
        self.assertEqual(self.fit(out, "--leave-out", "1UBQ_A"), (0, "", ""))
        with open(out) as f:
            self.assertEqual(f.read().splitlines()[1:3],
                             ["# cpann fit-residue-terms: 1 chain, 46 residues",
                              "# left out: 1UBQ_A"])
        self.assertEqual(self.fit(out, "--every", "2"), (0, "", ""))
        with open(out) as f:
            self.assertEqual(f.read().splitlines()[1],
                             "# cpann fit-residue-terms: 1 chain, 46 residues (one chain in 2)")

    def test_mistakes_are_refused(self):
        out = self.path("t.txt")
        not_database = self.write("not.dat", "hello\n")
        error = "Command 'fit-residue-terms' exit error: "
        cases = [
            (("--leave-out", "9ZZZ_A"), "Chain '9ZZZ_A' of '--leave-out' is not in backbone "
                                        "database '%s'." % self.database),
            (("--leave-out", "1EJG_A,"), "Option '--leave-out' names chains as PDB id, '_' and "
                                         "chain name, separated by commas; '' is none."),
            (("--leave-out", "1EJG_A,1UBQ_A"), "No chain of '%s' is left to learn from."
             % self.database),
            (("--pair-weight", "-1"), "The weights of the terms must be numbers not below 0."),
            (("--pair-weight", "0", "--burial-weight", "0", "--orientation-weight", "0",
              "--typed-weight", "0"), "At least one weight of the terms must be above 0."),
            (("--residue-weights", "1,1,1"), "Option '--residue-weights' takes four numbers not "
             "below 0, at least one above 0, separated by commas; '1,1,1' is none."),
            (("--residue-weights", "1,-1,1,1"), "Option '--residue-weights' takes four numbers "
             "not below 0, at least one above 0, separated by commas; '1,-1,1,1' is none."),
            (("--residue-weights", "0,0,0,0"), "Option '--residue-weights' takes four numbers "
             "not below 0, at least one above 0, separated by commas; '0,0,0,0' is none."),
            (("--typed-shrinkage", "0"), "Option '--typed-shrinkage' must be a number above 0."),
            (("--every", "0"), None),
            # Finite weights whose energies are not finite numbers.
            (("--pair-weight", "1e308"), "The weights of the terms are too large: the energies "
                                         "they give are beyond the range of numbers."),
        ]
        for options, message in cases:
            with self.subTest(options=options):
                status, stdout, stderr = self.fit(out, *options)
                self.assertEqual((status, stdout), (1, ""))
                if message:
                    self.assertEqual(stderr, error + message + "\n")
                self.assertFalse(os.path.exists(out))
        self.assertFalse(os.path.exists(self.path("t.typed-orientation.bin")))
        status, _, stderr = run("fit-residue-terms", "--structure-db", not_database,
                                "--output-file", out)
        self.assertEqual((status, stderr), (1, error + "Backbone database '%s' ends too early.\n"
                                            % not_database))

    def test_damaged_databases_are_refused_with_the_chain_named(self):
        crambin = ("1EJG", "A", *backbone_chain(CRAMBIN))
        at_one_point = [[(1.0, 2.0, 3.0)] * 4] * 3
        on_a_line = [[(0.0, 0.0, 0.0), (1.5, 0.0, 0.0), (3.0, 0.0, 0.0), (4.0, 1.0, 0.0)]] * 3
        many_chains = HEADER + struct.pack("<iQ", -1, 10 ** 8) + bytes(64)
        error = "Command 'fit-residue-terms' exit error: "
        cases = [
            ([crambin, ("2XXX", "B", "", [])], "Chain 2XXX_B of backbone database '%s' is "
             "damaged: it holds no residues; leave it out with '--leave-out 2XXX_B'."),
            ([crambin, ("3YYY", "C", "GGG", at_one_point)], "Chain 3YYY_C of backbone database "
             "'%s' is damaged: the N, CA and C atoms of its residue 1 lie at one point or on one "
             "line; leave it out with '--leave-out 3YYY_C'."),
            ([("4ZZZ", "D", "AAA", on_a_line), crambin], "Chain 4ZZZ_D of backbone database "
             "'%s' is damaged: the N, CA and C atoms of its residue 1 lie at one point or on one "
             "line; leave it out with '--leave-out 4ZZZ_D'."),
            (many_chains, "Backbone database '%s' is damaged: its table claims 100000000 chains, "
             "more than the file can hold."),
        ]
        out = self.path("t.txt")
        for chains, message in cases:
            with self.subTest(message=message):
                with open(self.database, "wb") as f:
                    f.write(chains if isinstance(chains, bytes) else database(chains))
                self.assertEqual(self.fit(out), (1, "", error + message % self.database + "\n"))
                self.assertFalse(os.path.exists(out))
        # A damaged chain left out is not read.
        with open(self.database, "wb") as f:
            f.write(database([crambin, ("2XXX", "B", "", [])]))
        self.assertEqual(self.fit(out, "--leave-out", "2XXX_B"), (0, "", ""))


@needs_module("gemmi", "python3-gemmi")
class ScoredTerms(ScratchTestCase):
    def test_terms_z_score_and_residue_scores_as_computed_by_hand(self):
        out = self.path("out")
        status, _, err = run("score-structures", CRAMBIN, UBIQUITIN, "--output-dir", out)
        self.assertEqual((status, err), (0, ""))
        tables = read_terms_file(SHIPPED_TERMS)
        with open(os.path.join(out, "scores.json")) as f:
            table = json.load(f)
        self.assertEqual(table["terms"], SHIPPED_TERMS)
        for row, path in zip(table["structures"], (CRAMBIN, UBIQUITIN)):
            with self.subTest(structure=row["name"]):
                residues, keys = backbone_residues(path)
                by_hand = terms_by_hand(residues, tables)
                for key in ("pair_energy", "burial_energy", "orientation_energy",
                    "typed_orientation_energy"):
                    self.assertAlmostEqual(row[key], by_hand[key], places=3)
                self.assertAlmostEqual(row["z_score"], by_hand["z_score"], places=2)
                with open(os.path.join(out, "structures", row["name"], "residues.tsv")) as f:
                    lines = [line.rstrip("\n").split("\t") for line in f][1:]
                scores = {(r[0], int(r[1]), r[2]): float(r[7]) for r in lines}
                self.assertEqual(sorted(scores), sorted(keys))
                for key, value in zip(keys, by_hand["residue_scores"]):
                    self.assertAlmostEqual(scores[key], value, delta=0.011)
                    self.assertTrue(0 <= scores[key] <= 100)

    def test_carriage_returns_are_refused_by_the_line_that_has_one(self):
        with open(SHIPPED_TERMS) as f:
            lines = f.read().splitlines(True)
        at = next(i for i, line in enumerate(lines) if line.startswith("burial W "))
        cases = [
            ("windows.txt", [line.replace("\n", "\r\n") for line in lines], 1),
            ("one_line.txt", lines[:at] + [lines[at].replace("\n", "\r\n")] + lines[at + 1:],
             at + 1),
        ]
        shutil.copy(os.path.join(os.path.dirname(SHIPPED_TERMS), TYPED_TABLE), self.path(TYPED_TABLE))
        for name, text, number in cases:
            with self.subTest(name=name):
                path = self.path(name)
                with open(path, "w", newline="") as f:
                    f.write("".join(text))
                out = self.path("out")
                self.assertEqual(run("score-structures", CRAMBIN, "--terms", path, "--output-dir",
                                     out),
                                 (1, "", "Command 'score-structures' exit error: Line %d of "
                                         "residue-terms file '%s' ends in a carriage return "
                                         "(Windows line ends).\n" % (number, path)))
                self.assertFalse(os.path.exists(out))

    def test_a_broken_terms_file_is_one_error_before_anything_is_written(self):
        with open(SHIPPED_TERMS) as f:
            lines = f.read().splitlines(True)
        at = next(i for i, line in enumerate(lines) if line.startswith("burial W "))
        value = lines[at].split()[2]
        lines[at] = lines[at].replace("burial W ", "burial W x", 1)
        broken = self.write("broken.txt", "".join(lines))
        shutil.copy(os.path.join(os.path.dirname(SHIPPED_TERMS), TYPED_TABLE), self.path(TYPED_TABLE))
        out = self.path("out")
        self.assertEqual(run("score-structures", CRAMBIN, "--terms", broken, "--output-dir", out),
                         (1, "", "Command 'score-structures' exit error: Line %d of residue-terms "
                                 "file '%s' holds 'x%s' where a finite number belongs.\n"
                                 % (at + 1, broken, value)))
        self.assertFalse(os.path.exists(out))
        # Weights that fit-residue-terms refuses, and Windows line ends.
        with open(SHIPPED_TERMS) as f:
            lines = f.read().splitlines(True)
        weights = next(i for i, line in enumerate(lines) if line.startswith("weights "))
        for name, text, message in [
                ("zero.txt", "".join(lines[:weights] + ["weights 0 0 0 0\n"] + lines[weights + 1:]),
                 "Line %d of residue-terms file '%%s' gives weights that are all 0." % (weights + 1)),
                ("negative.txt",
                 "".join(lines[:weights] + ["weights 1 -0.5 1 1\n"] + lines[weights + 1:]),
                 "Line %d of residue-terms file '%%s' gives a weight below 0." % (weights + 1)),
                ("windows.txt", "".join(line.replace("\n", "\r\n") for line in lines),
                 "Line 1 of residue-terms file '%s' ends in a carriage return (Windows line "
                 "ends)."),
                ("windows-later.txt", "".join(lines[:3] + [lines[3].replace("\n", "\r\n")] +
                                              lines[4:]),
                 "Line 4 of residue-terms file '%s' ends in a carriage return (Windows line "
                 "ends).")]:
            with self.subTest(file=name):
                path = self.path(name)
                with open(path, "w", newline="") as f:
                    f.write(text)
                self.assertEqual(run("score-structures", CRAMBIN, "--terms", path,
                                     "--output-dir", out),
                                 (1, "", "Command 'score-structures' exit error: %s\n"
                                  % (message % path)))
                self.assertFalse(os.path.exists(out))
        # Finite values whose sums are not: the structure's row gets the error, and no file holds
        # a value that is not a number.
        with open(SHIPPED_TERMS) as f:
            huge = [" ".join(line.split()[:3] + ["1e308"] * kPairBins) + "\n"
                    if line.startswith("pair ") else line for line in f]
        path = self.write("huge.txt", "".join(huge))
        status, _, stderr = run("score-structures", CRAMBIN, "--terms", path, "--output-dir", out)
        error = ("the residue terms give the structure energies that are not finite numbers (the "
                 "residue-terms file holds values too large to add up)")
        self.assertEqual((status, error in stderr), (1, True), stderr)
        with open(os.path.join(out, "scores.json")) as f:
            row = json.load(f, parse_constant=lambda name: self.fail("%s in scores.json" % name))
        row = row["structures"][0]
        self.assertEqual((row["z_score"], row["pair_energy"], row["error"]), (None, None, error))
        with open(os.path.join(out, "scores.tsv")) as f:
            self.assertNotIn("inf", f.read())
        missing = self.path("missing.txt")
        self.assertEqual(run("score-structures", CRAMBIN, "--terms", missing)[2],
                         "Command 'score-structures' exit error: Residue-terms file '%s' does "
                         "not exist.\n" % missing)


if __name__ == "__main__":
    unittest.main()


class TypedOrientationTable(ScratchTestCase):
    """The residue-terms file names its typed orientation table with its size and checksum: a
    table that is missing, cut short or changed is refused before anything is scored."""

    def test_a_table_that_is_not_the_one_written_is_refused(self):
        crambin = backbone_chain(CRAMBIN)
        db = self.path("structure_db.dat")
        with open(db, "wb") as f:
            f.write(database([("1EJG", "A", *crambin)]))
        terms = self.path("t.txt")
        self.assertEqual(run("fit-residue-terms", "--structure-db", db, "--output-file", terms),
                         (0, "", ""))
        table = self.path("t.typed-orientation.bin")
        with open(table, "rb") as f:
            good = f.read()
        with open(terms) as f:
            checksum = f.read().splitlines()[5].split()[3]
        changed = bytearray(good)
        changed[12345] = (changed[12345] + 1) % 256
        error = "Command 'score-structures' exit error: "
        cases = [
            (bytes(changed), "Line 6 of residue-terms file '%s' gives the checksum %s of the typed "
             "orientation table '%s', whose checksum is %%s (the table is not the one this file "
             "was written with)." % (terms, checksum, table)),
            (good[:-1], "Typed orientation table '%s' holds 21772799 bytes instead of 21772800."
             % table),
            (None, "Typed orientation table '%s' cannot be read." % table),
        ]
        for content, message in cases:
            with self.subTest(message=message[:40]):
                if content is None:
                    os.remove(table)
                else:
                    with open(table, "wb") as f:
                        f.write(content)
                out = self.path("out")
                status, stdout, stderr = run("score-structures", CRAMBIN, "--terms", terms,
                                             "--output-dir", out)
                self.assertEqual((status, stdout), (1, ""))
                if "%s" in message:
                    self.assertRegex(stderr, "^" + re.escape(error + message).replace("%s", "[0-9a-f]{32}") + "\n$")
                else:
                    self.assertEqual(stderr, error + message + "\n")
                self.assertFalse(os.path.exists(out))
