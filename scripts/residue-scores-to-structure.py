#!/usr/bin/python3
"""Writes a copy of a structure file whose B-factor column holds the residue scores.

Reads a PDB or mmCIF file (optionally gzipped) and a residue-score file of interpret-raw-scores
(lines "<descriptor> <count>", descriptors such as c<A>r<12>R<ALA> or c<A>r<52>i<A>R<GLY>), and
writes the whole structure again, in PDB or mmCIF by the extension of the output name (.pdb, .ent,
.cif, .mmcif), with every atom's B-factor set to the score of its residue and to 0 for residues
without hits (ligands and waters included); a score may be a count or a decimal such as hits per
contact. Residues are matched by the author names that
residue-names.py gives the files of interpret-raw-scores: by chain, residue number, insertion code
and residue name, with copies of a chain that repeat after TER named apart as structure-contacts.py
names them; every model gets the scores (only model N is written with --model N), and every score
must find its residue. Viewers can then
colour the structure by B-factor.
"""
import argparse
import re
import signal
import sys

from residue_descriptors import author_descriptor, parse_descriptor, residue_key
from structure_files import read_structure, select_models

# Largest value that the six-character B-factor column of a PDB file holds.
PDB_LARGEST_B_FACTOR = 999.99
# A residue's score: a count of hits, or a decimal such as a count per contact.
SCORE = re.compile(r"(0|[1-9][0-9]*)(\.[0-9]+)?")


def read_scores(path):
    scores = {}
    try:
        with open(path) as f:
            lines = f.read().splitlines()
    except (OSError, UnicodeDecodeError) as e:
        raise ValueError("could not read residue-score file '%s': %s" % (path, e)) from None
    for line in lines:
        words = line.split()
        if not words:
            continue
        key = parse_descriptor(words[0]) if len(words) == 2 else None
        if key is None or not SCORE.fullmatch(words[1]):
            raise ValueError("failed to read line '%s' of residue-score file '%s'" % (line, path))
        if key in scores:
            raise ValueError("residue '%s' appears twice in residue-score file '%s'"
                             % (words[0], path))
        scores[key] = float(words[1])
    return scores




def set_b_factors(structure, scores):
    """Sets every atom's B-factor to its residue's score; returns the keys that found no residue."""
    unmatched = set(scores)
    for model in structure:
        for chain in model:
            for residue in chain:
                key = residue_key(chain.name, residue.seqid.num, residue.seqid.icode.strip(),
                                  residue.name)
                score = scores.get(key, 0)
                unmatched.discard(key)
                for atom in residue:
                    atom.b_iso = score
    return unmatched


def output_format(path):
    name = path.lower()
    if name.endswith((".pdb", ".ent")):
        return "pdb"
    if name.endswith((".cif", ".mmcif")):
        return "mmcif"
    raise ValueError("the output name '%s' ends in none of .pdb, .ent, .cif, .mmcif" % path)


def main():
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("structure", help="PDB or mmCIF file, optionally gzipped")
    parser.add_argument("residue_scores", help="residue-score file written by interpret-raw-scores")
    parser.add_argument("output", help="structure file to write: .pdb, .ent, .cif or .mmcif")
    parser.add_argument("--model", metavar="NUMBER",
                        help="write only this model (every model)")
    args = parser.parse_args()
    try:
        form = output_format(args.output)
        scores = read_scores(args.residue_scores)
        structure, split = read_structure(args.structure)
        if args.model is not None:
            keep = select_models(structure, args.model, args.structure)[0]
            for index in reversed(range(len(structure))):
                if index != keep:
                    del structure[index]
        unmatched = set_b_factors(structure, scores)
        if unmatched:
            raise ValueError("residue '%s' of residue-score file '%s' is not in structure file '%s'"
                             % (author_descriptor(*min(unmatched)), args.residue_scores,
                                args.structure))
        largest = max(scores.values(), default=0)
        if form == "pdb" and largest > PDB_LARGEST_B_FACTOR:
            raise ValueError("the score %g does not fit the B-factor column of a PDB file; "
                             "write mmCIF (.cif) instead" % largest)
        # Copies of a chain that structure-contacts.py named apart get their chain id back.
        for model in structure:
            for chain in model:
                chain.name = split.get(chain.name, chain.name)
        try:
            if form == "pdb":
                structure.write_pdb(args.output)
            else:
                structure.make_mmcif_document().write_file(args.output)
        except (OSError, RuntimeError) as e:
            raise ValueError("could not write structure file '%s': %s" % (args.output, e)) \
                from None
    except ValueError as e:
        print("residue-scores-to-structure: error: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
