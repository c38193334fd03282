"""Measures a network on decoys of the held-out groups of the shipped network's recipe.

    python3 -m cpann.decoy_evaluation [--network N] [--card networks/README.md] ...

Run from the project folder, whose files the defaults name, with the built package on the path
(PYTHONPATH=build/python). The held-out groups are found as cpann.recipe finds them (the same list,
structures and --held-out-share), unless --held-out-groups names them. For every held-out
structure, cpann.decoys makes hinge decoys with native packing, register-shift decoys (a
segment threaded out of register), decoys with a tail, an internal segment or a whole chain
pulled out of the fold, and Gaussian-noise decoys; the native and every decoy are scored with the
network (encode-contacts, evaluate-data, interpret-raw-scores) and given its z-score by the
residue terms (cpann.score, the shipped terms or --terms). The table printed has two parts:

- structure level: per kind of decoy, the share of native-decoy pairs in which the native ranks
  higher (a tie counts half) by the final score, by the z-score of the residue terms, and by two
  baselines, the contacts per residue and the mean sequence separation of the contacts within a
  chain; the same for the final score taken over the contacts at least 6 apart in sequence or
  between chains only (the share of their patterns that are not bad); and the ROC AUC with which
  the residues' hits pick out the residues that the decoy moved, and the residues of its new
  contacts (mean over decoys);
- contact level, hinge decoys: the ROC AUC with which a score ranks the contacts a decoy kept
  above the contacts it gained (a tie counts half), over all decoys together, by sequence
  separation; for the network's pattern score, and for two baselines: the contact density (the
  number of contacts in the pattern's 7 x 7 neighbourhood) and minus the sequence separation
  (contacts between chains lowest).

Work files go into --work-dir; --card FILE also writes the table into that markdown file as its
section "Decoys of the held-out groups".
"""
import argparse
import concurrent.futures
import os
import shutil
import sys

from . import StructureModel, recipe
from . import _shipped_terms
from . import score as score_file
from . import pipeline as pipeline_steps
from .descriptors import parse_descriptor
from .summary import summary_fields

CARD_HEADING = "## Decoys of the held-out groups"
# Sequence separation from which a contact counts as long-range in the final score over such
# contacts.
LONG_RANGE = 6
# Separation bins: name, and whether a contact of that sequence separation (None between
# chains) falls in it.
BINS = [("all", lambda s: True),
        ("1-5", lambda s: s is not None and s <= 5),
        ("6-11", lambda s: s is not None and 6 <= s <= 11),
        ("12-23", lambda s: s is not None and 12 <= s <= 23),
        ("24+", lambda s: s is not None and s >= 24),
        ("6+ (one chain)", lambda s: s is not None and s >= 6),
        ("other chains", lambda s: s is None)]


class EvaluationError(Exception):
    pass


def run(args, stdin=None, stdout=None):
    try:
        return recipe.run(args, stdin, stdout)
    except recipe.RecipeError as e:
        raise EvaluationError(str(e)) from None


def roc_auc(positives, negatives):
    """The chance that a positive's value is above a negative's, a tie counting half; None when
    either side is empty."""
    if not positives or not negatives:
        return None
    values = sorted([(v, 1) for v in positives] + [(v, 0) for v in negatives])
    # Mann-Whitney: the mean rank of the positives, ties sharing their ranks.
    rank_sum, index = 0.0, 0
    while index < len(values):
        end = index
        while end < len(values) and values[end][0] == values[index][0]:
            end += 1
        mean_rank = (index + 1 + end) / 2
        rank_sum += mean_rank * sum(label for _, label in values[index:end])
        index = end
    n_pos, n_neg = len(positives), len(negatives)
    return (rank_sum - n_pos * (n_pos + 1) / 2) / (n_pos * n_neg)


