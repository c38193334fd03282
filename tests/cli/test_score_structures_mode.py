import base64
import glob
import gzip
import html
import json
import os
import pty
import re
import shutil
import subprocess
import unittest
import urllib.parse

from by_hand import contacts_of, score_by_hand
from cpann import calibration as score_calibration
from program import PROGRAM, SOURCE_DIR, ScratchTestCase, needs_module, run
import test_score_structures as python_scorer_tests
from test_score_structures import (CIF, CRAMBIN, LONE_RESIDUE, NOT_A_STRUCTURE, TRIPLE,
                                   UBIQUITIN, ReportParser, TeachOnce, read_tsv, z_terms)

try:
    import gemmi
except ImportError:
    gemmi = None

DATA = os.path.join(SOURCE_DIR, "tests", "data")
SHIPPED = os.path.join(SOURCE_DIR, "networks", "default_ann")
# A calibration of made-up natives, as the scorer's tests fit it.
CALIBRATION = score_calibration.fit(
    [(100, 30, 90.0), (200, 50, 92.0), (400, 100, 95.0), (800, 190, 94.0)], [],
    {"ALA": [4, 6, 8], "GLY": [1, 2, 3, 4], "CYS": [10, 20]})
# Every structure fixture of the tests.
FIXTURES = sorted(glob.glob(os.path.join(DATA, "*.pdb.gz")) +
                  [path for path in glob.glob(os.path.join(DATA, "structures", "*"))
                   if not path.endswith(".md")])
PREFIX = "structure-contacts: error: "


def score(*args):
    return run("score-structures", *args)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def folder_files(folder):
    """Relative path -> bytes of every file under the folder."""
    files = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            files[os.path.relpath(path, folder)] = read(path)
    return files


