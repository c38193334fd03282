"""The steps of cpann's pipeline and their options, for the workflow, the demo and the recipe.

The workflow (workflow/Snakefile), the demo and the training recipe run the same steps with the
same options, all taken from here: the contacts of a structure (cpann structure-contacts), their
pattern codes (encode-contacts), the scores of the patterns (evaluate-data), their
interpretation (interpret-raw-scores), and, to teach a network, prepare-teaching-data, teach and
the choice of the network (cpann.select_network). Structures are scored with cpann
score-structures. Commands are lists of arguments, run without a shell.

    python3 -m cpann.pipeline train STRUCTURE... --folder FOLDER [--cpann PROGRAM]
    python3 -m cpann.pipeline pictures --folder FOLDER --output PICTURES
"""
import argparse
import json
import os
import re
import shlex
import subprocess
import sys

from . import calibration, select_network

# The folder that holds this package, for the commands that run its modules in a new process.
PACKAGE_PARENT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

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


# The steps, as argument lists.

def contacts_command(cpann, structure, contacts, names, options, model=None, noise=0, seed=1):
    command = [cpann, "structure-contacts", structure,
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


def module_command(name, *args):
    """The command that runs the module NAME of this package in a new process
    (python3 -m cpann.NAME), the package found where this one was imported from."""
    return ["env", "PYTHONPATH=" + PACKAGE_PARENT, sys.executable, "-m", __package__ + "." + name,
            *args]


def step_name(command):
    """The name of the program of a step, or of the module of this package it runs."""
    if command[:1] == ["env"] and "-m" in command:
        return command[command.index("-m") + 1]
    return os.path.basename(command[0])


def select_command(prefix, copy_to, record):
    return module_command("select_network", prefix, "--copy-to", copy_to, "--record", record)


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
                        % (step_name(command), p.returncode))


def chosen_network(record):
    """The network file named by a record that cpann.select_network wrote: a header line, then the
    file's name and its best MCC."""
    with open(record) as f:
        lines = f.read().splitlines()
    fields = lines[1].split("\t") if len(lines) == 2 else []
    if lines[:1] != ["network\tbest_MCC"] or len(fields) != 2 or not fields[0]:
        raise ValueError("'%s' is not a record of a chosen network (a line 'network<TAB>best_MCC', "
                         "then the network file and its best MCC)" % record)
    return fields[0]


def draw_teaching(cpann, folder, pictures, options):
    """The learning curves of a train folder and the ROC and precision-recall curves of the
    network it chose, as learning-curves.svg and classification.svg in the pictures folder."""
    chosen = chosen_network(os.path.join(folder, "network.tsv"))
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
        run(contacts_command(cpann, path, contacts, None, options))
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
    select_network.select(os.path.join(networks, "net_"), network,
                          os.path.join(folder, "network.tsv"))
    return network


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
    return path, calibration.load(path, network)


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

    train      teaches a network on structure files and copies the chosen one to
               FOLDER/network_ann, with its file name and best MCC in FOLDER/network.tsv;
    pictures   draws the learning curves of a train folder and the ROC and precision-recall
               curves of the network it chose.
    """
    parser = argparse.ArgumentParser(prog="python3 -m cpann.pipeline",
                                     description=main.__doc__.splitlines()[0])
    parser.add_argument("--options", default="{}",
                        help="JSON object of options put over the pipeline's ({})")
    parser.add_argument("--cpann", default="cpann", help="the cpann program")
    commands = parser.add_subparsers(dest="command", required=True)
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
        if args.command == "pictures":
            draw_teaching(args.cpann, args.folder, args.output, options)
        else:
            train(args.cpann, named_structures(args.structures), args.folder, options)
    except (StepError, OSError, ValueError) as e:
        print("cpann.pipeline: error: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