def separation(first, second):
    """Sequence separation of two residue descriptors; None for residues of two chains."""
    (chain_a, number_a, _, _), (chain_b, number_b, _, _) = (parse_descriptor(first),
                                                            parse_descriptor(second))
    if chain_a != chain_b:
        return None
    return abs(number_a - number_b)


def long_range_score(scored):
    """The final score over the contacts at least LONG_RANGE apart or between chains: the
    percentage of their patterns that are not bad (score 0 or above); None without such
    contacts."""
    values = [value for pair, (value, _) in scored.items()
              if separation(*pair) is None or separation(*pair) >= LONG_RANGE]
    if not values:
        return None
    return 100.0 * sum(1 for v in values if v >= 0) / len(values)


def higher(native, decoy):
    """1 when the native scores higher, a half for a tie, 0 when it scores lower."""
    return 1.0 if native > decoy else 0.5 if native == decoy else 0.0


def read_lines(path):
    with open(path) as f:
        return f.read().splitlines()


def density(code):
    return bin(code & ((1 << 49) - 1)).count("1")


def contact_count(path):
    """(contacts, residues) of a structure as structure-contacts finds them; None when the
    structure reader rejects it."""
    try:
        model = StructureModel(path)
    except RuntimeError:
        return None
    return len(model.contacts(model.coordinates(), 4.0)), len(model.residues)


def mean_separation(scored):
    """The mean sequence separation of the contacts within a chain; None without such."""
    values = [s for s in (separation(*pair) for pair in scored) if s is not None]
    return sum(values) / len(values) if values else None


class Evaluation:
    def __init__(self, args):
        self.args = args
        self.cpann = os.path.abspath(args.cpann)
        self.work = args.work_dir
        self.calibration_file, self.calibration = pipeline_steps.network_calibration(
            args.network, args.calibration)

    def path(self, *parts):
        return os.path.join(self.work, *parts)

    def held_out(self):
        """Names of the held-out structures that can be read and of those that cannot, and the
        held-out groups."""
        a = self.args
        entries = recipe.read_list(a.list)
        with concurrent.futures.ProcessPoolExecutor(a.jobs) as pool:
            counts = list(pool.map(contact_count,
                                   [os.path.join(a.structures, n) for n, _ in entries]))
        sizes = {name: count[0] for (name, _), count in zip(entries, counts) if count is not None}
        self.residues = {name: count[1] for (name, _), count in zip(entries, counts)
                         if count is not None}
        if a.held_out_groups:
            groups = set(a.held_out_groups.split(","))
        else:
            # The recipe's own split, which needs only the list and the held-out share.
            split = recipe.Recipe.__new__(recipe.Recipe)
            split.entries, split.args = entries, a
            groups = recipe.Recipe.split(split, sizes)
        names = [name for name, group in entries if group in groups]
        return [n for n in names if n in sizes], [n for n in names if n not in sizes], groups

    def score(self, base):
        """Final score, residue scores and per-contact (score, code) of one decoy's contacts."""
        contacts = base + ".contacts"
        with open(base + ".patterns", "w") as out:
            run(pipeline_steps.patterns_command(self.cpann, contacts), stdout=out)
        with open(base + ".patterns") as patterns, open(base + ".scores", "w") as out:
            run(pipeline_steps.evaluate_command(self.cpann, self.args.network), stdin=patterns,
                stdout=out)
        summary = run(pipeline_steps.interpret_command(
            self.cpann, contacts, base + ".scores", base + ".central", base + ".side",
            base + ".residue_scores", pipeline_steps.OPTIONS))
        values = summary_fields(summary, "the summary of '%s'" % contacts)
        final = float(values["final_score"])
        self.counts[base] = int(values["all_contacts"])
        codes = {}
        for line in read_lines(base + ".patterns"):
            first, second, code = line.split()
            codes[(first, second)] = int(code)
        scored = {}
        for line in read_lines(base + ".scores"):
            first, second, value = line.split()
            scored[(first, second)] = (float(value), codes[(first, second)])
        residues = {}
        for line in read_lines(base + ".residue_scores"):
            name, value = line.split()
            residues[name] = float(value)
        return final, residues, scored

    def structure(self, name):
        """The decoys of one held-out structure, each with its row and its scores."""
        a = self.args
        folder = self.path("decoys")
        run(pipeline_steps.module_command(
            "decoys", os.path.join(a.structures, name), "--output-dir", folder, "--name", name,
            "--hinge-decoys", str(a.hinge_decoys), "--bonds", *a.hinge_bonds,
            "--shift-decoys", str(a.shift_decoys), "--segment-decoys", str(a.segment_decoys),
            "--seed", str(a.seed)))
        lines = read_lines(os.path.join(folder, name + "_decoys.tsv"))
        header = lines[0].split("\t")
        decoys = []
        for line in lines[1:]:
            row = dict(zip(header, line.split("\t")))
            decoys.append((row, self.score(os.path.join(folder, row["decoy"]))))
        residues = self.residues[name]
        ranked = []
        for row, (final, hits, scored) in decoys:
            contacts = self.counts[os.path.join(folder, row["decoy"])]
            ranking = {"final": final, "packing": contacts / residues,
                       "separation": mean_separation(scored),
                       "z": score_file(os.path.join(folder, row["decoy"] + ".cif"),
                                       network=a.network, terms=a.terms).z_score}
            ranked.append((row, (final, hits, scored), ranking))
        return ranked

    def evaluate(self):
        a = self.args
        marker = self.path(".evaluate-decoys")
        if os.path.exists(self.work) and os.listdir(self.work):
            if not os.path.isfile(marker):
                raise EvaluationError("the work folder '%s' is not empty and was not made by "
                                      "this evaluation" % self.work)
            shutil.rmtree(self.work)
        os.makedirs(self.path("decoys"))
        open(marker, "w").close()
        self.counts = {}
        names, unread, groups = self.held_out()
        with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
            structures = list(pool.map(self.structure, names))
        return Table(a, names, unread, groups, structures, self.calibration_file)


