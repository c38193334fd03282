import base64
import bisect
import html.parser
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from by_hand import check_terms, contacts_of, score_by_hand
from cpann import calibration as score_calibration
from cpann import pipeline as pipeline_steps
from program import PROGRAM, SOURCE_DIR, ScratchTestCase, needs_module, needs_program, run

try:
    import gemmi
except ImportError:
    gemmi = None

DATA = os.path.join(SOURCE_DIR, "tests", "data")
UBIQUITIN = os.path.join(DATA, "1ubq.pdb.gz")
CRAMBIN = os.path.join(DATA, "1ejg.pdb.gz")
TRIPLE = os.path.join(DATA, "structures", "1lcd-heavy-atoms.pdb.gz")
CIF = os.path.join(DATA, "structures", "4zhl-chain-u-30-65.cif.gz")
NOT_A_STRUCTURE = "HEADER    NOTHING HERE\nEND\n"
# One alanine: a structure without contacts.
LONE_RESIDUE = "".join(
    "ATOM  %5d  %-3s ALA A   1    %8.3f%8.3f%8.3f  1.00  0.00           %s\n"
    % (serial, name, x, 0.0, 0.0, name[0])
    for serial, (name, x) in enumerate([("N", 0.0), ("CA", 1.46), ("C", 2.0), ("O", 3.2),
                                        ("CB", 1.9)], 1)) + "END\n"


def score_structures(*args):
    """cpann score-structures, which took the place of the Python scorer these tests were written
    for, keeping the files of the steps as that scorer did."""
    return run("score-structures", *args, "--keep-work")


def z_terms(calibration, final, contacts, residues):
    """z_patterns and z_packing computed from the calibration's parameters, rounded as the table
    rounds them."""
    p, k, w = calibration["patterns"], calibration["packing"], calibration["combination"]
    centre = p["mean"]["intercept"] + p["mean"]["slope_per_log_contacts"] * math.log(contacts)
    spread = max(math.sqrt(p["variance"]["constant"]
                           + p["variance"]["per_inverse_contacts"] / contacts), 0.5)
    z_patterns = (final - centre) / spread
    z_packing = (contacts / residues - k["mean"]["intercept"]
                 - k["mean"]["slope_per_inverse_cube_root_residues"] / residues ** (1 / 3)) \
        / k["spread"]
    return {"z_patterns": round(z_patterns, 3), "z_packing": round(z_packing, 3)}




def read_tsv(path):
    with open(path) as f:
        return [line.rstrip("\n").split("\t") for line in f]


def expected_ranks(rows):
    """The ranks of rows of scores.tsv worked out from their z-scores: 1 plus the number of rows
    with a higher one; empty for a row without one."""
    values = sorted(-float(row[14]) for row in rows if row[14] and not row[16])
    return [str(1 + bisect.bisect_left(values, -float(row[14]))) if row[14] and not row[16]
            else "" for row in rows]


# The report's table: its column titles and the columns of scores.tsv that fill them ("files"
# holds the links to a scored structure's three files).
REPORT_COLUMNS = [("rank", "rank"), ("z-score", "z_score"), ("structure", "name"),
                  ("model", "model"), ("residues", "residues"), ("final score (%)", "final_score"),
                  ("error", "error"), ("files", None), ("chains", "chains"),
                  ("contacts", "contacts"), ("bad patterns", "bad_patterns"),
                  ("contacts per residue", "contacts_per_residue"), ("z-patterns", "z_patterns"),
                  ("z-packing", "z_packing"), ("pair energy", "pair_energy"),
                  ("burial energy", "burial_energy"), ("orientation energy", "orientation_energy"),
                  ("typed orientation energy", "typed_orientation_energy")]


def report_rows(table):
    """The rows that the report's table shows for a whole scores.tsv (header first): its titles,
    then the ranked rows by rank and among equal ranks in table order, then the others in table
    order."""
    header = table[0]
    ranked = sorted((row for row in table[1:] if row[header.index("rank")]),
                    key=lambda row: int(row[header.index("rank")]))
    others = [row for row in table[1:] if not row[header.index("rank")]]
    shown = [[title for title, _ in REPORT_COLUMNS]]
    for row in ranked + others:
        cells = dict(zip(header, row))
        shown.append([cells[name] if name else
                      ("profile residues structure" if cells["rank"] else "")
                      for _, name in REPORT_COLUMNS])
    return shown


