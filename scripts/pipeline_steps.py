#!/usr/bin/python3
"""The steps of cpann's pipeline and their options, for every script and the workflow.

The one-command scorer (score-structures.py), the workflow (workflow/Snakefile) and the demo run
the same steps with the same options, all taken from here: the contacts of a structure
(structure-contacts.py), their pattern codes (encode-contacts), the scores of the patterns
(evaluate-data), their interpretation (interpret-raw-scores) with author names
(residue-names.py), and, to teach a network, prepare-teaching-data, teach and select-network.py.
Commands are lists of arguments, run without a shell.
"""
import argparse
import json
import os
import re
import shlex
import subprocess
import sys

import score_calibration
import score_report
from score_summary import summary_fields
from residue_descriptors import parse_descriptor
from structure_files import read_structure

SCRIPTS = os.path.dirname(os.path.abspath(__file__))

# Options of the steps; the workflow's configuration may override any of them.
OPTIONS = {
    "contact_cutoff": 4.0,  # angstroms
    "threshold": 0,  # a pattern scored below it is bad
    "prepare": {
        "min_frequency": 1,
        "min_mutations_count": 5,
        "split": 0.75,
        "split_shuffle": 7,
        "random_seed": 1,
        # A positive that can have no negative (no unseen arrangement of its cells) is taught as
        # a lone positive example; in a real teaching set every pattern of the centre and one or
        # two other cells is seen, so 'fail' would stop there.
        "unpaired_positives": "keep",
    },
    "teach": {
        "hidden_neurons": "16",
        "preparation_shots": 3,
        "preparation_shot_epochs": 20,
        "training_iterations": 9,
        "training_iteration_epochs": 20,
        "locking_window": 4,
        "random_seed": 1,  # with reproducible, the same seed gives the same network
        "reproducible": True,
    },
}

# A structure file: PDB (.pdb, .ent, and .pdb1, .pdb2, ... for assemblies), PQR-like (.pqr) or
# mmCIF (.cif, .mmcif), each optionally gzipped, in any case.
STRUCTURE_FILE = re.compile(r"(.+)\.(pdb[0-9]*|ent|pqr|cif|mmcif)(\.gz)?", re.IGNORECASE)


class StepError(Exception):
    """A step that failed, with the one line it wrote on standard error."""


# Keys the workflow's configuration keeps beside the options of teach.
WORKFLOW_TEACH_KEYS = {"runtime"}


def merged_options(overrides):
    """The options with the configuration's values put over them, a level deep; a key of prepare
    or teach that names no option is refused rather than ignored."""
    options = {}
    for key, value in OPTIONS.items():
        override = overrides.get(key)
        if isinstance(value, dict):
            override = override or {}
            if not isinstance(override, dict):
                raise ValueError("the options of %s are given as keys and values, such as "
                                 "%s='{%s: ...}'" % (key, key, next(iter(value))))
            unknown = set(override) - set(value) - (WORKFLOW_TEACH_KEYS if key == "teach"
                                                    else set())
            if unknown:
                raise ValueError("the options of %s have no %s; they are %s" % (
                    key, ", ".join(sorted(map(str, unknown))), ", ".join(sorted(value))))
            options[key] = {**value, **override}
        else:
            options[key] = value if override is None else override
    return options


def structure_name(path):
    """The name a structure file gives its results: the file name without its extension."""
    base = os.path.basename(path)
    match = STRUCTURE_FILE.fullmatch(base)
    return match.group(1) if match else base


def is_structure_file(path):
    return STRUCTURE_FILE.fullmatch(os.path.basename(path)) is not None


def named_structures(paths):
    """Name -> file for the structure files; two files that would give one name are refused."""
    named = {}
    for path in paths:
        name = structure_name(path)
        if name in (".", ".."):
            raise ValueError("structure file '%s' would be named '%s', which is no folder name; "
                             "rename it" % (path, name))
        if name in named:
            raise ValueError("structure files '%s' and '%s' would both be named '%s'; rename one"
                             % (named[name], path, name))
        named[name] = path
    return named


def structures_in_folder(folder, what):
    """Name -> file for every structure file of the folder, in name order."""
    if not os.path.isdir(folder):
        raise ValueError("the %s folder '%s' does not exist" % (what, folder))
    paths = [os.path.join(folder, entry) for entry in sorted(os.listdir(folder))
             if is_structure_file(entry) and os.path.isfile(os.path.join(folder, entry))]
    if not paths:
        raise ValueError("the %s folder '%s' holds no structure files (.pdb, .ent, .pqr, .cif, "
                         ".mmcif, each optionally .gz)" % (what, folder))
    return named_structures(paths)


