"""Makes decoys of one structure: hinge decoys with native packing, register-shift decoys and
Gaussian-noise decoys.

    python3 -m cpann.decoys STRUCTURE --output-dir DIR [--name NAME] [--seed N] ...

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
`cpann structure-contacts --noise` does with the same seed.

The structure is read as `cpann structure-contacts` reads it (first model, heavy atoms of the amino
acids), by the Python package cpann. Into --output-dir go NAME_native, NAME_hingeK, NAME_shiftK
(K = 1, 2, ...) and NAME_noiseS, each as an mmCIF file (.cif) and as a contact file (.contacts,
residues named as structure-contacts names them), and NAME_decoys.tsv, one line per decoy: its name, kind, the
change (hinges as chain:position:bond:angle in degrees; a shifted segment as chain:first-last
place in the chain:shift), the ratios of its radius of gyration and contact count to the
native's, its contacts, the contacts it gained and lost, and the residues it moved. The same
structure, options and --seed give the same files; the hinge decoys do not depend on the number of register-shift
decoys, nor these on the hinge decoys.
"""
import argparse
import math
import os
import random
import sys

from . import StructureModel

# The two atoms of a hinge bond, and whether an atom of the hinge residue turns with the
# C-terminal side of the chain (else with the N-terminal side; atoms on the axis do not move).
AXES = {"N-CA": ("N", "CA", lambda name: name not in ("N", "CA")),
        "CA-C": ("CA", "C", lambda name: name in ("O", "OXT"))}


# Length of the peptide bond between the C of one residue and the N of the next, and the step
# from one CA to the next of an extended chain, in angstroms.
PEPTIDE_BOND = 1.33
CA_STEP = 3.8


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


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def perpendicular(vector, generator=None):
    """A unit vector at right angles to the unit vector, drawn at random with a generator."""
    other = random_direction(generator) if generator else (1.0, 0.0, 0.0)
    if abs(sum(o * v for o, v in zip(other, vector))) > 0.9:
        other = (0.0, 1.0, 0.0) if abs(vector[1]) < 0.9 else (0.0, 0.0, 1.0)
    return unit(cross(vector, other))


def random_direction(generator):
    while True:
        v = [generator.uniform(-1, 1) for _ in range(3)]
        norm = sum(x * x for x in v)
        if 0.01 < norm <= 1:
            return unit(v)


def neighbour_cells(point, width):
    x, y, z = (int(math.floor(v / width)) for v in point)
    return [(x + i, y + j, z + k) for i in (-1, 0, 1) for j in (-1, 0, 1) for k in (-1, 0, 1)]


def descriptor(residue):
    return residue.descriptor


def write_lines(path, lines):
    try:
        with open(path, "w") as out:
            out.writelines(lines)
    except OSError as e:
        raise ValueError("could not write '%s': %s" % (path, e.strerror)) from None


