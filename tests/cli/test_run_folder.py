"""The output folder of a run, through score-structures and merge-scores: what a folder must be to
be written, reruns and kills, symbolic links planted in runs, paths in a run's tables, and names
taken from files and lists."""
import gzip
import json
import os
import shutil
import signal
import subprocess
import time

from by_hand import TYPED_TABLE
from program import PROGRAM, SOURCE_DIR, ScratchTestCase, run

DATA = os.path.join(SOURCE_DIR, "tests", "data")
UBIQUITIN = os.path.join(DATA, "1ubq.pdb.gz")
CRAMBIN = os.path.join(DATA, "1ejg.pdb.gz")
CIF = os.path.join(DATA, "structures", "4zhl-chain-u-30-65.cif.gz")
SCORE_ERROR = "Command 'score-structures' exit error: "
MERGE_ERROR = "Command 'merge-scores' exit error: "
COMPLETE = "cpann run\nmode score-structures\nstate complete\n"
INCOMPLETE = "cpann run\nmode score-structures\nstate incomplete\n"


def score(*args, stdin=""):
    return run("score-structures", *args, stdin=stdin)


def merge(*args):
    return run("merge-scores", *args)


def tree(folder):
    """Relative path -> bytes (a file) or the target (a symbolic link) of everything below the
    folder, with the folder's own path in a file's bytes named OUT."""
    entries = {}
    for top, folders, names in os.walk(folder):
        for name in folders + names:
            path = os.path.join(top, name)
            key = os.path.relpath(path, folder)
            if os.path.islink(path):
                entries[key] = "-> " + os.readlink(path)
            elif os.path.isfile(path):
                with open(path, "rb") as f:
                    entries[key] = f.read().replace(folder.encode(), b"OUT")
            else:
                entries[key] = "folder"
    return entries


def read(path):
    with open(path) as f:
        return f.read()


def models_cif(numbers):
    """The mmCIF fixture with its atoms repeated as one model per number, each numbered so."""
    with gzip.open(CIF, "rt") as f:
        lines = f.read().split("\n")
    first = lines.index("_atom_site.pdbx_PDB_model_num") + 1
    last = first
    while lines[last][:1].isdigit():
        last += 1
    atoms = []
    for number in numbers:
        atoms += [line.rsplit(" ", 1)[0] + " " + number for line in lines[first:last]]
    return "\n".join(lines[:first] + atoms + lines[last:])


