#!/usr/bin/python3
"""Makes decoys of one structure: hinge decoys with native packing, register-shift decoys and
Gaussian-noise decoys.

A hinge decoy turns one side of a chain about the N-CA or the CA-C bond of a hinge residue (one or
more hinges, each by an angle drawn between --angles, either way). Every bond length and every
bond angle except the dihedral about the turned bond stays as it is in the native structure, and
the chain stays continuous. The shorter side of the chain is the one that turns; the other chains
stay in place. A candidate is kept only when no CA atom it moved comes closer than --closest-ca to
one it did not move, when its radius of gyration (CA atoms) and its number of contacts lie within
--largest-change of the native's, and when it has at least one contact the native does not have.
--bonds limits the hinges to one kind of bond.

A register-shift decoy threads a segment of a chain out of register: the segment (a run of
consecutive residues with their N, CA and C, of a length drawn between --segment-lengths) keeps
its backbone in place, but each of its residues moves onto the backbone of the residue a shift
(drawn between --shifts, either way) further along the segment, cyclically, so the residues that
leave one end of the segment come in at its other end. A moved residue takes over the N, CA, C and
O atoms of the place it moves to and carries its own side chain along, turned and moved with the
frame of its N, CA and C, so its side chain keeps its own conformation. Every residue keeps its
name, number and atoms; the chain is broken where the segment begins, ends and wraps around.

A noise decoy adds Gaussian noise of the given standard deviation to every coordinate, as
structure-contacts.py --noise does with the same seed.

The structure is read as structure-contacts.py reads it (first model, heavy atoms of the amino
acids). Into --output-dir go NAME_native, NAME_hingeK, NAME_shiftK (K = 1, 2, ...) and
NAME_noiseS, each as an mmCIF file (.cif) and as a contact file (.contacts, residues named as
structure-contacts.py names them), and NAME_decoys.tsv, one line per decoy: its name, kind, the
change (hinges as chain:position:bond:angle in degrees; a shifted segment as chain:first-last
place in the chain:shift), the ratios of its radius of gyration and contact count to the
native's, its contacts, the contacts it gained and lost, and the residues it moved. The same
structure, options and --seed give the same files; the hinge decoys do not depend on the number of register-shift
decoys, nor these on the hinge decoys.
"""
import argparse
import importlib.util
import math
import os
import random
import sys

from structure_files import read_model, read_structure

SCRIPTS = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location(
    "structure_contacts", os.path.join(SCRIPTS, "structure-contacts.py"))
structure_contacts = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(structure_contacts)

# The two atoms of a hinge bond, and whether an atom of the hinge residue turns with the
# C-terminal side of the chain (else with the N-terminal side; atoms on the axis do not move).
AXES = {"N-CA": ("N", "CA", lambda name: name not in ("N", "CA")),
        "CA-C": ("CA", "C", lambda name: name in ("O", "OXT"))}


class DecoyError(Exception):
    pass


def rotation(axis_from, axis_to, degrees):
    """A function that turns a point by the angle about the line through the two points."""
    ax, ay, az = axis_from
    ux, uy, uz = (axis_to[0] - ax, axis_to[1] - ay, axis_to[2] - az)
    norm = math.sqrt(ux * ux + uy * uy + uz * uz)
    ux, uy, uz = ux / norm, uy / norm, uz / norm
    c, s = math.cos(math.radians(degrees)), math.sin(math.radians(degrees))
    t = 1 - c
    m = ((t * ux * ux + c, t * ux * uy - s * uz, t * ux * uz + s * uy),
         (t * ux * uy + s * uz, t * uy * uy + c, t * uy * uz - s * ux),
         (t * ux * uz - s * uy, t * uy * uz + s * ux, t * uz * uz + c))

    def turn(p):
        x, y, z = p[0] - ax, p[1] - ay, p[2] - az
        return (ax + m[0][0] * x + m[0][1] * y + m[0][2] * z,
                ay + m[1][0] * x + m[1][1] * y + m[1][2] * z,
                az + m[2][0] * x + m[2][1] * y + m[2][2] * z)
    return turn


def radius_of_gyration(points):
    n = len(points)
    centre = [sum(p[i] for p in points) / n for i in range(3)]
    return math.sqrt(sum((p[0] - centre[0]) ** 2 + (p[1] - centre[1]) ** 2
                         + (p[2] - centre[2]) ** 2 for p in points) / n)


def unit(vector):
    norm = math.sqrt(sum(v * v for v in vector))
    return tuple(v / norm for v in vector)


def descriptor(residue):
    return structure_contacts.position_descriptor(residue)


