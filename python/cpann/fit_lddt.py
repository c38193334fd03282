"""Fits the predicted lDDT of the residue terms: a straight-line fit of each residue's CA lDDT
against its native on the residue energies that the residue score smooths, from models with
known quality, and measures it on others.

Each folder holds structure files and labels.tsv (file, target, native, gdt_ts, tm_score, as the
real sets and the decoys of scripts/make-decoys.sh have it); the per-residue CA lDDT comes from
the folder's residues.tsv (file, chain, number, ca_lddt) where there is one, or else is computed
against the target's native in the folder (inclusion radius 15 A, thresholds 0.5, 1, 2, 4 A).
Natives are left out of fitting and measuring.

The features of a residue, from the given residue-terms file (cpann._cpann.residue_energies):
its four smoothed term energies (pair, burial, orientation, typed orientation), their means over
the model, and one. The predicted lDDT is 100 times the fit, cut to 0 to 100; the model's
predicted lDDT is the mean over its residues.

    PYTHONPATH=build/python python3 -m cpann.fit_lddt --fit DECOYS/train... \\
        --measure ../shared/real-models/casp12-dev ... [--groups DECOYS/groups.tsv]

prints the coefficients (in the order of fit-residue-terms --lddt-coefficients) and, per folder
measured, the per-model Pearson and ROC AUC (lDDT >= 0.5) of the predicted lDDT against the CA
lDDT, the mean absolute error of the model's predicted lDDT, and the per-target Pearson with
GDT_TS of the model's predicted lDDT beside that of the z-score.
"""
import argparse
import csv
import os
import sys

from . import _binding, _shipped_terms
from .real_models import ca_atoms, lddt_ca, mean, pearson, ranking_measures, read_table, roc_auc

TERMS = ("pair", "burial", "orientation", "typed_orientation")
FEATURE_SETS = {
    "means": ["smoothed_" + t for t in TERMS] + ["model_mean_" + t for t in TERMS] + ["one"],
    "z": ["smoothed_" + t for t in TERMS] + ["z_score", "one"],
    "means_z": ["smoothed_" + t for t in TERMS] + ["model_mean_" + t for t in TERMS] +
               ["z_score", "inverse_cube_root", "one"],
    "raw": ["smoothed_" + t for t in TERMS] + ["raw_" + t for t in TERMS] +
           ["model_mean_" + t for t in TERMS] + ["one"],
}
FEATURES = FEATURE_SETS["means"]


def folder_lddt(folder, labels):
    """(file, chain, number) -> CA lDDT of the folder's models."""
    table = os.path.join(folder, "residues.tsv")
    result = {}
    if os.path.isfile(table):
        with open(table, newline="") as f:
            for row in csv.DictReader(f, delimiter="\t"):
                result[(row["file"], row["chain"], int(row["number"]))] = float(row["ca_lddt"])
        return result
    natives = {l["target"]: ca_atoms(os.path.join(folder, l["file"]))
               for l in labels if l["native"] == "1"}
    for label in labels:
        if label["native"] == "1" or label["target"] not in natives:
            continue
        try:
            model = ca_atoms(os.path.join(folder, label["file"]))
        except RuntimeError:  # a file that cannot be read is left out, as scoring leaves it
            continue
        lddt = lddt_ca(model, natives[label["target"]])
        for (chain, number, _), value in lddt.items():
            if value is not None:
                result[(label["file"], chain, number)] = value
    return result


def model_features(entry):
    """The feature rows of one model's residue energies, with their keys (chain, number)."""
    rows = entry["rows"]
    smoothed = [[row[8 + k] for k in range(4)] for row in rows]
    means = [sum(s[k] for s in smoothed) / len(smoothed) for k in range(4)]
    result = []
    for row, s in zip(rows, smoothed):
        values = {"one": 1.0, "z_score": entry["z_score"],
                  "inverse_cube_root": entry["residues"] ** (-1.0 / 3.0)}
        for k, term in enumerate(TERMS):
            values["smoothed_" + term] = s[k]
            values["raw_" + term] = row[4 + k]
            values["model_mean_" + term] = means[k]
        result.append(((row[0], row[1]), [values[f] for f in FEATURES]))
    return result


def read_folder(folder, terms, targets=None):
    """Per model file: its label, its feature rows and their lDDT, and its z-score."""
    labels = [l for l in read_table(os.path.join(folder, "labels.tsv"))
              if targets is None or l["target"] in targets]
    lddt = folder_lddt(folder, labels)
    models = [l for l in labels if l["native"] != "1"]
    energies = _binding().residue_energies([os.path.join(folder, l["file"]) for l in labels],
                                           terms)
    by_file = dict(zip((l["file"] for l in labels), energies))
    result = []
    for label in models:
        entry = by_file[label["file"]]
        if isinstance(entry, str):
            continue
        rows = []
        for key, features in model_features(entry):
            value = lddt.get((label["file"],) + key)
            if value is not None:
                rows.append((features, value))
        if rows:
            result.append((label, rows, entry["z_score"]))
    natives = {}
    for label in labels:
        entry = by_file[label["file"]]
        if label["native"] == "1" and not isinstance(entry, str):
            natives[label["file"]] = ([x for _, x in model_features(entry)], entry["z_score"])
    return labels, natives, result


