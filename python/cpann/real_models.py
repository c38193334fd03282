"""How well the scores rank real predicted models: reads a folder of models with their natives
(labels.tsv with the columns file, target, native, gdt_ts and tm_score, optionally kind, and
optionally further columns of other methods' scores, higher is better; the structure files beside
it), scores every
file with `cpann score-structures` and prints, per score, the measures averaged over targets:

- Pearson and Spearman correlation of the score with gdt_ts over a target's models;
- native first: targets whose native scores above every one of its models;
- top-1 loss: gdt_ts of the best model minus that of the model the score ranks first, x 100;
- for the residue score (and, as a baseline, the residue's contacts): the per-model Pearson
  correlation with the residue's CA lDDT against its native (inclusion radius 15 A, thresholds
  0.5, 1, 2 and 4 A, residues matched by chain and number), averaged over models, and the ROC AUC
  of the residue score for residues with lDDT >= 0.5 against those below.

The scores: z_score, final_score, contacts_per_residue, z_patterns and z_packing (when the network
has a calibration) and the residue terms, each turned so that higher is better (the energies
negated). With --fit-weights, it also searches the weights of the residue terms that rank the
models of the folders best (summed Pearson correlation, and natives first) and prints them.

    python3 -m cpann.real_models ../shared/real-models/casp12-dev --cpann build/cpann
"""

import argparse
import csv
import math
import os
import random
import subprocess
import sys
import tempfile

from . import StructureModel

# Columns of scores.tsv measured, and whether higher is better.
SCORE_COLUMNS = [("z_score", True), ("final_score", True), ("contacts_per_residue", True),
                 ("z_patterns", True), ("z_packing", True), ("pair_energy", False),
                 ("burial_energy", False), ("orientation_energy", False),
                 ("typed_orientation_energy", False)]
TERMS = ["pair_energy", "burial_energy", "orientation_energy", "typed_orientation_energy"]
# Columns of labels.tsv that are no peer's score: "kind" names how a decoy of cpann.model_decoys
# was made.
LABEL_COLUMNS = {"file", "target", "native", "gdt_ts", "tm_score", "kind"}


def pearson(x, y):
    n = len(x)
    if n < 2:
        return float("nan")
    mx, my = sum(x) / n, sum(y) / n
    sxx = sum((a - mx) ** 2 for a in x)
    syy = sum((b - my) ** 2 for b in y)
    if sxx == 0 or syy == 0:
        return 0.0
    return sum((a - mx) * (b - my) for a, b in zip(x, y)) / math.sqrt(sxx * syy)


def ranks(values):
    """Ranks from 1, ties given their mean rank."""
    order = sorted(range(len(values)), key=lambda i: values[i])
    result = [0.0] * len(values)
    i = 0
    while i < len(order):
        j = i
        while j + 1 < len(order) and values[order[j + 1]] == values[order[i]]:
            j += 1
        for k in range(i, j + 1):
            result[order[k]] = (i + j) / 2 + 1
        i = j + 1
    return result


def spearman(x, y):
    return pearson(ranks(x), ranks(y))


def roc_auc(scores, labels):
    """Probability that a positive scores above a negative, ties counted half."""
    r = ranks(scores)
    positives = sum(1 for label in labels if label)
    negatives = len(labels) - positives
    if positives == 0 or negatives == 0:
        return float("nan")
    rank_sum = sum(rank for rank, label in zip(r, labels) if label)
    return (rank_sum - positives * (positives + 1) / 2) / (positives * negatives)


def mean(values):
    values = [v for v in values if not math.isnan(v)]
    return sum(values) / len(values) if values else float("nan")