class ScratchRuns(ScratchTestCase):
    def files(self, count, source=CRAMBIN):
        """`count` structure files, c000.pdb.gz and on, each a copy of the source."""
        folder = self.path("inputs")
        os.makedirs(folder, exist_ok=True)
        paths = []
        for i in range(count):
            paths.append(os.path.join(folder, "c%03d.pdb.gz" % i))
            if not os.path.exists(paths[-1]):
                shutil.copy(source, paths[-1])
        return paths

    def killed_run(self, out, count=300):
        """A run over many files, killed once its first structure's folder appears."""
        listed = self.write("killed.list", "".join(p + "\n" for p in self.files(count)))
        process = subprocess.Popen([PROGRAM, "score-structures", "--input-list", listed,
                                    "--output-dir", out, "--jobs", "1"],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        first_folder = os.path.join(out, "structures", "c000")
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and process.poll() is None:
            if os.path.isdir(first_folder):
                break
            time.sleep(0.001)
        process.send_signal(signal.SIGKILL)
        self.assertEqual(process.wait(), -signal.SIGKILL, "the run ended before it was killed")


class Reruns(ScratchRuns):
    def test_a_rerun_leaves_only_its_own_files(self):
        # What the first run leaves, and what the rerun changes, against a fresh run of the rerun.
        broken = self.path("inputs/c001.pdb.gz")

        def fewer_files(out):
            return self.files(1)

        def unreadable_file(out):
            with open(broken, "wb") as f:
                f.write(b"not a structure\n")
            return self.files(2)

        def stray_temporaries(out):
            for name in ("structures/c000/.c000-scores.pdb.gz.tmp-AbC123", ".scores.tsv.tmp-xYz789",
                         "structures/.other.tmp-000000"):
                with open(os.path.join(out, name), "w") as f:
                    f.write("left by a killed run\n")
            return self.files(2)

        def other_terms(out):
            terms = read(os.path.join(SOURCE_DIR, "networks", "residue_terms.txt"))
            start = terms.index("weights ")
            weights = terms[start:terms.index("\n", start)]
            shutil.copy(os.path.join(SOURCE_DIR, "networks", TYPED_TABLE), self.path(TYPED_TABLE))
            return self.files(2) + ["--terms", self.write("terms.txt",
                                                          terms.replace(weights, "weights 1 1 1 1"))]

        for change in (fewer_files, unreadable_file, stray_temporaries, other_terms):
            with self.subTest(change=change.__name__):
                shutil.rmtree(self.path("inputs"), ignore_errors=True)
                out, fresh = self.path("out"), self.path("fresh")
                shutil.rmtree(out, ignore_errors=True)
                shutil.rmtree(fresh, ignore_errors=True)
                self.assertEqual(score(*self.files(3), "--output-dir", out)[0], 0)
                arguments = change(out)
                rerun = score(*arguments, "--output-dir", out)
                self.assertEqual(score(*arguments, "--output-dir", fresh)[1:],
                                 (rerun[1].replace(out, fresh), rerun[2].replace(out, fresh)))
                self.assertEqual(tree(out), tree(fresh))
                self.assertEqual(read(os.path.join(out, ".cpann-run")), COMPLETE)

    def test_folders_that_are_not_runs_are_refused_and_left_as_they_are(self):
        not_run = ("The output folder '{out}' holds files that are not a run of cpann; name "
                   "another --output-dir, or remove that folder first.")
        cases = [
            ({"report.html": "<p>my report</p>\n"}, not_run),
            ({"scores.tsv": "my\ttable\n", "notes": "mine\n"}, not_run),
            ({".cpann-run": COMPLETE, "scores.tsv": "my\ttable\n", "notes": "mine\n"},
             "The output folder '{out}' is a run of cpann but also holds 'notes', which no run "
             "writes; move it away, or name another --output-dir."),
            ({".cpann-run": "cpann run\nmode score-structures\nstate finished\n",
              "scores.tsv": "my\ttable\n"},
             "'{out}/.cpann-run' is not the marker of a run of cpann."),
        ]
        for files, message in cases:
            with self.subTest(files=sorted(files)):
                out = self.path("mine")
                shutil.rmtree(out, ignore_errors=True)
                os.mkdir(out)
                for name, text in files.items():
                    with open(os.path.join(out, name), "w") as f:
                        f.write(text)
                before = tree(out)
                self.assertEqual(score(CRAMBIN, "--output-dir", out),
                                 (1, "", SCORE_ERROR + message.format(out=out) + "\n"))
                self.assertEqual(tree(out), before)
        # An empty folder is taken.
        out = self.path("empty")
        os.mkdir(out)
        self.assertEqual(score(CRAMBIN, "--output-dir", out)[0], 0)

    def test_a_killed_run_is_marked_refused_by_merge_and_replaced_by_a_rerun(self):
        for earlier in ("none", "a complete run"):
            with self.subTest(earlier=earlier):
                out = self.path("killed")
                shutil.rmtree(out, ignore_errors=True)
                if earlier != "none":
                    self.assertEqual(score(UBIQUITIN, "--output-dir", out)[0], 0)
                self.killed_run(out)
                # No table of an earlier run stays beside the new folders.
                self.assertEqual(read(os.path.join(out, ".cpann-run")), INCOMPLETE)
                self.assertFalse(os.path.exists(os.path.join(out, "scores.tsv")))
                self.assertFalse(os.path.exists(os.path.join(out, "structures", "1ubq")))
                self.assertEqual(merge(out, "--output-dir", self.path("merged")), (
                    1, "", MERGE_ERROR + "'%s' is a run that did not finish (its .cpann-run says "
                    "incomplete); score its structures again to merge them.\n" % out))
                self.assertFalse(os.path.exists(self.path("merged")))
                fresh = self.path("fresh")
                shutil.rmtree(fresh, ignore_errors=True)
                self.assertEqual(score(CRAMBIN, "--output-dir", out)[0], 0)
                self.assertEqual(score(CRAMBIN, "--output-dir", fresh)[0], 0)
                self.assertEqual(tree(out), tree(fresh))


class PlantedLinks(ScratchRuns):
    def test_a_rerun_removes_links_and_never_writes_through_them(self):
        outside = self.write("outside.txt", "the user's own file\n")
        for place in ("structures/1ejg/residues.tsv", "scores.tsv", "structures/1ejg",
                      "structures"):
            with self.subTest(place=place):
                out = self.path("out")
                shutil.rmtree(out, ignore_errors=True)
                self.assertEqual(score(CRAMBIN, "--output-dir", out)[0], 0)
                fresh = tree(out)
                planted = os.path.join(out, place)
                if os.path.isdir(planted):
                    shutil.rmtree(planted)
                else:
                    os.remove(planted)
                os.symlink(outside if place.endswith(".tsv") else self.directory.name, planted)
                self.assertEqual(score(CRAMBIN, "--output-dir", out)[0], 0)
                self.assertEqual(read(outside), "the user's own file\n")
                self.assertEqual(tree(out), fresh)
                self.assertEqual(sorted(os.listdir(self.directory.name)), ["out", "outside.txt"])

    def test_merge_refuses_links_and_paths_that_leave_a_run(self):
        outside = self.write("outside.svg", "<svg>not of the run</svg>\n")
        run_folder = self.path("run")
        self.assertEqual(score(CRAMBIN, UBIQUITIN, "--output-dir", run_folder)[0], 0)
        profile = os.path.join(run_folder, "structures", "1ejg", "residue-profile.svg")

        def absolute_link(folder):
            os.remove(os.path.join(folder, "structures", "1ejg", "residue-profile.svg"))
            os.symlink(outside, os.path.join(folder, "structures", "1ejg", "residue-profile.svg"))
            return os.path.join(folder, "structures", "1ejg", "residue-profile.svg")

        def relative_link(folder):
            os.remove(os.path.join(folder, "structures", "1ejg", "residues.tsv"))
            os.symlink("../1ubq/residues.tsv",
                       os.path.join(folder, "structures", "1ejg", "residues.tsv"))
            return os.path.join(folder, "structures", "1ejg", "residues.tsv")

        def linked_folder(folder):
            shutil.rmtree(os.path.join(folder, "structures", "1ubq"))
            os.symlink(os.path.join(run_folder, "structures", "1ubq"),
                       os.path.join(folder, "structures", "1ubq"))
            return os.path.join(folder, "structures", "1ubq")

        def edited_profile(folder):
            path = os.path.join(folder, "scores.json")
            with open(path) as f:
                text = f.read()
            with open(path, "w") as f:
                f.write(text.replace(json.dumps(profile), json.dumps(outside)))
            return outside

        link_message = ("'{path}' is a symbolic link, which no run of score-structures writes; "
                        "the run '{run}' is not merged.")
        cases = [
            (absolute_link, link_message),
            (relative_link, link_message),
            (linked_folder, link_message),
            (edited_profile, "'{run}/scores.json' gives the structure '1ejg' the path '{path}', "
                             "which is not that of its folder's file; the run '{run}' is not "
                             "merged."),
        ]
        for change, message in cases:
            with self.subTest(change=change.__name__):
                changed = self.path("changed")
                shutil.rmtree(changed, ignore_errors=True)
                shutil.copytree(run_folder, changed, symlinks=True)
                path = change(changed)
                out = self.path("merged")
                self.assertEqual(merge(changed, "--output-dir", out), (
                    1, "", MERGE_ERROR + message.format(path=path, run=changed) + "\n"))
                self.assertFalse(os.path.exists(out))


class MergeChecks(ScratchRuns):
    def test_runs_refused_before_anything_is_written(self):
        first, second = self.path("first"), self.path("second")
        self.assertEqual(score(UBIQUITIN, "--output-dir", first)[0], 0)
        self.assertEqual(score(CRAMBIN, "--output-dir", second)[0], 0)
        tables = [read(os.path.join(second, name)) for name in ("scores.tsv", "scores.json")]

        def missing_residues(folder):
            os.remove(os.path.join(folder, "structures", "1ejg", "residues.tsv"))

        def edited_score(folder):
            lines = tables[0].split("\n")
            cells = lines[1].split("\t")
            cells[6] = "99.5"  # final_score
            with open(os.path.join(folder, "scores.tsv"), "w") as f:
                f.write("\n".join([lines[0], "\t".join(cells)] + lines[2:]))

        def extra_folder(folder):
            os.mkdir(os.path.join(folder, "structures", "stray"))

        def unmarked(folder):
            os.remove(os.path.join(folder, ".cpann-run"))

        cases = [
            (missing_residues, "The file '{run}/structures/1ejg/residues.tsv' of the structure "
                               "'1ejg' is missing."),
            (edited_score, "'{run}/scores.tsv' and '{run}/scores.json' disagree on the structure "
                           "'1ejg'; score its structures again to merge them."),
            (extra_folder, "'{run}/structures' holds more than the folders of the structures of "
                           "'{run}/scores.json'; the run '{run}' is not merged."),
            (unmarked, "'{run}' is not marked as a run of cpann (it has no .cpann-run: not a run, "
                       "or one of an earlier version); score its structures again to merge "
                       "them."),
        ]
        for change, message in cases:
            with self.subTest(change=change.__name__):
                changed = self.path("changed")
                shutil.rmtree(changed, ignore_errors=True)
                shutil.copytree(second, changed)
                change(changed)
                out = self.path("merged")
                self.assertEqual(merge(first, changed, "--output-dir", out),
                                 (1, "", MERGE_ERROR + message.format(run=changed) + "\n"))
                self.assertFalse(os.path.exists(out))

    def test_an_output_folder_in_a_run_or_holding_one_is_refused(self):
        first = self.path("first")
        self.assertEqual(score(UBIQUITIN, CRAMBIN, "--output-dir", first)[0], 0)
        before = tree(first)
        os.symlink(first, self.path("alias"))
        cases = [
            (first, os.path.join(first, "structures", "x")),
            (first, os.path.join(first, "structures", "1ubq")),
            (first, os.path.join(self.path("alias"), "structures", "x")),
            (os.path.join(first, "structures", "..", "..", "first"), self.path("")),
        ]
        for run_folder, out in cases:
            with self.subTest(out=out):
                self.assertEqual(merge(run_folder, "--output-dir", out), (
                    1, "", MERGE_ERROR + "The output folder '%s' and the run '%s' lie one inside "
                    "the other; merge into a folder of its own, outside every run.\n"
                    % (out, run_folder)))
                self.assertEqual(tree(first), before)


class Names(ScratchRuns):
    def test_names_that_cannot_be_file_names_are_refused_before_anything_is_written(self):
        folder = self.path("names")
        os.mkdir(folder)
        os.mkdir(os.path.join(folder, "d"))
        tabbed = shutil.copy(CRAMBIN, os.path.join(folder, "a\tb.pdb.gz"))
        spaced = shutil.copy(CRAMBIN, os.path.join(folder, "a b.pdb.gz"))
        long_name = shutil.copy(CRAMBIN, os.path.join(folder, "l" * 248 + ".pdb.gz"))
        longest = shutil.copy(CRAMBIN, os.path.join(folder, "m" * 241 + ".pdb.gz"))
        cases = [
            ([os.path.join(folder, "d") + "/"], "", "it is empty"),
            ([spaced, tabbed], "a\tb",
             "it holds a tab, a line break or another control character"),
            ([long_name], "l" * 248,
             "its files' names would pass the 255 bytes a file name may have"),
        ]
        for files, name, reason in cases:
            with self.subTest(reason=reason):
                out = self.path("out")
                listed = self.write("list", "".join(p + "\n" for p in files))
                self.assertEqual(score("--input-list", listed, "--output-dir", out), (
                    1, "", SCORE_ERROR + "Structure file '%s' would be named '%s', which is no "
                    "folder name: %s; rename it.\n" % (files[-1], name, reason)))
                self.assertFalse(os.path.exists(out))
        # The longest name that fits: NAME-scores.pdb.gz is 255 bytes.
        out = self.path("out")
        self.assertEqual(score(longest, spaced, "--output-dir", out)[0], 0)
        self.assertEqual([line.split("\t")[0] for line in read(
            os.path.join(out, "scores.tsv")).splitlines()[1:]], ["m" * 241, "a b"])

    def test_model_numbers_that_cannot_be_names_leave_one_row_and_no_folder(self):
        cases = [
            (["1/../../../X"], "model number '1/../../../X' would name it 'm_model1/../../../X', "
                               "which is no folder name: it holds a '/'"),
            (["1", "1/../../../X"], "model number '1/../../../X' would name it "
                                    "'m_model1/../../../X', which is no folder name: it holds "
                                    "a '/'"),
            (["1", "1/sub"], "model number '1/sub' would name it 'm_model1/sub', which is no "
                             "folder name: it holds a '/'"),
        ]
        for numbers, error in cases:
            with self.subTest(numbers=numbers):
                work = self.path("work")
                shutil.rmtree(work, ignore_errors=True)
                os.makedirs(os.path.join(work, "deep", "er"))
                cif = os.path.join(work, "m.cif")
                with open(cif, "w") as f:
                    f.write(models_cif(numbers))
                out = os.path.join(work, "deep", "er", "out")
                status, _, stderr = score(cif, "--model", "all", "--output-dir", out)
                self.assertEqual(status, 1)
                self.assertIn("1 of 1 structures could not be scored; the first, m: ", stderr)
                rows = [line.split("\t") for line in read(
                    os.path.join(out, "scores.tsv")).splitlines()]
                self.assertEqual([(row[0], row[1], row[rows[0].index("error")]) for row in rows[1:]],
                                 [("m", "all", error)])
                self.assertEqual(os.listdir(os.path.join(out, "structures")), [])
                self.assertEqual(sorted(os.listdir(work)), ["deep", "m.cif"])
                self.assertEqual(os.listdir(os.path.join(work, "deep")), ["er"])
                self.assertEqual(os.listdir(os.path.join(work, "deep", "er")), ["out"])