class Decoys:
    def __init__(self, residues, args):
        self.residues = residues
        self.args = args
        self.native = [[(a.pos.x, a.pos.y, a.pos.z) for a in r.residue] for r in residues]
        self.names = [[a.name for a in r.residue] for r in residues]
        self.ca = [names.index("CA") if "CA" in names else None for names in self.names]
        self.native_contacts = set(self.contacts(self.native))
        self.native_radius = radius_of_gyration(self.ca_points(self.native))
        chains = {}
        for index, r in enumerate(residues):
            chains.setdefault(r.chain, []).append(index)
        self.chains = chains
        # A hinge has its N, CA and C and at least --shortest-side residues of its chain on
        # either side; a proline's N-CA bond is held by its ring and is no hinge.
        shortest = args.shortest_side
        self.hinges = []
        for members in chains.values():
            for place, index in enumerate(members):
                if place < shortest or place >= len(members) - shortest:
                    continue
                if not self.has_backbone(index):
                    continue
                for bond in AXES:
                    if bond not in args.bonds or bond == "N-CA" and residues[index].name == "PRO":
                        continue
                    self.hinges.append((index, bond))
        if not self.hinges and args.hinge_decoys:
            raise DecoyError("the structure has no chain long enough for a hinge")
        # Runs of residues with N, CA and C at consecutive places of their chain: where a
        # segment can be threaded out of register.
        self.runs = []
        for members in chains.values():
            run = []
            for index in members:
                if not self.has_backbone(index):
                    run = []
                    continue
                if run and residues[index].position != residues[run[-1]].position + 1:
                    run = []
                if not run:
                    self.runs.append(run)
                run.append(index)
        if args.shift_decoys and max(map(len, self.runs), default=0) < args.segment_lengths[0]:
            raise DecoyError("the structure has no run of %d residues for a shifted segment"
                             % args.segment_lengths[0])

    def has_backbone(self, index):
        return all(n in self.names[index] for n in ("N", "CA", "C"))

    def ca_points(self, coordinates):
        return [coordinates[i][c] for i, c in enumerate(self.ca) if c is not None]

    def contacts(self, coordinates):
        for r, points in zip(self.residues, coordinates):
            for atom, p in zip(r.residue, points):
                atom.pos = structure_contacts.gemmi.Position(*p)
        return structure_contacts.contacts(self.residues, self.args.cutoff)

    def turn(self, coordinates, hinge, bond, degrees):
        """The coordinates with the shorter side of the hinge's chain turned; the moved
        residues."""
        first, second, with_c_side = AXES[bond]
        names = self.names[hinge]
        turn = rotation(coordinates[hinge][names.index(first)],
                        coordinates[hinge][names.index(second)], degrees)
        members = self.chains[self.residues[hinge].chain]
        place = members.index(hinge)
        before, after = members[:place], members[place + 1:]
        c_side = len(after) <= len(before)
        moved = after if c_side else before
        turned = list(coordinates)
        turned[hinge] = [turn(p) if n not in (first, second) and with_c_side(n) == c_side else p
                         for n, p in zip(names, coordinates[hinge])]
        for index in moved:
            turned[index] = [turn(p) for p in coordinates[index]]
        return turned, moved

    def clashes(self, coordinates, moved):
        limit = self.args.closest_ca ** 2
        moved = set(moved)
        still = [coordinates[i][c] for i, c in enumerate(self.ca)
                 if c is not None and i not in moved]
        for index in moved:
            if self.ca[index] is None:
                continue
            x, y, z = coordinates[index][self.ca[index]]
            for p in still:
                if (x - p[0]) ** 2 + (y - p[1]) ** 2 + (z - p[2]) ** 2 < limit:
                    return True
        return False

    def hinge_decoy(self, generator):
        """A hinge decoy that passes the filters, or None when the candidate fails them."""
        a = self.args
        coordinates = self.native
        moved, hinges = set(), []
        for _ in range(generator.randint(1, a.most_hinges)):
            index, bond = generator.choice(self.hinges)
            degrees = generator.uniform(*a.angles) * generator.choice((-1, 1))
            coordinates, side = self.turn(coordinates, index, bond, degrees)
            moved.update(side)
            hinges.append("%s:%d:%s:%+.1f" % (self.residues[index].chain,
                                              self.residues[index].position, bond, degrees))
        if self.clashes(coordinates, moved):
            return None
        radius = radius_of_gyration(self.ca_points(coordinates)) / self.native_radius
        if abs(radius - 1) > a.largest_change:
            return None
        contacts = self.contacts(coordinates)
        if abs(len(contacts) / len(self.native_contacts) - 1) > a.largest_change:
            return None
        gained = set(contacts) - self.native_contacts
        if not gained:
            return None
        return coordinates, contacts, {
            "change": ";".join(hinges), "radius_ratio": "%.4f" % radius,
            "contacts_ratio": "%.4f" % (len(contacts) / len(self.native_contacts)),
            "gained": len(gained), "lost": len(self.native_contacts - set(contacts)),
            "moved": ",".join(descriptor(self.residues[i]) for i in sorted(moved))}

    def frame(self, coordinates, index):
        """The CA atom of a residue and the axes of its N, CA, C frame."""
        names = self.names[index]
        n, ca, c = (coordinates[index][names.index(atom)] for atom in ("N", "CA", "C"))
        first = unit([n[i] - ca[i] for i in range(3)])
        towards_c = [c[i] - ca[i] for i in range(3)]
        along = sum(towards_c[i] * first[i] for i in range(3))
        second = unit([towards_c[i] - along * first[i] for i in range(3)])
        third = (first[1] * second[2] - first[2] * second[1],
                 first[2] * second[0] - first[0] * second[2],
                 first[0] * second[1] - first[1] * second[0])
        return ca, (first, second, third)

    def shift_decoy(self, generator):
        """A decoy with one segment threaded out of register, its contacts and its row."""
        a = self.args
        length = generator.randint(*a.segment_lengths)
        length = min(length, max(map(len, self.runs)))
        starts = [(run, place) for run in self.runs for place in range(len(run) - length + 1)]
        run, place = generator.choice(starts)
        segment = run[place:place + length]
        shift = generator.randint(*a.shifts) * generator.choice((-1, 1))
        coordinates = list(self.native)
        for offset, source in enumerate(segment):
            target = segment[(offset + shift) % length]
            source_ca, source_axes = self.frame(self.native, source)
            target_ca, target_axes = self.frame(self.native, target)
            backbone = {name: p for name, p in zip(self.names[target], self.native[target])
                        if name in ("N", "CA", "C", "O")}
            placed = []
            for name, p in zip(self.names[source], self.native[source]):
                if name in backbone:
                    placed.append(backbone[name])
                    continue
                local = [sum((p[i] - source_ca[i]) * axis[i] for i in range(3))
                         for axis in source_axes]
                placed.append(tuple(target_ca[i] + sum(local[k] * target_axes[k][i]
                                                       for k in range(3)) for i in range(3)))
            coordinates[source] = placed
        contacts = self.contacts(coordinates)
        radius = radius_of_gyration(self.ca_points(coordinates)) / self.native_radius
        first, last = self.residues[segment[0]], self.residues[segment[-1]]
        return coordinates, contacts, {
            "change": "%s:%d-%d:%+d" % (first.chain, first.position, last.position, shift),
            "radius_ratio": "%.4f" % radius,
            "contacts_ratio": "%.4f" % (len(contacts) / len(self.native_contacts)),
            "gained": len(set(contacts) - self.native_contacts),
            "lost": len(self.native_contacts - set(contacts)),
            "moved": ",".join(descriptor(self.residues[i]) for i in segment)}

    def noise_decoy(self, sigma):
        for r, points in zip(self.residues, self.native):
            for atom, p in zip(r.residue, points):
                atom.pos = structure_contacts.gemmi.Position(*p)
        structure_contacts.add_noise(self.residues, sigma, self.args.seed)
        coordinates = [[(a.pos.x, a.pos.y, a.pos.z) for a in r.residue] for r in self.residues]
        contacts = self.contacts(coordinates)
        radius = radius_of_gyration(self.ca_points(coordinates)) / self.native_radius
        return coordinates, contacts, {
            "change": "-", "radius_ratio": "%.4f" % radius,
            "contacts_ratio": "%.4f" % (len(contacts) / len(self.native_contacts)),
            "gained": len(set(contacts) - self.native_contacts),
            "lost": len(self.native_contacts - set(contacts)), "moved": "all"}


