"""Teaches the network that ships with cpann from the structures of the teaching set.

    python3 -m cpann.recipe [--cpann build/cpann] [--output-dir networks] ...

Run from the project folder, whose files the defaults name, with the built package on the path
(PYTHONPATH=build/python). Every step runs the project's own modules and modes, with the
commands and options of the pipeline's steps (cpann.pipeline) but for the recipe's own teaching
options:

1. the contacts of every listed structure (cpann structure-contacts) and their pattern codes
   (cpann encode-contacts); a structure that cannot be read is reported and skipped;
2. a split by homology group: the groups, in the order of the SHA-256 digests of their names, go
   to the held-out part as long as it stays within --held-out-share of all contacts and of all
   groups;
3. teaching data of the teaching groups (prepare-teaching-data, lone positives kept), cut by
   pattern into a teaching part and a selection part, and teaching data of the held-out groups;
4. decoy negatives added to the teaching part (cpann.decoy_negatives): the patterns of the
   contacts that --decoy-negatives hinge decoys of each teaching structure gain and that no
   teaching structure shows;
5. teach --reproducible with a fixed seed, and the network with the best MCC on the selection
   part (cpann.select_network);
6. the held-out figures: that network measured on the held-out teaching data (teach without
   epochs), and the final scores of the held-out structures, native and with Gaussian noise;
7. the calibration of the ranking score (cpann.calibration), fitted on the native
   structures of the whole set, its packing weight chosen on the hinge decoys of step 4 (teaching
   structures only), and of the residue score.

Writes NAME_ann, NAME_calibration.json and the card README.md into --output-dir, and every
intermediate file and report into --work-dir. The same list, structures, build and options give
the same files, byte for byte.
"""
import argparse
import concurrent.futures
import hashlib
import os
import resource
import shutil
import subprocess
import sys
import textwrap
import time

from . import calibration as score_calibration
from . import pipeline as pipeline_steps
from . import select_network
from .descriptors import parse_descriptor
from .summary import summary_fields
NOISE_LEVELS = (1, 2, 3)
NOISE_SEED = 1


class RecipeError(Exception):
    pass


def run(args, stdin=None, stdout=None, cwd=None):
    """Runs a step; its standard output as text, or written to the open file stdout."""
    p = subprocess.run(args, stdin=stdin, stdout=stdout or subprocess.PIPE,
                       stderr=subprocess.PIPE, text=True, cwd=cwd)
    if p.returncode != 0:
        raise RecipeError("%s failed: %s" % (pipeline_steps.step_name(args),
                                             p.stderr.strip() or "exit status %d" % p.returncode))
    return p.stdout


def read_text(path):
    with open(path) as f:
        return f.read()


def line_count(path):
    with open(path) as f:
        return sum(1 for _ in f)


def read_list(path):
    """(name, homology group) of every structure of the list, in list order."""
    entries = []
    with open(path) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            fields = line.rstrip("\n").split("\t")
            if len(fields) < 4:
                raise RecipeError("line of '%s' with fewer than four fields: %s" % (path, line))
            entries.append((fields[0], fields[3]))
    return entries


