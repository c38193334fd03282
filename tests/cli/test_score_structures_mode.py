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

from by_hand import check_terms, contacts_of, score_by_hand
from cpann import calibration as score_calibration
from program import PROGRAM, SOURCE_DIR, ScratchTestCase, needs_module, run
import test_score_structures as python_scorer_tests
from test_score_structures import (CIF, CRAMBIN, LONE_RESIDUE, NOT_A_STRUCTURE, TRIPLE,
                                   UBIQUITIN, ReportParser, TeachOnce, expected_ranks, read_tsv,
                                   report_rows,
                                   z_terms)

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
                # The residue files as the scorer's tests check them.
                python_scorer_tests.ScoreStructures.check_residue_files(
                    self, os.path.join(out, "structures", row[0]), structure, contacts, by_hand)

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
            ["broken", "all"] + [""] * 13 + [network, error, ""],
            ["lone_model1", "1", "A", "1", "0"] + [""] * 10 + [network,
                                                             "the structure has no contacts",
                                                             ""]])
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

    def test_a_folder_holds_what_a_user_opens_unless_work_is_kept(self):
        out = self.path("out")
        self.assertEqual(score(CRAMBIN, "--network", self.network, "--output-dir", out)[0], 0)
        self.assertEqual(sorted(os.listdir(os.path.join(out, "structures", "1ejg"))),
                         ["1ejg-scores.pdb.gz", "residue-profile.svg", "residues.tsv"])
        self.assertEqual(sorted(os.listdir(out)),
                         [".cpann-run", "report.html", "scores.json", "scores.tsv", "structures"])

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
        self.assertEqual(len(outputs["1"]), 4 + 8 * 12)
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
        undigested = self.write("undigested.json", json.dumps(CALIBRATION))
        shipped_calibration = os.path.join(SOURCE_DIR, "networks", "default_calibration.json")
        stale_network = shutil.copy(SHIPPED, self.path("stale_ann"))
        score_calibration.save(CALIBRATION, self.path("stale_calibration.json"), self.network)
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
                # A calibration records the digest of its network: one without it, one fitted
                # on another network named with --calibration, a stale one beside a network.
                ([CRAMBIN, "--network", self.network, "--calibration", undigested],
                 "calibration file '%s' records no digest of the network it was fitted on "
                 "(network_sha256); fit it again with cpann.recipe" % undigested),
                ([CRAMBIN, "--network", self.network, "--calibration", shipped_calibration],
                 "calibration file '%s' was fitted on another network than '%s' (its "
                 "network_sha256 is not that network's digest)"
                 % (shipped_calibration, self.network)),
                ([CRAMBIN, "--network", stale_network],
                 "calibration file '%s' was fitted on another network than '%s' (its "
                 "network_sha256 is not that network's digest)"
                 % (self.path("stale_calibration.json"), stale_network)),
                ([self.path("..pdb"), "--network", self.network],
                 "Structure file '%s' would be named '.', which is no folder name: it is '.'; rename it."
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
        self.assertEqual(document.rows, report_rows(read_tsv(os.path.join(out, "scores.tsv"))))
        self.assertEqual(document.rows[-1][2], '<img src=x onerror=alert(1)> & "co"')
        self.assertNotIn("<img src=x", text)
        # Fifty profiles, the worst-scoring structure first, then ten of the best-scoring ones, the
        # best first; nothing else is embedded.
        self.assertEqual(document.embedded[0], ("script", {}))
        pictures = document.embedded[1:]
        self.assertEqual([tag for tag, _ in pictures], ["img"] * 60)
        rows = read_tsv(os.path.join(out, "scores.tsv"))[1:-1]
        worst = min(rows, key=lambda row: float(row[14]))
        prefix = "data:image/svg+xml;base64,"
        source = pictures[0][1]["src"]
        self.assertEqual(pictures[0][1]["alt"], "Residue profile of " + worst[0])
        # The best among those not detailed as the worst; equal ones in table order.
        worst_fifty = {row[0] for row in sorted(rows, key=lambda row: float(row[14]))[:50]}
        best = max((row for row in rows if row[0] not in worst_fifty),
                   key=lambda row: float(row[14]))
        self.assertEqual(pictures[50][1]["alt"], "Residue profile of " + best[0])
        # The profile without the bars' titles, which a picture in a page never shows.
        self.assertEqual(base64.b64decode(source[len(prefix):]),
                         re.sub(rb"<title>[^<]*</title>", b"", read(
                             os.path.join(out, "structures", worst[0], "residue-profile.svg"))))
        self.assertIn("those of the other 2 are the files of their folders", text)
        # The whole table is linked; each ranked row links to its profile by its name and to its
        # three files, and each detailed structure to its three files, relative to the report.
        links = [urllib.parse.unquote(html.unescape(href))
                 for href in re.findall(r'<a href="([^"]*)"', text)]
        self.assertEqual(links[:2], ["scores.tsv", "scores.json"])
        self.assertEqual(len(links), 2 + 4 * 62 + 3 * 60)
        self.assertIn("structures/crambin #00 %/crambin #00 %-scores.pdb.gz", links)
        for link in links:
            self.assertTrue(os.path.isfile(os.path.join(out, link)), link)


def mmcif_of(source, target, label_seq=True):
    """Writes a PDB fixture as mmCIF, with the label_seq_id of its polymer residues counted along
    the sequence, or with none (".")."""
    structure = gemmi.read_structure(source)
    structure.setup_entities()
    structure.assign_label_seq_id(True)
    if not label_seq:
        for model in structure:
            for chain in model:
                for residue in chain:
                    residue.label_seq = None
    structure.make_mmcif_document().write_file(target)
    return target


def cif_rows(block, category, tags):
    """The rows of a category of an mmCIF block as texts without quotes ("?" and "." as "")."""
    table = block.find(category, tags)
    return [[gemmi.cif.as_string(row[i]) for i in range(len(tags))] for row in table]


@needs_module("gemmi", "python3-gemmi")
class QualityMetricsOfMmcifCopies(ScratchTestCase):
    # The metrics as the dictionary of models of computed structures types them: name -> type
    # and mode. Percentages are "other" there, its "normalized score" running from 0 to 1.
    METRICS = {"residue_score": ("other", "local"), "final_score": ("other", "global"),
               "z_score": ("zscore", "global")}

    def check_copy(self, out, row):
        """Checks that the mmCIF copy of a row reads back as a structure and carries the row's
        final score and z-score and the score of every residue of its residue table that the
        copy's _atom_site gives a label_seq_id, as quality metrics of its one model, each value
        the text of the tables; returns the residues left without one."""
        folder = os.path.join(out, "structures", row[0])
        copy = os.path.join(folder, row[0] + "-scores.cif.gz")
        self.assertEqual(len(gemmi.read_structure(copy)), 1)
        block = gemmi.cif.read(copy).sole_block()

        metrics = {}
        for metric_id, name, kind, mode, other, description in cif_rows(
                block, "_ma_qa_metric.", ["id", "name", "type", "mode", "type_other_details",
                                          "description"]):
            self.assertNotIn(metric_id, metrics)
            metrics[metric_id] = name
            self.assertEqual((kind, mode), self.METRICS[name])
            self.assertTrue(description)
            self.assertEqual(bool(other), kind == "other")

        atoms = cif_rows(block, "_atom_site.",
                         ["auth_asym_id", "auth_seq_id", "pdbx_PDB_ins_code", "label_comp_id",
                          "label_asym_id", "label_seq_id", "pdbx_PDB_model_num"])
        models = {atom[6] for atom in atoms}
        self.assertEqual(len(models), 1)
        model = models.pop()
        if row[1].isdigit():
            self.assertEqual(model, row[1])
        labels = {tuple(atom[:4]): tuple(atom[4:6]) for atom in atoms}

        model_level = cif_rows(block, "_ma_qa_metric_global.",
                               ["ordinal_id", "model_id", "metric_id", "metric_value"])
        self.assertEqual([r[0] for r in model_level], [str(i + 1) for i in range(len(model_level))])
        self.assertEqual([(r[1], metrics[r[2]], r[3]) for r in model_level],
                         [(model, "final_score", row[6])] + ([(model, "z_score", row[14])]
                                                             if row[14] else []))

        local = cif_rows(block, "_ma_qa_metric_local.",
                         ["ordinal_id", "model_id", "label_asym_id", "label_seq_id",
                          "label_comp_id", "metric_id", "metric_value"])
        self.assertEqual([r[0] for r in local], [str(i + 1) for i in range(len(local))])
        expected, unlabelled = [], []
        for chain, number, icode, name, *_, score in read_tsv(
                os.path.join(folder, "residues.tsv"))[1:]:
            asym, seq = labels[(chain, number, icode, name)]
            if seq:
                expected.append([model, asym, seq, name, "residue_score", score])
            else:
                unlabelled.append((chain, number, icode, name))
        self.assertEqual([r[1:5] + [metrics[r[5]], r[6]] for r in local], expected)
        self.assertEqual("residue_score" in metrics.values(), bool(expected))
        return unlabelled

    def test_mmcif_copies_carry_the_scores_as_quality_metrics(self):
        numbered = os.path.join(DATA, "structures", "1ejg-1-12-numbered-52a.pdb")
        # With the shipped network's calibration. 1ejg has two residues at places 22 and 25, of
        # which one is scored; 52a has insertion codes.
        calibrated = [CIF, mmcif_of(CRAMBIN, self.path("1ejg.cif")),
                      mmcif_of(numbered, self.path("52a.cif.gz"))]
        # Without a calibration, every model: 1lcd has three models, with DNA chains that are
        # not scored; and a file without label_seq_id.
        bare = [mmcif_of(TRIPLE, self.path("1lcd.cif")),
                mmcif_of(numbered, self.path("unlabelled.cif"), label_seq=False)]
        network = shutil.copy(SHIPPED, self.path("bare_ann"))
        for files, options, names in [
                (calibrated, ["--network", SHIPPED], ["4zhl-chain-u-30-65", "1ejg", "52a"]),
                (bare, ["--network", network, "--model", "all"],
                 ["1lcd_model1", "1lcd_model2", "1lcd_model3", "unlabelled_model1"])]:
            out = self.path("out-" + names[0])
            self.assertEqual(score(*files, *options, "--output-dir", out), (
                0, "Scored %d of %d structures with %s: %s, %s\n" % (
                    len(names), len(names), options[1], os.path.join(out, "scores.tsv"),
                    os.path.join(out, "report.html")), ""))
            rows = read_tsv(os.path.join(out, "scores.tsv"))[1:]
            self.assertEqual([row[0] for row in rows], names)
            for row in rows:
                with self.subTest(structure=row[0]):
                    # z_patterns with the calibration only; the z-score of the residue terms
                    # always.
                    self.assertEqual(bool(row[8]), options[1] == SHIPPED)
                    self.assertTrue(row[14])
                    unlabelled = self.check_copy(out, row)
                    # Residues the copy gives no label_seq_id keep their score in the
                    # B-factors alone.
                    self.assertEqual(len(unlabelled), 12 if row[0].startswith("unlabelled")
                                     else 0)

        # A copy scored again carries the new scores alone, none of the metrics it was read
        # with: one final score and one z-score, one value per residue.
        copy = os.path.join(self.path("out-4zhl-chain-u-30-65"), "structures",
                            "4zhl-chain-u-30-65", "4zhl-chain-u-30-65-scores.cif.gz")
        out = self.path("again")
        self.assertEqual(score(copy, "--network", network, "--output-dir", out)[0], 0)
        row = read_tsv(os.path.join(out, "scores.tsv"))[1]
        self.assertEqual(self.check_copy(out, row), [])


@needs_module("gemmi", "python3-gemmi")
class ShippedNetwork(ScratchTestCase):
    def test_without_a_network_the_shipped_one_scores(self):
        calibration = self.path("calibration.json")
        score_calibration.save(CALIBRATION, calibration, SHIPPED)
        status, _, stderr = score(CRAMBIN, "--output-dir", self.path("out"), "--calibration",
                                  calibration)
        self.assertEqual((status, stderr), (0, ""))
        header, row = read_tsv(self.path("out/scores.tsv"))[:2]
        _, _, values = score_by_hand(self.directory.name, CRAMBIN, SHIPPED)
        terms = z_terms(CALIBRATION, float(values["final_score"]), int(values["all_contacts"]),
                        46)
        self.assertEqual(row[4:10], [values["all_contacts"], values["bad_patterns"],
                                     values["final_score"],
                                     str(round(int(values["all_contacts"]) / 46, 4)),
                                     str(terms["z_patterns"]), str(terms["z_packing"])])
        check_terms(self, CRAMBIN, dict(zip(header, row)))
        self.assertTrue(os.path.samefile(row[15], SHIPPED))


if __name__ == "__main__":
    unittest.main()