class Decoys:
    def __init__(self, model, args):
        self.model = model
        self.residues = residues = model.residues
        self.args = args
        self.native = model.coordinates()
        self.names = [list(r.atoms) for r in residues]
        self.ca = [names.index("CA") if "CA" in names else None for names in self.names]
        self.native_contacts = set(self.contacts(self.native))
        if not self.native_contacts:
            raise DecoyError("the structure has no contacts, so no decoy can be compared with it")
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
        return self.model.contacts(coordinates, self.args.cutoff)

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

    def residue_frame(self, coordinates, index):
        """The middle of a residue's N and C atoms, the unit vector from N to C and the unit
        vector towards its CA across that line; None for a residue without N, CA and C."""
        if not self.has_backbone(index):
            return None
        names = self.names[index]
        n, ca, c = (coordinates[index][names.index(atom)] for atom in ("N", "CA", "C"))
        middle = tuple((n[i] + c[i]) / 2 for i in range(3))
        along = unit([c[i] - n[i] for i in range(3)])
        towards = [ca[i] - middle[i] for i in range(3)]
        dot = sum(towards[i] * along[i] for i in range(3))
        across = [towards[i] - dot * along[i] for i in range(3)]
        if sum(v * v for v in across) < 1e-12:
            across = perpendicular(along)
        return middle, along, unit(across)

    def span(self, index):
        """The length a residue takes along an extended string: from its N to its C atom, or
        the rest of a CA-CA step for a residue without them."""
        if self.residue_frame(self.native, index) is None:
            return CA_STEP - PEPTIDE_BOND
        names = self.names[index]
        return math.dist(self.native[index][names.index("N")],
                         self.native[index][names.index("C")])

    def lay(self, coordinates, index, start, direction, side, forwards):
        """Residue index moved whole onto the line from start along direction: its N-C axis
        along the line (N first when forwards), its CA towards side. The point after it on the
        line, a peptide bond further, is returned."""
        frame = self.residue_frame(self.native, index)
        if frame is None:
            # No backbone frame: the residue moves without turning, its centre one CA-CA step on.
            points = self.native[index]
            centre = [sum(p[i] for p in points) / len(points) for i in range(3)]
            target = [start[i] + direction[i] * CA_STEP / 2 for i in range(3)]
            coordinates[index] = [tuple(p[i] - centre[i] + target[i] for i in range(3))
                                  for p in points]
            return tuple(start[i] + direction[i] * CA_STEP for i in range(3))
        middle, along, across = frame
        names = self.names[index]
        native = self.native[index]
        length = math.dist(native[names.index("N")], native[names.index("C")])
        axis = direction if forwards else tuple(-v for v in direction)
        source = (along, across, cross(along, across))
        target = (axis, side, cross(axis, side))
        centre = [start[i] + direction[i] * length / 2 for i in range(3)]
        moved = []
        for p in native:
            local = [sum((p[i] - middle[i]) * source[k][i] for i in range(3)) for k in range(3)]
            moved.append(tuple(centre[i] + sum(local[k] * target[k][i] for k in range(3))
                               for i in range(3)))
        coordinates[index] = moved
        return tuple(start[i] + direction[i] * (length + PEPTIDE_BOND) for i in range(3))

    def string(self, coordinates, order, start, direction, forwards, generator):
        """The residues of order laid one after another as an extended string from start along
        direction, their side chains alternating about the line."""
        side = perpendicular(direction, generator)
        point = start
        for step, index in enumerate(order):
            point = self.lay(coordinates, index, point, direction,
                             side if step % 2 == 0 else tuple(-v for v in side), forwards)
        return point

    def stay_apart(self, coordinates, moved, near):
        """The number of moved residues, other than those of near, with an atom within the
        contact cutoff of a residue that stayed."""
        cutoff = self.args.cutoff
        moved = set(moved)
        cells = {}
        for index, points in enumerate(coordinates):
            if index in moved:
                continue
            for p in points:
                cells.setdefault(tuple(int(math.floor(v / cutoff)) for v in p), []).append(p)
        touching = 0
        for index in moved - set(near):
            if any(math.dist(p, q) <= cutoff
                   for p in coordinates[index]
                   for cell in neighbour_cells(p, cutoff)
                   for q in cells.get(cell, ())):
                touching += 1
        return touching

    def outwards(self, point, generator):
        """The unit vector from the centre of the structure's CA atoms through point, or a
        random one when point lies at the centre."""
        cas = self.ca_points(self.native)
        centre = [sum(p[i] for p in cas) / len(cas) for i in range(3)]
        away = [point[i] - centre[i] for i in range(3)]
        if sum(v * v for v in away) < 1e-6:
            return random_direction(generator)
        return unit(away)

    def pull_out(self, lay_out, moved, near, start_point, generator):
        """Coordinates with the moved residues laid out by lay_out(coordinates, direction), the
        direction first pointing away from the structure's centre through start_point and then
        drawn at random until no moved residue but those of near touches one that stayed (the
        direction with the fewest such residues when none is free of them)."""
        direction = self.outwards(start_point, generator)
        best = None
        for attempt in range(self.args.tries):
            if attempt:
                direction = unit([d + r for d, r in
                                  zip(self.outwards(start_point, generator),
                                      random_direction(generator))])
            coordinates = list(self.native)
            lay_out(coordinates, direction)
            touching = self.stay_apart(coordinates, moved, near)
            if best is None or touching < best[0]:
                best = (touching, coordinates)
            if not touching:
                break
        return best[1]

    def pulled_out_row(self, coordinates, moved, change):
        contacts = self.contacts(coordinates)
        radius = radius_of_gyration(self.ca_points(coordinates)) / self.native_radius
        return coordinates, contacts, {
            "change": change, "radius_ratio": "%.4f" % radius,
            "contacts_ratio": "%.4f" % (len(contacts) / len(self.native_contacts)),
            "gained": len(set(contacts) - self.native_contacts),
            "lost": len(self.native_contacts - set(contacts)),
            "moved": ",".join(descriptor(self.residues[i]) for i in sorted(moved))}

    def longest_chain(self):
        return max(self.chains.values(), key=len)

    def tail_decoy(self, fraction, generator):
        """The N- or C-terminal fraction of the longest chain pulled out of the fold as an
        extended string; the whole chain when the fraction is 1."""
        members = self.longest_chain()
        count = max(1, round(fraction * len(members)))
        if count >= len(members):
            return self.chain_decoy(members, generator)
        c_side = generator.random() < 0.5
        moved = members[-count:] if c_side else list(reversed(members[:count]))
        anchor = members[-count - 1] if c_side else members[count]
        names = self.names[anchor]
        joint = "C" if c_side else "N"
        anchor_point = (self.native[anchor][names.index(joint)] if joint in names
                        else self.native[anchor][0])

        def lay_out(coordinates, direction):
            start = tuple(anchor_point[i] + direction[i] * PEPTIDE_BOND for i in range(3))
            self.string(coordinates, moved, start, direction, c_side, generator)
        coordinates = self.pull_out(lay_out, moved, moved[:2], anchor_point, generator)
        first, last = sorted((self.residues[moved[0]].position,
                              self.residues[moved[-1]].position))
        return self.pulled_out_row(coordinates, moved, "%s:%d-%d:%s" % (
            self.residues[anchor].chain, first, last, "C-tail" if c_side else "N-tail"))

    def chain_decoy(self, members, generator):
        """A whole chain laid out as one extended string from its centre outwards."""
        cas = [self.native[i][self.ca[i]] for i in members if self.ca[i] is not None] or \
            [p for i in members for p in self.native[i]]
        centre = tuple(sum(p[i] for p in cas) / len(cas) for i in range(3))

        def lay_out(coordinates, direction):
            self.string(coordinates, members, centre, direction, True, generator)
        # Only another chain can be in the way of a whole chain.
        coordinates = self.pull_out(lay_out, members, (), centre, generator)
        chain = self.residues[members[0]].chain
        return self.pulled_out_row(coordinates, members, "%s:%d-%d:chain" % (
            chain, self.residues[members[0]].position, self.residues[members[-1]].position))

    def segment_decoy(self, generator):
        """An internal segment of the longest chain pulled out of the fold as a loop of two
        extended strings that meet far from the structure, its ends still where they were."""
        a = self.args
        members = self.longest_chain()
        if len(members) < 4:
            raise DecoyError("the structure has no chain of 4 residues for a pulled-out segment")
        length = generator.randint(*a.pulled_segment_lengths)
        length = min(length, len(members) - 2)
        place = generator.randint(1, len(members) - length - 1)
        segment = members[place:place + length]
        before, after = members[place - 1], members[place + length]

        def joint(index, name):
            names = self.names[index]
            return self.native[index][names.index(name)] if name in names else \
                self.native[index][0]
        start, end = joint(before, "C"), joint(after, "N")
        middle = tuple((start[i] + end[i]) / 2 for i in range(3))
        half = length // 2
        first_leg, second_leg = segment[:half], segment[half:]
        reach = [sum(self.span(index) + PEPTIDE_BOND for index in leg)
                 for leg in (first_leg, second_leg)]

        def lay_out(coordinates, direction):
            # The two legs run from the ends of the segment to two points as far apart as one
            # peptide bond, side by side across the line between the ends, each leg as long as
            # its residues and bonds make it.
            gap = math.dist(start, end)
            across = unit([end[i] - start[i] for i in range(3)]) if gap > 1e-6 else \
                perpendicular(direction)
            along = sum(direction[i] * across[i] for i in range(3))
            up = [direction[i] - along * across[i] for i in range(3)]
            up = unit(up) if sum(v * v for v in up) > 1e-12 else perpendicular(across)
            c = PEPTIDE_BOND - gap
            first, second = reach
            x = (second * second - first * first - c * c) / (2 * c) if abs(c) > 1e-9 else 0.0
            # A leg that cannot reach that far leaves the bond between the legs stretched.
            height = math.sqrt(max(first * first - x * x, 0.0))
            turn_first = tuple(start[i] + x * across[i] + height * up[i] for i in range(3))
            turn_second = tuple(turn_first[i] + PEPTIDE_BOND * across[i] for i in range(3))
            out = unit([turn_first[i] - start[i] for i in range(3)])
            back = unit([turn_second[i] - end[i] for i in range(3)])
            self.string(coordinates, first_leg,
                        tuple(start[i] + PEPTIDE_BOND * out[i] for i in range(3)), out, True,
                        generator)
            # The second leg is laid from the end of the segment towards the turn, C first.
            self.string(coordinates, list(reversed(second_leg)),
                        tuple(end[i] + PEPTIDE_BOND * back[i] for i in range(3)), back, False,
                        generator)
        near = segment[:2] + segment[-2:]
        coordinates = self.pull_out(lay_out, segment, near, middle, generator)
        chain = self.residues[segment[0]].chain
        return self.pulled_out_row(coordinates, segment, "%s:%d-%d:segment" % (
            chain, self.residues[segment[0]].position, self.residues[segment[-1]].position))

    def noise_decoy(self, sigma):
        coordinates = self.model.with_noise(sigma, self.args.seed)
        contacts = self.contacts(coordinates)
        radius = radius_of_gyration(self.ca_points(coordinates)) / self.native_radius
        return coordinates, contacts, {
            "change": "-", "radius_ratio": "%.4f" % radius,
            "contacts_ratio": "%.4f" % (len(contacts) / len(self.native_contacts)),
            "gained": len(set(contacts) - self.native_contacts),
            "lost": len(self.native_contacts - set(contacts)), "moved": "all"}