class Recipe:
    def __init__(self, args):
        self.args = args
        self.cpann = os.path.abspath(args.cpann)
        self.work = args.work_dir
        self.options = pipeline_steps.merged_options({
            "prepare": {"split_shuffle": args.seed, "random_seed": args.seed},
            "teach": {key: getattr(args, key) for key in (
                "hidden_neurons", "preparation_shots", "preparation_shot_epochs",
                "training_iterations", "training_iteration_epochs", "locking_window")}
            | {"random_seed": args.seed, "reproducible": True}})

    def path(self, *parts):
        return os.path.join(self.work, *parts)

    def contacts(self, name, output, noise=0, names=None):
        """Contacts of a structure of the list, read from the structure folder so that a message
        names the file as the list does, whatever the folder's path."""
        run(pipeline_steps.contacts_command(self.cpann, name, os.path.abspath(output),
                                            names and os.path.abspath(names),
                                            self.options, noise=noise, seed=NOISE_SEED),
            cwd=self.args.structures)

    def gather(self, name):
        """Contacts and pattern codes of one structure; the reason when it cannot be read."""
        contacts = self.path("contacts", name + ".contacts")
        try:
            self.contacts(name, contacts, names=self.path("contacts", name + ".names"))
        except RecipeError as e:
            # Only a structure that the reader rejects is skipped; any other failure stops. The
            # reason is the reader's message.
            prefix = "Command 'structure-contacts' exit error: "
            if prefix not in str(e):
                raise
            return str(e).split(prefix, 1)[1]
        with open(self.path("codes", name + ".codes"), "w") as out:
            run(pipeline_steps.codes_command(self.cpann, contacts), stdout=out)
        return None

    def score(self, name, noise):
        """(contacts, bad patterns, final score) of a structure, native or with noise."""
        base = self.path("scored", "%s_noise%d" % (name, noise))
        contacts = self.path("contacts", name + ".contacts")
        if noise:
            contacts = base + ".contacts"
            self.contacts(name, contacts, noise)
        return self.score_contacts(contacts, base)

    def score_contacts(self, contacts, base):
        """(contacts, bad patterns, final score) of a contact file, its work files at base."""
        with open(base + ".patterns", "w") as out:
            run(pipeline_steps.patterns_command(self.cpann, contacts), stdout=out)
        with open(base + ".patterns") as patterns, open(base + ".scores", "w") as out:
            run(pipeline_steps.evaluate_command(self.cpann, self.network), stdin=patterns,
                stdout=out)
        summary = run(pipeline_steps.interpret_command(
            self.cpann, contacts, base + ".scores", base + ".central", base + ".side",
            base + ".residues", self.options))
        values = summary_fields(summary, "the summary of '%s'" % contacts)
        return int(values["all_contacts"]), int(values["bad_patterns"]), values["final_score"]

    def parallel(self, function, items):
        with concurrent.futures.ThreadPoolExecutor(self.args.jobs) as pool:
            return list(pool.map(function, items))

    def split(self, sizes):
        """The held-out groups: in digest order, each while the share of contacts allows."""
        groups = {}
        for name, group in self.entries:
            if name in sizes:
                groups[group] = groups.get(group, 0) + sizes[name]
        total = sum(groups.values())
        share = self.args.held_out_share
        held_out, held_out_contacts = set(), 0
        for group in sorted(groups, key=lambda g: hashlib.sha256(g.encode()).hexdigest()):
            # Both limits: many small groups must not fill the share of contacts alone.
            if (held_out_contacts + groups[group] <= share * total
                    and len(held_out) + 1 <= share * len(groups)):
                held_out.add(group)
                held_out_contacts += groups[group]
        if not held_out or len(held_out) == len(groups):
            raise RecipeError("the held-out share %g leaves no held-out or no teaching group"
                              % self.args.held_out_share)
        return held_out

    def prepare(self, names, prefix, split):
        """Teaching data of the structures' codes; the counts of positives and negatives."""
        with open(prefix + "codes", "w") as out:
            for name in names:
                with open(self.path("codes", name + ".codes")) as f:
                    shutil.copyfileobj(f, out)
        with open(prefix + "codes") as codes:
            options = {**self.options, "prepare": {**self.options["prepare"], "split": split}}
            run(pipeline_steps.prepare_command(self.cpann, prefix, options)
                + ["--output-positive-data-file", prefix + "positive",
                   "--output-negative-data-file", prefix + "negative"], stdin=codes)
        return {kind: line_count(prefix + kind) for kind in ("positive", "negative")}

    def add_decoy_negatives(self):
        """The teaching part with the decoy negatives appended; the number of negatives."""
        a = self.args
        if not a.decoy_negatives:
            return self.path("teaching_0"), 0
        output = self.path("teaching_0_decoy_negatives")
        report = run(pipeline_steps.module_command(
            "decoy_negatives", "--recipe-work", self.work, "--structures", a.structures,
            "--decoy-dir", self.path("decoys"), "--output", output,
            "--hinge-decoys", str(a.decoy_negatives), "--seed", str(a.seed),
            "--cpann", self.cpann, "--jobs", str(a.jobs)))
        with open(self.path("decoy_negatives.log"), "w") as f:
            f.write(report)
        return output, examples(output) - examples(self.path("teaching_0"))

    def teach(self, teaching):
        os.makedirs(self.path("networks"))
        with open(self.path("teach.log"), "w") as log:
            run(pipeline_steps.teach_command(self.cpann, teaching, self.path("teaching_1"),
                                             self.path("networks", "net_"), self.options),
                stdout=log)
        return select_network.select(self.path("networks", "net_"))

    def measure_held_out(self):
        """The summary fields of the chosen network measured on the held-out teaching data."""
        os.makedirs(self.path("held_out_measure"))
        prefix = self.path("held_out_measure", "net_")
        run([self.cpann, "teach", "--input-teaching-data-file", self.path("held_out_1"),
             "--input-testing-data-file", self.path("held_out_1"),
             "--input-net-file", self.network, "--preparation-shots", "0",
             "--preparation-shot-epochs", "0", "--training-iterations", "0",
             "--training-iteration-epochs", "0", "--locking-window", "1",
             "--output-files-prefix", prefix])
        fields = read_text(prefix + "0_classification_test_summary").split()
        return dict(zip(fields[1::2], fields[2::2]))

    def residues(self, names):
        """The number of residues of every structure, and per residue name the contacts of
        every residue of that name in the structures."""
        counts, by_name = {}, {}
        for name in names:
            contacts = {}
            with open(self.path("contacts", name + ".contacts")) as f:
                for line in f:
                    for residue in line.split():
                        contacts[residue] = contacts.get(residue, 0) + 1
            with open(self.path("contacts", name + ".names")) as f:
                listed = [line.split()[0] for line in f if line.strip()]
            counts[name] = len(listed)
            for residue in listed:
                residue_name = parse_descriptor(residue)[3]
                by_name.setdefault(residue_name, []).append(contacts.get(residue, 0))
        return counts, by_name

    def hinge_pairs(self, teaching, natives, residues):
        """(native, decoy) of (contacts, residues, final score) for every hinge decoy that
        cpann.decoy_negatives made of a teaching structure."""
        decoys = []
        for name in teaching:
            for index in range(1, self.args.decoy_negatives + 1):
                contacts = self.path("decoys", name, "d_hinge%d.contacts" % index)
                if not os.path.exists(contacts):
                    break
                decoys.append((name, contacts))
        os.makedirs(self.path("scored_hinge_decoys"), exist_ok=True)

        def score(item):
            name, contacts = item
            base = self.path("scored_hinge_decoys", "%s_%s" % (
                name, os.path.basename(contacts)[len("d_"):-len(".contacts")]))
            return self.score_contacts(contacts, base)
        scored = self.parallel(score, decoys)
        pairs = []
        for (name, _), (contacts, _, final) in zip(decoys, scored):
            native = natives[name]
            pairs.append(((native[0], residues[name], float(native[2])),
                          (contacts, residues[name], float(final))))
        return pairs

    def build(self):
        a = self.args
        started = time.monotonic()
        # Only a folder that this recipe made is emptied, never one named by mistake.
        marker = self.path(".train-default-network")
        if os.path.exists(self.work) and os.listdir(self.work):
            if not os.path.isfile(marker):
                raise RecipeError("the work folder '%s' is not empty and was not made by this "
                                  "recipe" % self.work)
            shutil.rmtree(self.work)
        for folder in ("contacts", "codes", "scored"):
            os.makedirs(self.path(folder))
        open(marker, "w").close()
        self.entries = read_list(a.list)

        reasons = self.parallel(self.gather, [name for name, _ in self.entries])
        skipped = [(name, reason) for (name, _), reason in zip(self.entries, reasons) if reason]
        for name, reason in skipped:
            print("skipped %s: %s" % (name, reason), file=sys.stderr)
        read = [(name, group) for (name, group), reason in zip(self.entries, reasons)
                if not reason]
        sizes = {name: line_count(self.path("contacts", name + ".contacts"))
                 for name, _ in read}
        held_out_groups = self.split(sizes)
        teaching = [name for name, group in read if group not in held_out_groups]
        held_out = [name for name, group in read if group in held_out_groups]
        with open(self.path("held_out_structures"), "w") as f:
            f.writelines(name + "\n" for name in held_out)

        data = {"teaching": self.prepare(teaching, self.path("teaching_"), 1 - a.selection_share),
                "held_out": self.prepare(held_out, self.path("held_out_"), 0)}
        teaching_file, data["decoy_negatives"] = self.add_decoy_negatives()
        self.network = self.teach(teaching_file)
        epochs = os.path.basename(self.network)[len("net_"):-len("_ann")]
        selection = read_text(self.network[:-len("_ann")] + "_classification_test_summary")
        selection = dict(zip(selection.split()[1::2], selection.split()[2::2]))
        held_out_measure = self.measure_held_out()

        names = [name for name, _ in read]
        natives = dict(zip(names, self.parallel(lambda name: self.score(name, 0), names)))
        decoys = {}
        for noise in NOISE_LEVELS:
            decoys[noise] = dict(zip(held_out, self.parallel(
                lambda name: self.score(name, noise), held_out)))
        residues, residue_contacts = self.residues(names)
        pairs = self.hinge_pairs(teaching, natives, residues)
        calibration = score_calibration.fit(
            [(natives[name][0], residues[name], float(natives[name][2])) for name in names],
            pairs, residue_contacts)
        self.residue_counts = residues

        os.makedirs(a.output_dir, exist_ok=True)
        network_file = os.path.join(a.output_dir, a.name + "_ann")
        calibration_file = os.path.join(a.output_dir, a.name + "_calibration.json")
        shutil.copyfile(self.network, network_file)
        score_calibration.save(calibration, calibration_file, network_file)
        card = Card(self, read, skipped, sizes, held_out_groups, data, epochs, selection,
                    held_out_measure, natives, decoys, calibration)
        with open(os.path.join(a.output_dir, "README.md"), "w") as f:
            f.write(reflow(card.text()))
        with open(self.path("held_out_scores.tsv"), "w") as f:
            f.write(card.scores_table())

        cpu = resource.getrusage(resource.RUSAGE_CHILDREN)
        own = resource.getrusage(resource.RUSAGE_SELF)
        print("%s written: epochs %s, held-out ROC AUC %s, PR AUC %s, best MCC %s"
              % (network_file, epochs, held_out_measure["ROC_AUC"], held_out_measure["PR_AUC"],
                 held_out_measure["best_MCC"]))
        print("CPU time %.1f s, wall-clock time %.1f s"
              % (cpu.ru_utime + cpu.ru_stime + own.ru_utime + own.ru_stime,
                 time.monotonic() - started))


