"""How score-structures reads structure files: what it refuses with a sentence (repeated atoms,
chains listed backwards, unknown mmCIF coordinates, atoms that overlap) and what mmCIF quoting
means, on small fixtures cut from crambin."""
import gzip
import os
import random
import subprocess
import sys
import unittest

from program import PROGRAM, SOURCE_DIR, ScratchTestCase, needs_module, run

try:
    import gemmi
except ImportError:  # needs_module reports it
    gemmi = None

CRAMBIN = os.path.join(SOURCE_DIR, "tests", "data", "1ejg.pdb.gz")
ATOM_SITE = ("group_PDB id type_symbol label_atom_id label_alt_id label_comp_id label_asym_id "
             "label_entity_id label_seq_id pdbx_PDB_ins_code Cartn_x Cartn_y Cartn_z occupancy "
             "B_iso_or_equiv auth_seq_id auth_asym_id pdbx_PDB_model_num").split()


def crambin_lines(last=12):
    """The ATOM records of crambin's residues 1 to last, first conformer, hydrogens included,
    with the alternative location taken out."""
    lines = []
    with gzip.open(CRAMBIN, "rt") as f:
        for line in f:
            if line.startswith("ATOM") and line[16] in " A" and int(line[22:26]) <= last:
                lines.append(line[:16] + " " + line[17:])
    return lines


def pdb_text(lines):
    return "".join(lines) + "END\n"


def cif_text(lines, model="1", label_seq=None, changes=()):
    """An mmCIF file of the atom records; label_seq gives every atom that label_seq_id (the
    author number otherwise); changes are (atom index, tag, value written instead)."""
    rows = []
    for i, line in enumerate(lines):
        number = line[22:26].strip()
        values = dict(zip(ATOM_SITE, [
            "ATOM", str(i + 1), line[76:78].strip(), line[12:16].strip(), ".", line[17:20], "A",
            "1", label_seq or number, "?", line[30:38].strip(), line[38:46].strip(),
            line[46:54].strip(), "1.00", "0.00", number, "A", model]))
        for index, tag, value in changes:
            if index == i:
                values[tag] = value
        rows.append(" ".join(values[tag] for tag in ATOM_SITE))
    return "data_x\nloop_\n" + "".join("_atom_site.%s\n" % t for t in ATOM_SITE) + \
        "\n".join(rows) + "\n"


def score(*args):
    return run("score-structures", *args)


def score_measured(*args):
    """Runs score-structures from a Python process of its own, which also prints the program's
    peak resident memory in kilobytes; returns (status, stderr, peak)."""
    measure = ("import resource, subprocess, sys\n"
               "p = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL)\n"
               "print(p.returncode, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n")
    p = subprocess.run([sys.executable, "-c", measure, PROGRAM, "score-structures", *args],
                       capture_output=True, text=True)
    status, peak = p.stdout.split()
    return int(status), p.stderr, int(peak)


def read_tsv(path):
    with open(path) as f:
        return [line.rstrip("\n").split("\t") for line in f]


