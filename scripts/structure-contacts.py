#!/usr/bin/python3
"""Writes the residue-residue contacts of one structure file as a contact file.

Reads a PDB or mmCIF file (optionally gzipped), keeps the first model, heavy atoms of polymer
residues only (waters and ligands removed) and the first alternative conformation, and writes one
line per pair of residues that have any two atoms within the cutoff distance, each residue named
by the descriptor c<chain>r<number>i<insertion code>R<residue name>. Symmetry mates are not
generated. With --noise, every coordinate first gets Gaussian noise of that standard deviation.
"""
import argparse
import random
import signal
import sys

import gemmi

from structure_files import read_structure


def descriptor(chain, residue):
    for value in (chain.name, residue.name, residue.seqid.icode.strip()):
        if any(c.isspace() or c in "<>" for c in value):
            raise ValueError("the name '%s' holds a character that a descriptor cannot carry"
                             % value)
    text = ""
    if chain.name:
        text += "c<%s>" % chain.name
    text += "r<%d>" % residue.seqid.num
    if residue.seqid.icode not in (" ", ""):
        text += "i<%s>" % residue.seqid.icode
    return text + "R<%s>" % residue.name


def read_model(path):
    structure = read_structure(path)
    if len(structure) == 0:
        raise ValueError("structure file '%s' holds no model" % path)
    while len(structure) > 1:
        del structure[1]
    structure.setup_entities()
    structure.remove_hydrogens()
    structure.remove_ligands_and_waters()
    structure.remove_alternative_conformations()
    structure.remove_empty_chains()
    if not any(len(residue) for chain in structure[0] for residue in chain):
        raise ValueError("structure file '%s' holds no atoms of polymer residues" % path)
    return structure[0]


def add_noise(model, sigma, seed):
    generator = random.Random(seed)
    for chain in model:
        for residue in chain:
            for atom in residue:
                p = atom.pos
                atom.pos = gemmi.Position(p.x + generator.gauss(0.0, sigma),
                                          p.y + generator.gauss(0.0, sigma),
                                          p.z + generator.gauss(0.0, sigma))


def contacts(model, cutoff):
    """Pairs of residue indices (chain index, residue index) in contact, each pair once."""
    atoms = [((ci, ri), atom.pos.x, atom.pos.y, atom.pos.z)
             for ci, chain in enumerate(model)
             for ri, residue in enumerate(chain)
             for atom in residue]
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
                    pairs.add(min(residue_i, residue_j) + max(residue_i, residue_j))
    return sorted(pairs)


def main():
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("structure", help="PDB or mmCIF file, optionally gzipped")
    parser.add_argument("--cutoff", type=float, default=4.0,
                        help="largest atom-atom distance of a contact, in angstroms (4.0)")
    parser.add_argument("--noise", type=float, default=0.0, metavar="SIGMA",
                        help="standard deviation of Gaussian noise added to every coordinate (0)")
    parser.add_argument("--seed", type=int, default=1, help="seed of the noise (1)")
    parser.add_argument("--output", default="-", help="contact file to write (standard output)")
    args = parser.parse_args()
    if not args.cutoff > 0 or not args.noise >= 0:
        print("structure-contacts: error: the cutoff must be positive and the noise not negative",
              file=sys.stderr)
        return 1
    try:
        model = read_model(args.structure)
        if args.noise > 0:
            add_noise(model, args.noise, args.seed)
        names = [[descriptor(chain, residue) for residue in chain] for chain in model]
        lines = ["%s %s\n" % (names[c1][r1], names[c2][r2])
                 for c1, r1, c2, r2 in contacts(model, args.cutoff)]
    except ValueError as e:
        print("structure-contacts: error: %s" % e, file=sys.stderr)
        return 1
    if args.output == "-":
        sys.stdout.writelines(lines)
    else:
        with open(args.output, "w") as out:
            out.writelines(lines)
    return 0


if __name__ == "__main__":
    sys.exit(main())
