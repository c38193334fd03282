import gzip
import importlib.util
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

import cpann
from cpann import real_models
from program import PROGRAM, SOURCE_DIR

TOOL = "cpann.model_decoys"
UBIQUITIN = os.path.join(SOURCE_DIR, "tests", "data", "1ubq.pdb.gz")
CRAMBIN = os.path.join(SOURCE_DIR, "tests", "data", "1ejg.pdb.gz")
ONE_LETTER = {"ALA": "A", "CYS": "C", "ASP": "D", "GLU": "E", "PHE": "F", "GLY": "G", "HIS": "H",
              "ILE": "I", "LYS": "K", "LEU": "L", "MET": "M", "ASN": "N", "PRO": "P", "GLN": "Q",
              "ARG": "R", "SER": "S", "THR": "T", "VAL": "V", "TRP": "W", "TYR": "Y"}
HEADER = bytes([
    0xd2, 0x04, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00,
    0x00, 0x02, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x06, 0x00,
    0x00, 0x00, 0x58, 0x00, 0x00, 0x00, 0x28, 0x00, 0x00, 0x00, 0x18, 0x00, 0x00, 0x00, 0x06,
    0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3f,
    0x01, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00])
# The cheap kinds, one ProMod3 homology model and one threaded model.
KINDS = ["homology", "threaded", "noise"]

# The research tool needs ProMod3, mmseqs2 and TMscore/TMalign, which scripts/make-decoys.sh
# installs and the test command does not.
TOOLS_MISSING = [name for name, found in [
    ("python3-promod3", importlib.util.find_spec("promod3") is not None),
    ("mmseqs2", shutil.which("mmseqs") is not None),
    ("tm-align", shutil.which("TMscore") is not None and shutil.which("TMalign") is not None)]
    if not found]


def database_bytes(chains):
    """A backbone database of (id, chain, sequence, backbone) chains, in its binary layout."""
    out = bytearray(HEADER)
    out += struct.pack("<i", -1)
    out += struct.pack("<Q", len(chains))
    offset = 0
    for pdb_id, chain, sequence, _ in chains:
        out += struct.pack("<I", len(pdb_id)) + pdb_id.encode()
        out += struct.pack("<I", len(chain)) + chain.encode()
        out += struct.pack("<IHH", offset, len(sequence), 1) + struct.pack("<3f", 1, 1, 1)
        offset += len(sequence)
    sequence = "".join(c[2] for c in chains)
    out += struct.pack("<Q", len(sequence)) + sequence.encode()
    out += struct.pack("<Q", len(sequence))
    for _, _, _, backbone in chains:
        for atoms in backbone:
            for point in atoms:
                out += struct.pack("<3H", *(round(x * 100) for x in point))
    return bytes(out)


def chain_of(path):
    """(sequence, backbone) of a structure file's first chain, its coordinates moved to positive
    values as the layout stores them."""
    model = cpann.StructureModel(path)
    sequence, backbone = "", []
    for residue, points in zip(model.residues, model.coordinates()):
        atoms = dict(zip(residue.atoms, points))
        sequence += ONE_LETTER[residue.name]
        backbone.append([atoms[name] for name in ("N", "CA", "C", "O")])
    low = [min(p[axis] for atoms in backbone for p in atoms) for axis in range(3)]
    return sequence, [[tuple(p[axis] - low[axis] + 5 for axis in range(3)) for p in atoms]
                      for atoms in backbone]


def tool(*args):
    p = subprocess.run([sys.executable, "-m", TOOL, *args], capture_output=True, text=True)
    return p.returncode, p.stdout, p.stderr


def table(path):
    with open(path) as f:
        lines = f.read().splitlines()
    return lines[0].split("\t"), [dict(zip(lines[0].split("\t"), line.split("\t")))
                                  for line in lines[1:]]


def modified_times(folder):
    return {os.path.join(root, name): os.stat(os.path.join(root, name)).st_mtime_ns
            for root, _, names in os.walk(folder) for name in names}


class ShiftedAlignment(unittest.TestCase):
    def test_a_shifted_alignment_stays_on_the_template_and_in_order(self):
        from cpann import model_decoys
        import random
        cases = [("the whole template", list(range(60)), 60),
                 ("its last residues", [None] * 10 + list(range(40, 90)), 90),
                 ("with gaps", [i if i % 7 else None for i in range(80)], 80)]
        for name, mapping, length in cases:
            for seed in range(50):
                with self.subTest(case=name, seed=seed):
                    moved = model_decoys.shifted(mapping, length, random.Random(seed))
                    placed = [m for m in moved if m is not None]
                    self.assertTrue(all(0 <= m < length for m in placed))
                    self.assertEqual(placed, sorted(set(placed)))
                    self.assertNotEqual(moved, mapping)