def runs(named, model):
    """(run name, structure file, model) for every structure: the model is None for the first
    model, or a model number; "all" gives a run per model, named NAME_modelN. A structure whose
    models cannot be listed gets one run with its model "all", which fails when scored."""
    model = None if model in (None, "first") else str(model)
    result = []
    for name, path in named.items():
        if model != "all":
            result.append((name, path, model))
            continue
        try:
            structure, _ = read_structure(path)
        except ValueError:
            result.append((name, path, "all"))
            continue
        result.extend(("%s_model%s" % (name, m.name), path, m.name) for m in structure)
    return result


# The steps, as argument lists.

def contacts_command(structure, contacts, names, options, model=None, noise=0, seed=1):
    command = [os.path.join(SCRIPTS, "structure-contacts.py"), structure,
               "--cutoff", str(options["contact_cutoff"]), "--output", contacts]
    if names:
        command += ["--output-residue-names", names]
    if model is not None:
        command += ["--model", str(model)]
    if noise:
        command += ["--noise", str(noise), "--seed", str(seed)]
    return command


def codes_command(cpann, contacts):
    return [cpann, "encode-contacts", "--input-contacts", contacts, "--codes-only"]


def patterns_command(cpann, contacts):
    return [cpann, "encode-contacts", "--input-contacts", contacts]


def evaluate_command(cpann, network):
    return [cpann, "evaluate-data", "--annotated", "--detailed-output", "--input-net-file",
            network]


def interpret_command(cpann, contacts, scores, central, side, residues, options):
    return [cpann, "interpret-raw-scores", "--threshold", str(options["threshold"]),
            "--input-all-contacts", contacts, "--input-scored-contacts", scores,
            "--output-central-spots", central, "--output-side-spots", side,
            "--output-residue-scores", residues]


def residue_names_command(names, files):
    return [os.path.join(SCRIPTS, "residue-names.py"), names, *files]


def prepare_command(cpann, prefix, options):
    p = options["prepare"]
    return [cpann, "prepare-teaching-data", "--random-seed", str(p["random_seed"]),
            "--min-frequency", str(p["min_frequency"]),
            "--min-mutations-count", str(p["min_mutations_count"]),
            "--split", str(p["split"]), "--split-shuffle", str(p["split_shuffle"]),
            "--unpaired-positives", str(p["unpaired_positives"]),
            "--output-teaching-data-file-prefix", prefix]


def teach_command(cpann, teaching, testing, prefix, options):
    t = options["teach"]
    command = [cpann, "teach", "--input-teaching-data-file", teaching,
               "--input-testing-data-file", testing, "--hidden-neurons", str(t["hidden_neurons"]),
               "--preparation-shots", str(t["preparation_shots"]),
               "--preparation-shot-epochs", str(t["preparation_shot_epochs"]),
               "--training-iterations", str(t["training_iterations"]),
               "--training-iteration-epochs", str(t["training_iteration_epochs"]),
               "--locking-window", str(t["locking_window"]), "--output-files-prefix", prefix,
               "--random-seed", str(t["random_seed"])]
    return command + (["--reproducible"] if t.get("reproducible") else [])


def select_command(prefix, copy_to, record):
    return [os.path.join(SCRIPTS, "select-network.py"), prefix, "--copy-to", copy_to,
            "--record", record]


def learning_curves_command(cpann, log, options):
    return [cpann, "plot-learning-curves", "--input-teach-log", log, "--preparation-shots",
            str(options["teach"]["preparation_shots"])]


def classification_command(cpann, network):
    """The ROC and precision-recall curves of a network file NAME_ann from its test map."""
    return [cpann, "plot-classification", "--input-map-file",
            network[:-len("_ann")] + "_classification_test_map"]


def run(command, stdin=None, stdout=None):
    """Runs a step, its standard input and output read from and written to the files named."""
    with open(stdin or os.devnull) as source, open(stdout or os.devnull, "w") as target:
        p = subprocess.run(command, stdin=source, stdout=target, stderr=subprocess.PIPE,
                           text=True)
    if p.returncode != 0:
        lines = p.stderr.strip().splitlines()
        raise StepError(lines[-1] if lines else "%s ended with status %d"
                        % (os.path.basename(command[0]), p.returncode))


