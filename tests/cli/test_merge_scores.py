"""score-structures --input-list, merge-scores, and the report's bound at many rows."""
import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from by_hand import TYPED_TABLE
from networks import make_network
from program import PROGRAM, SOURCE_DIR, ScratchTestCase, needs_module, needs_program, run
from test_score_structures import (CIF, CRAMBIN, NOT_A_STRUCTURE, TRIPLE, UBIQUITIN,
                                   ReportParser, expected_ranks, read_tsv)
from test_score_structures_mode import CALIBRATION, folder_files
from cpann import calibration as score_calibration

SHIPPED = os.path.join(SOURCE_DIR, "networks", "default_ann")
SCORE_ERROR = "Command 'score-structures' exit error: "
MERGE_ERROR = "Command 'merge-scores' exit error: "


def score(*args, stdin=""):
    return run("score-structures", *args, stdin=stdin)


def merge(*args):
    return run("merge-scores", *args)


@needs_module("gemmi", "python3-gemmi")
class InputList(ScratchTestCase):
    def test_listed_paths_score_as_named_ones(self):
        # A line is a whole path: spaces at either end belong to the name.
        spaced = shutil.copy(CRAMBIN, self.path(" crambin copy .pdb.gz"))
        listed = self.write("list", spaced + "\n")
        runs = {
            "named": score(UBIQUITIN, spaced, "--output-dir", self.path("named")),
            "listed": score(UBIQUITIN, "--input-list", listed, "--output-dir", self.path("listed")),
            "stdin": score("--input-list", "-", "--output-dir", self.path("stdin"),
                           stdin=UBIQUITIN + "\n" + spaced),
        }
        for name, (status, _, stderr) in runs.items():
            with self.subTest(run=name):
                self.assertEqual((status, stderr), (0, ""))
                with open(self.path(name + "/scores.tsv")) as f, \
                        open(self.path("named/scores.tsv")) as g:
                    self.assertEqual(f.read(), g.read())
        self.assertEqual([row[0] for row in read_tsv(self.path("stdin/scores.tsv"))[1:]],
                         ["1ubq", " crambin copy "])
        self.assertTrue(os.path.isdir(self.path("stdin/structures/ crambin copy ")))

    def test_lists_that_are_refused_before_anything_is_scored(self):
        folder = self.path("folder")
        os.mkdir(folder)
        crambin_cif = self.write("1ejg.cif", "data_1ejg\n")
        cases = [
            (b"%s\n\n%s\n" % (UBIQUITIN.encode(), CRAMBIN.encode()), [],
             "Line 2 of the list of structure files '{list}' is empty; the list names one path "
             "a line."),
            (b"%s\r\n" % UBIQUITIN.encode(), [],
             "Line 1 of the list of structure files '{list}' ends in a carriage return; end the "
             "lines with a line feed alone."),
            (b"%s\n%s\x00%s\n" % (UBIQUITIN.encode(), CRAMBIN.encode(), CIF.encode()), [],
             "Line 2 of the list of structure files '{list}' holds a NUL byte; the list names "
             "one path a line, each ended by a line feed."),
            (b"", [], "No structure files given: the list is empty."),
            (b"%s\n" % crambin_cif.encode(), [CRAMBIN],
             "Structure files '%s' and '%s' would both be named '1ejg'; rename one."
             % (CRAMBIN, crambin_cif)),
            (None, [], "Could not open the list of structure files '{list}'."),
            (folder, [], "The list of structure files '{list}' is a folder."),
        ]
        for content, named, message in cases:
            with self.subTest(message=message):
                if content is None:
                    listed = self.path("missing")
                elif content is folder:
                    listed = folder
                else:
                    listed = self.path("list")
                    with open(listed, "wb") as f:
                        f.write(content)
                self.assertEqual(score(*named, "--input-list", listed, "--output-dir",
                                       self.path("out")),
                                 (1, "", SCORE_ERROR + message.format(list=listed) + "\n"))
                self.assertFalse(os.path.exists(self.path("out")))
        # Standard input is named as such.
        self.assertEqual(score("--input-list", "-", "--output-dir", self.path("out"),
                               stdin=UBIQUITIN + "\n\n"),
                         (1, "", SCORE_ERROR + "Line 2 of the list of structure files standard "
                                               "input is empty; the list names one path a line.\n"))
        self.assertEqual(score("--output-dir", self.path("out")),
                         (1, "", SCORE_ERROR + "No structure files given: name them after the "
                                               "mode or in a list with --input-list.\n"))

    def test_a_hundred_thousand_names_are_read_and_checked_before_scoring(self):
        # More names than a command line can hold; the last one repeats the first name, so the
        # run stops before it scores anything.
        names = [self.path("structures/s%06d.pdb" % i) for i in range(100000)]
        names.append(self.path("structures/s000000.cif"))
        status, stdout, stderr = score("--input-list", "-", "--output-dir", self.path("out"),
                                       stdin="\n".join(names) + "\n")
        self.assertEqual((status, stdout, stderr), (
            1, "", SCORE_ERROR + "Structure files '%s' and '%s' would both be named 's000000'; "
                                 "rename one.\n" % (names[0], names[-1])))
        self.assertFalse(os.path.exists(self.path("out")))