def write(model, decoys, coordinates, contacts, path):
    decoys.contacts(coordinates)  # puts the coordinates into the model
    # The places in the sequence go into the file, so that a reader does not count them along
    # the chain, where a shifted segment breaks it.
    for r in decoys.residues:
        r.residue.label_seq = r.position
    model.make_mmcif_document().write_file(path + ".cif")
    names = [descriptor(r) for r in decoys.residues]
    structure_contacts.write_lines(path + ".contacts",
                                   ["%s %s\n" % (names[i], names[j]) for i, j in contacts])


def make(args):
    structure, _ = read_structure(args.structure)
    model, residues = read_model(structure, 0, args.structure)
    decoys = Decoys(residues, args)
    os.makedirs(args.output_dir, exist_ok=True)
    base = os.path.join(args.output_dir, args.name)
    write(model, decoys, decoys.native, sorted(decoys.native_contacts), base + "_native")
    native = len(decoys.native_contacts)
    rows = [("native", "native", {"change": "-", "radius_ratio": "1.0000",
                                  "contacts_ratio": "1.0000", "gained": 0, "lost": 0,
                                  "moved": "-"}, native)]
    generator = random.Random(args.seed)
    made, tries = 0, 0
    while made < args.hinge_decoys and tries < args.tries * args.hinge_decoys:
        tries += 1
        decoy = decoys.hinge_decoy(generator)
        if decoy is None:
            continue
        made += 1
        coordinates, contacts, row = decoy
        write(model, decoys, coordinates, contacts, "%s_hinge%d" % (base, made))
        rows.append(("hinge%d" % made, "hinge", row, len(contacts)))
    if made < args.hinge_decoys:
        print("make-decoys: note: %d of %d hinge decoys of '%s' passed the filters in %d tries"
              % (made, args.hinge_decoys, args.structure, tries), file=sys.stderr)
    generator = random.Random("register shift %d" % args.seed)
    for made in range(1, args.shift_decoys + 1):
        coordinates, contacts, row = decoys.shift_decoy(generator)
        write(model, decoys, coordinates, contacts, "%s_shift%d" % (base, made))
        rows.append(("shift%d" % made, "shift", row, len(contacts)))
    for sigma in args.noise:
        coordinates, contacts, row = decoys.noise_decoy(sigma)
        name = "noise%g" % sigma
        write(model, decoys, coordinates, contacts, "%s_%s" % (base, name))
        rows.append((name, "noise", row, len(contacts)))
    lines = ["decoy\tkind\tchange\tradius_ratio\tcontacts_ratio\tcontacts\tgained\tlost\tmoved\n"]
    for name, kind, row, count in rows:
        lines.append("%s_%s\t%s\t%s\t%s\t%s\t%d\t%d\t%d\t%s\n" % (
            args.name, name, kind, row["change"], row["radius_ratio"], row["contacts_ratio"],
            count, row["gained"], row["lost"], row["moved"]))
    structure_contacts.write_lines(base + "_decoys.tsv", lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    add = parser.add_argument
    add("structure", help="PDB or mmCIF file, optionally gzipped")
    add("--output-dir", required=True, help="folder for the decoys")
    add("--name", help="first part of the file names (the structure file's name without its "
                       "extensions)")
    add("--hinge-decoys", type=int, default=10, help="number of hinge decoys (10)")
    add("--most-hinges", type=int, default=2, help="each hinge decoy turns 1 to N hinges (2)")
    add("--angles", type=float, nargs=2, default=(10.0, 30.0), metavar=("LOW", "HIGH"),
        help="range of the angle of a turn, in degrees (10 30)")
    add("--bonds", nargs="+", choices=list(AXES), default=list(AXES),
        help="bonds a hinge turns about (N-CA CA-C)")
    add("--shortest-side", type=int, default=5,
        help="fewest residues of the chain on either side of a hinge (5)")
    add("--closest-ca", type=float, default=3.0,
        help="least distance of a moved CA atom to one that stayed, in angstroms (3.0)")
    add("--largest-change", type=float, default=0.1,
        help="largest relative change of radius of gyration and contact count (0.1)")
    add("--tries", type=int, default=200, help="candidates tried per hinge decoy at most (200)")
    add("--shift-decoys", type=int, default=5, help="number of register-shift decoys (5)")
    add("--segment-lengths", type=int, nargs=2, default=(8, 20), metavar=("LOW", "HIGH"),
        help="range of the length of a shifted segment, in residues (8 20)")
    add("--shifts", type=int, nargs=2, default=(2, 4), metavar=("LOW", "HIGH"),
        help="range of the shift of a segment, in places along the chain (2 4)")
    add("--noise", type=float, nargs="*", default=[1.0, 2.0, 3.0], metavar="SIGMA",
        help="standard deviations of the noise decoys, in angstroms (1 2 3)")
    add("--cutoff", type=float, default=4.0,
        help="largest atom-atom distance of a contact, in angstroms (4.0)")
    add("--seed", type=int, default=1, help="seed of the hinges, angles, segments, shifts and noise (1)")
    args = parser.parse_args()
    if args.name is None:
        args.name = os.path.basename(args.structure).split(".")[0]
    if (args.hinge_decoys < 0 or args.most_hinges < 1 or not 0 <= args.angles[0] <= args.angles[1]
            or args.shortest_side < 1 or args.tries < 1 or not args.largest_change >= 0
            or not args.cutoff > 0 or any(not s > 0 for s in args.noise)):
        print("make-decoys: error: counts must be positive, the angles a range of non-negative "
              "degrees, and the noise, cutoff and largest change positive", file=sys.stderr)
        return 1
    if (args.shift_decoys < 0 or not 1 <= args.shifts[0] <= args.shifts[1]
            or not args.shifts[1] < args.segment_lengths[0] <= args.segment_lengths[1]):
        print("make-decoys: error: the shifts must be a range of positive places, shorter than "
              "the segment lengths, a range too", file=sys.stderr)
        return 1
    try:
        make(args)
    except (ValueError, DecoyError) as e:
        print("make-decoys: error: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