def solve(normal, right):
    """Solution of the linear system by Gaussian elimination with partial pivoting."""
    n = len(right)
    a = [row[:] + [right[i]] for i, row in enumerate(normal)]
    for c in range(n):
        p = max(range(c, n), key=lambda r: abs(a[r][c]))
        a[c], a[p] = a[p], a[c]
        if abs(a[c][c]) < 1e-12:
            continue
        for r in range(n):
            if r != c:
                f = a[r][c] / a[c][c]
                a[r] = [x - f * y for x, y in zip(a[r], a[c])]
    return [a[i][n] / a[i][i] if abs(a[i][i]) >= 1e-12 else 0.0 for i in range(n)]


def fit(models, ridge=1e-6):
    """Least squares of lDDT on the features, each model weighted alike (its residues 1/n)."""
    k = len(FEATURES)
    normal = [[0.0] * k for _ in range(k)]
    right = [0.0] * k
    for _, rows, _ in models:
        w = 1.0 / len(rows)
        for x, y in rows:
            for i in range(k):
                right[i] += w * x[i] * y
                for j in range(k):
                    normal[i][j] += w * x[i] * x[j]
    for i in range(k):
        normal[i][i] += ridge
    return solve(normal, right)


def predict(coefficients, x):
    return min(max(100.0 * sum(c * v for c, v in zip(coefficients, x)), 0.0), 100.0)


def measure(coefficients, labels, models, natives):
    """Per-model Pearson, pooled ROC AUC, mean absolute error of the model mean (lDDT points), and
    the ranking measures of the model's predicted lDDT and of the z-score."""
    per_model, scores, good, errors = [], [], [], []
    predicted_by_file = {}
    for label, rows, _ in models:
        predicted = [predict(coefficients, x) for x, _ in rows]
        truth = [y for _, y in rows]
        per_model.append(pearson(predicted, truth))
        scores.extend(predicted)
        good.extend(y >= 0.5 for y in truth)
        errors.append(abs(sum(predicted) / len(predicted) - 100 * sum(truth) / len(truth)))
        predicted_by_file[label["file"]] = sum(predicted) / len(predicted)
    z_by_file = {label["file"]: z for label, _, z in models}
    for name, (rows, z) in natives.items():
        predicted_by_file[name] = sum(predict(coefficients, x) for x in rows) / len(rows)
        z_by_file[name] = z
    return (mean(per_model), roc_auc(scores, good), mean(errors),
            ranking_measures(labels, [predicted_by_file.get(l["file"]) for l in labels]),
            ranking_measures(labels, [z_by_file.get(l["file"]) for l in labels]))


def model_terms(entry):
    """The four mean term energies of a model, from its residue rows."""
    rows = entry["rows"]
    return [sum(row[4 + k] for row in rows) / len(rows) for k in range(4)]


def ranking_weights(folders_models):
    """Weights of the four mean term energies whose sum, standardised within each target, best
    fits each target's standardised GDT_TS (least squares over all targets' models)."""
    k = 4
    normal = [[0.0] * k for _ in range(k)]
    right = [0.0] * k
    for targets in folders_models:
        for items in targets.values():
            if len(items) < 3:
                continue
            xs = [x for x, _ in items]
            ys = [y for _, y in items]
            mx = [sum(x[i] for x in xs) / len(xs) for i in range(k)]
            sx = [max(1e-9, (sum((x[i] - mx[i]) ** 2 for x in xs) / len(xs)) ** 0.5)
                  for i in range(k)]
            my = sum(ys) / len(ys)
            sy = max(1e-9, (sum((y - my) ** 2 for y in ys) / len(ys)) ** 0.5)
            w = 1.0 / len(items)
            for x, y in items:
                zx = [(x[i] - mx[i]) / sx[i] for i in range(k)]
                zy = (y - my) / sy
                for i in range(k):
                    right[i] += w * zx[i] * zy
                    for j in range(k):
                        normal[i][j] += w * zx[i] * zx[j]
    return solve(normal, right)


def by_target(labels, energies):
    """target -> [(mean term energies, gdt_ts)] of the models that could be read."""
    targets = {}
    for label, entry in zip(labels, energies):
        if label["native"] == "1" or isinstance(entry, str):
            continue
        targets.setdefault(label["target"], []).append((model_terms(entry), float(label["gdt_ts"])))
    return targets


