import filecmp
import importlib
import math
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import cpann
from program import PROGRAM, SOURCE_DIR, input_line, needs_module, run

MAKE = "cpann.decoys"
EVALUATE = "cpann.decoy_evaluation"
ADD_NEGATIVES = "cpann.decoy_negatives"
UBIQUITIN = os.path.join(SOURCE_DIR, "tests", "data", "1ubq.pdb.gz")
TWO_CHAINS = os.path.join(SOURCE_DIR, "tests", "data", "structures",
                          "1ejg-twice-blank-chain.pdb.gz")


# The options that leave out the decoys with parts pulled out of the fold.
NOT_PULLED_OUT = ["--tail-fractions", "--segment-decoys", "0"]
PULLED_OUT = ("tail25", "tail50", "chain", "segment")


def python(module, *args):
    """Runs a module of the package (python3 -m cpann.NAME) with the package that the build made,
    which CTest puts on PYTHONPATH; returns (status, stdout, stderr)."""
    p = subprocess.run([sys.executable, "-m", module, *args], capture_output=True, text=True)
    return p.returncode, p.stdout, p.stderr


def structure_contacts(*args):
    return run("structure-contacts", *args)


def make_decoys(structure, folder, *args):
    return python(MAKE, structure, "--output-dir", folder, *args)


def manifest(folder, name):
    with open(os.path.join(folder, name + "_decoys.tsv")) as f:
        lines = f.read().splitlines()
    header = lines[0].split("\t")
    return [dict(zip(header, line.split("\t"))) for line in lines[1:]]


def contact_lines(path):
    with open(path) as f:
        return f.read().splitlines()


def read_atoms(path):
    """{(chain, position): {atom name: gemmi position}} of a decoy file, as the decoy tools read
    it (with the Python package that the build made)."""
    import gemmi
    model = cpann.StructureModel(path)
    return {(r.chain, r.position): {name: gemmi.Position(*point)
                                    for name, point in zip(r.atoms, points)}
            for r, points in zip(model.residues, model.coordinates())}


def dihedrals(atoms):
    """phi and psi of every residue with both neighbours, by (chain, position)."""
    import gemmi
    angles = {}
    for (chain, position), residue in atoms.items():
        before, after = atoms.get((chain, position - 1)), atoms.get((chain, position + 1))
        if before and after:
            angles[(chain, position, "N-CA")] = math.degrees(gemmi.calculate_dihedral(
                before["C"], residue["N"], residue["CA"], residue["C"]))
            angles[(chain, position, "CA-C")] = math.degrees(gemmi.calculate_dihedral(
                residue["N"], residue["CA"], residue["C"], after["N"]))
    return angles


def moved_residues(row):
    """(chain, position) of the residues a decoy's row lists as moved, in its order."""
    return [("" if not d.startswith("c<") else d[2:d.index(">")],
             int(d[d.index("r<") + 2:d.index(">", d.index("r<"))]))
            for d in row["moved"].split(",")]


def in_frame(atoms, name):
    """The coordinates of an atom of a residue along the axes of the residue's N, CA, C frame
    (CA-N; towards C, square to it; their cross product)."""
    origin = atoms["CA"]
    first = atoms["N"] - origin
    first = first / first.length()
    towards_c = atoms["C"] - origin
    second = towards_c - first * towards_c.dot(first)
    second = second / second.length()
    point = atoms[name] - origin
    return [point.dot(axis) for axis in (first, second, first.cross(second))]


def angle_difference(a, b):
    return (a - b + 180) % 360 - 180


