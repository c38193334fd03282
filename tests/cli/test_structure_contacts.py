import csv
import gzip
import itertools
import os
import shlex
import unittest

try:
    import gemmi
except ImportError:
    gemmi = None

from program import SOURCE_DIR, ScratchTestCase, needs_module, run

CRAMBIN = os.path.join(SOURCE_DIR, "tests", "data", "1ejg.pdb.gz")
STRUCTURES = os.path.join(SOURCE_DIR, "tests", "data", "structures")
RECORDED = os.path.join(SOURCE_DIR, "tests", "data", "structure-contacts")
PREFIX = "Command 'structure-contacts' exit error: "


def fixture(name):
    return os.path.join(STRUCTURES, name)


def contacts(*args):
    return run("structure-contacts", *args)


def contacts_and_names(path, *args):
    """The contact lines and the residue-name pairs of a structure file."""
    status, out, err = run("structure-contacts", path, "--output-residue-names", "/dev/stderr",
                           *args)
    assert status == 0, err
    return out.splitlines(), [tuple(line.split()) for line in err.splitlines()]


def author_names(names, text):
    """The text with every residue name of the contact file replaced by the author's."""
    with open(names) as f:
        author = dict(line.split() for line in f)
    return "".join(" ".join(author.get(word, word) for word in line.split()) + "\n"
                   for line in text.splitlines())


def set_cells(code):
    return bin(int(code) & ((1 << 49) - 1)).count("1")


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


class RecordedContacts(ScratchTestCase):
    """The contacts, residue names, notes and errors of every fixture, with and without noise, as
    tests/data/structure-contacts/ records them."""

    def test_every_recorded_case(self):
        with open(os.path.join(RECORDED, "cases.tsv")) as f:
            cases = list(csv.DictReader(f, delimiter="\t"))
        self.assertGreater(len(cases), 30)
        data = os.path.join(SOURCE_DIR, "tests", "data")
        for case in cases:
            with self.subTest(case=case["case"]):
                expected = {}
                for kind in ("contacts", "residue_names", "note", "error"):
                    name = os.path.join(RECORDED, "%s.%s" % (case["case"], kind))
                    if os.path.exists(name):
                        with open(name) as f:
                            expected[kind] = f.read()
                names = self.path("names")
                if os.path.exists(names):
                    os.remove(names)
                status, out, err = run("structure-contacts", case["file"],
                                       "--output-residue-names", names,
                                       *shlex.split(case["options"]), cwd=data)
                if "error" in expected:
                    self.assertEqual((status, out, err),
                                     (1, "", PREFIX + expected["error"]))
                    self.assertFalse(os.path.exists(names))
                    continue
                self.assertEqual((status, out), (0, expected["contacts"]))
                self.assertEqual(err, "Note: " + expected["note"].rstrip("\n") + ".\n"
                                 if "note" in expected else "")
                with open(names) as f:
                    self.assertEqual(f.read(), expected["residue_names"])

    def test_score_structures_reads_the_same_contacts(self):
        for options in ([], ["--noise", "1.5", "--seed", "7"]):
            with self.subTest(options=options):
                folder = self.path("scores%d" % len(options))
                status, _, err = run("score-structures", CRAMBIN, "--keep-work", "--output-dir",
                                     folder, *options)
                self.assertEqual((status, err), (0, ""))
                case = "1ejg-noise" if options else "1ejg"
                for kind in ("contacts", "residue_names"):
                    with open(os.path.join(RECORDED, "%s.%s" % (case, kind))) as f, \
                            open(os.path.join(folder, "structures", "1ejg", kind)) as g:
                        self.assertEqual(g.read(), f.read())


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