def ranking_measures(labels, values):
    """Mean Pearson, mean Spearman, natives first, targets with a native, and mean top-1 loss of
    one score (higher is better; None where a file has none) over the targets of the labels."""
    targets = {}
    for row, value in zip(labels, values):
        targets.setdefault(row["target"], []).append((row, value))
    pearsons, spearmans, losses = [], [], []
    natives_first = natives = 0
    for rows in targets.values():
        models = [(float(r["gdt_ts"]), v) for r, v in rows if r["native"] != "1" and v is not None]
        native = [v for r, v in rows if r["native"] == "1"]
        if len(models) < 2:
            continue
        gdt = [m[0] for m in models]
        score = [m[1] for m in models]
        pearsons.append(pearson(score, gdt))
        spearmans.append(spearman(score, gdt))
        best = max(range(len(score)), key=lambda i: score[i])
        losses.append((max(gdt) - gdt[best]) * 100)
        if native:
            natives += 1
            if native[0] is not None and native[0] > max(score):
                natives_first += 1
    return mean(pearsons), mean(spearmans), natives_first, natives, mean(losses)


def lddt_ca(model, native):
    """Per-residue CA lDDT of model against native, both dicts from (chain, number, insertion
    code) to the CA's coordinates; None for a residue that the native lacks or that has no
    neighbour in it."""
    keys = [k for k in model if k in native]
    result = {}
    points = [native[k] for k in keys]
    moved = [model[k] for k in keys]
    for i, key in enumerate(keys):
        kept = total = 0.0
        for j in range(len(keys)):
            if i == j:
                continue
            d_native = math.dist(points[i], points[j])
            if d_native >= 15.0:
                continue
            total += 1
            difference = abs(d_native - math.dist(moved[i], moved[j]))
            kept += sum(difference < t for t in (0.5, 1.0, 2.0, 4.0)) / 4
        result[key] = kept / total if total else None
    return result


def ca_atoms(path):
    model = StructureModel(path)
    cas = {}
    for residue, atoms in zip(model.residues, model.coordinates()):
        if "CA" in residue.atoms:
            cas[(residue.chain, residue.number, residue.insertion_code)] = \
                atoms[residue.atoms.index("CA")]
    return cas


def read_table(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f, delimiter="\t"))


def score_folder(folder, labels, cpann, output, terms=None, jobs=None):
    """Runs score-structures over the folder's files into output; returns the rows by file."""
    command = [cpann, "score-structures", "--output-dir", output]
    if terms:
        command += ["--terms", terms]
    if jobs:
        command += ["--jobs", str(jobs)]
    command += [os.path.join(folder, row["file"]) for row in labels]
    os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
    p = subprocess.run(command, capture_output=True, text=True)
    if not os.path.isfile(os.path.join(output, "scores.tsv")):
        raise RuntimeError("score-structures wrote no table: %s" % p.stderr.strip())
    rows = read_table(os.path.join(output, "scores.tsv"))
    by_name = {row["name"]: row for row in rows}
    result = {}
    for label in labels:
        name = label["file"]
        for suffix in (".gz",):
            if name.endswith(suffix):
                name = name[:-len(suffix)]
        name = os.path.splitext(name)[0]
        if name not in by_name:
            raise RuntimeError("score-structures wrote no row for '%s': %s" % (label["file"],
                                                                               p.stderr.strip()))
        result[label["file"]] = by_name[name]
    return result


def score_values(rows, labels, column, higher):
    values = []
    for label in labels:
        text = rows[label["file"]].get(column, "")
        if text == "":
            values.append(None)
        else:
            values.append(float(text) if higher else -float(text))
    return values


def local_measures(folder, labels, rows, output):
    """Per-model Pearson of the residue score and of the contacts with CA lDDT, and the ROC AUC
    of each for lDDT >= 0.5."""
    natives = {}
    for label in labels:
        if label["native"] == "1":
            natives[label["target"]] = ca_atoms(os.path.join(folder, label["file"]))
    per_model = {"score": [], "contacts": []}
    pooled = {"score": ([], []), "contacts": ([], [])}
    for label in labels:
        if label["native"] == "1" or label["target"] not in natives:
            continue
        row = rows[label["file"]]
        if row.get("error"):
            continue
        lddt = lddt_ca(ca_atoms(os.path.join(folder, label["file"])), natives[label["target"]])
        table = read_table(os.path.join(output, "structures", row["name"], "residues.tsv"))
        for column in per_model:
            xs, ys = [], []
            for residue in table:
                key = (residue["chain"], int(residue["number"]), residue["insertion_code"])
                if lddt.get(key) is None:
                    continue
                xs.append(float(residue[column]))
                ys.append(lddt[key])
            per_model[column].append(pearson(xs, ys))
            pooled[column][0].extend(xs)
            pooled[column][1].extend(y >= 0.5 for y in ys)
    return {column: (mean(per_model[column]), roc_auc(*pooled[column])) for column in per_model}