@needs_module("gemmi", "python3-gemmi")
class MakeDecoys(unittest.TestCase):
    """Hinge, register-shift and noise decoys of ubiquitin and of a structure with two chains."""

    @classmethod
    def setUpClass(cls):
        cls.directory = tempfile.TemporaryDirectory()
        d = cls.directory.name
        cls.runs = {}
        for run, structure, seed, more in [
                ("first", UBIQUITIN, "3", []), ("again", UBIQUITIN, "3", []),
                ("other_seed", UBIQUITIN, "4", []), ("two_chains", TWO_CHAINS, "1", []),
                ("ca_c_only", UBIQUITIN, "3", ["--bonds", "CA-C", "--shift-decoys", "0"]
                 + NOT_PULLED_OUT),
                ("shifts_only", UBIQUITIN, "3", ["--hinge-decoys", "0", "--shift-decoys", "2"]
                 + NOT_PULLED_OUT),
                ("no_shifts", UBIQUITIN, "3", ["--shift-decoys", "0"])]:
            folder = os.path.join(d, run)
            cls.runs[run] = (folder, make_decoys(structure, folder, "--hinge-decoys", "4",
                                                 "--noise", "1", "--seed", seed, *more))

    @classmethod
    def tearDownClass(cls):
        cls.directory.cleanup()

    def decoys(self, run, name):
        folder, (status, out, err) = self.runs[run]
        self.assertEqual((status, out, err), (0, "", ""))
        return folder, manifest(folder, name)

    def test_hinge_decoys_keep_the_bonds_turn_only_the_hinge_and_pass_the_filters(self):
        for run, name in [("first", "1ubq"), ("two_chains", "1ejg-twice-blank-chain")]:
            folder, rows = self.decoys(run, name)
            hinges = [row for row in rows if row["kind"] == "hinge"]
            self.assertEqual(len(hinges), 4)
            native = read_atoms(os.path.join(folder, name + "_native.cif"))
            native_contacts = set(contact_lines(os.path.join(folder, name + "_native.contacts")))
            native_angles = dihedrals(native)
            for row in hinges:
                with self.subTest(run=run, decoy=row["decoy"]):
                    base = os.path.join(folder, row["decoy"])
                    decoy = read_atoms(base + ".cif")
                    self.assertEqual(decoy.keys(), native.keys())
                    # Every bond within a residue and to the next keeps its length.
                    for (chain, position), atoms in native.items():
                        following = native.get((chain, position + 1), {})
                        pairs = [(a, b, False) for a in atoms for b in atoms if a < b]
                        pairs += [(a, b, True) for a in atoms for b in following]
                        for a, b, across in pairs:
                            other = (chain, position + 1) if across else (chain, position)
                            length = atoms[a].dist(native[other][b])
                            if length > 2.0:
                                continue
                            self.assertAlmostEqual(
                                decoy[(chain, position)][a].dist(decoy[other][b]), length,
                                delta=0.003, msg="%s %d %s-%s" % (chain, position, a, b))
                    # The moved residues are exactly those whose CA moved, and only the hinge
                    # dihedrals changed, by the angles listed.
                    moved = {(c, p) for (c, p), atoms in native.items()
                             if atoms["CA"].dist(decoy[(c, p)]["CA"]) > 0.01}
                    self.assertEqual(moved, set(moved_residues(row)))
                    turns = [h.split(":") for h in row["change"].split(";")]
                    if len(turns) == 1:
                        chain, position, bond, degrees = turns[0]
                        changed = {key: angle_difference(value, native_angles[key])
                                   for key, value in dihedrals(decoy).items()
                                   if abs(angle_difference(value, native_angles[key])) > 0.2}
                        self.assertEqual(list(changed), [(chain, int(position), bond)])
                        self.assertAlmostEqual(abs(list(changed.values())[0]),
                                               abs(float(degrees)), delta=0.2)
                        self.assertTrue(10 <= abs(float(degrees)) <= 30)
                    # The contact file is that of the written structure; the filters hold.
                    status, contacts, err = structure_contacts(base + ".cif")
                    self.assertEqual((status, err), (0, ""))
                    self.assertEqual(contacts.splitlines(), contact_lines(base + ".contacts"))
                    contacts = set(contacts.splitlines())
                    self.assertLessEqual(abs(len(contacts) / len(native_contacts) - 1), 0.1)
                    self.assertEqual((int(row["contacts"]), int(row["gained"]), int(row["lost"])),
                                     (len(contacts), len(contacts - native_contacts),
                                      len(native_contacts - contacts)))
                    self.assertGreater(int(row["gained"]), 0)
                    self.assertLessEqual(abs(float(row["radius_ratio"]) - 1), 0.1)
                    still = [atoms["CA"] for key, atoms in decoy.items() if key not in moved]
                    self.assertGreaterEqual(min(decoy[key]["CA"].dist(p) for key in moved
                                                for p in still), 3.0)

    def test_hinges_turn_only_about_the_bonds_asked_for(self):
        _, rows = self.decoys("ca_c_only", "1ubq")
        self.assertEqual([r["kind"] for r in rows], ["native"] + ["hinge"] * 4 + ["noise"])
        bonds = {h.split(":")[2] for r in rows[1:5] for h in r["change"].split(";")}
        self.assertEqual(bonds, {"CA-C"})

    def test_register_shifts_move_each_residue_of_a_segment_onto_another_place_of_its_backbone(
            self):
        for run, name in [("first", "1ubq"), ("two_chains", "1ejg-twice-blank-chain")]:
            folder, rows = self.decoys(run, name)
            shifts = [row for row in rows if row["kind"] == "shift"]
            self.assertEqual(len(shifts), 5)
            native = read_atoms(os.path.join(folder, name + "_native.cif"))
            native_contacts = set(contact_lines(os.path.join(folder, name + "_native.contacts")))
            for row in shifts:
                with self.subTest(run=run, decoy=row["decoy"]):
                    base = os.path.join(folder, row["decoy"])
                    decoy = read_atoms(base + ".cif")
                    self.assertEqual(decoy.keys(), native.keys())
                    chain, places, shift = row["change"].split(":")
                    first, last = map(int, places.split("-"))
                    shift = int(shift)
                    segment = [(chain, p) for p in range(first, last + 1)]
                    self.assertEqual(moved_residues(row), segment)
                    self.assertTrue(8 <= len(segment) <= 20 and 2 <= abs(shift) <= 4)
                    for key, atoms in native.items():
                        if key in segment:
                            continue
                        self.assertEqual({a: tuple(p.tolist()) for a, p in decoy[key].items()},
                                         {a: tuple(p.tolist()) for a, p in atoms.items()})
                    for offset, key in enumerate(segment):
                        # The residue sits on the backbone of the place `shift` further along,
                        # counted round the segment, and its side chain keeps its shape and its
                        # place in the frame of its N, CA and C.
                        place = segment[(offset + shift) % len(segment)]
                        residue = decoy[key]
                        for atom in ("N", "CA", "C", "O"):
                            self.assertEqual(residue[atom].tolist(), native[place][atom].tolist())
                        side = [a for a in native[key] if a not in ("N", "CA", "C", "O")]
                        for a in side:
                            for b in ("CA", *side):
                                self.assertAlmostEqual(residue[a].dist(residue[b]),
                                                       native[key][a].dist(native[key][b]),
                                                       delta=0.002, msg="%s %s-%s" % (key, a, b))
                            for got, expected in zip(in_frame(residue, a),
                                                     in_frame(native[key], a)):
                                self.assertAlmostEqual(got, expected, delta=0.002)
                    status, contacts, err = structure_contacts(base + ".cif")
                    self.assertEqual((status, err), (0, ""))
                    self.assertEqual(contacts.splitlines(), contact_lines(base + ".contacts"))
                    contacts = set(contacts.splitlines())
                    self.assertEqual((int(row["contacts"]), int(row["gained"]), int(row["lost"])),
                                     (len(contacts), len(contacts - native_contacts),
                                      len(native_contacts - contacts)))

    def test_pulled_out_parts_keep_every_residue_whole_in_its_place_and_leave_the_fold(self):
        for run, name in [("first", "1ubq"), ("two_chains", "1ejg-twice-blank-chain")]:
            folder, rows = self.decoys(run, name)
            native = read_atoms(os.path.join(folder, name + "_native.cif"))
            native_contacts = set(contact_lines(os.path.join(folder, name + "_native.contacts")))
            lengths = {}
            for chain, _ in native:
                lengths[chain] = lengths.get(chain, 0) + 1
            pulled = [row for row in rows if row["kind"] in PULLED_OUT]
            self.assertEqual([r["kind"] for r in pulled],
                             ["tail25", "tail50", "chain", "segment", "segment", "segment"])
            for row in pulled:
                with self.subTest(run=run, decoy=row["decoy"]):
                    base = os.path.join(folder, row["decoy"])
                    decoy = read_atoms(base + ".cif")
                    # Every residue keeps its place in the sequence and its atoms.
                    self.assertEqual(decoy.keys(), native.keys())
                    moved = moved_residues(row)
                    # The part comes from one chain, a longest one.
                    longest = moved[0][0]
                    chain_length = lengths[longest]
                    self.assertEqual(chain_length, max(lengths.values()))
                    self.assertTrue(all(chain == longest for chain, _ in moved))
                    places = sorted(p for _, p in moved)
                    self.assertEqual(places, list(range(places[0], places[-1] + 1)))
                    share = {"tail25": 0.25, "tail50": 0.5, "chain": 1.0}.get(row["kind"])
                    if share:
                        self.assertEqual(len(moved), round(share * chain_length))
                    else:
                        self.assertTrue(10 <= len(moved) <= 30)
                    for key, atoms in native.items():
                        residue = decoy[key]
                        if key not in moved:
                            self.assertEqual({a: p.tolist() for a, p in residue.items()},
                                             {a: p.tolist() for a, p in atoms.items()})
                            continue
                        # A moved residue moves whole: every distance within it stays.
                        for a in atoms:
                            for b in atoms:
                                self.assertAlmostEqual(residue[a].dist(residue[b]),
                                                       atoms[a].dist(atoms[b]), delta=0.002)
                        # Along the pulled-out string each residue is bonded to the next.
                        following = (key[0], key[1] + 1)
                        if following in moved:
                            self.assertAlmostEqual(residue["C"].dist(decoy[following]["N"]), 1.33,
                                                   delta=0.002)
                    # The contact file is that of the written structure; it lost contacts, and
                    # the moved residues touch the rest of the structure only next to where the
                    # string leaves the fold.
                    status, contacts, err = structure_contacts(base + ".cif")
                    self.assertEqual((status, err), (0, ""))
                    self.assertEqual(contacts.splitlines(), contact_lines(base + ".contacts"))
                    contacts = set(contacts.splitlines())
                    self.assertLess(len(contacts), len(native_contacts))
                    self.assertEqual(int(row["contacts"]), len(contacts))
                    ends = {places[0] - 1, places[0], places[0] + 1, places[-1] - 1, places[-1],
                            places[-1] + 1}
                    for line in contacts:
                        pair = [(d[2:d.index(">")] if d.startswith("c<") else "",
                                 int(d[d.index("r<") + 2:d.index(">", d.index("r<"))]))
                                for d in line.split()]
                        inside = [key in moved for key in pair]
                        if inside == [True, True]:
                            if row["kind"] != "segment":
                                # An extended string touches only its sequence neighbours.
                                self.assertLessEqual(abs(pair[0][1] - pair[1][1]), 2, line)
                        elif any(inside):
                            self.assertTrue(any(key[0] == longest and key[1] in ends
                                                for key in pair), line)

    def test_hinge_and_register_shift_decoys_do_not_depend_on_each_others_number(self):
        first, rows = self.decoys("first", "1ubq")
        alone, alone_rows = self.decoys("shifts_only", "1ubq")
        self.assertEqual([r["kind"] for r in alone_rows],
                         ["native", "shift", "shift", "noise"])
        self.assertEqual(alone_rows[1:3], [r for r in rows if r["kind"] == "shift"][:2])
        hinges, hinge_rows = self.decoys("no_shifts", "1ubq")
        self.assertEqual(hinge_rows, [r for r in rows if r["kind"] != "shift"])
        self.assertEqual([r["kind"] for r in rows],
                         ["native"] + ["hinge"] * 4 + ["shift"] * 5 + ["tail25", "tail50",
                                                                        "chain"]
                         + ["segment"] * 3 + ["noise"])
        for folder, names in [(alone, ("1ubq_shift1.cif", "1ubq_shift2.contacts")),
                              (hinges, ("1ubq_hinge1.cif", "1ubq_hinge4.contacts"))]:
            for name in names:
                self.assertTrue(filecmp.cmp(os.path.join(first, name),
                                            os.path.join(folder, name), shallow=False))

    def test_the_same_seed_makes_the_same_files_and_another_seed_other_hinges(self):
        first, rows = self.decoys("first", "1ubq")
        again, _ = self.decoys("again", "1ubq")
        other, other_rows = self.decoys("other_seed", "1ubq")
        names = sorted(os.listdir(first))
        self.assertEqual(sorted(os.listdir(again)), names)
        self.assertEqual(filecmp.cmpfiles(first, again, names, shallow=False)[1:], ([], []))
        self.assertNotEqual([r["change"] for r in rows], [r["change"] for r in other_rows])

    def test_noise_decoys_are_those_of_structure_contacts(self):
        folder, rows = self.decoys("first", "1ubq")
        self.assertEqual([r["decoy"] for r in rows if r["kind"] in ("native", "noise")],
                         ["1ubq_native", "1ubq_noise1"])
        for name, args in [("1ubq_native", []), ("1ubq_noise1", ["--noise", "1", "--seed", "3"])]:
            status, contacts, err = structure_contacts(UBIQUITIN, *args)
            self.assertEqual((status, err), (0, ""))
            self.assertEqual(contacts.splitlines(),
                             contact_lines(os.path.join(folder, name + ".contacts")))

    def test_failures_are_one_line(self):
        with tempfile.TemporaryDirectory() as d:
            empty = os.path.join(d, "empty.pdb")
            open(empty, "w").close()
            for args, message in [
                    ([UBIQUITIN, "--shortest-side", "40"],
                     "the structure has no chain long enough for a hinge"),
                    ([empty], "structure file '%s' is empty" % empty),
                    ([UBIQUITIN, "--segment-lengths", "80", "90"],
                     "the structure has no run of 80 residues for a shifted segment"),
                    ([UBIQUITIN, "--tail-fractions", "0"],
                     "the tail fractions must lie above 0 and at most 1, and the pulled-out "
                     "segment lengths be a range of positive lengths"),
                    ([UBIQUITIN, "--angles", "30", "10"],
                     "counts must be positive, the angles a range of non-negative degrees, and "
                     "the noise, cutoff and largest change positive")] + [
                    ([UBIQUITIN, *args], "the shifts must be a range of positive places, "
                                         "shorter than the segment lengths, a range too")
                    for args in (["--shifts", "4", "2"], ["--shifts", "0", "2"],
                                 ["--shifts", "2", "8"], ["--segment-lengths", "12", "10"])]:
                with self.subTest(args=args):
                    self.assertEqual(python(MAKE, *args, "--output-dir", os.path.join(d, "out")),
                                     (1, "", "cpann.decoys: error: %s\n" % message))
            # Filters no candidate can pass: the decoys made are fewer, and a note says so.
            status, out, err = make_decoys(UBIQUITIN, os.path.join(d, "out"), "--hinge-decoys",
                                           "2", "--tries", "3", "--closest-ca", "100")
            self.assertEqual((status, out), (0, ""))
            self.assertEqual(err, "cpann.decoys: note: 0 of 2 hinge decoys of '%s' passed the "
                                  "filters in 6 tries\n" % UBIQUITIN)