@needs_module("gemmi", "python3-gemmi")
class SequencePositions(ScratchTestCase):
    """Residues are named by their place in the chain's sequence; the name file maps them back."""

    def encode(self, contact_lines):
        path = self.write("contacts", "".join(line + "\n" for line in contact_lines))
        status, out, err = run("encode-contacts", "--input-contacts", path)
        self.assertEqual((status, err), (0, ""))
        return out

    def test_an_inserted_residue_is_the_next_place_in_the_chain(self):
        inserted, inserted_names = contacts_and_names(fixture("1ejg-1-12-numbered-52a.pdb"))
        plain, plain_names = contacts_and_names(fixture("1ejg-1-12-numbered-50.pdb"))
        # The chain numbered 50, 51, 52, 52A, 53 gives the contacts and patterns of its twin
        # numbered 50 to 54; only the author names differ.
        self.assertEqual(inserted, plain)
        self.assertEqual(self.encode(inserted), self.encode(plain))
        self.assertEqual(inserted_names[2:5], [("c<A>r<52>R<CYS>", "c<A>r<52>R<CYS>"),
                                               ("c<A>r<53>R<CYS>", "c<A>r<52>i<A>R<CYS>"),
                                               ("c<A>r<54>R<PRO>", "c<A>r<53>R<PRO>")])
        self.assertEqual([p for p, _ in inserted_names], [p for p, _ in plain_names])
        # Named by the author's numbers, as before, 52A finds none of its neighbours.
        names = self.write("names", "".join("%s %s\n" % pair for pair in inserted_names))
        by_author = author_names(names, "".join(line + "\n" for line in inserted))
        self.assertNotEqual(self.encode(by_author.splitlines()), self.encode(plain))

    def test_contacts_at_kabat_insertions_see_their_neighbours(self):
        lines, names = contacts_and_names(fixture("1a0q-heavy-chain-44-58.pdb"))
        self.assertIn(("c<H>r<53>R<PRO>", "c<H>r<52>i<A>R<PRO>"), names)
        names_file = self.write("names", "".join("%s %s\n" % pair for pair in names))
        patterns = author_names(names_file, self.encode(lines))
        counts = {}
        for line in patterns.splitlines():
            first, second, code = line.split()
            counts[(first, second)] = set_cells(code)
        at_52a = [n for pair, n in counts.items() if "c<H>r<52>i<A>R<PRO>" in pair]
        others = [n for pair, n in counts.items() if "c<H>r<52>i<A>R<PRO>" not in pair]
        self.assertEqual(len(at_52a), 4)
        self.assertGreater(min(at_52a), 1)
        self.assertGreaterEqual(sum(at_52a) / len(at_52a), 0.8 * sum(others) / len(others))

    def test_gaps_stay_gaps_and_bonded_residues_are_neighbours(self):
        # Residues 20 to 23 are missing and 30 to 46 are numbered 130 to 146: the positions are
        # the same whether they come from the SEQRES records or from the bonds along the chain.
        with gzip.open(fixture("1ejg-gap-renumbered.pdb.gz"), "rt") as f:
            text = f.read()
        without_seqres = self.write("no-seqres.pdb", "".join(
            line for line in text.splitlines(True) if not line.startswith("SEQRES")))
        for path in (fixture("1ejg-gap-renumbered.pdb.gz"), without_seqres):
            with self.subTest(path=path):
                lines, names = contacts_and_names(path)
                positions = {author: position for position, author in names}
                self.assertEqual(positions["c<A>r<19>R<PRO>"], "c<A>r<19>R<PRO>")
                self.assertEqual(positions["c<A>r<24>R<ALA>"], "c<A>r<24>R<ALA>")
                self.assertEqual(positions["c<A>r<29>R<TYR>"], "c<A>r<29>R<TYR>")
                self.assertEqual(positions["c<A>r<130>R<THR>"], "c<A>r<30>R<THR>")
                self.assertIn("c<A>r<29>R<TYR> c<A>r<30>R<THR>", lines)

    def test_mmcif_positions_are_its_label_seq_ids(self):
        lines, names = contacts_and_names(fixture("4zhl-chain-u-30-65.cif.gz"))
        self.assertEqual(names[7:12], [("c<U>r<22>R<HIS>", "c<U>r<37>R<HIS>"),
                                       ("c<U>r<23>R<ARG>", "c<U>r<37>i<A>R<ARG>"),
                                       ("c<U>r<24>R<GLY>", "c<U>r<37>i<B>R<GLY>"),
                                       ("c<U>r<25>R<GLY>", "c<U>r<37>i<C>R<GLY>"),
                                       ("c<U>r<26>R<SER>", "c<U>r<37>i<D>R<SER>")])
        self.assertEqual(len({p for p, _ in names}), len(names))