def signed(value):
    """A term of a sum as text: "+ 2.5" or "− 2.5"."""
    return "%s %.4g" % ("−" if value < 0 else "+", abs(value))


def examples(path):
    """The number of examples of a teaching-data file, from its first line."""
    with open(path) as f:
        return int(f.readline().split()[0])


def reflow(markdown, width=100):
    """The markdown text with its paragraphs and list items refilled to the width; headings,
    tables and code blocks stay as they are."""
    blocks = []
    for block in markdown.strip("\n").split("\n\n"):
        if block.startswith(("#", "|", "```")):
            blocks.append(block)
            continue
        items = []
        for line in block.split("\n"):
            stripped = line.lstrip(" ")
            if stripped.startswith("- ") or not items:
                items.append([line[: len(line) - len(stripped)], stripped])
            else:
                items[-1][1] += " " + stripped
        blocks.append("\n".join(
            textwrap.fill(text, width, initial_indent=indent, break_long_words=False,
                          break_on_hyphens=False,
                          subsequent_indent=indent + ("  " if text.startswith("- ") else ""))
            for indent, text in items))
    return "\n\n".join(blocks) + "\n"


class Card:
    """The text of the network's card, from the figures of one run of the recipe."""

    def __init__(self, recipe, read, skipped, sizes, held_out_groups, data, epochs, selection,
                 held_out_measure, natives, decoys, calibration):
        self.__dict__.update(locals())
        self.args = recipe.args

    def scores_table(self):
        lines = ["structure\tnoise\tcontacts\tbad_patterns\tfinal_score\n"]
        for name in sorted(self.decoys[NOISE_LEVELS[0]]):
            for noise in (0,) + NOISE_LEVELS:
                row = self.natives[name] if noise == 0 else self.decoys[noise][name]
                lines.append("%s\t%d\t%d\t%d\t%s\n" % ((name, noise) + row))
        return "".join(lines)

    def decoy_negatives(self):
        a = self.args
        if not a.decoy_negatives:
            return "none."
        return ("%d patterns added to the part taught on as negatives, those of the contacts "
                "that %d hinge decoys of each teaching structure gain (`cpann.decoys "
                "--seed %d`) and that no teaching structure shows "
                "(`cpann.decoy_negatives`)." % (self.data["decoy_negatives"],
                                                          a.decoy_negatives, a.seed))

    def noise_rows(self):
        held_out = sorted(self.decoys[NOISE_LEVELS[0]])
        native = [float(self.natives[name][2]) for name in held_out]
        rows = ["| 0 (native) | %.2f | | %+.2f |" % (
            sum(native) / len(native), self.mean_z(held_out, 0))]
        for noise in NOISE_LEVELS:
            scores = [float(self.decoys[noise][name][2]) for name in held_out]
            below = sum(1 for s, n in zip(scores, native) if s < n)
            rows.append("| %d | %.2f | %d of %d | %+.2f |" % (
                noise, sum(scores) / len(scores), below, len(held_out),
                self.mean_z(held_out, noise)))
        return "\n".join(rows)

    def native_z(self):
        return [score_calibration.terms(self.calibration, float(row[2]), row[0],
                                        self.recipe.residue_counts[name])["z_score"]
                for name, row in self.natives.items()]

    def natives_within(self, limit):
        return sum(1 for z in self.native_z() if abs(z) <= limit)

    def native_higher(self):
        share = self.calibration["combination"]["decoy_pairs_native_higher"]
        return "no decoy pairs: the weight is 1" if share is None else \
            "native higher in %.1f %% of the pairs" % (100 * share)

    def mean_z(self, names, noise):
        rows = [self.natives[n] if noise == 0 else self.decoys[noise][n] for n in names]
        zs = [score_calibration.terms(self.calibration, float(r[2]), r[0],
                                      self.recipe.residue_counts[n])["z_score"]
              for n, r in zip(names, rows)]
        return sum(zs) / len(zs)

    def text(self):
        a = self.args
        teaching = [n for n, g in self.read if g not in self.held_out_groups]
        held_out = [n for n, g in self.read if g in self.held_out_groups]
        groups = {g for _, g in self.read}
        contacts = lambda names: sum(self.sizes[n] for n in names)
        skipped = "".join("\n  - %s: %s" % item for item in self.skipped) or " none."
        m = self.held_out_measure
        s = self.selection
        c = self.calibration
        p, k, w = c["patterns"], c["packing"], c["combination"]
        r = c["residue_contacts_floor"]
        return f"""# {a.name}_ann: the network that ships with cpann

A 49-{a.hidden_neurons.replace(';', '-')}-1 network that scores the 7 × 7 contact pattern of one
residue-residue contact: above 0 for an arrangement like those observed in real protein
structures, below 0 for one like their mutants. `{a.name}_calibration.json` beside it holds what
measures the final score of a structure (the percentage of its patterns that are not bad) and its
contacts per residue against natives, z_patterns and z_packing (`cpann.calibration`); the z-score
that ranks structures and the residue score come from the residue terms
(`networks/residue_terms.md`). Everything below was written by the recipe that made the
network (`cpann.recipe`).

## Data

- Structures: the {len(self.read) + len(self.skipped)} protein structures of
  `networks/teaching-set.tsv`, files that Debian packages ship as test data or examples, gathered
  by `scripts/fetch-teaching-set.sh`; {len(self.read)} read, in {len(groups)} homology groups.
  Contacts: any two heavy atoms of two polymer residues within 4 Å (first model, as
  `cpann structure-contacts` reads it).
- Licence: the structures are Protein Data Bank entries, released under CC0 1.0 (some as the
  packages prepared them); the network and its calibration are derived from them and ship with
  cpann under its licence, Apache-2.0.
- Skipped (the structure reader could not read them):{skipped}
- Split by homology group, so related proteins stay on one side: the groups in the order of the
  SHA-256 digests of their names go to the held-out part while it holds at most
  {a.held_out_share:g} of all contacts and of all groups.
  - Teaching groups: {len(groups) - len(self.held_out_groups)} groups, {len(teaching)} structures,
    {contacts(teaching)} contacts; {self.data['teaching']['positive']} positive patterns (distinct
    observed codes) and {self.data['teaching']['negative']} negatives (unseen mutants; the other
    positives, with no unseen arrangement, are lone positive examples). Cut by pattern, with
    `--split-shuffle {a.seed}`: {1 - a.selection_share:g} to teach on, {a.selection_share:g} to
    choose the network by its best MCC.
  - Decoy negatives: {self.decoy_negatives()}
  - Held-out groups ({len(self.held_out_groups)}): {', '.join(sorted(self.held_out_groups))};
    {len(held_out)} structures, {contacts(held_out)} contacts;
    {self.data['held_out']['positive']} positive patterns and {self.data['held_out']['negative']}
    negatives (mutants never seen in the held-out structures).

## Teaching

`cpann teach --reproducible --random-seed {a.seed} --hidden-neurons '{a.hidden_neurons}'
--preparation-shots {a.preparation_shots} --preparation-shot-epochs {a.preparation_shot_epochs}
--training-iterations {a.training_iterations} --training-iteration-epochs
{a.training_iteration_epochs} --locking-window {a.locking_window}`; the network with the best
MCC on the selection part is the one after {self.epochs} epochs (selection part: ROC AUC
{s['ROC_AUC']}, precision-recall AUC {s['PR_AUC']}, best MCC {s['best_MCC']}).

## Held-out figures

Patterns of the held-out groups: ROC AUC {m['ROC_AUC']}, precision-recall AUC {m['PR_AUC']},
best MCC {m['best_MCC']} (at threshold {m['best_MCC_threshold']}), best accuracy
{m['best_accuracy']}.

Final scores of the {len(held_out)} held-out structures, native and with Gaussian noise of 1, 2
and 3 Å on every coordinate (`cpann structure-contacts --noise N --seed {NOISE_SEED}`); "below native"
counts the structures whose decoy scores lower than their native form:

| noise (Å) | mean final score | below native | mean z-score |
|---|---|---|---|
{self.noise_rows()}

## Calibration

Fitted on the native structures of all {c['structures']} structures read (teaching and held
out; {c['contacts_range'][0]} to {c['contacts_range'][1]} contacts, {c['residues_range'][0]} to
{c['residues_range'][1]} residues):

- z_patterns, the final score against natives with as many contacts: mean final score
  {p['mean']['intercept']:.4g} {signed(p['mean']['slope_per_log_contacts'])} × ln(contacts),
  variance {p['variance']['constant']:.4g} + {p['variance']['per_inverse_contacts']:.4g} /
  contacts.
- z_packing, the contacts per residue against natives with as many residues: mean
  {k['mean']['intercept']:.4g} {signed(k['mean']['slope_per_inverse_cube_root_residues'])} ×
  residues^(-1/3), spread {k['spread']:.4g}.
- z_score = (z_patterns + {w['packing_weight']:g} × min(0, z_packing) {signed(-w['mean'])}) /
  {w['spread']:.4g}: the natives' mean and spread of the sum taken away and divided by. The packing weight is the
  smallest of {', '.join('%g' % v for v in score_calibration.PACKING_WEIGHTS)} with which the
  natives rank above their decoys in a share of the {w['decoy_pairs']} pairs of a teaching
  structure and one of its hinge decoys made for the decoy negatives within one standard error
  of the best weight's share ({self.native_higher()}); no held-out structure and no other kind
  of decoy was used.
- Residue score: a residue's contacts with a pattern that is not bad, in per cent of its
  contacts or, when it has fewer, of half the median contacts of the natives' residues of its
  name (for example {r.get('ALA', 0):g} for ALA, {r.get('GLY', 0):g} for GLY, {r.get('TRP', 0):g}
  for TRP).

The z-scores of the natives: {self.natives_within(2)} of all {len(self.natives)} within ±2,
lowest {min(self.native_z()):+.2f}, highest {max(self.native_z()):+.2f}. The teaching structures
were seen in teaching, so their scores lean high; the held-out natives' mean z-score above shows
by how much.

## What it is not for

It has seen only protein structures: not nucleic acids, ligands or waters (they are removed
before the contacts are found), and not structures from predictions or very low resolution,
whose contacts it has not been measured on. A final score or z-score compares forms of a
structure, or structures of similar size; it is not a probability that a structure is right,
and a single pattern's score says little on its own. The network knows only which cells of the
7 × 7 neighbourhood are in contact, not residue types or distances.

## Rebuilding it

From a clone of the project, on Debian:

```sh
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release && cmake --build build -j2
scripts/fetch-teaching-set.sh
PYTHONPATH=build/python python3 -m cpann.recipe
```

The last command writes `networks/{a.name}_ann`, `networks/{a.name}_calibration.json` and this
card, byte for byte the same on the same build, and its work files, with the reports of teach
and the scores of every structure, into `results/default-network/`. The section on decoys below
is then added to the card by
`PYTHONPATH=build/python python3 -m cpann.decoy_evaluation --card networks/README.md`.
"""