@needs_module("gemmi", "python3-gemmi")
class ScoreStructuresMode(TeachOnce, ScratchTestCase):
    def test_every_structure_gets_its_files_and_a_row_and_a_bad_file_its_error(self):
        broken = self.write("broken.pdb", NOT_A_STRUCTURE)
        spaced = os.path.join(self.directory.name, "crambin copy.PDB.GZ")
        shutil.copy(CRAMBIN, spaced)
        out = self.path("out")
        status, stdout, stderr = score(UBIQUITIN, broken, spaced, CIF, "--network", self.network,
                                       "--output-dir", out, "--keep-work")
        error = "structure file '%s' holds no atoms" % broken
        tsv = os.path.join(out, "scores.tsv")
        self.assertEqual((status, stdout, stderr), (
            1, "Scored 3 of 4 structures with %s: %s, %s\n"
               % (self.network, tsv, os.path.join(out, "report.html")),
            "Command 'score-structures' exit error: 1 of 4 structures could not be scored; the "
            "first, broken: %s. '%s' gives every error.\n" % (error, tsv)))

        rows = read_tsv(tsv)
        self.assertEqual(rows[0], ["name", "model", "chains", "residues", "contacts",
                                   "bad_patterns", "final_score", "contacts_per_residue",
                                   "z_patterns", "z_packing", "z_score", "network", "error"])
        self.assertEqual([row[0] for row in rows[1:]],
                         ["1ubq", "broken", "crambin copy", "4zhl-chain-u-30-65"])
        self.assertEqual(rows[2], ["broken", "first"] + [""] * 9 + [self.network, error])
        with open(os.path.join(out, "scores.json")) as f:
            table = json.load(f)
        self.assertEqual(table["network"], self.network)
        self.assertEqual(table["calibration"], os.path.join(os.path.dirname(self.network),
                                                            "network_calibration.json"))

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
                self.assertEqual(row, [row[0], "first", chains, str(residues),
                                       values["all_contacts"], values["bad_patterns"],
                                       values["final_score"], str(round(count / residues, 4))]
                                 + [str(terms[key]) for key in ("z_patterns", "z_packing",
                                                                "z_score")]
                                 + [self.network, ""])
                self.assertEqual((entry["name"], entry["chains"], entry["residues"],
                                  entry["contacts"], entry["bad_patterns"], entry["final_score"],
                                  entry["z_patterns"], entry["z_packing"], entry["z_score"],
                                  entry["error"]),
                                 (row[0], [chains], residues, len(contacts.splitlines()),
                                  int(values["bad_patterns"]), final, terms["z_patterns"],
                                  terms["z_packing"], terms["z_score"], None))
                # The residue files as the scorer's tests check them.
                python_scorer_tests.ScoreStructures.check_residue_files(
                    self, os.path.join(out, "structures", row[0]), structure, contacts, scores,
                    self.calibration["residue_contacts_floor"])

    def test_every_model_and_an_all_good_run_exit_zero(self):
        out = self.path("out")
        network = shutil.copy(self.network, self.path("bare_ann"))
        broken = self.write("broken.pdb", NOT_A_STRUCTURE)
        lone = self.write("lone.pdb", LONE_RESIDUE)
        status, _, stderr = score(TRIPLE, broken, lone, "--network", network, "--output-dir", out,
                                  "--model", "all")
        error = "structure file '%s' holds no atoms" % broken
        self.assertEqual((status, stderr), (
            1, "Command 'score-structures' exit error: 2 of 5 structures could not be scored; "
               "the first, broken: %s. '%s' gives every error.\n"
               % (error, os.path.join(out, "scores.tsv"))))
        rows = read_tsv(os.path.join(out, "scores.tsv"))
        self.assertEqual(rows[4:], [
            ["broken", "all"] + [""] * 9 + [network, error],
            ["lone_model1", "1", "A", "1", "0"] + [""] * 6 + [network,
                                                             "the structure has no contacts"]])
        names = ["1lcd-heavy-atoms_model%d" % m for m in (1, 2, 3)]
        self.assertEqual([(row[0], row[1]) for row in rows[1:4]],
                         list(zip(names, ["1", "2", "3"])))
        # A run of good structures only succeeds.
        status, _, stderr = score(CRAMBIN, "--network", network, "--output-dir",
                                  self.path("good"), "--jobs", "2")
        self.assertEqual((status, stderr), (0, ""))
        for row, model in zip(rows[1:4], "123"):
            with self.subTest(model=model):
                contacts = contacts_of(TRIPLE, "--model", model)
                self.assertEqual(row[4], str(len(contacts.splitlines())))
                # No calibration beside this network's copy: the z-scores are left empty.
                self.assertEqual(row[8:11], ["", "", ""])
                # The copy holds that model alone.
                copy = gemmi.read_structure(os.path.join(out, "structures", row[0],
                                                         row[0] + "-scores.pdb.gz"))
                original = gemmi.read_structure(TRIPLE)[int(model) - 1]
                self.assertEqual(len(copy), 1)
                self.assertEqual([a.pos.tolist() for r in copy[0][0] for a in r],
                                 [a.pos.tolist() for r in original[0] for a in r])

    def test_a_folder_holds_what_a_user_opens_unless_work_is_kept(self):
        out = self.path("out")
        self.assertEqual(score(CRAMBIN, "--network", self.network, "--output-dir", out)[0], 0)
        self.assertEqual(sorted(os.listdir(os.path.join(out, "structures", "1ejg"))),
                         ["1ejg-scores.pdb.gz", "residue-profile.svg", "residues.tsv"])
        self.assertEqual(sorted(os.listdir(out)),
                         ["report.html", "scores.json", "scores.tsv", "structures"])

    def test_parallel_jobs_write_the_same_files(self):
        # Two files large enough (over 4 MB) to be scored alone, between the others.
        with gzip.open(CRAMBIN) as f:
            crambin = f.read()
        large = []
        for name in ("large1.pdb", "large2.pdb"):
            large.append(self.path(name))
            with open(large[-1], "wb") as f:
                f.write(b"REMARK 999 A LINE THAT MAKES THE FILE LARGE\n" * 100000 + crambin)
        files = [UBIQUITIN, large[0], CRAMBIN, CIF, large[1], TRIPLE,
                 self.write("broken.pdb", NOT_A_STRUCTURE)]
        outputs = {}
        for jobs in ("1", "3"):
            out = self.path("jobs" + jobs)
            score(*files, "--network", self.network, "--output-dir", out, "--model", "all",
                  "--jobs", jobs, "--keep-work")
            outputs[jobs] = {name: text.replace(out.encode(), b"OUT")
                             for name, text in folder_files(out).items()}
        self.assertEqual(len(outputs["1"]), 3 + 8 * 12)
        self.assertEqual(outputs["1"], outputs["3"])
        # The large files are scored as the file they were made from.
        rows = read_tsv(os.path.join(self.path("jobs3"), "scores.tsv"))
        self.assertEqual([row[2:11] for row in rows if row[0].startswith("large")],
                         [row[2:11] for row in rows if row[0] == "1ejg_model1"] * 2)

    def test_progress_only_on_a_terminal(self):
        primary, secondary = pty.openpty()
        try:
            p = subprocess.run([PROGRAM, "score-structures", CRAMBIN, UBIQUITIN, "--network",
                                self.network, "--output-dir", self.path("out")],
                               stdout=subprocess.PIPE, stderr=secondary, text=True)
            os.close(secondary)
            secondary = None
            shown = b""
            while True:
                try:
                    chunk = os.read(primary, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                shown += chunk
        finally:
            if secondary is not None:
                os.close(secondary)
            os.close(primary)
        self.assertEqual(p.returncode, 0)
        self.assertTrue(shown.endswith(b"Scored 2 of 2 structure files\r\n"), shown)

    def test_runs_that_cannot_start(self):
        crambin_cif = self.write("1ejg.cif", "data_1ejg\n")
        for args, message in [
                ([CRAMBIN, "--network", self.path("missing_ann")],
                 "Could not load network file '%s'." % self.path("missing_ann")),
                ([CRAMBIN, crambin_cif, "--network", self.network],
                 "Structure files '%s' and '%s' would both be named '1ejg'; rename one."
                 % (CRAMBIN, crambin_cif)),
                ([CRAMBIN, "--network", self.network, "--calibration", crambin_cif],
                 "'%s' is not a calibration file" % crambin_cif),
                ([CRAMBIN, "--network", self.network, "--calibration", self.path("none.json")],
                 "calibration file '%s' does not exist" % self.path("none.json")),
                ([CRAMBIN, "--network", self.network, "--calibration", self.write(
                    "old.json", '{"mean": {"intercept": 87, "slope_per_log_contacts": 0.7}}')],
                 "'%s' is a calibration of the final score alone, without the packing terms of "
                 "the ranking score; fit it again with cpann.recipe"
                 % self.path("old.json")),
                ([self.path("..pdb"), "--network", self.network],
                 "Structure file '%s' would be named '.', which is no folder name; rename it."
                 % self.path("..pdb")),
                (["--network", self.network], "No structure files given: name them after the "
                                              "mode or in a list with --input-list."),
                ([CRAMBIN, "--jobs", "0"], "Option '--jobs' must be at least 1.")]:
            with self.subTest(message=message):
                status, stdout, stderr = score(*args, "--output-dir", self.path("out"))
                self.assertEqual((status, stdout, stderr),
                                 (1, "", "Command 'score-structures' exit error: %s\n" % message))
                self.assertFalse(os.path.exists(self.path("out/scores.tsv")))

    def test_the_report_escapes_names_and_details_the_worst_structures(self):
        hostile = self.write('<img src=x onerror=alert(1)> & "co".pdb', NOT_A_STRUCTURE)
        copies = []
        for i in range(62):
            copies.append(self.path("crambin%02d.pdb.gz" % i))
            shutil.copy(CRAMBIN, copies[-1])
        # A name that a link must encode.
        copies[0] = self.path("crambin #00 %.pdb.gz")
        shutil.copy(CRAMBIN, copies[0])
        copies[7] = self.path("ubiquitin.pdb.gz")
        shutil.copy(UBIQUITIN, copies[7])
        out = self.path("out")
        self.assertEqual(score(*copies, hostile, "--network", self.network, "--output-dir",
                               out)[0], 1)
        with open(os.path.join(out, "report.html")) as f:
            text = f.read()
        document = ReportParser()
        document.feed(text)
        expected = [row[:11] + row[12:] for row in read_tsv(os.path.join(out, "scores.tsv"))]
        expected[0] = ["structure", "model", "chains", "residues", "contacts", "bad patterns",
                       "final score (%)", "contacts per residue", "z-patterns", "z-packing",
                       "z-score", "error"]
        self.assertEqual(document.rows, expected)
        self.assertEqual(document.rows[-1][0], '<img src=x onerror=alert(1)> & "co"')
        self.assertNotIn("<img src=x", text)
        # Fifty profiles, the worst-scoring structure first, then ten of the best-scoring ones, the
        # best first; nothing else is embedded.
        self.assertEqual([tag for tag, _ in document.embedded], ["img"] * 60)
        rows = read_tsv(os.path.join(out, "scores.tsv"))[1:-1]
        worst = min(rows, key=lambda row: float(row[10]))
        prefix = "data:image/svg+xml;base64,"
        source = document.embedded[0][1]["src"]
        self.assertEqual(document.embedded[0][1]["alt"], "Residue profile of " + worst[0])
        # The best among those not detailed as the worst; equal ones in table order.
        worst_fifty = {row[0] for row in sorted(rows, key=lambda row: float(row[10]))[:50]}
        best = max((row for row in rows if row[0] not in worst_fifty),
                   key=lambda row: float(row[10]))
        self.assertEqual(document.embedded[50][1]["alt"], "Residue profile of " + best[0])
        # The profile without the bars' titles, which a picture in a page never shows.
        self.assertEqual(base64.b64decode(source[len(prefix):]),
                         re.sub(rb"<title>[^<]*</title>", b"", read(
                             os.path.join(out, "structures", worst[0], "residue-profile.svg"))))
        self.assertIn("those of the other 2 are the files of their folders", text)
        # The whole table is linked; each detailed structure links to its three files, relative
        # to the report.
        links = [urllib.parse.unquote(html.unescape(href))
                 for href in re.findall(r'<a href="([^"]*)"', text)]
        self.assertEqual(links[:2], ["scores.tsv", "scores.json"])
        self.assertEqual(len(links), 2 + 3 * 60)
        self.assertIn("structures/crambin #00 %/crambin #00 %-scores.pdb.gz", links)
        for link in links:
            self.assertTrue(os.path.isfile(os.path.join(out, link)), link)


@needs_module("gemmi", "python3-gemmi")
class ShippedNetwork(ScratchTestCase):
    def test_without_a_network_the_shipped_one_scores(self):
        calibration = self.path("calibration.json")
        score_calibration.save(CALIBRATION, calibration)
        status, _, stderr = score(CRAMBIN, "--output-dir", self.path("out"), "--calibration",
                                  calibration)
        self.assertEqual((status, stderr), (0, ""))
        row = read_tsv(self.path("out/scores.tsv"))[1]
        _, _, values = score_by_hand(self.directory.name, CRAMBIN, SHIPPED)
        terms = z_terms(CALIBRATION, float(values["final_score"]), int(values["all_contacts"]),
                        46)
        self.assertEqual(row[4:11], [values["all_contacts"], values["bad_patterns"],
                                     values["final_score"],
                                     str(round(int(values["all_contacts"]) / 46, 4)),
                                     str(terms["z_patterns"]), str(terms["z_packing"]),
                                     str(terms["z_score"])])
        self.assertTrue(os.path.samefile(row[11], SHIPPED))


if __name__ == "__main__":
    unittest.main()