class TeachOnce:
    """A network taught on the two fixtures with the pipeline's own steps, once per test class,
    with a calibration fitted on made-up points beside it."""

    @classmethod
    def setUpClass(cls):
        cls.shared = tempfile.TemporaryDirectory()
        folder = cls.shared.name
        cls.network = pipeline_steps.train(
            PROGRAM, {"1ubq": UBIQUITIN, "1ejg": CRAMBIN}, os.path.join(folder, "train"),
            pipeline_steps.merged_options({}))
        # (contacts, residues, final score) of made-up natives, and contacts of residue names.
        cls.calibration = score_calibration.fit(
            [(100, 30, 90.0), (200, 50, 92.0), (400, 100, 95.0), (800, 190, 94.0)], [],
            {"ALA": [4, 6, 8], "GLY": [1, 2, 3, 4], "CYS": [10, 20]})
        score_calibration.save(cls.calibration, os.path.join(folder, "train",
                                                             "network_calibration.json"),
                               cls.network)

    @classmethod
    def tearDownClass(cls):
        cls.shared.cleanup()


@needs_module("gemmi", "python3-gemmi")
class ScoreStructures(TeachOnce, ScratchTestCase):
    def test_every_structure_gets_its_files_and_a_row_and_a_bad_file_its_error(self):
        broken = self.write("broken.pdb", NOT_A_STRUCTURE)
        spaced = os.path.join(self.directory.name, "crambin copy.PDB.GZ")
        shutil.copy(CRAMBIN, spaced)
        out = self.path("out")
        status, stdout, stderr = score_structures(UBIQUITIN, broken, spaced, CIF,
                                                  "--network", self.network, "--output-dir", out)
        error = "structure file '%s' holds no atoms" % broken
        self.assertEqual((status, stderr), (
            1, "Command 'score-structures' exit error: 1 of 4 structures could not be scored; "
               "the first, broken: %s. '%s' gives every error.\n"
               % (error, os.path.join(out, "scores.tsv"))))
        self.assertEqual(stdout, "Scored 3 of 4 structures with %s: %s, %s\n"
                         % (self.network, os.path.join(out, "scores.tsv"),
                            os.path.join(out, "report.html")))

        rows = read_tsv(os.path.join(out, "scores.tsv"))
        self.assertEqual(rows[0], ["name", "model", "chains", "residues", "contacts",
                                   "bad_patterns", "final_score", "contacts_per_residue",
                                   "z_patterns", "z_packing", "pair_energy", "burial_energy",
                                   "orientation_energy", "typed_orientation_energy", "z_score", "network",
                                   "error", "rank"])
        self.assertEqual([row[0] for row in rows[1:]],
                         ["1ubq", "broken", "crambin copy", "4zhl-chain-u-30-65"])
        self.assertEqual(rows[2], ["broken", "first"] + [""] * 13 + [self.network, error, ""])
        with open(os.path.join(out, "scores.json")) as f:
            table = json.load(f)
        self.assertEqual(table["network"], self.network)
        self.assertEqual(table["calibration"], os.path.join(os.path.dirname(self.network),
                                                            "network_calibration.json"))

        # Ranked by z-score, the highest first.
        self.assertEqual([row[17] for row in rows[1:]], expected_ranks(rows[1:]))
        for row, entry, structure, chains, residues in [
                (rows[1], table["structures"][0], UBIQUITIN, "A", 76),
                (rows[3], table["structures"][2], spaced, "A", 46),
                (rows[4], table["structures"][3], CIF, "U", 44)]:
            with self.subTest(structure=row[0]):
                contacts, scores, values = score_by_hand(self.directory.name, structure,
                                                         self.network)
                final = float(values["final_score"])
                count = int(values["all_contacts"])
                terms = z_terms(self.calibration, final, count, residues)
                self.assertEqual(row[:10] + row[15:17], [row[0], "first", chains, str(residues),
                                       values["all_contacts"], values["bad_patterns"],
                                       values["final_score"], str(round(count / residues, 4))]
                                 + [str(terms[key]) for key in ("z_patterns", "z_packing")]
                                 + [self.network, ""])
                by_hand = check_terms(self, structure, dict(zip(rows[0], row)))
                self.assertEqual((entry["name"], entry["chains"], entry["residues"],
                                  entry["contacts"], entry["bad_patterns"], entry["final_score"],
                                  entry["z_patterns"], entry["z_packing"], entry["pair_energy"],
                                  entry["burial_energy"], entry["orientation_energy"],
                                  entry["typed_orientation_energy"],
                                  entry["z_score"], entry["error"]),
                                 (row[0], [chains], residues, len(contacts.splitlines()),
                                  int(values["bad_patterns"]), final, terms["z_patterns"],
                                  terms["z_packing"]) + tuple(float(c) for c in row[10:15])
                                 + (None,))
                self.check_residue_files(os.path.join(out, "structures", row[0]), structure,
                                         contacts, by_hand)

    def check_residue_files(self, folder, structure, contacts, by_hand):
        """The residue table counts each residue's contacts and the hits of interpret-raw-scores
        and gives its score (as computed by hand from the residue terms: by_hand, by author
        key), the copy of the structure holds the residue scores, and the profile is the one
        plot-residue-profile draws of them."""
        with open(os.path.join(folder, "residue_names")) as f:
            author = dict(line.split() for line in f)
        contact_counts = {}
        for line in contacts.splitlines():
            for name in line.split():
                contact_counts[author[name]] = contact_counts.get(author[name], 0) + 1
        with open(os.path.join(folder, "residue_scores")) as f:
            hits = {name: int(count) for name, count in (line.split() for line in f)}
        self.assertTrue(hits)
        rows = read_tsv(os.path.join(folder, "residues.tsv"))
        self.assertEqual(rows[0], ["chain", "number", "insertion_code", "name", "contacts",
                                   "hits", "hits_per_contact", "score"])
        self.assertEqual(len(rows) - 1, len(author))
        residue_scores = {}
        for chain, number, icode, name, count, hit, ratio, score in rows[1:]:
            descriptor = "c<%s>r<%s>%sR<%s>" % (chain, number, "i<%s>" % icode if icode else "",
                                                name)
            self.assertEqual((int(count), int(hit)),
                             (contact_counts.get(descriptor, 0), hits.get(descriptor, 0)))
            expected = int(hit) / int(count) if int(count) else 0.0
            self.assertAlmostEqual(float(ratio), expected, places=4)
            self.assertAlmostEqual(float(score), by_hand[(chain, int(number), icode)],
                                   delta=0.0051)
            self.assertTrue(0 <= float(score) <= 100)
            residue_scores[(chain, int(number), icode, name)] = float(score)
        self.assertEqual(len(rows) - 1, len(by_hand))
        copy = [name for name in os.listdir(folder) if "-scores." in name]
        self.assertEqual(len(copy), 1)
        # The copy may be gzipped (NAME-scores.pdb.gz), as score-structures writes it.
        self.assertEqual(copy[0].removesuffix(".gz").rsplit(".", 1)[1],
                         "cif" if structure.endswith(".cif.gz") else "pdb")
        written = gemmi.read_structure(os.path.join(folder, copy[0]))
        for chain in written[0]:
            for residue in chain:
                key = (chain.name, residue.seqid.num, residue.seqid.icode.strip(), residue.name)
                for atom in residue:
                    # The B-factor column keeps two decimals; residues not scored (waters, a
                    # second residue at one place) get 0.
                    self.assertAlmostEqual(atom.b_iso, residue_scores.get(key, 0.0),
                                           delta=0.0051)
        status, profile, _ = run("plot-residue-profile", "--input-residue-scores",
                                 os.path.join(folder, "residue_scores"),
                                 "--input-residue-score-values",
                                 os.path.join(folder, "residue_score_values"))
        self.assertEqual(status, 0)
        with open(os.path.join(folder, "residue-profile.svg")) as f:
            self.assertEqual(f.read(), profile)

    def test_every_model_and_an_all_good_run_exit_zero(self):
        out = self.path("out")
        network = shutil.copy(self.network, self.path("bare_ann"))
        broken = self.write("broken.pdb", NOT_A_STRUCTURE)
        lone = self.write("lone.pdb", LONE_RESIDUE)
        status, _, stderr = score_structures(TRIPLE, broken, lone, "--network", network,
                                             "--output-dir", out, "--model", "all")
        error = "structure file '%s' holds no atoms" % broken
        self.assertEqual((status, stderr), (
            1, "Command 'score-structures' exit error: 2 of 5 structures could not be scored; "
               "the first, broken: %s. '%s' gives every error.\n"
               % (error, os.path.join(out, "scores.tsv"))))
        rows = read_tsv(os.path.join(out, "scores.tsv"))
        self.assertEqual(rows[4:], [
            ["broken", "all"] + [""] * 13 + [network, error, ""],
            ["lone_model1", "1", "A", "1", "0"] + [""] * 10 + [network,
                                                              "the structure has no contacts",
                                                              ""]])
        names = ["1lcd-heavy-atoms_model%d" % m for m in (1, 2, 3)]
        self.assertEqual([(row[0], row[1]) for row in rows[1:4]],
                         list(zip(names, ["1", "2", "3"])))
        # The models are ranked by z-score, the highest first; the rows keep the file's order.
        self.assertEqual([row[17] for row in rows[1:4]], expected_ranks(rows[1:4]))
        # A run of good structures only succeeds.
        status, _, stderr = score_structures(CRAMBIN, "--network", network, "--output-dir",
                                             self.path("good"), "--jobs", "2")
        self.assertEqual((status, stderr), (0, ""))
        for row, model in zip(rows[1:4], "123"):
            with self.subTest(model=model):
                contacts = contacts_of(TRIPLE, "--model", model)
                self.assertEqual(row[4], str(len(contacts.splitlines())))
                # No calibration beside this network's copy: z_patterns and z_packing are left
                # empty; the residue terms and the z-score do not need one.
                self.assertEqual(row[8:10], ["", ""])
                self.assertRegex(row[14], r"^-?[0-9]+\.[0-9]+$")
                # The copy holds that model alone.
                copy = gemmi.read_structure(os.path.join(out, "structures", row[0],
                                                         row[0] + "-scores.pdb.gz"))
                original = gemmi.read_structure(TRIPLE)[int(model) - 1]
                self.assertEqual(len(copy), 1)
                self.assertEqual([a.pos.tolist() for r in copy[0][0] for a in r],
                                 [a.pos.tolist() for r in original[0] for a in r])

    def test_the_copy_of_the_first_model_holds_that_model_alone(self):
        # 1lcd has three models; the default scores the first, and its copy is that model with
        # the residue scores, whichever --jobs.
        for jobs in ("1", "2"):
            with self.subTest(jobs=jobs):
                out = self.path("out" + jobs)
                status, _, stderr = score_structures(TRIPLE, CRAMBIN, "--network", self.network,
                                                     "--output-dir", out, "--jobs", jobs)
                self.assertEqual((status, stderr), (0, ""))
                name = "1lcd-heavy-atoms"
                copy = gemmi.read_structure(os.path.join(out, "structures", name,
                                                         name + "-scores.pdb.gz"))
                first = gemmi.read_structure(TRIPLE)[0]
                self.assertEqual(len(copy), 1)
                self.assertEqual([a.pos.tolist() for ch in copy[0] for r in ch for a in r],
                                 [a.pos.tolist() for ch in first for r in ch for a in r])
                table = read_tsv(os.path.join(out, "structures", name, "residues.tsv"))
                scores = {(row[0], int(row[1])): float(row[7]) for row in table[1:]}
                self.assertEqual({(chain.name, r.seqid.num): round(r[0].b_iso, 2)
                                  for chain in copy[0] for r in chain
                                  if (chain.name, r.seqid.num) in scores},
                                 {k: round(v, 2) for k, v in scores.items()})

    def test_structures_named_as_the_files_of_the_run_are_scored_like_any_other(self):
        names = ["report.html", "scores.json", "scores.tsv", "structures"]
        paths = [shutil.copy(CRAMBIN, self.path(name + ".pdb.gz")) for name in names]
        out = self.path("out")
        status, _, stderr = score_structures(*paths, "--network", self.network, "--output-dir",
                                             out)
        self.assertEqual((status, stderr), (0, ""))
        rows = read_tsv(os.path.join(out, "scores.tsv"))
        self.assertEqual([row[0] for row in rows[1:]], sorted(names))
        # All four are crambin: one score, and every file of each in its own folder.
        self.assertEqual(len({tuple(row[1:]) for row in rows[1:]}), 1)
        self.assertEqual(rows[1][16], "")
        # Equal z-scores share the first rank.
        self.assertEqual([row[17] for row in rows[1:]], ["1"] * 4)
        for name in names:
            self.assertTrue(os.path.isfile(os.path.join(out, "structures", name,
                                                        "residues.tsv")))
        self.assertTrue(os.path.isfile(os.path.join(out, "report.html")))
        with open(os.path.join(out, "scores.json")) as f:
            self.assertEqual(len(json.load(f)["structures"]), 4)

    def test_results_that_cannot_be_written_are_one_error_line(self):
        # A folder that is no run is refused before anything is written into it.
        out = self.path("out")
        os.makedirs(os.path.join(out, "report.html"))
        status, _, stderr = score_structures(CRAMBIN, "--network", self.network, "--output-dir",
                                             out)
        self.assertEqual(status, 1)
        self.assertEqual(stderr, "Command 'score-structures' exit error: The output folder '%s' "
                                 "holds files that are not a run of cpann; name another "
                                 "--output-dir, or remove that folder first.\n" % out)
        self.assertEqual(os.listdir(out), ["report.html"])

    def test_pictures_of_a_train_folder_are_those_of_its_log_and_chosen_network(self):
        train = os.path.join(self.shared.name, "train")
        p = subprocess.run([sys.executable, "-m", "cpann.pipeline", "--cpann",
                            PROGRAM, "pictures", "--folder", train, "--output", self.path("pics")],
                           capture_output=True, text=True)
        self.assertEqual((p.returncode, p.stderr), (0, ""))
        shots = str(pipeline_steps.OPTIONS["teach"]["preparation_shots"])
        chosen = read_tsv(os.path.join(train, "network.tsv"))[1][0]
        for picture, args in [
                ("learning-curves.svg", ("plot-learning-curves", "--input-teach-log",
                                         os.path.join(train, "teach.log"),
                                         "--preparation-shots", shots)),
                ("classification.svg", ("plot-classification", "--input-map-file",
                                        chosen[:-len("_ann")] + "_classification_test_map"))]:
            with self.subTest(picture=picture), open(os.path.join(self.path("pics"), picture)) as f:
                status, svg, _ = run(*args)
                self.assertEqual((status, f.read()), (0, svg))
                self.assertIn("<svg", svg)

        # A record of the chosen network that is empty or cut short is an error line.
        folder = self.path("train")
        shutil.copytree(train, folder)
        for text in ("", "network\tbest_MCC\n"):
            with self.subTest(record=text):
                with open(os.path.join(folder, "network.tsv"), "w") as f:
                    f.write(text)
                p = subprocess.run([sys.executable, "-m", "cpann.pipeline",
                                    "--cpann", PROGRAM, "pictures", "--folder", folder,
                                    "--output", self.path("pics")], capture_output=True,
                                   text=True)
                self.assertEqual((p.returncode, p.stdout, p.stderr), (
                    1, "", "cpann.pipeline: error: '%s' is not a record of a chosen network (a "
                    "line 'network<TAB>best_MCC', then the network file and its best MCC)\n"
                    % os.path.join(folder, "network.tsv")))

    def test_runs_that_cannot_start(self):
        crambin_cif = self.write("1ejg.cif", "data_1ejg\n")
        old_calibration = self.write("old_calibration.json",
                                     '{"mean": {"intercept": 87.3}, "variance": {}}\n')
        for args, message in [
                ([CRAMBIN, "--network", self.path("missing_ann")],
                 "Could not load network file '%s'." % self.path("missing_ann")),
                ([CRAMBIN, crambin_cif, "--network", self.network],
                 "Structure files '%s' and '%s' would both be named '1ejg'; rename one."
                 % (CRAMBIN, crambin_cif)),
                ([CRAMBIN, "--network", self.network, "--calibration", crambin_cif],
                 "'%s' is not a calibration file" % crambin_cif),
                # A calibration of an earlier layout would leave the ranking terms out.
                ([CRAMBIN, "--network", self.network, "--calibration", old_calibration],
                 "'%s' is a calibration of the final score alone, without the packing terms of "
                 "the ranking score; fit it again with cpann.recipe"
                 % old_calibration),
                ([self.path("..pdb"), "--network", self.network],
                 "Structure file '%s' would be named '.', which is no folder name: it is '.'; rename it."
                 % self.path("..pdb"))]:
            with self.subTest(message=message):
                status, stdout, stderr = score_structures(*args, "--output-dir",
                                                          self.path("out"))
                self.assertEqual((status, stdout, stderr),
                                 (1, "", "Command 'score-structures' exit error: %s\n" % message))
                self.assertFalse(os.path.exists(self.path("out/scores.tsv")))