def main():
    parser = argparse.ArgumentParser(prog="python3 -m cpann.recipe",
                                     description=__doc__.splitlines()[0])
    add = parser.add_argument
    add("--list", default=os.path.join("networks", "teaching-set.tsv"),
        help="list of structures: name, package, path, homology group (networks/teaching-set.tsv)")
    add("--structures", default=os.path.join("data", "teaching-set"),
        help="folder of the listed structure files (data/teaching-set)")
    add("--cpann", default=os.path.join("build", "cpann"), help="the built program")
    add("--work-dir", default="results/default-network",
        help="folder for the intermediate files, emptied first (results/default-network)")
    add("--output-dir", default="networks",
        help="folder for the network, its calibration and its card (networks)")
    add("--name", default="default", help="the network file is NAME_ann (default)")
    add("--held-out-share", type=float, default=0.2,
        help="largest share of all contacts, and of all groups, held out (0.2)")
    add("--selection-share", type=float, default=0.2,
        help="share of the teaching patterns used to choose the network (0.2)")
    add("--seed", type=int, default=1, help="seed of teaching, of the cuts and of the decoys (1)")
    add("--decoy-negatives", type=int, default=5,
        help="hinge decoys per teaching structure whose unseen patterns of new contacts become "
             "negatives of the teaching part; 0 for none (5)")
    add("--hidden-neurons", default="32", help="hidden layer sizes, as teach takes them (32)")
    for option, default in [("--preparation-shots", 3), ("--preparation-shot-epochs", 20),
                            ("--training-iterations", 29), ("--training-iteration-epochs", 20),
                            ("--locking-window", 4)]:
        add(option, type=int, default=default, help="as teach takes it (%d)" % default)
    add("--jobs", type=int, default=2, help="steps run at the same time (2)")
    args = parser.parse_args()
    try:
        Recipe(args).build()
    except (RecipeError, ValueError, OSError) as e:
        print("cpann.recipe: error: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