def draw_teaching(cpann, folder, pictures, options):
    """The learning curves of a train folder and the ROC and precision-recall curves of the
    network it chose, as learning-curves.svg and classification.svg in the pictures folder."""
    with open(os.path.join(folder, "network.tsv")) as f:
        chosen = f.read().splitlines()[-1].split("\t")[0]
    os.makedirs(pictures, exist_ok=True)
    run(learning_curves_command(cpann, os.path.join(folder, "teach.log"), options),
        stdout=os.path.join(pictures, "learning-curves.svg"))
    run(classification_command(cpann, chosen), stdout=os.path.join(pictures, "classification.svg"))


def train(cpann, named, folder, options):
    """Teaches a network on the structures (name -> file) in a folder emptied of networks of
    earlier runs; returns the path of the chosen network, copied to FOLDER/network_ann."""
    for sub in ("contacts", "codes", "networks"):
        os.makedirs(os.path.join(folder, sub), exist_ok=True)
    networks = os.path.join(folder, "networks")
    for entry in os.listdir(networks):
        os.remove(os.path.join(networks, entry))
    codes = []
    for name, path in named.items():
        contacts = os.path.join(folder, "contacts", name + ".contacts")
        run(contacts_command(path, contacts, None, options))
        codes.append(os.path.join(folder, "codes", name + ".codes"))
        run(codes_command(cpann, contacts), stdout=codes[-1])
    every = os.path.join(folder, "all.codes")
    with open(every, "w") as out:
        for path in codes:
            with open(path) as f:
                out.write(f.read())
    prefix = os.path.join(folder, "teaching_")
    run(prepare_command(cpann, prefix, options), stdin=every)
    run(teach_command(cpann, prefix + "0", prefix + "1", os.path.join(networks, "net_"),
                      options), stdout=os.path.join(folder, "teach.log"))
    network = os.path.join(folder, "network_ann")
    run(select_command(os.path.join(networks, "net_"), network,
                       os.path.join(folder, "network.tsv")))
    return network


# Scoring one structure.

def read_summary(path):
    """The values of interpret-raw-scores' summary: counts as numbers, the final score in %."""
    with open(path) as f:
        values = summary_fields(f.read(), "summary file '%s'" % path)
    return {"contacts": int(values["all_contacts"]), "patterns": int(values["all_patterns"]),
            "bad_patterns": int(values["bad_patterns"]),
            "final_score": float(values["final_score"])}


def read_pairs(path):
    with open(path) as f:
        return [line.split() for line in f if line.strip()]


def residue_table(names_file, contacts_file, scored_file, scores_file, threshold, calibration):
    """A row per residue of the model, in chain order: its author chain, number, insertion
    code and name, its number of contacts, its bad-pattern hits, the hits per contact and its
    residue score (0 to 100: the share of its contacts whose pattern is not bad, in per cent,
    lowered for a residue with far fewer contacts than residues of its name usually have)."""
    names = read_pairs(names_file)
    author = dict(names)
    contacts, good = {}, {}
    for first, second in read_pairs(contacts_file):
        for name in (first, second):
            contacts[author[name]] = contacts.get(author[name], 0) + 1
    for first, second, value in read_pairs(scored_file):
        if float(value) >= threshold:
            for name in (first, second):
                good[author[name]] = good.get(author[name], 0) + 1
    hits = {name: int(count) for name, count in read_pairs(scores_file)}
    rows = []
    for _, name in names:
        chain, number, insertion_code, residue = parse_descriptor(name)
        count = contacts.get(name, 0)
        hit = hits.get(name, 0)
        score = score_calibration.residue_score(calibration, residue, count, good.get(name, 0))
        rows.append({"residue": name, "chain": chain, "number": number,
                     "insertion_code": insertion_code, "name": residue, "contacts": count,
                     "hits": hit, "hits_per_contact": round(hit / count, 4) if count else 0.0,
                     "score": round(score, 2)})
    return rows


RESIDUE_COLUMNS = ("chain", "number", "insertion_code", "name", "contacts", "hits",
                   "hits_per_contact", "score")


def write_residue_files(rows, table, residue_scores):
    """The residue table, and the residue score of every residue as a residue-score file."""
    with open(table, "w") as out:
        out.write("\t".join(RESIDUE_COLUMNS) + "\n")
        for row in rows:
            out.write("\t".join(str(row[column]) for column in RESIDUE_COLUMNS) + "\n")
    with open(residue_scores, "w") as out:
        for row in rows:
            out.write("%s %s\n" % (row["residue"], row["score"]))