class ReportParser(html.parser.HTMLParser):
    """The cell texts of the rows of the table with id "scores", and the attributes of every
    img, script, link, iframe and object element of a document."""

    def __init__(self):
        super().__init__()
        self.rows = []
        self.embedded = []
        self.in_table = False
        self.cell = None

    def handle_starttag(self, tag, attrs):
        if tag == "table" and ("id", "scores") in attrs:
            self.in_table = True
        elif self.in_table and tag == "tr":
            self.rows.append([])
        elif self.in_table and tag in ("td", "th"):
            self.cell = ""
        if tag in ("img", "script", "link", "iframe", "object"):
            self.embedded.append((tag, dict(attrs)))

    def handle_endtag(self, tag):
        if tag == "table":
            self.in_table = False
        elif tag in ("td", "th") and self.cell is not None:
            self.rows[-1].append(self.cell)
            self.cell = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data


@needs_program("chromium", "chromium")
@needs_module("PIL", "python3-pil")
@needs_module("gemmi", "python3-gemmi")
class ReportInBrowser(TeachOnce, ScratchTestCase):
    def chromium(self, *args):
        """Runs headless chromium on the file with a fresh profile; returns its standard output."""
        profile = tempfile.mkdtemp(dir=self.directory.name)
        p = subprocess.run(
            ["chromium", "--headless", *(["--no-sandbox"] if os.geteuid() == 0 else []),
             "--disable-gpu", "--disable-quic", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--no-first-run",
             "--user-data-dir=" + profile, *args],
            capture_output=True, text=True, timeout=120)
        self.assertEqual(p.returncode, 0, p.stderr)
        return p.stdout

    def test_the_report_renders_its_table_and_pictures_and_escapes_names(self):
        hostile = self.write('<img src=x onerror=alert(1)> & "co".pdb', NOT_A_STRUCTURE)
        out = self.path("out")
        status, _, _ = score_structures(CRAMBIN, hostile, "--network", self.network,
                                        "--output-dir", out)
        self.assertEqual(status, 1)
        report = os.path.join(out, "report.html")
        url = "file://" + report

        document = ReportParser()
        document.feed(self.chromium("--dump-dom", url))
        # The rendered table shows the rows of the TSV table ranked (all but the network column).
        self.assertEqual(document.rows, report_rows(read_tsv(os.path.join(out, "scores.tsv"))))
        self.assertEqual(document.rows[2][2], '<img src=x onerror=alert(1)> & "co"')
        # The table's inline sort script and one picture, the residue profile of crambin,
        # inline; nothing else is embedded.
        self.assertEqual(document.embedded[0], ("script", {}))
        self.assertEqual([tag for tag, _ in document.embedded[1:]], ["img"])
        prefix = "data:image/svg+xml;base64,"
        source = document.embedded[1][1]["src"]
        self.assertTrue(source.startswith(prefix))
        # The report names each structure's folder as seen from its own folder.
        with open(report) as f:
            self.assertIn("Files in <code>structures/1ejg/</code>", f.read())
        # The picture is the profile without the bars' titles, which an image never shows.
        with open(os.path.join(out, "structures", "1ejg", "residue-profile.svg"), "rb") as f:
            profile = f.read()
        self.assertGreater(profile.count(b"<title>"), 40)
        self.assertEqual(base64.b64decode(source[len(prefix):]),
                         re.sub(rb"<title>[^<]*</title>", b"", profile))

        # Drawn, the page shows the profile's bars and the failed row's background.
        screenshot = self.path("report.png")
        self.chromium("--screenshot=" + screenshot, "--window-size=1200,2000", url)
        from PIL import Image
        colours = Image.open(screenshot).convert("RGB").getcolors(1 << 24)
        counts = {colour: count for count, colour in colours}
        self.assertGreater(counts.get((0x1f, 0x77, 0xb4), 0), 1000)
        self.assertGreater(counts.get((0xfd, 0xe8, 0xe8), 0), 1000)


    # A page that opens the report in a frame, clicks column titles of its table and writes the
    # structure names of the table's rows after each click, one line each.
    SORTING_PAGE = """<!DOCTYPE html><html><body><pre id="out"></pre>
<iframe id="report" src="%s" width="1300" height="900"></iframe>
<script>
document.getElementById('report').addEventListener('load', function () {
  var page = this.contentDocument, lines = [];
  var titles = page.querySelectorAll('#scores th');
  function names() {
    return Array.prototype.map.call(page.querySelectorAll('#scores tbody tr'),
        function (row) { return row.cells[2].textContent; }).join('|');
  }
  [%s].forEach(function (column) { titles[column].click(); lines.push(names()); });
  document.getElementById('out').textContent = lines.join('\\n');
});
</script></body></html>
"""

    def test_the_report_ranks_ties_errors_and_models_within_a_1300_pixel_window(self):
        twin = shutil.copy(UBIQUITIN, self.path("twin.pdb.gz"))
        hostile = self.write("<i onmouseover=x>broken&amp;.pdb", NOT_A_STRUCTURE)
        out = self.path("out")
        status, _, _ = score_structures(UBIQUITIN, TRIPLE, hostile, twin, CRAMBIN, "--model",
                                        "all", "--network", self.network, "--output-dir", out)
        self.assertEqual(status, 1)
        table = read_tsv(os.path.join(out, "scores.tsv"))
        names = [row[0] for row in table[1:]]
        self.assertEqual(names, ["1ubq_model1"] + ["1lcd-heavy-atoms_model%d" % m for m in (1, 2, 3)]
                         + ["<i onmouseover=x>broken&amp;", "twin_model1", "1ejg_model1"])
        ranks = [row[17] for row in table[1:]]
        self.assertEqual(ranks, expected_ranks(table[1:]))
        # The two copies of ubiquitin share a rank; the failed file has none.
        self.assertEqual((ranks[0] == ranks[5], ranks[4]), (True, ""))
        report = os.path.join(out, "report.html")
        document = ReportParser()
        document.feed(self.chromium("--dump-dom", "file://" + report))
        self.assertEqual(document.rows, report_rows(table))
        self.assertEqual(document.rows[-1][2], "<i onmouseover=x>broken&amp;")
        self.assertEqual(document.rows[-1][6], "structure file '%s' holds no atoms" % hostile)

        # In a 1300-pixel window the ranking column is drawn whole, well inside the window.
        screenshot = self.path("report.png")
        self.chromium("--screenshot=" + screenshot, "--window-size=1300,1000", "file://" + report)
        from PIL import Image
        image = Image.open(screenshot).convert("RGB")
        self.assertEqual(image.size, (1300, 1000))
        pixels = image.load()
        columns = [x for x in range(image.size[0])
                   if any(pixels[x, y] == (0xff, 0xf2, 0xc2) for y in range(0, 1000, 4))]
        self.assertGreater(len(columns), 40)
        self.assertLess(max(columns), 1300 - 200)

        # Clicked column titles sort the table: by structure, by structure again (turned
        # around), then by residues, the empty cell last; equal cells keep their order.
        page = self.write("sorting.html", self.SORTING_PAGE % ("file://" + report, "2, 2, 4"))
        text = self.chromium("--allow-file-access-from-files", "--virtual-time-budget=5000",
                             "--dump-dom", "file://" + page)
        lines = html.unescape(re.search(r'<pre id="out">(.*?)</pre>', text, re.S).group(1))
        by_name = sorted(names)
        residues = dict((row[0], row[3]) for row in table[1:])
        by_residues = sorted(reversed(by_name), key=lambda n: (residues[n] == "",
                                                                int(residues[n] or 0)))
        self.assertEqual(lines.split("\n"), ["|".join(by_name), "|".join(reversed(by_name)),
                                             "|".join(by_residues)])


@needs_module("gemmi", "python3-gemmi")
class ShippedNetwork(ScratchTestCase):
    def test_without_a_network_the_shipped_one_and_its_calibration_score(self):
        status, _, stderr = score_structures(CRAMBIN, "--output-dir", self.path("out"))
        self.assertEqual((status, stderr), (0, ""))
        header, row = read_tsv(self.path("out/scores.tsv"))[:2]
        network = os.path.join(SOURCE_DIR, "networks", "default_ann")
        _, _, values = score_by_hand(self.directory.name, CRAMBIN, network)
        with open(os.path.join(SOURCE_DIR, "networks", "default_calibration.json")) as f:
            calibration = json.load(f)
        terms = z_terms(calibration, float(values["final_score"]), int(values["all_contacts"]),
                        46)
        self.assertEqual(row[3:10], ["46", values["all_contacts"], values["bad_patterns"],
                                     values["final_score"],
                                     str(round(int(values["all_contacts"]) / 46, 4)),
                                     str(terms["z_patterns"]), str(terms["z_packing"])])
        check_terms(self, CRAMBIN, dict(zip(header, row)))
        self.assertTrue(os.path.samefile(row[15], network))