@needs_module("gemmi", "python3-gemmi")
class MergeScores(ScratchTestCase):
    def test_a_merge_of_runs_is_one_run_over_their_files(self):
        broken = self.write("broken.pdb", NOT_A_STRUCTURE)
        spaced = shutil.copy(CRAMBIN, self.path("crambin copy.pdb.gz"))
        parts = [[UBIQUITIN, broken], [spaced], [CIF, TRIPLE]]
        options = ["--keep-work", "--model", "all"]
        status, _, _ = score(*[f for part in parts for f in part], *options, "--output-dir",
                             self.path("one"))
        self.assertEqual(status, 1)
        for i, part in enumerate(parts):
            score(*part, *options, "--output-dir", self.path("part%d" % i))
        # The last run is named in a list.
        listed = self.write("runs", self.path("part2") + "\n")
        out = self.path("merged")
        self.assertEqual(merge(self.path("part0"), self.path("part1"), "--input-list", listed,
                               "--output-dir", out),
                         (0, "Merged 3 runs of 7 structures (1 could not be scored) with %s: "
                             "%s, %s\n" % (SHIPPED, os.path.join(out, "scores.tsv"),
                                           os.path.join(out, "report.html")), ""))
        one = {name: text.replace(self.path("one").encode(), b"OUT")
               for name, text in folder_files(self.path("one")).items()}
        merged = {name: text.replace(out.encode(), b"OUT")
                  for name, text in folder_files(out).items()}
        # Each run's marker names the mode that wrote it.
        self.assertEqual(one.pop(".cpann-run"),
                         b"cpann run\nmode score-structures\nstate complete\n")
        self.assertEqual(merged.pop(".cpann-run"), b"cpann run\nmode merge-scores\nstate complete\n")
        self.assertEqual(sorted(merged), sorted(one))
        for name in one:
            self.assertEqual(merged[name], one[name], name)
        # The structures' files are those of the runs, linked.
        self.assertTrue(os.path.samefile(
            os.path.join(out, "structures", "crambin copy_model1", "residues.tsv"),
            self.path("part1/structures/crambin copy_model1/residues.tsv")))
        # A second merge into the same folder writes the same.
        self.assertEqual(merge(self.path("part0"), self.path("part1"), self.path("part2"),
                               "--output-dir", out)[0], 0)
        again = {name: text.replace(out.encode(), b"OUT")
                 for name, text in folder_files(out).items()}
        del again[".cpann-run"]
        self.assertEqual(again, merged)

    def test_tables_without_a_rank_column_are_refused(self):
        parts = [[UBIQUITIN], [CRAMBIN, TRIPLE]]
        score(*[f for part in parts for f in part], "--model", "all", "--output-dir",
              self.path("one"))
        runs = []
        for i, part in enumerate(parts):
            runs.append(self.path("part%d" % i))
            score(*part, "--model", "all", "--output-dir", runs[-1])
            # The table as a version without ranks wrote it.
            rows = read_tsv(os.path.join(runs[-1], "scores.tsv"))
            self.assertEqual(rows[0][-1], "rank")
            with open(os.path.join(runs[-1], "scores.tsv"), "w") as f:
                f.write("".join("\t".join(row[:-1]) + "\n" for row in rows))
        # Such a table has other columns than this version writes: the runs are scored again.
        self.assertEqual(merge(*runs, "--output-dir", self.path("merged")),
                         (1, "", "Command 'merge-scores' exit error: '%s' has other columns than "
                                 "this version of cpann writes; score its structures again to "
                                 "merge them.\n" % os.path.join(runs[0], "scores.tsv")))
        self.assertFalse(os.path.exists(self.path("merged")))
        # The runs as they were written merge into the table of one run over all their files.
        for i, part in enumerate(parts):
            score(*part, "--model", "all", "--output-dir", runs[i])
        self.assertEqual(merge(*runs, "--output-dir", self.path("merged"))[0], 0)
        merged = read_tsv(self.path("merged/scores.tsv"))
        self.assertEqual(merged, read_tsv(self.path("one/scores.tsv")))
        self.assertEqual([row[17] for row in merged[1:]], expected_ranks(merged[1:]))

    def test_runs_that_cannot_be_merged(self):
        spaced = shutil.copy(CRAMBIN, self.path("crambin copy.pdb.gz"))
        ubiquitin, crambin = self.path("ubiquitin"), self.path("crambin")
        score(UBIQUITIN, "--output-dir", ubiquitin)
        score(spaced, "--output-dir", crambin)
        # Another network; the shipped network under another name; another calibration.
        other = make_network(self.path("other_ann"), "sigmoid", [49, 3, 1], [0.3, -0.2, 0.1, -0.4])
        score(spaced, "--network", other, "--output-dir", self.path("other"))
        renamed = shutil.copy(SHIPPED, self.path("renamed_ann"))
        shutil.copy(os.path.join(SOURCE_DIR, "networks", "default_calibration.json"),
                    self.path("renamed_calibration.json"))
        score(spaced, "--network", renamed, "--output-dir", self.path("renamed"))
        calibration = self.path("made-up.json")
        score_calibration.save(CALIBRATION, calibration, SHIPPED)
        score(spaced, "--calibration", calibration, "--output-dir", self.path("recalibrated"))
        # Residue terms with one value changed.
        shipped_terms = os.path.join(SOURCE_DIR, "networks", "residue_terms.txt")
        with open(shipped_terms) as f:
            text = f.read()
        weights = text[text.index("weights "):text.index("\n", text.index("weights "))]
        other_terms = self.write("other_terms.txt", text.replace(weights, "weights 1 1 1 1"))
        shutil.copy(os.path.join(SOURCE_DIR, "networks", TYPED_TABLE), self.path(TYPED_TABLE))
        score(spaced, "--terms", other_terms, "--output-dir", self.path("reweighted"))
        # A run without digests (of an earlier version), one of other columns, one whose folder
        # of a scored structure is gone, and one whose two tables disagree.
        for name in ("old", "columns", "unfolded", "uneven", "escaping"):
            shutil.copytree(crambin, self.path(name))
        with open(self.path("old/scores.json")) as f:
            table = json.load(f)
        del table["network_sha256"], table["calibration_sha256"], table["terms_sha256"]
        with open(self.path("old/scores.json"), "w") as f:
            json.dump(table, f)
        with open(self.path("columns/scores.tsv")) as f:
            lines = f.readlines()
        with open(self.path("columns/scores.tsv"), "w") as f:
            f.write(lines[0].replace("\tz_score\t", "\tz_score\tz_new\t"))
            f.writelines(line.replace("\t", "\t\t", 1) for line in lines[1:])
        shutil.rmtree(self.path("unfolded/structures/crambin copy"))
        # A name edited to lead out of the merged folder.
        with open(self.path("escaping/scores.json")) as f:
            text = f.read()
        with open(self.path("escaping/scores.json"), "w") as f:
            f.write(text.replace('"name": "crambin copy"', '"name": "../../crambin copy"'))
        with open(self.path("escaping/scores.tsv"), "w") as f:
            f.write(lines[0] + "../../" + lines[1])
        with open(self.path("uneven/scores.tsv"), "a") as f:
            f.write(lines[1])
        default_calibration = os.path.join(SOURCE_DIR, "networks", "default_calibration.json")

        cases = [
            ([ubiquitin, crambin, ubiquitin],
             "Runs '%s' and '%s' both hold a structure named '1ubq'; merge runs of different "
             "structures." % (ubiquitin, ubiquitin)),
            ([crambin, self.path("other")],
             "Runs '%s' and '%s' were scored with different networks ('%s' and '%s'); merge runs "
             "of one network." % (crambin, self.path("other"), SHIPPED, other)),
            ([ubiquitin, self.path("recalibrated")],
             "Runs '%s' and '%s' were scored with different calibrations ('%s' and '%s'); merge "
             "runs of one calibration." % (ubiquitin, self.path("recalibrated"),
                                           default_calibration, calibration)),
            ([self.path("other"), ubiquitin],
             "Runs '%s' and '%s' were scored with different networks ('%s' and '%s'); merge runs "
             "of one network." % (self.path("other"), ubiquitin, other, SHIPPED)),
            ([ubiquitin, self.path("reweighted")],
             "Runs '%s' and '%s' were scored with different residue terms ('%s' and '%s'); merge "
             "runs of one residue-terms file." % (ubiquitin, self.path("reweighted"),
                                                  shipped_terms, other_terms)),
            ([ubiquitin, self.path("renamed")],
             "Runs '%s' and '%s' name their network or calibration differently ('%s', '%s' and "
             "'%s', '%s'); merge runs scored with the same --network and --calibration."
             % (ubiquitin, self.path("renamed"), SHIPPED, default_calibration, renamed,
                self.path("renamed_calibration.json"))),
            ([ubiquitin, self.path("old")],
             "'%s' records no digest of its network, calibration and residue terms (a run of an "
             "earlier version); score its structures again to merge them."
             % self.path("old/scores.json")),
            ([ubiquitin, self.path("columns")],
             "Runs '%s' and '%s' have tables of different columns; merge runs of one version of "
             "cpann." % (ubiquitin, self.path("columns"))),
            ([ubiquitin, self.path("unfolded")],
             "The folder '%s' of the structure 'crambin copy' is missing."
             % self.path("unfolded/structures/crambin copy")),
            ([ubiquitin, self.path("escaping")],
             "'%s' names a structure '../../crambin copy', which is no folder name: it holds a "
             "'/'."
             % self.path("escaping/scores.json")),
            ([self.path("uneven")],
             "'%s' and '%s' do not hold the same structures."
             % (self.path("uneven/scores.tsv"), self.path("uneven/scores.json"))),
            ([ubiquitin, self.path("missing")],
             "'%s' holds no readable scores.tsv; name the output folders of score-structures "
             "runs." % self.path("missing")),
            ([], "No runs given: name the output folders of score-structures after the mode or "
                 "in a list with --input-list."),
        ]
        out = self.path("merged")
        for runs, message in cases:
            with self.subTest(message=message):
                self.assertEqual(merge(*runs, "--output-dir", out),
                                 (1, "", MERGE_ERROR + message + "\n"))
                self.assertFalse(os.path.exists(out))
        # The output folder may not be one of the runs.
        self.assertEqual(merge(ubiquitin, crambin, "--output-dir", crambin + "/"),
                         (1, "", MERGE_ERROR + "The output folder '%s/' is the run '%s'; merge "
                                               "into a folder of its own.\n" % (crambin, crambin)))
        self.assertEqual(merge(ubiquitin),
                         (1, "", MERGE_ERROR + "Missing command line argument for option "
                                               "'--output-dir'.\n"))