def write(model, decoys, coordinates, contacts, path):
    # The places in the sequence go into the file, so that a reader does not count them along
    # the chain, where a shifted segment breaks it.
    model.write_mmcif(coordinates, path + ".cif")
    names = [descriptor(r) for r in decoys.residues]
    write_lines(path + ".contacts", ["%s %s\n" % (names[i], names[j]) for i, j in contacts])


def make(args):
    model = StructureModel(args.structure)
    decoys = Decoys(model, args)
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
        print("cpann.decoys: note: %d of %d hinge decoys of '%s' passed the filters in %d tries"
              % (made, args.hinge_decoys, args.structure, tries), file=sys.stderr)
    generator = random.Random("register shift %d" % args.seed)
    for made in range(1, args.shift_decoys + 1):
        coordinates, contacts, row = decoys.shift_decoy(generator)
        write(model, decoys, coordinates, contacts, "%s_shift%d" % (base, made))
        rows.append(("shift%d" % made, "shift", row, len(contacts)))
    generator = random.Random("pulled out %d" % args.seed)
    for fraction in args.tail_fractions:
        coordinates, contacts, row = decoys.tail_decoy(fraction, generator)
        name = "chain" if fraction >= 1 else "tail%g" % (100 * fraction)
        write(model, decoys, coordinates, contacts, "%s_%s" % (base, name))
        rows.append((name, name, row, len(contacts)))
    generator = random.Random("segment %d" % args.seed)
    for made in range(1, args.segment_decoys + 1):
        coordinates, contacts, row = decoys.segment_decoy(generator)
        write(model, decoys, coordinates, contacts, "%s_segment%d" % (base, made))
        rows.append(("segment%d" % made, "segment", row, len(contacts)))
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
    write_lines(base + "_decoys.tsv", lines)