KIND_LABELS = {"hinge": "hinge", "shift": "register shift", "tail25": "tail of 25 % pulled out",
               "tail50": "tail of 50 % pulled out", "segment": "internal segment pulled out",
               "chain": "whole chain unfolded"}
# How each ranking orders a native and a decoy: the names of the table's columns.
RANKINGS = (("final", "final score"), ("z", "z-score"), ("packing", "contacts per residue"),
            ("separation", "mean sequence separation"))


class Table:
    def __init__(self, args, names, unread, groups, structures, calibration):
        self.args, self.names, self.unread = args, names, unread
        self.groups, self.structures, self.calibration = groups, structures, calibration

    def kinds(self):
        kinds = []
        for decoys in self.structures:
            for row, _, _ in decoys[1:]:
                kind = row["kind"] if row["kind"] != "noise" else row["decoy"].rsplit("_", 1)[1]
                if kind not in kinds:
                    kinds.append(kind)
        return kinds

    def structure_rows(self):
        rows = []
        for kind in self.kinds():
            pairs, long_range, moved, gained = 0, [], [], []
            above = {key: [] for key, _ in RANKINGS}
            for decoys in self.structures:
                native_row, (native_score, _, native_contacts), native_ranking = decoys[0]
                native_long_range = long_range_score(native_contacts)
                for row, (score, residues, scored), ranking in decoys[1:]:
                    this = row["kind"] if row["kind"] != "noise" \
                        else row["decoy"].rsplit("_", 1)[1]
                    if this != kind:
                        continue
                    pairs += 1
                    for key, _ in RANKINGS:
                        if native_ranking[key] is not None and ranking[key] is not None:
                            above[key].append(higher(native_ranking[key], ranking[key]))
                    decoy_long_range = long_range_score(scored)
                    if native_long_range is not None and decoy_long_range is not None:
                        long_range.append(higher(native_long_range, decoy_long_range))
                    if row["moved"] in ("all", "-"):
                        continue
                    everyone = {d for pair in scored for d in pair}
                    inside = set(row["moved"].split(","))
                    new = {d for pair in scored if pair not in native_contacts for d in pair}
                    for group, chosen in ((moved, inside), (gained, new)):
                        auc = roc_auc([residues.get(d, 0.0) for d in everyone & chosen],
                                      [residues.get(d, 0.0) for d in everyone - chosen])
                        if auc is not None:
                            group.append(auc)
            mean = lambda values: "%.2f" % (sum(values) / len(values)) if values else "-"
            share = lambda values: ("%.1f %%" % (100 * sum(values) / len(values))
                                    if values else "-")
            label = KIND_LABELS.get(kind) or kind.replace("noise", "noise ") + " Å"
            rows.append("| %s | %d | %s | %s | %s | %s |" % (
                label, pairs, " | ".join(share(above[key]) for key, _ in RANKINGS),
                share(long_range), mean(moved), mean(gained)))
        return rows

    def contact_rows(self):
        new = {name: [] for name, _ in BINS}
        kept = {name: [] for name, _ in BINS}
        for decoys in self.structures:
            native_contacts = decoys[0][1][2]
            for row, (_, _, scored), _ in decoys[1:]:
                if row["kind"] != "hinge":
                    continue
                for pair, (value, code) in scored.items():
                    s = separation(*pair)
                    scores = (value, density(code), -s if s is not None else -10 ** 9)
                    for name, inside in BINS:
                        if inside(s):
                            (kept if pair in native_contacts else new)[name].append(scores)
        rows = []
        for name, _ in BINS:
            aucs = [roc_auc([k[i] for k in kept[name]], [n[i] for n in new[name]])
                    for i in range(3)]
            rows.append("| %s | %d | %d | %s |" % (name, len(new[name]), len(kept[name]),
                                                   " | ".join("-" if v is None else "%.2f" % v
                                                              for v in aucs)))
        return rows

    @staticmethod
    def shown(path):
        path = os.path.abspath(path)
        return os.path.relpath(path) if path.startswith(os.getcwd() + os.sep) \
            else path

    def text(self):
        a = self.args
        unread = (" (not read: %s)" % ", ".join(self.unread)) if self.unread else ""
        return recipe.reflow("\n".join([
            "Network `%s`; held-out groups (%d): %s; %d structures read%s. Per structure %d hinge "
            "decoys (1 to 2 hinges turned by 10 to 30° about %s bonds, no moved CA within 3 Å of "
            "one that stayed, radius of gyration and contact count within 10 %% of the "
            "native's), %d register-shift decoys (a segment of 8 to 20 residues whose residues "
            "move 2 to 4 places along its backbone, cyclically), the N- or C-terminal 25 %% and "
            "50 %% of the longest chain and the whole of it pulled out of the fold as an extended "
            "string (every residue moved whole, peptide bonds kept), %d decoys with an internal "
            "segment of 10 to 30 residues pulled out as a loop of two such strings, and Gaussian "
            "noise of 1, 2 and 3 Å, all with seed %d (`cpann.decoys`). Residue terms "
            "`%s`."
            % (self.shown(a.network), len(self.groups), ", ".join(sorted(self.groups)),
               len(self.names), unread, a.hinge_decoys, " and ".join(a.hinge_bonds),
               a.shift_decoys, a.segment_decoys, a.seed,
               self.shown(a.terms or _shipped_terms())),
            "",
            "Structure level: native-decoy pairs, the share in which the native ranks higher "
            "(ties count half) by its final score, by its z-score (the ranking score), and by "
            "two baselines, contacts per residue and the mean sequence separation of the "
            "contacts within a chain; the same share for the final score over the contacts at "
            "least %d apart in sequence or between chains only, and the mean ROC AUC of the "
            "residues' hits for the residues the decoy moved (for a register shift, its "
            "segment) and for the residues of its new contacts:" % LONG_RANGE,
            "",
            "| decoys | pairs | %s | final score, contacts %d+ apart | residues moved "
            "| residues of new contacts |" % (" | ".join(label for _, label in RANKINGS),
                                              LONG_RANGE),
            "|---|---|---|---|---|---|---|---|---|",
            *self.structure_rows(),
            "",
            "Contact level, hinge decoys: ROC AUC of the contacts each decoy kept scored above "
            "those it gained, all decoys together, by sequence separation; the network's "
            "pattern score beside two baselines, contact density (contacts in the 7 × 7 "
            "neighbourhood) and minus the sequence separation:",
            "",
            "| separation | new | kept | network | density | separation |",
            "|---|---|---|---|---|---|",
            *self.contact_rows(),
        ]))


