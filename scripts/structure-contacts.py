#!/usr/bin/python3
"""Writes the residue-residue contacts of one structure file as a contact file.

Reads a PDB or mmCIF file (optionally gzipped), keeps one model (the first unless --model says
otherwise), the heavy atoms of the amino-acid residues of polymer chains (nucleic acids and other
polymers too with --all-polymers; waters and ligands never) and the first alternative
conformation, and writes one line per pair of residues that have any two atoms within the cutoff
distance. Symmetry mates are not generated. With --noise, every coordinate first gets Gaussian
noise of that standard deviation.

Each residue is named c<chain>r<position>R<residue name>, where the position is its place in the
chain's sequence (the mmCIF label_seq_id, or the same counted from the PDB file's sequence or, when
the file gives none, along the chain): sequence neighbours differ by one whatever their author
numbers and insertion codes, and missing residues leave a gap. encode-contacts and
interpret-raw-scores look for the neighbours of a residue by these positions. The file named by
--output-residue-names pairs every such name with the author's, c<chain>r<number>i<insertion
code>R<residue name>; scripts/residue-names.py turns the files of interpret-raw-scores back to
author names with it. Copies of a chain that repeat after TER or under a new segment id become
chains of their own, named by the chain id, "~" and the copy number.
"""
import argparse
import random
import signal
import sys

import gemmi

from residue_descriptors import author_descriptor
from structure_files import read_model, read_structure, select_models

MODEL_FIELD = "{model}"


def position_descriptor(residue):
    return author_descriptor(residue.chain, residue.position, "", residue.name)


def residue_names(residues):
    """Lines of the residue-name file: the name in the contact file, then the author's name."""
    return ["%s %s\n" % (position_descriptor(r),
                          author_descriptor(r.chain, r.number, r.insertion_code, r.name))
            for r in residues]


def add_noise(residues, sigma, seed):
    generator = random.Random(seed)
    for residue in residues:
        for atom in residue.residue:
            p = atom.pos
            atom.pos = gemmi.Position(p.x + generator.gauss(0.0, sigma),
                                      p.y + generator.gauss(0.0, sigma),
                                      p.z + generator.gauss(0.0, sigma))


def contacts(residues, cutoff):
    """Pairs of residue indices in contact, each pair once, the smaller index first."""
    atoms = [(ri, atom.pos.x, atom.pos.y, atom.pos.z)
             for ri, residue in enumerate(residues)
             for atom in residue.residue]
    # Atoms are binned into cubes as wide as the cutoff, so that every atom within the cutoff of
    # another lies in one of the 27 cubes around it.
    cubes = {}
    for index, (_, x, y, z) in enumerate(atoms):
        key = (int(x // cutoff), int(y // cutoff), int(z // cutoff))
        cubes.setdefault(key, []).append(index)
    limit = cutoff * cutoff
    pairs = set()
    for (cx, cy, cz), members in cubes.items():
        neighbours = []
        for dx in (-1, 0, 1):
            for dy in (-1, 0, 1):
                for dz in (-1, 0, 1):
                    neighbours.extend(cubes.get((cx + dx, cy + dy, cz + dz), ()))
        for i in members:
            residue_i, xi, yi, zi = atoms[i]
            for j in neighbours:
                if j <= i:
                    continue
                residue_j, xj, yj, zj = atoms[j]
                if residue_i == residue_j:
                    continue
                if (xi - xj) ** 2 + (yi - yj) ** 2 + (zi - zj) ** 2 <= limit:
                    pairs.add((min(residue_i, residue_j), max(residue_i, residue_j)))
    return sorted(pairs)


def write_lines(path, lines):
    if path == "-":
        sys.stdout.writelines(lines)
        return
    try:
        with open(path, "w") as out:
            out.writelines(lines)
    except OSError as e:
        raise ValueError("could not write '%s': %s" % (path, e.strerror)) from None


def main():
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("structure", help="PDB or mmCIF file, optionally gzipped")
    parser.add_argument("--cutoff", type=float, default=4.0,
                        help="largest atom-atom distance of a contact, in angstroms (4.0)")
    parser.add_argument("--noise", type=float, default=0.0, metavar="SIGMA",
                        help="standard deviation of Gaussian noise added to every coordinate (0)")
    parser.add_argument("--seed", type=int, default=1, help="seed of the noise (1)")
    parser.add_argument("--model", metavar="NUMBER",
                        help="model number to read, or 'all' (the first model); with 'all', "
                             "every output name must hold {model}, which becomes the number")
    parser.add_argument("--all-polymers", action="store_true",
                        help="keep nucleic acids and other polymer residues too, not only amino "
                             "acids")
    parser.add_argument("--accept-incomplete", action="store_true",
                        help="accept a model whose amino acids mostly lack side chains")
    parser.add_argument("--output", default="-", help="contact file to write (standard output)")
    parser.add_argument("--output-residue-names", metavar="FILE",
                        help="file pairing each residue's name in the contact file with its "
                             "author chain, number and insertion code")
    args = parser.parse_args()
    if not args.cutoff > 0 or not args.noise >= 0:
        print("structure-contacts: error: the cutoff must be positive and the noise not negative",
              file=sys.stderr)
        return 1
    outputs = [args.output] + ([args.output_residue_names] if args.output_residue_names else [])
    if args.model == "all" and not all(MODEL_FIELD in name for name in outputs):
        print("structure-contacts: error: with --model all, --output and --output-residue-names "
              "must hold %s" % MODEL_FIELD, file=sys.stderr)
        return 1
    try:
        structure, split = read_structure(args.structure)
        indices = select_models(structure, args.model, args.structure)
        written = []
        for index in indices:
            model, residues = read_model(structure, index, args.structure, args.all_polymers,
                                         args.accept_incomplete)
            if args.noise > 0:
                add_noise(residues, args.noise, args.seed)
            names = [position_descriptor(residue) for residue in residues]
            lines = ["%s %s\n" % (names[i], names[j]) for i, j in contacts(residues, args.cutoff)]
            written.append((structure[index].name, lines, residue_names(residues)))
    except ValueError as e:
        print("structure-contacts: error: %s" % e, file=sys.stderr)
        return 1
    for chain in sorted(set(split.values())):
        copies = sorted(name for name in split if split[name] == chain)
        print("structure-contacts: note: chain '%s' repeats in structure file '%s' (after TER "
              "or a new segment id); its copies are named %s" % (chain, args.structure,
                                           ", ".join("'%s'" % name for name in copies)),
              file=sys.stderr)
    try:
        for name, lines, residue_lines in written:
            write_lines(args.output.replace(MODEL_FIELD, name), lines)
            if args.output_residue_names:
                write_lines(args.output_residue_names.replace(MODEL_FIELD, name), residue_lines)
    except ValueError as e:
        print("structure-contacts: error: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