def structure_extension(path):
    """The extension of the copy with scores: mmCIF stays mmCIF, anything else becomes PDB."""
    return "cif" if re.search(r"\.(cif|mmcif)(\.gz)?$", path, re.IGNORECASE) else "pdb"


def score(cpann, name, path, model, network, folder, options, calibration=None, noise=0):
    """Scores one structure (one model of it) into FOLDER and returns its row of the table; a
    step that fails gives the row its error instead of stopping. With noise, every coordinate
    first gets Gaussian noise of that standard deviation (seeded with 1), which makes a decoy."""
    row = {"name": name, "file": path, "model": model or "first", "chains": None,
           "residues": None, "contacts": None, "bad_patterns": None, "final_score": None,
           "contacts_per_residue": None, "z_patterns": None, "z_packing": None,
           "z_score": None, "network": network, "error": None, "folder": folder}
    f = {key: os.path.join(folder, key) for key in (
        "contacts", "residue_names", "patterns", "scores", "summary", "central_spots",
        "side_spots", "residue_scores", "residue_score_values", "residues.tsv",
        "residue-profile.svg")}
    f["structure"] = os.path.join(folder, "%s-scores.%s" % (name, structure_extension(path)))
    try:
        if model == "all":
            # runs() could not list the models: the reason is the file's reading error.
            read_structure(path)
            raise StepError("the models of the structure could not be listed")
        os.makedirs(folder, exist_ok=True)
        run(contacts_command(path, f["contacts"], f["residue_names"], options, model, noise))
        names = read_pairs(f["residue_names"])
        row["chains"] = list(dict.fromkeys(parse_descriptor(n)[0] for _, n in names))
        row["residues"] = len(names)
        if os.path.getsize(f["contacts"]) == 0:
            row["contacts"] = 0
            raise StepError("the structure has no contacts")
        run(patterns_command(cpann, f["contacts"]), stdout=f["patterns"])
        run(evaluate_command(cpann, network), stdin=f["patterns"], stdout=f["scores"])
        run(interpret_command(cpann, f["contacts"], f["scores"], f["central_spots"],
                              f["side_spots"], f["residue_scores"], options),
            stdout=f["summary"])
        run(residue_names_command(f["residue_names"], [f["central_spots"], f["side_spots"],
                                                       f["residue_scores"]]))
        row.update({key: value for key, value in read_summary(f["summary"]).items()
                    if key in row})
        residues = residue_table(f["residue_names"], f["contacts"], f["scores"],
                                 f["residue_scores"], float(options["threshold"]), calibration)
        write_residue_files(residues, f["residues.tsv"], f["residue_score_values"])
        run([cpann, "plot-residue-profile", "--input-residue-scores", f["residue_scores"],
             "--input-residue-score-values", f["residue_score_values"]],
            stdout=f["residue-profile.svg"])
        copy = [os.path.join(SCRIPTS, "residue-scores-to-structure.py"), path,
                f["residue_score_values"], f["structure"]]
        run(copy + (["--model", model] if model else []))
        row["contacts_per_residue"] = round(row["contacts"] / row["residues"], 4)
        if calibration is not None:
            terms = score_calibration.terms(calibration, row["final_score"], row["contacts"],
                                            row["residues"])
            row.update({key: round(terms[key], 3) for key in ("z_patterns", "z_packing",
                                                               "z_score")})
        row["residue_table"] = f["residues.tsv"]
        row["profile"] = f["residue-profile.svg"]
        row["structure"] = f["structure"]
    except (StepError, OSError, ValueError, KeyError) as e:
        row["error"] = str(e) or type(e).__name__
    return row


# The table of a run.

TABLE_COLUMNS = ("name", "model", "chains", "residues", "contacts", "bad_patterns",
                 "final_score", "contacts_per_residue", "z_patterns", "z_packing", "z_score",
                 "network", "error")


def table_value(value):
    if value is None:
        return ""
    if isinstance(value, list):
        return ",".join(value)
    # A tab or line break in a file name or a message would break the row.
    return re.sub(r"[\t\r\n]", " ", str(value))