class RefusedStructureFiles(ScratchTestCase):
    def test_each_is_its_row_error_naming_the_residue_or_atom(self):
        lines = crambin_lines()
        cb = next(i for i, line in enumerate(lines)
                  if line[12:16] == " CB " and line[22:26] == "   2")
        moved = lines[cb][:30] + "%8.3f" % (float(lines[cb][30:38]) + 1.0) + lines[cb][38:]
        by_residue = {}
        for line in lines:
            by_residue.setdefault(int(line[22:26]), []).append(line)
        backwards = [line for number in sorted(by_residue, reverse=True)
                     for line in by_residue[number]]
        hydrogen = next(i for i, line in enumerate(lines) if line[77] == "H")
        renumbered = [line[:22] + "%4d" % (100 - int(line[22:26])) + line[26:] for line in lines]
        cases = [
            ("repeated-line.pdb", pdb_text(lines[:cb + 1] + [lines[cb]] + lines[cb + 1:]),
             "atom CB of residue 2 of chain 'A' appears twice in structure file '%s'"),
            ("two-cb.pdb", pdb_text(lines[:cb + 1] + [moved] + lines[cb + 1:]),
             "atom CB of residue 2 of chain 'A' appears twice in structure file '%s'"),
            ("two-cb.cif", cif_text(lines[:cb + 1] + [moved] + lines[cb + 1:]),
             "atom CB of residue 2 of chain 'A' appears twice in structure file '%s'"),
            ("backwards.pdb", pdb_text(backwards),
             "the residues of chain 'A' run backwards in structure file '%s': 11 of them are "
             "bonded to the start of the residue listed before them and 0 to the one after; list "
             "the residues in the order of the chain"),
            ("unknown.cif", cif_text(lines, changes=[(hydrogen, "Cartn_y", "?")]),
             "atom H1 of residue 1 of chain 'A' in structure file '%s' has a coordinate that is "
             "no number ('?' or '.' for unknown)"),
            ("inapplicable.cif", cif_text(lines, changes=[(3, "Cartn_z", ".")]),
             "atom O of residue 1 of chain 'A' in structure file '%s' has a coordinate that is "
             "no number ('?' or '.' for unknown)"),
            ("quoted-unknown.cif", cif_text(lines, changes=[(3, "Cartn_x", "'?'")]),
             "atom O of residue 1 of chain 'A' in structure file '%s' has a coordinate that is "
             "no number ('?' or '.' for unknown)"),
        ]
        for name, text, message in cases:
            with self.subTest(file=name):
                path = self.write(name, text)
                out = self.path("out-" + name)
                status, _, stderr = score(path, "--output-dir", out)
                error = message % path
                self.assertEqual((status, stderr.splitlines()),
                                 (1, ["Command 'score-structures' exit error: 1 of 1 structures "
                                      "could not be scored; the first, %s: %s. '%s' gives every "
                                      "error." % (name.rsplit(".", 1)[0], error,
                                                  os.path.join(out, "scores.tsv"))]))
                header, row = read_tsv(os.path.join(out, "scores.tsv"))[:2]
                row = dict(zip(header, row))
                self.assertEqual((row["final_score"], row["z_score"], row["error"]), ("", "", error))
        # A chain numbered downwards but listed along its bonds is read as listed; a hydrogen
        # name repeated in a residue, as files of an older naming give them (1HH twice for an
        # arginine's NH1), is kept as the file gives it, and the scores are those without it.
        repeated_hydrogen = lines[:hydrogen + 1] + [lines[hydrogen]] + lines[hydrogen + 1:]
        rows = []
        for name, text in [("base.pdb", pdb_text(lines)), ("renumbered.pdb", pdb_text(renumbered)),
                           ("repeated-hydrogen.pdb", pdb_text(repeated_hydrogen))]:
            out = self.path("out-" + name)
            self.assertEqual(score(self.write(name, text), "--output-dir", out)[0], 0)
            rows.append(read_tsv(os.path.join(out, "scores.tsv"))[1])
        self.assertEqual(rows[1][1:-1], rows[0][1:-1])
        self.assertEqual(rows[2][1:-1], rows[0][1:-1])

    def test_noisy_coordinates_are_no_chain_listed_backwards(self):
        # Gaussian noise of 3 A on every coordinate of crambin, as the noise decoys have it: most
        # peptide bonds break, and a few of the neighbours come to look bonded the wrong way;
        # the chain is still listed in its order and is scored.
        lines = crambin_lines(46)
        paths = []
        for seed in range(1, 21):
            rng = random.Random(seed)
            noisy = [line[:30] + "".join("%8.3f" % (float(line[c:c + 8]) + rng.gauss(0, 3.0))
                                         for c in (30, 38, 46)) + line[54:] for line in lines]
            paths.append(self.write("noise%d.pdb" % seed, pdb_text(noisy)))
        out = self.path("out")
        status, _, stderr = score(*paths, "--output-dir", out)
        self.assertEqual((status, stderr), (0, ""))
        self.assertEqual(len(read_tsv(os.path.join(out, "scores.tsv"))), 21)

    def test_atoms_at_one_point_end_with_a_sentence_in_bounded_memory(self):
        # 3,200 alanines with every atom at one point: 1.3 MB of PDB records. Before the bound on
        # contacts per residue, such a file took over 2.5 GB; a real file of its size takes tens
        # of megabytes.
        records = []
        for residue in range(1, 3201):
            for atom, element in (("N", "N"), ("CA", "C"), ("C", "C"), ("O", "O"), ("CB", "C")):
                records.append("ATOM  %5d  %-3s ALA A%4d    %8.3f%8.3f%8.3f  1.00  0.00"
                               "          %2s\n" % (len(records) % 100000 + 1, atom,
                                                    residue % 10000, 1.0, 1.0, 1.0, element))
        for residues in (1000, 3200):
            with self.subTest(residues=residues):
                path = self.write("point%d.pdb" % residues, "".join(records[:5 * residues]))
                out = self.path("out%d" % residues)
                status, stderr, peak = score_measured(path, "--output-dir", out, "--jobs", "1")
                self.assertLess(peak, 500_000)
                error = ("residue 'c<A>r<1>R<ALA>' is in contact with more than 100 other "
                         "residues, which no structure allows: its atoms overlap those of other "
                         "residues")
                self.assertEqual(status, 1, stderr)
                self.assertIn(error, stderr)
                header, row = read_tsv(os.path.join(out, "scores.tsv"))[:2]
                row = dict(zip(header, row))
                self.assertEqual((row["z_score"], row["error"]), ("", error))