def repeated_runs(template, folder, runs, rows):
    """Writes `runs` run folders into folder, each of `rows` rows taken in turn from the rows of
    the template run and named s000000, s000001, ...; each structure's files are hard links to
    those of its template row. Returns the run folders."""
    with open(os.path.join(template, "scores.json")) as f:
        table = json.load(f)
    lines = read_tsv(os.path.join(template, "scores.tsv"))
    made = []
    for r in range(runs):
        run_folder = os.path.join(folder, "run%d" % r)
        os.makedirs(os.path.join(run_folder, "structures"))
        shutil.copy(os.path.join(template, ".cpann-run"), run_folder)
        entries, tsv = [], ["\t".join(lines[0])]
        for i in range(rows):
            k = (r * rows + i) % len(table["structures"])
            name = "s%06d" % (r * rows + i)
            entry = dict(table["structures"][k])
            old = entry["folder"]
            new = os.path.join(run_folder, "structures", name)
            for key, value in entry.items():
                if key != "file" and isinstance(value, str) and value.startswith(old):
                    entry[key] = new + value[len(old):]
            entry["name"] = name
            # The copy of the structure is named after its structure.
            copy = None
            if entry["error"] is None:
                copy = os.path.basename(entry["structure"])
                entry["structure"] = os.path.join(new, name + copy[copy.index("-scores."):])
            entries.append(entry)
            tsv.append("\t".join([name] + lines[k + 1][1:]))
            if entry["error"] is None:
                os.mkdir(new)
                for file_name in os.listdir(old):
                    os.link(os.path.join(old, file_name), os.path.join(
                        new, os.path.basename(entry["structure"]) if file_name == copy
                        else file_name))
        with open(os.path.join(run_folder, "scores.json"), "w") as f:
            json.dump(dict(table, structures=entries), f, indent=2)
        with open(os.path.join(run_folder, "scores.tsv"), "w") as f:
            f.write("\n".join(tsv) + "\n")
        made.append(run_folder)
    return made