def write_card(path, text):
    """Puts the table into the card as its decoy section, replacing an earlier one."""
    with open(path) as f:
        card = f.read()
    section = "%s\n\nWritten by `python3 -m cpann.decoy_evaluation --card %s`.\n\n%s" % (
        CARD_HEADING, os.path.relpath(path), text)
    if CARD_HEADING in card:
        start = card.index(CARD_HEADING)
        following = card.find("\n## ", start + len(CARD_HEADING))
        card = card[:start] + section + ("\n" + card[following + 1:] if following >= 0 else "")
    else:
        card = card.rstrip("\n") + "\n\n" + section
    with open(path, "w") as f:
        f.write(card)


def main():
    parser = argparse.ArgumentParser(prog="python3 -m cpann.decoy_evaluation",
                                     description=__doc__.splitlines()[0])
    add = parser.add_argument
    add("--network", default=os.path.join("networks", "default_ann"),
        help="network file to measure (networks/default_ann)")
    add("--list", default=os.path.join("networks", "teaching-set.tsv"),
        help="list of structures, as the recipe takes it (networks/teaching-set.tsv)")
    add("--structures", default=os.path.join("data", "teaching-set"),
        help="folder of the listed structure files (data/teaching-set)")
    add("--held-out-share", type=float, default=0.2,
        help="the recipe's --held-out-share, which decides the held-out groups (0.2)")
    add("--held-out-groups", help="comma-separated held-out groups instead of the recipe's")
    add("--cpann", default=os.path.join("build", "cpann"), help="the built program")
    add("--work-dir", default="results/decoys",
        help="folder for the decoys and their scores, emptied first (results/decoys)")
    add("--hinge-decoys", type=int, default=20, help="hinge decoys per structure (20)")
    add("--hinge-bonds", nargs="+", choices=("N-CA", "CA-C"), default=["N-CA", "CA-C"],
        help="bonds the hinges turn about (N-CA CA-C)")
    add("--shift-decoys", type=int, default=5, help="register-shift decoys per structure (5)")
    add("--segment-decoys", type=int, default=5,
        help="decoys with an internal segment pulled out, per structure (5)")
    add("--terms", help="residue-terms file that gives the z-score (default: the shipped one)")
    add("--calibration", help="calibration of the network (NAME_calibration.json beside the "
                              "network NAME_ann, when there is one)")
    add("--seed", type=int, default=1, help="seed of the decoys (1)")
    add("--jobs", type=int, default=2, help="steps run at the same time (2)")
    add("--card", help="markdown file to write the table into as a section")
    args = parser.parse_args()
    args.network = os.path.abspath(args.network)
    try:
        table = Evaluation(args).evaluate().text()
        if args.card:
            write_card(args.card, table)
    except (EvaluationError, recipe.RecipeError, ValueError, OSError) as e:
        print("cpann.decoy_evaluation: error: %s" % e, file=sys.stderr)
        return 1
    sys.stdout.write(table)
    return 0


if __name__ == "__main__":
    sys.exit(main())