@unittest.skipIf(TOOLS_MISSING, "Debian packages missing: %s" % ", ".join(TOOLS_MISSING))
class ModelDecoys(unittest.TestCase):
    """Models of a hand-made database of three chains: ubiquitin, a mutated ubiquitin (its
    homolog, its backbone bent a little) and crambin."""

    @classmethod
    def setUpClass(cls):
        cls.directory = tempfile.TemporaryDirectory()
        d = cls.directory.name
        ubiquitin, backbone = chain_of(UBIQUITIN)
        # Every sixth residue changed and the backbone bent by up to 0.4 A: a close homolog.
        mutated = "".join(("A" if a != "A" else "G") if i % 6 == 3 else a
                          for i, a in enumerate(ubiquitin))
        bent = [[(x + 0.4 * math.sin(i / 8), y, z) for x, y, z in atoms]
                for i, atoms in enumerate(backbone)]
        crambin, crambin_backbone = chain_of(CRAMBIN)
        cls.database = os.path.join(d, "structure_db.dat")
        with open(cls.database, "wb") as f:
            f.write(database_bytes([("1UBQ", "A", ubiquitin, backbone),
                                    ("2UBQ", "A", mutated, bent),
                                    ("1EJG", "A", crambin, crambin_backbone)]))
        cls.exclude = os.path.join(d, "exclude.txt")
        with open(cls.exclude, "w") as f:
            f.write("2UBQ_A\n")
        cls.output = os.path.join(d, "all")
        cls.first = cls.make(cls.output)

    @classmethod
    def make(cls, output, *more):
        return tool("--structure-db", cls.database, "--output-dir", output, "--lengths", "40",
                    "100", "--kinds", *KINDS, "--threaded", "2", "--jobs", "1", *more)

    @classmethod
    def tearDownClass(cls):
        cls.directory.cleanup()

    def targets(self, output):
        header, rows = table(os.path.join(output, "groups.tsv"))
        self.assertEqual(header, ["target", "group", "split"])
        return {row["target"]: row for row in rows}

    def test_one_target_per_homology_group_each_with_its_folder_and_tables(self):
        self.assertEqual(self.first[0], 0, self.first[2])
        targets = self.targets(self.output)
        ubiquitins = [t for t in targets if t.endswith("UBQ_A")]
        self.assertEqual(len(ubiquitins), 1)
        self.assertIn("1EJG_A", targets)
        by_split = {}
        for target, row in targets.items():
            self.assertIn(row["split"], ("train", "validation"))
            folder = os.path.join(self.output, target)
            header, labels = table(os.path.join(folder, "labels.tsv"))
            self.assertEqual(header, ["file", "target", "native", "gdt_ts", "tm_score", "kind"])
            self.assertEqual([r["native"] for r in labels], ["1"] + ["0"] * (len(labels) - 1))
            self.assertEqual(labels[0]["file"], target + ".pdb.gz")
            header, residues = table(os.path.join(folder, "residues.tsv"))
            self.assertEqual(header, ["file", "chain", "number", "ca_lddt"])
            for label in labels:
                self.assertEqual(label["target"], target)
                with gzip.open(os.path.join(folder, label["file"]), "rt") as f:
                    self.assertIn("ATOM", f.read())
                values = [float(r["ca_lddt"]) for r in residues if r["file"] == label["file"]]
                self.assertTrue(values, label["file"])
                self.assertTrue(all(0 <= v <= 1 for v in values))
            by_split.setdefault(row["split"], []).extend(r["file"] for r in labels)
        # The splits' folders hold each target's files once, in one labels.tsv.
        for split in ("train", "validation"):
            _, rows = table(os.path.join(self.output, split, "labels.tsv"))
            self.assertEqual(sorted(r["file"] for r in rows), sorted(by_split.get(split, [])))
            for r in rows:
                self.assertTrue(os.path.isfile(os.path.join(self.output, split, r["file"])))

    def test_the_native_scores_one_and_the_homolog_is_the_template(self):
        targets = self.targets(self.output)
        ubiquitin = next(t for t in targets if t.endswith("UBQ_A"))
        other = {"1UBQ_A": "2UBQ_A", "2UBQ_A": "1UBQ_A"}[ubiquitin]
        for target in targets:
            _, labels = table(os.path.join(self.output, target, "labels.tsv"))
            self.assertEqual((labels[0]["gdt_ts"], labels[0]["tm_score"]), ("1.0000", "1.0000"))
            _, residues = table(os.path.join(self.output, target, "residues.tsv"))
            self.assertEqual({r["ca_lddt"] for r in residues if r["file"] == labels[0]["file"]},
                             {"1.0000"})
        _, models = table(os.path.join(self.output, ubiquitin, "models.tsv"))
        homology = [m for m in models if m["kind"] == "homology"]
        self.assertEqual([m["template"] for m in homology], [other])
        _, labels = table(os.path.join(self.output, ubiquitin, "labels.tsv"))
        gdt = {r["kind"]: float(r["gdt_ts"]) for r in labels}
        self.assertGreater(gdt["homology"], 0.8)
        # Crambin threaded on the only chain of another group at least as long: a ubiquitin.
        _, models = table(os.path.join(self.output, "1EJG_A", "models.tsv"))
        self.assertIn([m["template"] for m in models if m["kind"] == "threaded"][0],
                      ("1UBQ_A", "2UBQ_A"))

    def test_labels_agree_with_an_independent_computation(self):
        import numpy
        targets = self.targets(self.output)
        ubiquitin = next(t for t in targets if t.endswith("UBQ_A"))
        folder = os.path.join(self.output, ubiquitin)
        _, labels = table(os.path.join(folder, "labels.tsv"))
        _, residues = table(os.path.join(folder, "residues.tsv"))
        native = real_models.ca_atoms(os.path.join(folder, labels[0]["file"]))
        for label in labels[1:]:
            with self.subTest(model=label["file"]):
                path = os.path.join(folder, label["file"])
                model = real_models.ca_atoms(path)
                expected = real_models.lddt_ca(model, native)
                written = {int(r["number"]): float(r["ca_lddt"]) for r in residues
                           if r["file"] == label["file"]}
                self.assertEqual(sorted(written), sorted(k[1] for k, v in expected.items()
                                                         if v is not None))
                for key, value in expected.items():
                    if value is not None:
                        self.assertAlmostEqual(written[key[1]], value, places=3)
                # One superposition of all CA atoms gives a GDT_TS no higher than the best one.
                keys = sorted(k for k in model if k in native)
                a = numpy.array([native[k] for k in keys])
                b = numpy.array([model[k] for k in keys])
                a0, b0 = a - a.mean(0), b - b.mean(0)
                u, _, vt = numpy.linalg.svd(b0.T @ a0)
                sign = numpy.sign(numpy.linalg.det(u @ vt))
                rotation = u @ numpy.diag([1, 1, sign]) @ vt
                distance = numpy.linalg.norm(b0 @ rotation - a0, axis=1)
                lower = numpy.mean([(distance < t).sum() / len(native) for t in (1, 2, 4, 8)])
                self.assertGreaterEqual(float(label["gdt_ts"]) + 1e-3, lower)
                self.assertLessEqual(float(label["gdt_ts"]), 1.0)
        # For a close model, TMalign's structural alignment finds the residues' own pairing,
        # so its TM-score (by the native's length) is the label's.
        homology = next(r for r in labels if r["kind"] == "homology")
        with tempfile.TemporaryDirectory() as d:
            paths = []
            for name in (homology["file"], labels[0]["file"]):
                paths.append(os.path.join(d, name[:-3]))
                with gzip.open(os.path.join(folder, name), "rb") as f, open(paths[-1], "wb") as out:
                    out.write(f.read())
            p = subprocess.run(["TMalign", *paths], capture_output=True, text=True)
        by_native = [line for line in p.stdout.splitlines()
                     if line.startswith("TM-score=") and "Chain_2" in line][0]
        self.assertAlmostEqual(float(by_native.split()[1]), float(homology["tm_score"]), delta=0.01)

    def test_a_second_run_makes_nothing_and_a_lost_model_is_made_again(self):
        before = modified_times(self.output)
        status, _, err = self.make(self.output)
        self.assertEqual(status, 0, err)
        self.assertIn("0 left to make", err)
        self.assertEqual(modified_times(self.output), before)
        # A target stopped before its tables: only its missing model is made.
        target = "1EJG_A"
        folder = os.path.join(self.output, target)
        _, labels = table(os.path.join(folder, "labels.tsv"))
        lost = next(r["file"] for r in labels if r["kind"] == "noise")
        for path in (os.path.join(folder, "labels.tsv"), os.path.join(folder, lost),
                     os.path.join(folder, "work", lost[:-len(".pdb.gz")] + ".tsv")):
            os.unlink(path)
        kept = {p: t for p, t in modified_times(folder).items() if p.endswith(".pdb.gz")}
        status, _, err = self.make(self.output)
        self.assertEqual(status, 0, err)
        self.assertIn("1 of 1 targets (1EJG_A: %d models, 1 new)" % (len(labels) - 1), err)
        self.assertEqual(table(os.path.join(folder, "labels.tsv"))[1], labels)
        after = modified_times(folder)
        self.assertEqual({p: after[p] for p in kept}, kept)

    def test_excluded_chains_and_their_homologs_are_neither_targets_nor_templates(self):
        output = os.path.join(self.directory.name, "excluded")
        status, _, err = self.make(output, "--exclude-chains", self.exclude)
        self.assertEqual(status, 0, err)
        self.assertEqual(list(self.targets(output)), ["1EJG_A"])
        self.assertEqual(sorted(n for n in os.listdir(output) if n.endswith("_A")), ["1EJG_A"])
        _, models = table(os.path.join(output, "1EJG_A", "models.tsv"))
        self.assertEqual([m for m in models if "UBQ" in m["template"]], [])
        self.assertNotIn("threaded", {m["kind"] for m in models})

    def test_real_models_reads_a_target_folder(self):
        folder = os.path.join(self.output, "1EJG_A")
        _, labels = table(os.path.join(folder, "labels.tsv"))
        p = subprocess.run([sys.executable, "-m", "cpann.real_models", folder, "--cpann", PROGRAM],
                           capture_output=True, text=True)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertIn("### 1EJG_A (1 targets, %d files)" % len(labels), p.stdout)
        self.assertRegex(p.stdout, r"\| z_score \| -?[0-9.]+ \|")
        self.assertIn("| residue score |", p.stdout)


if __name__ == "__main__":
    unittest.main()