def print_table(name, labels, rows):
    print("### %s (%d targets, %d files)" % (name, len({r["target"] for r in labels}), len(labels)))
    print()
    print("| score | Pearson | Spearman | natives first | top-1 loss |")
    print("|---|---|---|---|---|")
    columns = [(c, h, False) for c, h in SCORE_COLUMNS]
    columns += [(c, True, True) for c in labels[0] if c not in LABEL_COLUMNS]
    for column, higher, peer in columns:
        if peer:
            values = [float(r[column]) if r[column] not in ("", "NA") else None for r in labels]
        else:
            values = score_values(rows, labels, column, higher)
        if all(v is None for v in values):
            continue
        p, s, first, natives, loss = ranking_measures(labels, values)
        label = column + (" (peer)" if peer else "" if higher else " (negated)")
        print("| %s | %.3f | %.3f | %d of %d | %.1f |" % (label, p, s, first, natives, loss))
    print()


def fit_weights(folders, seed=1, rounds=600):
    """Weights of the residue terms (the largest 1) that maximise the summed mean Pearson
    correlation over the folders plus half the share of natives first, by a random search."""
    rng = random.Random(seed)

    def objective(weights):
        total = 0.0
        for labels, rows in folders:
            terms = [score_values(rows, labels, t, False) for t in TERMS]
            values = [None if any(t[i] is None for t in terms)
                      else sum(w * t[i] for w, t in zip(weights, terms))
                      for i in range(len(labels))]
            p, _, first, natives, _ = ranking_measures(labels, values)
            total += p + 0.5 * (first / natives if natives else 0.0)
        return total

    best = [1.0] * len(TERMS)
    best_value = objective(best)
    for _ in range(rounds):
        candidate = [w * math.exp(rng.gauss(0, 0.4)) for w in best]
        value = objective(candidate)
        if value > best_value:
            best, best_value = candidate, value
    top = max(best)
    return [w / top for w in best], best_value


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m cpann.real_models", description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("folders", nargs="+", help="folders with labels.tsv and structure files")
    parser.add_argument("--cpann", default="cpann", help="the program (default: cpann)")
    parser.add_argument("--terms", help="residue-terms file (default: the shipped one)")
    parser.add_argument("--jobs", type=int, help="score-structures --jobs")
    parser.add_argument("--output-dir", help="keep the scores here, a folder per input folder")
    parser.add_argument("--no-local", action="store_true", help="skip the per-residue measures")
    parser.add_argument("--fit-weights", action="store_true",
                        help="also search the weights of the residue terms over the folders")
    args = parser.parse_args(argv)
    scored = []
    with tempfile.TemporaryDirectory() as scratch:
        for folder in args.folders:
            labels = read_table(os.path.join(folder, "labels.tsv"))
            base = args.output_dir or scratch
            output = os.path.join(base, os.path.basename(os.path.normpath(folder)))
            rows = score_folder(folder, labels, args.cpann, output, args.terms, args.jobs)
            print_table(os.path.basename(os.path.normpath(folder)), labels, rows)
            if not args.no_local:
                local = local_measures(folder, labels, rows, output)
                print("| residue measure | per-model Pearson with CA lDDT | ROC AUC (lDDT >= 0.5) |")
                print("|---|---|---|")
                for column, (p, auc) in local.items():
                    print("| %s | %.3f | %.3f |" % ("residue score" if column == "score"
                                                    else "contacts (baseline)", p, auc))
                print()
            scored.append((labels, rows))
            sys.stdout.flush()
    if args.fit_weights:
        weights, value = fit_weights(scored)
        print("weights (pair, burial, orientation, typed orientation): %s (objective %.4f)"
              % (", ".join("%.4g" % w for w in weights), value))
    return 0


if __name__ == "__main__":
    sys.exit(main())