@needs_module("gemmi", "python3-gemmi")
class MmcifAsTheFormatDefines(ScratchTestCase):
    def scored(self, name, text, *options):
        """The row of scores.tsv and the copy's block of an mmCIF text scored alone."""
        path = self.write(name, text)
        out = self.path("out-" + name)
        status, _, stderr = score(path, "--output-dir", out, *options)
        self.assertEqual((status, stderr), (0, ""))
        row = read_tsv(os.path.join(out, "scores.tsv"))[1]
        copy = os.path.join(out, "structures", row[0], row[0] + "-scores.cif.gz")
        return row, gemmi.cif.read(copy).sole_block()

    def test_quoted_numbers_are_the_numbers(self):
        lines = crambin_lines()
        hydrogen = next(i for i, line in enumerate(lines) if line[77] == "H")
        x = lines[hydrogen][30:38].strip()
        base, _ = self.scored("base.cif", cif_text(lines))
        for name, text, options in [
                ("quoted-hydrogen.cif", cif_text(lines, changes=[(hydrogen, "Cartn_x", "'%s'" % x)]),
                 ()),
                ("double-quoted.cif", cif_text(lines, changes=[(hydrogen, "Cartn_x", '"%s"' % x),
                                                               (0, "auth_seq_id", "'1'")]), ()),
                ("quoted-model.cif", cif_text(lines, model="'1'"), ("--model", "1"))]:
            with self.subTest(file=name):
                row, block = self.scored(name, text, *options)
                self.assertEqual(row[2:-1], base[2:-1])
                atoms = block.find("_atom_site.", ["id", "Cartn_x", "pdbx_PDB_model_num"])
                self.assertEqual([float(atoms[hydrogen][1]), atoms[hydrogen][2]], [float(x), "1"])

    def test_a_label_seq_id_shared_by_residues_names_no_metric(self):
        lines = crambin_lines()
        local = ["ordinal_id", "label_seq_id", "metric_value"]
        _, block = self.scored("base.cif", cif_text(lines))
        self.assertEqual(len(block.find("_ma_qa_metric_local.", local)), 12)
        _, block = self.scored("shared.cif", cif_text(lines, label_seq="1"))
        self.assertEqual(len(block.find("_ma_qa_metric_local.", local)), 0)
        # The metrics say where the residue score and the z-score come from.
        descriptions = {row[0]: gemmi.cif.as_string(row[1]) for row in
                        block.find("_ma_qa_metric.", ["name", "description"])}
        self.assertEqual(sorted(descriptions), ["final_score", "z_score"])
        self.assertIn("residue terms", descriptions["z_score"])
        self.assertNotIn("network", descriptions["z_score"])
        _, block = self.scored("again.cif", cif_text(lines))
        residue = [gemmi.cif.as_string(row[1]) for row in
                   block.find("_ma_qa_metric.", ["name", "description"])
                   if row[0] == "residue_score"]
        self.assertIn("residue terms", residue[0])
        self.assertNotIn("network", residue[0])


if __name__ == "__main__":
    unittest.main()