@needs_program("chromium", "chromium")
@needs_module("gemmi", "python3-gemmi")
class LargeReport(ScratchTestCase):
    def test_a_hundred_thousand_rows_give_a_bounded_report_that_opens(self):
        broken = self.write("broken.pdb", NOT_A_STRUCTURE)
        template = self.path("template")
        score(UBIQUITIN, CRAMBIN, broken, "--output-dir", template)
        runs = repeated_runs(template, self.directory.name, 4, 25000)
        out = self.path("merged")
        status, _, stderr = merge(*runs, "--output-dir", out)
        self.assertEqual((status, stderr), (0, ""))
        report = os.path.join(out, "report.html")
        self.assertLess(os.path.getsize(report), 10 << 20)
        with open(report) as f:
            text = f.read()
        document = ReportParser()
        document.feed(text)
        # The merged table is ranked as a whole, its rows in the order of the runs.
        table = read_tsv(os.path.join(out, "scores.tsv"))
        self.assertEqual(len(table), 100001)
        self.assertEqual([row[0] for row in table[1:4]], ["s000000", "s000001", "s000002"])
        self.assertEqual([row[17] for row in table[1:]], expected_ranks(table[1:]))
        # The best 500 and the worst 500 of the 66667 ranked rows, by rank and then in table
        # order, a row that says how many are left out between them, then the first 100 rows
        # that could not be ranked.
        ranked = sorted((row for row in table[1:] if row[17]), key=lambda row: int(row[17]))
        unranked = [row for row in table[1:] if not row[17]]
        self.assertEqual([row[2] if len(row) > 1 else row[0] for row in document.rows[1:]],
                         [row[0] for row in ranked[:500]]
                         + ["65667 structures ranked between these are left out here."]
                         + [row[0] for row in ranked[-500:]] + [row[0] for row in unranked[:100]])
        # The report's own words, the histograms' bars and the sections, found without
        # printing the whole report on a failure.
        def count(pattern):
            return len(re.findall(pattern, text))

        self.assertEqual(count(r"The best 500 and the worst 500 of the 66667 ranked structures, "
                               r"the highest z-score first"), 1)
        self.assertEqual(count(r"The first 100 of the 33333 structures without a z-score come "
                               r"last"), 1)
        # Too long to sort in the page.
        self.assertEqual(count("<script>"), 0)
        # Two of three rows are scored, both with a final score between 90 and 95; the details
        # of 50 worst and 10 best structures, and the first 100 errors.
        self.assertEqual(count(r"<title>\s*90 to 95: 66667\s*</title>"), 1)
        self.assertEqual(count(r"<figcaption>z-scores of the 66667 scored structures</figcaption>"),
                         1)
        self.assertEqual(len([tag for tag, _ in document.embedded if tag == "img"]), 60)
        self.assertEqual(count('<p class="error">Not scored: '), 100)
        self.assertEqual(count("The errors of the other 33233 structures that could not be "
                               "scored are in their rows of scores.tsv."), 1)
        # The files of the structures are those of the runs, hard-linked.
        self.assertTrue(os.path.samefile(
            os.path.join(out, "structures", "s000001", "residues.tsv"),
            os.path.join(template, "structures", "1ejg", "residues.tsv")))

        # Headless chromium opens it and lays out the table.
        profile = tempfile.mkdtemp(dir=self.directory.name)
        p = subprocess.run(
            ["chromium", "--headless", *(["--no-sandbox"] if os.geteuid() == 0 else []),
             "--disable-gpu", "--disable-quic", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--no-first-run",
             "--user-data-dir=" + profile, "--dump-dom", "file://" + report],
            capture_output=True, text=True, timeout=120)
        self.assertEqual(p.returncode, 0, p.stderr)
        shown = ReportParser()
        shown.feed(p.stdout)
        self.assertEqual(shown.rows, document.rows)


if __name__ == "__main__":
    unittest.main()