@needs_module("gemmi", "python3-gemmi")
class ChainsPolymersModels(ScratchTestCase):
    def test_a_chain_repeated_after_ter_is_split_and_said_so(self):
        status, out, err = contacts(fixture("1ejg-twice-blank-chain.pdb.gz"))
        self.assertEqual((status, err), (0, "Note: chain '' repeats in "
                                            "structure file '%s' (after TER or a new segment id); "
                                            "its copies are named '~1', '~2'.\n"
                                            % fixture("1ejg-twice-blank-chain.pdb.gz")))
        single = contacts(CRAMBIN)[1].splitlines()
        lines = out.splitlines()
        for copy in ("~1", "~2"):
            with self.subTest(copy=copy):
                within = [line for line in lines if line.count("c<%s>" % copy) == 2]
                self.assertEqual(within, [line.replace("c<A>", "c<%s>" % copy) for line in single])
        across = [line for line in lines if "c<~1>" in line and "c<~2>" in line]
        self.assertEqual(len(lines), 2 * len(single) + len(across))
        self.assertGreater(len(across), 0)

    def test_a_residue_repeated_without_ter_is_refused(self):
        with gzip.open(CRAMBIN, "rt") as f:
            atoms = [line for line in f if line.startswith("ATOM")]
        path = self.write("repeated.pdb", "".join(atoms[:40] + atoms[:40]))
        self.assertEqual(contacts(path), (1, "", PREFIX + "residue 1 of chain 'A' appears twice in "
                                          "structure file '%s' without TER between\n" % path))
        # A new segment id starts a new copy, like TER.
        segments = self.write("segments.pdb", "".join(line[:72] + "PROA\n" for line in atoms[:40])
                              + "".join(line[:72] + "PROB\n" for line in atoms[:40]))
        status, out, err = contacts(segments)
        self.assertEqual(status, 0)
        self.assertIn("c<A~1>r<1>R<THR> c<A~2>r<1>R<THR>", out.splitlines())
        # A water numbered anew after TER is no second copy of the chain.
        water = "HETATM 9001  O   HOH A   1      10.000  10.000  10.000  1.00 20.00           O\n"
        path = self.write("water.pdb", "".join(atoms[:40]) + "TER\n" + water)
        self.assertEqual(contacts(path), contacts(self.write("plain.pdb", "".join(atoms[:40]))))

    def test_only_amino_acids_unless_all_polymers_are_asked_for(self):
        lcd = fixture("1lcd-heavy-atoms.pdb.gz")
        with gzip.open(lcd, "rt") as f:
            dna = self.write("dna.pdb", "".join(line for line in f
                                                if not line.startswith("ATOM") or line[21] != "A"))
        amino_acids = contacts(lcd)
        every_polymer = contacts(lcd, "--all-polymers")
        self.assertEqual(amino_acids[0], 0)
        self.assertNotIn("R<D", amino_acids[1])
        self.assertIn("c<B>r<", every_polymer[1])
        self.assertTrue(set(amino_acids[1].splitlines()) < set(every_polymer[1].splitlines()))
        self.assertEqual(contacts(dna), (1, "", PREFIX + "structure file '%s' holds no amino-acid "
                                         "residues\n" % dna))
        self.assertEqual(contacts(dna, "--all-polymers")[0], 0)

    def test_a_model_without_side_chains_is_refused_unless_accepted(self):
        path = fixture("1ubi-ca.pdb")
        self.assertEqual(contacts(path), (1, "", PREFIX + "70 of the 70 amino-acid residues of "
                                          "structure file '%s' have no side-chain atoms (a CA-only "
                                          "or backbone-only model)\n" % path))
        status, out, err = contacts(path, "--accept-incomplete")
        self.assertEqual((status, err), (0, ""))
        self.assertIn("c<A>r<1>R<MET> c<A>r<2>R<GLN>", out.splitlines())

    def test_one_model_or_every_model(self):
        lcd = fixture("1lcd-heavy-atoms.pdb.gz")
        models = [contacts(lcd, "--model", n) for n in ("1", "2", "3")]
        self.assertEqual(contacts(lcd), models[0])
        self.assertEqual(len({out for _, out, _ in models}), 3)
        status, out, err = contacts(lcd, "--model", "all", "--output", self.path("m{model}"),
                                    "--output-residue-names", self.path("n{model}"))
        self.assertEqual((status, out, err), (0, "", ""))
        for number, (_, expected, _) in zip("123", models):
            with open(self.path("m" + number)) as f:
                self.assertEqual(f.read(), expected)
            self.assertTrue(os.path.isfile(self.path("n" + number)))
        cases = [(("--model", "4"), "structure file '%s' has no model 4; its models are 1 2 3" % lcd),
                 (("--model", "all"), "With '--model all', '--output' and "
                                      "'--output-residue-names' must hold {model}.")]
        for args, message in cases:
            with self.subTest(args=args):
                self.assertEqual(contacts(lcd, *args), (1, "", PREFIX + message + "\n"))