def main():
    parser = argparse.ArgumentParser(prog="python3 -m cpann.decoys",
                                     description=__doc__.splitlines()[0])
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
    add("--tail-fractions", type=float, nargs="*", default=[0.25, 0.5, 1.0], metavar="FRACTION",
        help="a decoy per fraction with that share of the longest chain's residues at its N- or "
             "C-terminal end pulled out of the fold as an extended string; 1 unfolds the whole "
             "chain (0.25 0.5 1)")
    add("--segment-decoys", type=int, default=3,
        help="number of decoys with an internal segment pulled out of the fold (3)")
    add("--pulled-segment-lengths", type=int, nargs=2, default=(10, 30), metavar=("LOW", "HIGH"),
        help="range of the length of a pulled-out internal segment, in residues (10 30)")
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
        print("cpann.decoys: error: counts must be positive, the angles a range of non-negative "
              "degrees, and the noise, cutoff and largest change positive", file=sys.stderr)
        return 1
    if (any(not 0 < f <= 1 for f in args.tail_fractions) or args.segment_decoys < 0
            or not 1 <= args.pulled_segment_lengths[0] <= args.pulled_segment_lengths[1]):
        print("cpann.decoys: error: the tail fractions must lie above 0 and at most 1, and the "
              "pulled-out segment lengths be a range of positive lengths", file=sys.stderr)
        return 1
    if (args.shift_decoys < 0 or not 1 <= args.shifts[0] <= args.shifts[1]
            or not args.shifts[1] < args.segment_lengths[0] <= args.segment_lengths[1]):
        print("cpann.decoys: error: the shifts must be a range of positive places, shorter than "
              "the segment lengths, a range too", file=sys.stderr)
        return 1
    try:
        make(args)
    except (ValueError, RuntimeError, DecoyError) as e:
        print("cpann.decoys: error: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