def load_evaluation():
    return importlib.import_module(EVALUATE)


@needs_module("gemmi", "python3-gemmi")
class EvaluateDecoys(unittest.TestCase):
    def test_roc_auc_and_the_contact_table_of_a_hand_made_case(self):
        evaluation = load_evaluation()
        cases = [([3, 2], [1, 0], 1.0), ([0], [1, 2], 0.0), ([1, 2], [2, 3], 0.125),
                 ([5], [5], 0.5), ([2, 2, 1], [2, 0], 4 / 6), ([], [1], None)]
        for positives, negatives, auc in cases:
            with self.subTest(positives=positives, negatives=negatives):
                self.assertEqual(evaluation.roc_auc(positives, negatives), auc)

        # One native with three contacts, one hinge decoy that keeps two and gains two: a new
        # contact 8 apart scored 0.5 and one to chain B scored -1. Codes give the densities.
        def scored(*contacts):
            return {(a, b): (score, code) for a, b, score, code in contacts}
        kept = [("c<A>r<1>R<GLY>", "c<A>r<2>R<ALA>", 0.9, 0b111),
                ("c<A>r<3>R<GLY>", "c<A>r<20>R<ALA>", 0.2, 0b1)]
        native = scored(*kept, ("c<A>r<4>R<GLY>", "c<A>r<30>R<ALA>", 0.7, 0b11))
        decoy = scored(*kept, ("c<A>r<2>R<ALA>", "c<A>r<10>R<LEU>", 0.5, 0b11),
                       ("c<A>r<3>R<GLY>", "c<B>r<3>R<LYS>", -1.0, 0b1))
        # The rankings: the native has the higher final score, the decoy the higher z-score and
        # packing; the decoy has no contact within a chain to give a mean separation.
        structures = [[({"decoy": "x_native", "kind": "native", "moved": "-"},
                        (99.0, {}, native),
                        {"final": 99.0, "z": 1.0, "packing": 1.5, "separation": 13.0}),
                       ({"decoy": "x_hinge1", "kind": "hinge",
                         "moved": "c<A>r<2>R<ALA>,c<A>r<3>R<GLY>"},
                        (98.0, {"c<A>r<3>R<GLY>": 2, "c<B>r<3>R<LYS>": 1}, decoy),
                        {"final": 98.0, "z": 2.0, "packing": 2.0, "separation": None})]]
        table = evaluation.Table(None, ["x"], [], {"x"}, structures, None)
        self.assertEqual(table.contact_rows(), [
            # Network: 0.9 and 0.2 above 0.5 and -1 in three of four pairs; density: 3 and 1
            # against 2 and 1: 2.5 of 4; separation: 1 and 17 against 8 and other chains.
            "| all | 2 | 2 | 0.75 | 0.62 | 0.75 |",
            "| 1-5 | 0 | 1 | - | - | - |",
            "| 6-11 | 1 | 0 | - | - | - |",
            "| 12-23 | 0 | 1 | - | - | - |",
            "| 24+ | 0 | 0 | - | - | - |",
            "| 6+ (one chain) | 1 | 1 | 0.00 | 0.00 | 0.00 |",
            "| other chains | 1 | 0 | - | - | - |"])
        # The native ranks higher by the final score and lower by z-score and packing; no pair
        # for the separation. Over the contacts 6 or more apart it scores higher too (0.2 and 0.7
        # are both good, against 0.2, 0.5 and -1); residues 2 and 3 of chain A moved (scores 0
        # and 2 against 0, 0, 0 and 1 of the others: 5.5 of 8 pairs); the residues of new
        # contacts are A2, A3, A10 and B3 (0, 2, 0, 1 against 0 and 0: 6 of 8).
        self.assertEqual(table.structure_rows(),
                         ["| hinge | 1 | 100.0 % | 0.0 % | 0.0 % | - | 100.0 % | 0.69 | 0.75 |"])
        self.assertEqual(evaluation.mean_separation(native), (1 + 17 + 26) / 3)
        self.assertIsNone(evaluation.mean_separation(
            scored(("c<A>r<3>R<GLY>", "c<B>r<3>R<LYS>", -1.0, 0b1))))

    def test_the_table_of_small_structures_and_the_card_section(self):
        with tempfile.TemporaryDirectory() as d:
            structures = os.path.join(d, "structures")
            os.mkdir(structures)
            lines = []
            for name, group in [("1ubq.pdb.gz", "a"), ("1ejg.pdb.gz", "b"),
                                ("3znf.pdb.gz", "c")]:
                shutil.copy(os.path.join(SOURCE_DIR, "tests", "data", name), structures)
                lines.append("%s\tsome-package\tusr/share/%s\t%s\n" % (name, name, group))
            listed = os.path.join(d, "list.tsv")
            with open(listed, "w") as f:
                f.writelines(lines)
            card = os.path.join(d, "README.md")
            with open(card, "w") as f:
                f.write("# small\n\nText.\n\n## Decoys of the held-out groups\n\nold\n\n"
                        "## Rebuilding it\n\nSteps.\n")
            args = ["--list", listed, "--structures", structures, "--cpann", PROGRAM,
                    "--network", os.path.join(SOURCE_DIR, "networks", "default_ann"),
                    "--held-out-groups", "a,c", "--hinge-decoys", "2", "--shift-decoys", "2",
                    "--work-dir", os.path.join(d, "work"), "--card", card]
            status, table, err = python(EVALUATE, *args)
            self.assertEqual((status, err), (0, ""))
            self.assertIn("held-out groups (2): a, c; 2 structures read.", " ".join(table.split()))
            for row in ("| hinge | 4 |", "| register shift | 4 |", "| tail of 25 % pulled out | 2 |",
                        "| tail of 50 % pulled out | 2 |", "| whole chain unfolded | 2 |",
                        "| internal segment pulled out | 10 |", "| noise 3 Å | 2 |"):
                self.assertIn(row, table)
            # By the shipped network's calibration every native ranks above its unfolded chain.
            (chain_row,) = [line for line in table.splitlines()
                            if line.startswith("| whole chain unfolded |")]
            self.assertEqual(chain_row.split(" | ")[3], "100.0 %")
            with open(card) as f:
                written = f.read()
            self.assertEqual(written, "# small\n\nText.\n\n## Decoys of the held-out groups\n\n"
                             "Written by `python3 -m cpann.decoy_evaluation --card %s`.\n\n%s\n"
                             "## Rebuilding it\n\nSteps.\n" % (os.path.relpath(card),
                                                              table))
            # A second run empties its own work folder and gives the same table.
            self.assertEqual(python(EVALUATE, *args), (0, table, ""))
            self.assertEqual(python(EVALUATE, *args[:-2], "--work-dir", d),
                             (1, "", "cpann.decoy_evaluation: error: the work folder '%s' is "
                                     "not empty and was not made by this evaluation\n" % d))