@needs_module("gemmi", "python3-gemmi")
class Reading(ScratchTestCase):
    def test_old_style_columns_73_to_80_are_read(self):
        path = fixture("1hpv-chain-a-1-12.pdb")
        with open(path) as f:
            cut = self.write("cut.pdb", "".join(line[:72] + "\n" for line in f))
        status, out, err = contacts(path)
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out, contacts(cut)[1])
        self.assertIn("c<A>r<1>R<PRO> c<A>r<2>R<GLN>", out.splitlines())

    def test_unreadable_input_is_one_error_line(self):
        with open(fixture("1a0q-heavy-chain-44-58.pdb"), "rb") as f:
            zipped = gzip.compress(f.read())
        truncated = self.path("truncated.pdb.gz")
        with open(truncated, "wb") as f:
            f.write(zipped[: len(zipped) // 2])
        damaged = self.path("damaged.pdb.gz")
        with open(damaged, "wb") as f:
            f.write(zipped[:20] + b"x" * 40 + zipped[60:])
        binary = self.path("binary.pdb")
        with open(binary, "wb") as f:
            f.write(b"ATOM\0\1\2")
        empty = self.write("empty.cif", "")
        blank_cif = self.write("blank.cif", "data_x\n")
        broken_cif = self.write("broken.cif", "data_x\nloop_\n_atom_site.id\n'1\n")
        readme = os.path.join(SOURCE_DIR, "README.md")
        cases = [
            ("/nonexistent.pdb", "could not open structure file '/nonexistent.pdb'"),
            ("/tmp", "could not open structure file '/tmp'"),
            (readme, "structure file '%s' holds no atoms" % readme),
            (empty, "structure file '%s' is empty" % empty),
            (blank_cif, "structure file '%s' holds no atoms" % blank_cif),
            (truncated, "structure file '%s' is a truncated gzip file" % truncated),
            (damaged, "structure file '%s' is a damaged gzip file" % damaged),
            (binary, "structure file '%s' is not a text file" % binary),
        ]
        for path, message in cases:
            with self.subTest(path=path):
                self.assertEqual(contacts(path), (1, "", PREFIX + message + "\n"))
        status, out, err = contacts(broken_cif)
        self.assertEqual((status, out), (1, ""))
        self.assertTrue(err.startswith(PREFIX + "could not read structure file '%s' as mmCIF: "
                                       % broken_cif), err)
        self.assertEqual(err.count("\n"), 1, err)

    def test_mistaken_option_values_are_one_error_line(self):
        noise = "Option '--noise' must be a number not below 0."
        cutoff = "Option '--cutoff' must be a positive number of angstroms."
        invalid = "Invalid command line argument for option '%s'."
        for mode in ("structure-contacts", "score-structures"):
            cases = [(("--noise", "-1"), noise), (("--noise", "nan"), invalid % "--noise"),
                     (("--seed", "-1"), invalid % "--seed"), (("--seed", "1x"), invalid % "--seed")]
            if mode == "structure-contacts":
                cases += [(("--cutoff", "0"), cutoff), (("--cutoff", "-2"), cutoff)]
            for args, message in cases:
                with self.subTest(mode=mode, args=args):
                    status, out, err = run(mode, CRAMBIN, *args, "--output-dir" if
                                           mode == "score-structures" else "--output",
                                           self.path("out"))
                    self.assertEqual((status, err),
                                     (1, "Command '%s' exit error: %s\n" % (mode, message)))
                    self.assertFalse(os.path.exists(self.path("out")))


@needs_module("gemmi", "python3-gemmi")
class ForceFieldFiles(ScratchTestCase):
    """PQR-like files and the residue names of force fields, as simulation tools write them."""

    def edited(self, name, path, edit):
        """A copy of a fixture with every line passed through edit (None drops the line)."""
        with open(path) as f:
            lines = [edit(line) for line in f]
        return self.write(name, "".join(line for line in lines if line is not None))

    def test_a_pqr_file_reads_like_the_same_atoms_in_pdb_columns(self):
        pqr, pdb = fixture("hca-1-12.pqr"), fixture("hca-1-12.pdb")
        with open(pqr) as f:
            # A four-character atom name shifts the fields after it by a column.
            self.assertIn("ATOM     87  HD21 ASN     8       9.030", f.read())
        lines, names = contacts_and_names(pqr)
        self.assertEqual((lines, names), contacts_and_names(pdb))
        residues = "HIS TRP GLY TYR GLY LYS HIS ASN GLY PRO GLU HIS".split()
        self.assertEqual(names, [("r<%d>R<%s>" % (i, n),) * 2
                                 for i, n in enumerate(residues, 1)])
        self.assertIn("r<8>R<ASN> r<9>R<GLY>", lines)

        # With a chain field, the residues take its chain.
        chained = self.edited("chained.pqr", pqr,
                              lambda line: " ".join(line.split()[:4] + ["A"]
                                                    + line.split()[4:]) + "\n")
        chained_pdb = self.edited("chained.pdb", pdb, lambda line: line[:21] + "A" + line[22:])
        self.assertEqual(contacts_and_names(chained), contacts_and_names(chained_pdb))
        self.assertIn("c<A>r<8>R<ASN> c<A>r<9>R<GLY>", contacts_and_names(chained)[0])

    def test_lines_that_fit_neither_layout_are_refused(self):
        good = "ATOM      1  N   HIS     1      10.610  -0.430   7.576 -0.300 1.800\n"
        both = "ATOM      5  CA  HIS     1       9.977   0.215   8.765 0.200 1.800\n"
        shifted = "ATOM     87  HD21 ASN     8       9.030  -4.204   8.575 0.300 0.800\n"
        pdb = ("ATOM      2  CA  HIS A   1      11.000  -0.430   7.576  1.00 20.00           "
               "C\n")
        cases = [
            ("short.pqr", good + "ATOM      2  CA  HIS     1      11.000  -0.430\n",
             "line 2 of structure file '%s' is neither a PDB nor a PQR atom record: "
             "ATOM      2  CA  HIS     1      11.000  -0.430"),
            ("letter.pqr", good + shifted.replace("-4.204", "-4.2x4"),
             "line 2 of structure file '%s' is neither a PDB nor a PQR atom record: "
             + shifted.replace("-4.204", "-4.2x4").strip()),
            ("large.pqr", good.replace("HIS     1", "HIS 10000"),
             "line 1 of structure file '%s' holds a number too large for a PDB atom record: "
             + good.replace("HIS     1", "HIS 10000").strip()),
            ("mixed.pdb", pdb + shifted,
             "line 2 of structure file '%s' fits only the fields of a PQR atom record and "
             "line 1 only the columns of a PDB one"),
            # Lines that read alike in both layouts leave the layout open until a later line.
            ("late.pdb", good + both + pdb + shifted,
             "line 4 of structure file '%s' fits only the fields of a PQR atom record and "
             "line 3 only the columns of a PDB one"),
            # A line that fits neither wins over an earlier line that fits only one layout.
            ("later.pdb", both + pdb + shifted + "ATOM      2  CA  HIS     1      11.000\n",
             "line 4 of structure file '%s' is neither a PDB nor a PQR atom record: "
             "ATOM      2  CA  HIS     1      11.000"),
        ]
        # A blank that the structure library's column reader does not skip (it would read 0) in a
        # number column: the line fits no layout. (The error line ends where that character, a
        # line separator, stands.)
        for column in (22, 30):
            padded = pdb[:column] + "\x1c" + pdb[column + 1:]
            cases.append(("padded%d.pdb" % column, pdb + padded,
                          "line 2 of structure file '%s' is neither a PDB nor a PQR atom record: "
                          + pdb[:column].rstrip()))
        for name, text, message in cases:
            with self.subTest(name=name):
                path = self.write(name, text)
                self.assertEqual(contacts(path), (1, "", PREFIX + message % path + "\n"))

    def test_force_field_names_of_amino_acids_are_the_standard_ones(self):
        pqr = fixture("hca-1-12.pqr")
        original = contacts_and_names(pqr)

        def his7(name):
            return lambda line: line.replace("HIS     7", "%-4s    7" % name)

        # Protonation states of force fields, terminal forms and an unknown name whose residue
        # holds exactly the atoms of histidine.
        for name in ["HSD", "HSE", "HSP", "HID", "HIE", "HIP", "HISN", "NHIS", "XHI"]:
            with self.subTest(name=name):
                self.assertEqual(contacts_and_names(self.edited(name + ".pqr", pqr, his7(name))),
                                 original)
        # An unknown name with atoms that no amino acid has is a ligand, dropped.
        extra = "ATOM    999  CM  XHI     7       6.000   0.000   0.000 0.000 1.800\n"
        path = self.edited("extra.pqr", pqr,
                           lambda line: his7("XHI")(line) + (extra if " 7 " in line
                                                             and " O " in line else ""))
        lines, names = contacts_and_names(path)
        self.assertEqual(names, [n for n in original[1] if n[0] != "r<7>R<HIS>"])
        self.assertFalse(any("r<7>" in line for line in lines))

    def test_terminal_patches_are_merged_into_their_amino_acid(self):
        path = fixture("1mah-4-9-538-543.pqr")
        lines, names = contacts_and_names(path)
        residues = [(4, "GLU"), (5, "ASP"), (6, "PRO"), (7, "GLN"), (8, "LEU"), (9, "LEU"),
                    (538, "LYS"), (539, "LEU"), (540, "LEU"), (541, "SER"), (542, "ALA"),
                    (543, "THR")]
        self.assertEqual(names, [("r<%d>R<%s>" % r,) * 2 for r in residues])
        # Every atom of the patches lands in its residue: the residue's score reaches them all.
        status, _, err = run("score-structures", path, "--output-dir", self.path("scores"))
        self.assertEqual((status, err), (0, ""))
        folder = self.path(os.path.join("scores", "structures", "1mah-4-9-538-543"))
        with open(os.path.join(folder, "residues.tsv")) as f:
            scores = {(int(row["number"]), row["name"]): float(row["score"])
                      for row in csv.DictReader(f, delimiter="\t")}
        written = [os.path.join(folder, name) for name in os.listdir(folder)
                   if name.startswith("1mah-4-9-538-543-scores.pdb")]
        atoms = {}
        for residue in gemmi.read_structure(written[0])[0][""]:
            atoms.setdefault((residue.seqid.num, residue.name), []).extend(
                (atom.name, round(atom.b_iso, 2)) for atom in residue if atom.element.name != "H")
        self.assertEqual(atoms[(4, "GLU")], [(name, scores[(4, "GLU")]) for name in
                                              "N CA CB CG CD OE1 OE2 C O".split()])
        self.assertEqual(atoms[(543, "THR")], [(name, scores[(543, "THR")]) for name in
                                                "N CA CB CG2 OG1 C O OXT".split()])
        self.assertEqual(sorted(n for _, n in atoms), sorted(n for _, n in residues))

    def test_an_old_file_with_patches_and_ligands_in_its_chain(self):
        path = fixture("actin-ends-ligands.pdb")
        lines, names = contacts_and_names(path)
        residues = [(1, "ASP"), (2, "GLU"), (3, "ASP"), (72, "GLU"), (73, "HIC"), (74, "GLY"),
                    (373, "LYS"), (374, "CYS"), (375, "PHE")]
        self.assertEqual(names, [("r<%d>R<%s>" % r,) * 2 for r in residues])

        # The same as the file with standard names and without its ligands: the acetylated
        # aspartate keeps its cap, and the C-terminal patch is part of the last residue.
        def standard(line):
            if line[17:20] in ("ADP", "CA "):
                return None
            for old, new in (("ASY", "ASP"), ("HMS", "HIC"), ("CTE", "PHE")):
                line = line.replace(" %s " % old, " %s " % new)
            return line.replace(" OT1 PHE", " O   PHE").replace(" OT2 PHE", " OXT PHE")
        self.assertEqual(contacts_and_names(self.edited("standard.pdb", path, standard)),
                         (lines, names))
        self.assertIn("r<374>R<CYS> r<375>R<PHE>", lines)

        # Two amino acids with one number are still refused, ligands or not.
        with open(path) as f:
            text = f.read()
        twice = self.write("twice.pdb", text.replace(" GLY    74 ", " GLY    72 "))
        self.assertEqual(contacts(twice),
                         (1, "", PREFIX + "residue 72 of chain '' appears twice in structure "
                          "file '%s' without TER between\n" % twice))


if __name__ == "__main__":
    unittest.main()