def write_tables(rows, tsv, json_file, about):
    """The table of all structures as TSV and as JSON (with the run's facts in about)."""
    with open(tsv, "w") as out:
        out.write("\t".join(TABLE_COLUMNS) + "\n")
        for row in rows:
            out.write("\t".join(table_value(row.get(c)) for c in TABLE_COLUMNS) + "\n")
    with open(json_file, "w") as out:
        json.dump({**about, "structures": rows}, out, indent=2)
        out.write("\n")


def write_row(row, path):
    """One structure's row, for a table written later (the workflow scores structures apart)."""
    with open(path, "w") as out:
        json.dump(row, out, indent=2)
        out.write("\n")


def read_row(path):
    with open(path) as f:
        return json.load(f)


def write_results(rows, network, calibration, tsv, json_file, report):
    """The table of the rows as TSV and JSON, and the HTML report."""
    write_tables(rows, tsv, json_file, {"network": network, "calibration": calibration})
    score_report.write(report, rows, network, calibration)


def network_calibration(network, path=None):
    """(file, calibration) of a network's scores: the file named, or else the file
    NAME_calibration.json beside a network NAME_ann; (None, None) when there is none."""
    if path is None:
        beside = network[: -len("_ann")] + "_calibration.json"
        if not network.endswith("_ann") or not os.path.isfile(beside):
            return None, None
        path = beside
    if not os.path.isfile(path):
        raise ValueError("calibration file '%s' does not exist" % path)
    return path, score_calibration.load(path)


def shell_command(command, stdin=None, stdout=None):
    """The command as one line for a shell, every argument and file name quoted."""
    line = shlex.join(command)
    if stdin:
        line += " < " + shlex.quote(stdin)
    if stdout:
        line += " > " + shlex.quote(stdout)
    return line


def main():
    """Runs a part of the pipeline by itself, for the workflow and the demo:

    score-one  scores one structure into a folder and writes its row of the table as JSON, with
               the error in the row when it cannot be scored (the exit status is still 0);
    table      writes the table (TSV and JSON) and the report of rows written by score-one;
    train      teaches a network on structure files and copies the chosen one to
               FOLDER/network_ann, with its file name and best MCC in FOLDER/network.tsv;
    pictures   draws the learning curves of a train folder and the ROC and precision-recall
               curves of the network it chose.
    """
    parser = argparse.ArgumentParser(description=main.__doc__.splitlines()[0])
    parser.add_argument("--options", default="{}",
                        help="JSON object of options put over the pipeline's ({})")
    parser.add_argument("--cpann", default="cpann", help="the cpann program")
    commands = parser.add_subparsers(dest="command", required=True)
    one = commands.add_parser("score-one", help="score one structure, write its row")
    one.add_argument("structure")
    one.add_argument("--name", required=True)
    one.add_argument("--model", help="model number (the first model)")
    one.add_argument("--network", required=True)
    one.add_argument("--folder", required=True, help="folder of the structure's files")
    one.add_argument("--row", required=True, help="JSON file of the row")
    one.add_argument("--noise", type=float, default=0,
                     help="standard deviation of Gaussian noise added to every coordinate (0)")
    table = commands.add_parser("table", help="table and report of rows")
    table.add_argument("rows", nargs="*")
    table.add_argument("--network", required=True)
    table.add_argument("--tsv", required=True)
    table.add_argument("--json", required=True)
    table.add_argument("--report", required=True)
    teach = commands.add_parser("train", help="teach a network on structure files")
    teach.add_argument("structures", nargs="+")
    teach.add_argument("--folder", required=True, help="folder of the teaching files")
    pictures = commands.add_parser("pictures", help="pictures of a train folder")
    pictures.add_argument("--folder", required=True, help="the folder of a train run")
    pictures.add_argument("--output", required=True, help="folder of the pictures")
    args = parser.parse_args()
    try:
        overrides = json.loads(args.options)
        if not isinstance(overrides, dict):
            raise ValueError("--options must be a JSON object")
        options = merged_options(overrides)
        if args.command == "score-one":
            row = score(args.cpann, args.name, args.structure, args.model, args.network,
                        args.folder, options, network_calibration(args.network)[1], args.noise)
            write_row(row, args.row)
        elif args.command == "table":
            write_results([read_row(path) for path in args.rows], args.network,
                          network_calibration(args.network)[0], args.tsv, args.json,
                          args.report)
        elif args.command == "pictures":
            draw_teaching(args.cpann, args.folder, args.output, options)
        else:
            train(args.cpann, named_structures(args.structures), args.folder, options)
    except (StepError, OSError, ValueError) as e:
        print("pipeline_steps: error: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
