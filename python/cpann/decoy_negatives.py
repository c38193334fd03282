"""Adds patterns of hinge decoys as negative examples to the teaching data of a recipe run.

    python3 -m cpann.decoy_negatives --recipe-work WORK --decoy-dir DIR --output FILE ...

Reads the work folder of cpann.recipe: the teaching structures are those whose pattern codes it
gathered and that are not among its held-out structures (listed in its file
held_out_structures). For each of them cpann.decoys makes --hinge-decoys hinge decoys, about the
bonds --hinge-bonds names; the pattern codes of the contacts a decoy gained (encode-contacts of
the decoy's contacts) that no teaching structure shows are the decoy negatives. Writes the recipe's teaching part (teaching_0)
with those negatives appended, each once, in code order, as a teaching-data file for teach; the
recipe's own files stay as they are.
"""
import argparse
import concurrent.futures
import os
import sys

from . import recipe
from .pipeline import module_command


def input_line(code):
    """The input line of a teaching-data file for a pattern code."""
    return " ".join("1" if code >> i & 1 else "-1" for i in range(49))


class Negatives:
    def __init__(self, args):
        self.args = args
        self.cpann = os.path.abspath(args.cpann)

    def of(self, name):
        """The codes of the contacts that the hinge decoys of one structure gained."""
        a = self.args
        folder = os.path.join(a.decoy_dir, name)
        if not os.path.exists(os.path.join(folder, "d_decoys.tsv")):
            try:
                recipe.run(module_command(
                    "decoys", os.path.join(a.structures, name), "--output-dir", folder, "--name",
                    "d", "--hinge-decoys", str(a.hinge_decoys), "--bonds", *a.hinge_bonds,
                    "--shift-decoys", "0", "--seed", str(a.seed), "--tail-fractions",
                    "--segment-decoys", "0", "--noise"))
            except recipe.RecipeError as e:
                # A structure of short chains has no hinge: it adds no negatives.
                if "cpann.decoys: error: the structure has no chain long enough" not in str(e):
                    raise
                return set()
        with open(os.path.join(folder, "d_native.contacts")) as f:
            native = set(f.read().splitlines())
        codes = set()
        for index in range(1, a.hinge_decoys + 1):
            contacts = os.path.join(folder, "d_hinge%d.contacts" % index)
            if not os.path.exists(contacts):
                break
            for line in recipe.run([self.cpann, "encode-contacts", "--input-contacts",
                                    contacts]).splitlines():
                first, second, code = line.split()
                if "%s %s" % (first, second) not in native:
                    codes.add(int(code))
        return codes

    def write(self):
        a = self.args
        work = a.recipe_work
        with open(os.path.join(work, "held_out_structures")) as f:
            held_out = set(f.read().splitlines())
        names = sorted(n[:-len(".codes")] for n in os.listdir(os.path.join(work, "codes")))
        teaching = [n for n in names if n not in held_out]
        with open(os.path.join(work, "teaching_codes")) as f:
            observed = {int(code) for code in f.read().split()}
        with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
            gained = set().union(*pool.map(self.of, teaching))
        negatives = sorted(gained - observed)
        with open(os.path.join(work, "teaching_0")) as f:
            header, *lines = f.read().splitlines()
        count, inputs, outputs = header.split()
        with open(a.output, "w") as out:
            out.write("%d %s %s\n" % (int(count) + len(negatives), inputs, outputs))
            for line in lines:
                out.write(line + "\n")
            for code in negatives:
                out.write(input_line(code) + "\n-1\n")
        print("%d teaching structures, %d decoy negatives added to %s examples"
              % (len(teaching), len(negatives), count))


def main():
    parser = argparse.ArgumentParser(prog="python3 -m cpann.decoy_negatives",
                                     description=__doc__.splitlines()[0])
    add = parser.add_argument
    add("--recipe-work", required=True, help="work folder of a run of cpann.recipe")
    add("--structures", default=os.path.join("data", "teaching-set"),
        help="folder of the listed structure files (data/teaching-set)")
    add("--decoy-dir", required=True, help="folder for the decoys")
    add("--output", required=True, help="teaching-data file to write")
    add("--hinge-decoys", type=int, default=5, help="hinge decoys per structure (5)")
    add("--hinge-bonds", nargs="+", choices=("N-CA", "CA-C"), default=["N-CA", "CA-C"],
        help="bonds the hinges turn about (N-CA CA-C)")
    add("--seed", type=int, default=1, help="seed of the decoys (1)")
    add("--cpann", default=os.path.join("build", "cpann"), help="the built program")
    add("--jobs", type=int, default=2, help="structures worked on at the same time (2)")
    args = parser.parse_args()
    try:
        Negatives(args).write()
    except (recipe.RecipeError, ValueError, OSError) as e:
        print("cpann.decoy_negatives: error: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