@needs_module("gemmi", "python3-gemmi")
class AddDecoyNegatives(unittest.TestCase):
    def test_adds_the_unobserved_patterns_of_gained_contacts_of_teaching_structures(self):
        with tempfile.TemporaryDirectory() as d:
            # A recipe's work folder: 1ubq taught, crambin held out.
            work = os.path.join(d, "work")
            os.makedirs(os.path.join(work, "codes"))
            structures = os.path.join(SOURCE_DIR, "tests", "data")
            for name in ("1ubq.pdb.gz", "1ejg.pdb.gz"):
                open(os.path.join(work, "codes", name + ".codes"), "w").close()
            with open(os.path.join(work, "held_out_structures"), "w") as f:
                f.write("1ejg.pdb.gz\n")
            status, contacts, _ = structure_contacts(UBIQUITIN)
            with open(os.path.join(d, "native.contacts"), "w") as f:
                f.write(contacts)
            status, observed, _ = run("encode-contacts", "--input-contacts",
                                      os.path.join(d, "native.contacts"), "--codes-only")
            with open(os.path.join(work, "teaching_codes"), "w") as f:
                f.write(observed)
            teaching = "2 49 1\n%s\n1\n%s\n-1\n" % (input_line(7), input_line(11))
            with open(os.path.join(work, "teaching_0"), "w") as f:
                f.write(teaching)
            decoys, output = os.path.join(d, "decoys"), os.path.join(d, "teaching_0")
            status, out, err = python(ADD_NEGATIVES, "--recipe-work", work, "--structures",
                                      structures, "--decoy-dir", decoys, "--output", output,
                                      "--hinge-decoys", "3", "--hinge-bonds", "N-CA",
                                      "--cpann", PROGRAM)
            self.assertEqual((status, err), (0, ""))
            self.assertEqual(os.listdir(decoys), ["1ubq.pdb.gz"])
            # Only hinge decoys about N-CA bonds were made.
            rows = manifest(os.path.join(decoys, "1ubq.pdb.gz"), "d")
            self.assertEqual([r["kind"] for r in rows], ["native", "hinge", "hinge", "hinge"])
            self.assertEqual({h.split(":")[2] for r in rows[1:] for h in r["change"].split(";")},
                             {"N-CA"})

            # The gained contacts of the three decoys, their codes, less those 1ubq shows.
            native = set(contacts.splitlines())
            gained = set()
            for index in (1, 2, 3):
                status, patterns, _ = run("encode-contacts", "--input-contacts", os.path.join(
                    decoys, "1ubq.pdb.gz", "d_hinge%d.contacts" % index))
                gained |= {int(line.split()[2]) for line in patterns.splitlines()
                           if " ".join(line.split()[:2]) not in native}
            expected = sorted(gained - {int(code) for code in observed.split()})
            self.assertTrue(expected)
            self.assertEqual(out, "1 teaching structures, %d decoy negatives added to 2 "
                                  "examples\n" % len(expected))
            with open(output) as f:
                self.assertEqual(f.read(), "%d 49 1\n" % (2 + len(expected)) + teaching[7:] +
                                 "".join("%s\n-1\n" % input_line(c) for c in expected))


if __name__ == "__main__":
    unittest.main()