def groups_of(path):
    """target -> split of a groups.tsv (target, group, split)."""
    with open(path, newline="") as f:
        return {row["target"]: row["split"] for row in csv.DictReader(f, delimiter="\t")}


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m cpann.fit_lddt", description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--fit", nargs="+", required=True, help="folders to fit on")
    parser.add_argument("--measure", nargs="*", default=[], help="folders to measure on")
    parser.add_argument("--groups", help="groups.tsv: fit on the train split of the --fit "
                        "folders, measure on their validation split too")
    parser.add_argument("--terms", default=None, help="residue-terms file (the shipped one)")
    parser.add_argument("--features", choices=sorted(FEATURE_SETS), default="means",
                        help="the features fitted on (default: means)")
    parser.add_argument("--ranking", action="store_true",
                        help="fit instead the weights of the four terms that rank the models of "
                        "each target by GDT_TS (per-target standardised least squares)")
    args = parser.parse_args(argv)
    if args.ranking:
        return fit_ranking(args)
    global FEATURES
    FEATURES = FEATURE_SETS[args.features]
    terms = args.terms or _shipped_terms()
    splits = groups_of(args.groups) if args.groups else None
    training, training_labels, training_natives, validation = [], [], {}, []
    for folder in args.fit:
        labels = read_table(os.path.join(folder, "labels.tsv"))
        targets = {l["target"] for l in labels}
        if splits is not None:
            train = {t for t in targets if splits.get(t) == "train"}
            held = {t for t in targets if splits.get(t) == "validation"}
        else:
            train, held = targets, set()
        if train:
            labels_train, natives, models = read_folder(folder, terms, train)
            training.extend(models)
            training_labels.extend(labels_train)
            training_natives.update(natives)
        if held:
            validation.append(read_folder(folder, terms, held))
    coefficients = fit(training)
    print("features: %s" % ", ".join(FEATURES))
    print("coefficients: %s" % ",".join("%.6g" % c for c in coefficients))
    print("fitted on %d models, %d residues" % (len(training),
                                                sum(len(rows) for _, rows, _ in training)))
    print()
    print("| set | per-model Pearson | ROC AUC | model mean abs. error | ranking Pearson "
          "(predicted lDDT) | natives first | top-1 loss | ranking Pearson (z-score) |")
    print("|---|---|---|---|---|---|---|---|")
    measured = [("fit set", training_labels, training, training_natives)]
    if validation:
        measured.append(("validation groups", [l for labels, _, _ in validation for l in labels],
                         [m for _, _, models in validation for m in models],
                         {k: v for _, natives, _ in validation for k, v in natives.items()}))
    for folder in args.measure:
        labels, natives, models = read_folder(folder, terms)
        measured.append((os.path.basename(os.path.normpath(folder)), labels, models, natives))
    for name, labels, models, natives in measured:
        p, auc, error, lddt_rank, z_rank = measure(coefficients, labels, models, natives)
        print("| %s | %.3f | %.3f | %.1f | %.3f | %d of %d | %.1f | %.3f |"
              % (name, p, auc, error, lddt_rank[0], lddt_rank[2], lddt_rank[3], lddt_rank[4],
                 z_rank[0]))
    return 0


def fit_ranking(args):
    terms = args.terms or _shipped_terms()
    splits = groups_of(args.groups) if args.groups else None

    def folder_entries(folder, keep):
        labels = [l for l in read_table(os.path.join(folder, "labels.tsv")) if keep(l["target"])]
        energies = _binding().residue_energies([os.path.join(folder, l["file"]) for l in labels],
                                               terms)
        return labels, energies

    fitting, held = [], []
    for folder in args.fit:
        split = (lambda t: splits.get(t)) if splits else (lambda t: "train")
        labels, energies = folder_entries(folder, lambda t: split(t) in ("train", "validation"))
        train = [i for i, l in enumerate(labels) if split(l["target"]) == "train"]
        valid = [i for i, l in enumerate(labels) if split(l["target"]) == "validation"]
        fitting.append(by_target([labels[i] for i in train], [energies[i] for i in train]))
        if valid:
            held.append(([labels[i] for i in valid], [energies[i] for i in valid]))
    weights = ranking_weights(fitting)
    print("ranking weights (pair, burial, orientation, typed orientation; of the energies, lower "
          "is better, so negative): %s" % ", ".join("%.4g" % w for w in weights))
    print()
    print("| set | Pearson (fitted weights) | natives first | top-1 loss | Pearson (z-score) |")
    print("|---|---|---|---|---|")
    measured = []
    if held:
        measured.append(("validation groups", [l for ls, _ in held for l in ls],
                         [e for _, es in held for e in es]))
    for folder in args.measure:
        labels, energies = folder_entries(folder, lambda t: True)
        measured.append((os.path.basename(os.path.normpath(folder)), labels, energies))
    for name, labels, energies in measured:
        values = [None if isinstance(e, str) else sum(w * x for w, x in zip(weights, model_terms(e)))
                  for e in energies]
        z = [None if isinstance(e, str) else e["z_score"] for e in energies]
        p, _, first, natives, loss = ranking_measures(labels, values)
        print("| %s | %.3f | %d of %d | %.1f | %.3f |" % (name, p, first, natives, loss,
                                                          ranking_measures(labels, z)[0]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
