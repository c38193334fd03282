"""Runs the scoring steps one by one, as a user would type them, to check the results of the
modes and the workflow that chain them."""
import math
import os

from program import SOURCE_DIR, run


def contacts_of(structure, *options):
    """The contact file text of a structure, written by structure-contacts."""
    status, contacts, err = run("structure-contacts", structure, *options)
    assert status == 0, err
    return contacts


def score_by_hand(folder, structure, network, *options):
    """Contacts, scores and the summary values of interpret-raw-scores for a structure, each step
    run on its own in the folder; the options go to structure-contacts."""
    contacts = contacts_of(structure, *options)
    contact_file = os.path.join(folder, "by_hand.contacts")
    with open(contact_file, "w") as f:
        f.write(contacts)
    status, patterns, err = run("encode-contacts", "--input-contacts", contact_file)
    assert status == 0, err
    status, scores, err = run("evaluate-data", "--annotated", "--detailed-output",
                              "--input-net-file", network, stdin=patterns)
    assert status == 0, err
    score_file = os.path.join(folder, "by_hand.scores")
    with open(score_file, "w") as f:
        f.write(scores)
    status, summary, err = run("interpret-raw-scores", "--input-all-contacts", contact_file,
                               "--input-scored-contacts", score_file)
    assert status == 0, err
    values = dict(line.split()[:2] for line in summary.splitlines())
    return contacts, scores, values


def read_terms_file(path):
    """The tables of a residue-terms file: weights, calibration and the three potentials as
    dicts keyed by their indices."""
    tables = {"pair": {}, "burial": {}, "orientation": {}}
    with open(path) as f:
        for line in f:
            words = line.split()
            if not words or words[0].startswith("#") or words[0] == "cpann-residue-terms":
                continue
            key = words[0]
            if key in ("weights", "residue_weights", "native_mean", "native_variance",
                       "residue_quantiles"):
                tables[key] = [float(w) for w in words[1:]]
            elif key == "typed_orientation":
                with open(os.path.join(os.path.dirname(path), words[1]), "rb") as table:
                    tables["typed"] = table.read()
                assert len(tables["typed"]) == int(words[2])
            elif key == "pair":
                for d, value in enumerate(words[3:]):
                    tables["pair"][(words[1], words[2], d)] = float(value)
            elif key == "burial":
                for count, value in enumerate(words[2:]):
                    tables["burial"][(words[1], count)] = float(value)
            else:
                head = tuple(int(w) for w in words[1:6])
                for k, value in enumerate(words[6:]):
                    tables["orientation"][head + (k // 6, k % 6)] = float(value)
    return tables


ONE_LETTER = {"ALA": "A", "CYS": "C", "ASP": "D", "GLU": "E", "PHE": "F", "GLY": "G", "HIS": "H",
              "ILE": "I", "LYS": "K", "LEU": "L", "MET": "M", "ASN": "N", "PRO": "P", "GLN": "Q",
              "ARG": "R", "SER": "S", "THR": "T", "VAL": "V", "TRP": "W", "TYR": "Y", "MSE": "M"}


def _sub(a, b):
    return [a[i] - b[i] for i in range(3)]


def _dot(a, b):
    return sum(a[i] * b[i] for i in range(3))


def _cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def _scaled(k, a):
    return [k * x for x in a]


def _unit(a):
    return _scaled(1 / math.sqrt(_dot(a, a)), a)


def _dihedral(p0, p1, p2, p3):
    b0, b1, b2 = _sub(p0, p1), _unit(_sub(p2, p1)), _sub(p3, p2)
    v = _sub(b0, _scaled(_dot(b0, b1), b1))
    w = _sub(b2, _scaled(_dot(b2, b1), b1))
    return math.atan2(_dot(_cross(b1, v), w), _dot(v, w))


def _bin(value, low, high, bins=6):
    return min(max(int((value - low) / (high - low) * bins), 0), bins - 1)


def _typed_frame(n, ca, c):
    """Origin CA, z along (N - CA) + (C - CA), y along z x (C - CA), x = y x z."""
    z = _unit([a + b for a, b in zip(_sub(n, ca), _sub(c, ca))])
    y = _unit(_cross(z, _sub(c, ca)))
    return ca, _cross(y, z), y, z


def _sphere_cell(direction, frame):
    """The cell of a unit direction among 36 of equal area: rings of 1, 7, 10, 10, 7 and 1 cells
    from the pole of the frame's z, then equal sectors of the azimuth from -pi."""
    _, x, y, z = frame
    height = _dot(direction, z)
    before = 0
    for cells in (1, 7, 10, 10, 7, 1):
        if height > 1 - 2 * (before + cells) / 36 or before + cells == 36:
            if cells == 1:
                return before
            turn = (math.atan2(_dot(direction, y), _dot(direction, x)) + math.pi) / (2 * math.pi)
            return before + min(int(turn * cells), cells - 1)
        before += cells


def _typed_value(tables, type_i, type_j, frame_i, frame_j, d):
    """The typed orientation energy of a pair, from the table of read_terms_file."""
    letters = "ACDEFGHIKLMNPQRSTVWY"
    a, b = letters.index(type_i), letters.index(type_j)
    if a > b:
        a, b, frame_i, frame_j = b, a, frame_j, frame_i
    u = _scaled(1 / d, _sub(frame_j[0], frame_i[0]))
    shell = min(int((d - 3) / 1.3), 9)
    seen_from_i = _sphere_cell(u, frame_i)
    seen_from_j = _sphere_cell(_scaled(-1, u), frame_j)
    v = _sub(frame_i[3], _scaled(_dot(frame_i[3], u), u))
    w = _sub(frame_j[3], _scaled(_dot(frame_j[3], u), u))
    dihedral = _bin(math.atan2(_dot(u, _cross(v, w)), _dot(v, w)), -math.pi, math.pi, 8)
    type_pair = a * 20 - a * (a - 1) // 2 + (b - a)
    cell = (((type_pair * 10 + shell) * 36 + seen_from_i) * 36 + seen_from_j) * 8 + dihedral
    stored = tables["typed"][cell]
    return 0.05 * (stored - 256 if stored > 127 else stored)


def terms_by_hand(residues, tables):
    """The mean energies per residue of the four terms, the z-score and the residue scores
    (before rounding) of residues given as (chain, position, name, N, CA, C), from the tables
    of read_terms_file; every pair of residues is measured directly."""
    frames = []
    for chain, position, name, n, ca, c in residues:
        b, cc = _sub(ca, n), _sub(c, ca)
        beta = [-0.58273431 * x + 0.56802827 * y - 0.54067466 * z + w
                for x, y, z, w in zip(_cross(b, cc), b, cc, ca)]
        e1 = _unit(_sub(beta, ca))
        along = _sub(c, n)
        e2 = _unit(_sub(along, _scaled(_dot(along, e1), e1)))
        frames.append((ca, beta, e1, e2, _cross(e1, e2)))
    typed_frames = [_typed_frame(n, ca, c) for _, _, _, n, ca, c in residues]
    count = len(residues)
    pair, burial, orientation = [0.0] * count, [0.0] * count, [0.0] * count
    typed = [0.0] * count
    neighbours = [0] * count
    for i in range(count):
        for j in range(i + 1, count):
            if math.dist(frames[i][1], frames[j][1]) < 10:
                neighbours[i] += 1
                neighbours[j] += 1
            ci, pi, ni = residues[i][:3]
            cj, pj, nj = residues[j][:3]
            if ci == cj and abs(pi - pj) < 3:
                continue
            far = 1 if ci != cj or abs(pi - pj) >= 9 else 0
            d_beta = math.dist(frames[i][1], frames[j][1])
            if d_beta < 16 and ni in ONE_LETTER and nj in ONE_LETTER:
                value = tables["pair"][(ONE_LETTER[ni], ONE_LETTER[nj], int(d_beta))]
                pair[i] += value / 2
                pair[j] += value / 2
            d = math.dist(frames[i][0], frames[j][0])
            if ("typed" in tables and 3 <= d < 16 and (ci != cj or abs(pi - pj) >= 5)
                    and ni in ONE_LETTER and nj in ONE_LETTER):
                value = _typed_value(tables, ONE_LETTER[ni], ONE_LETTER[nj], typed_frames[i],
                                     typed_frames[j], d)
                typed[i] += value / 2
                typed[j] += value / 2
            if d < 15:
                values = []
                for a, b in ((i, j), (j, i)):
                    ca, beta, e1, e2, e3 = frames[a]
                    ca2, beta2, f1, f2, f3 = frames[b]
                    r = _scaled(1 / d, _sub(ca2, ca))
                    cell = (far, min(max(int(d - 3), 0), 11), _bin(_dot(r, e1), -1, 1),
                            _bin(math.atan2(_dot(r, e3), _dot(r, e2)), -math.pi, math.pi),
                            _bin(-_dot(r, f1), -1, 1),
                            _bin(math.atan2(-_dot(r, f3), -_dot(r, f2)), -math.pi, math.pi),
                            _bin(_dihedral(beta, ca, ca2, beta2), -math.pi, math.pi))
                    values.append(tables["orientation"][cell])
                orientation[i] += sum(values) / 4
                orientation[j] += sum(values) / 4
    for i, (_, _, name, _, _, _) in enumerate(residues):
        if name in ONE_LETTER:
            burial[i] = tables["burial"][(ONE_LETTER[name], min(neighbours[i], 49))]
    def weighted(w):
        w = list(w) + [0.0] * (4 - len(w))
        return [w[0] * p + w[1] * b + w[2] * o + w[3] * t
                for p, b, o, t in zip(pair, burial, orientation, typed)]
    total = weighted(tables["weights"])
    local = weighted(tables.get("residue_weights", tables["weights"]))
    energy = sum(total) / count
    mean = tables["native_mean"][0] + tables["native_mean"][1] * count ** (-1 / 3)
    spread = math.sqrt(tables["native_variance"][0] + tables["native_variance"][1] / count)
    # Residue scores: the window along the chain, then the sphere of 10 A around the CA.
    along = []
    for i in range(count):
        window = [local[j] for j in range(max(0, i - 2), min(count, i + 3))
                  if residues[j][0] == residues[i][0]]
        along.append(sum(window) / len(window))
    quantiles = tables["residue_quantiles"]
    scores = []
    for i in range(count):
        near = [along[j] for j in range(count) if math.dist(frames[i][0], frames[j][0]) < 10]
        smoothed = sum(near) / len(near)
        below = sum(q <= smoothed for q in quantiles)
        if below == 0:
            share = 0.0
        elif below == len(quantiles):
            share = 1.0
        else:
            low, high = quantiles[below - 1], quantiles[below]
            share = (below - 1 + (smoothed - low) / (high - low)) / (len(quantiles) - 1)
        scores.append(100 * math.sqrt(1 - share))
    return {"pair_energy": sum(pair) / count, "burial_energy": sum(burial) / count,
            "orientation_energy": sum(orientation) / count,
            "typed_orientation_energy": sum(typed) / count, "z_score": (-energy - mean) / spread,
            "residue_scores": scores}


def backbone_residues(path):
    """The residues of the first model of a structure file with N, CA and C, as terms_by_hand
    takes them, and their author keys (chain, number, insertion code)."""
    import gemmi
    structure = gemmi.read_structure(path)
    structure.setup_entities()
    residues, keys = [], []
    for chain in structure[0]:
        for residue in chain:
            if residue.het_flag == "H" or residue.name == "HOH":
                continue
            atoms = {}
            for atom in residue:
                if atom.name in ("N", "CA", "C") and atom.name not in atoms:
                    atoms[atom.name] = [atom.pos.x, atom.pos.y, atom.pos.z]
            if len(atoms) < 3:
                continue
            position = residue.label_seq if residue.label_seq is not None else residue.seqid.num
            residues.append((chain.name, position, residue.name, atoms["N"], atoms["CA"],
                             atoms["C"]))
            keys.append((chain.name, residue.seqid.num, residue.seqid.icode.strip()))
    return residues, keys


SHIPPED_TERMS = os.path.join(SOURCE_DIR, "networks", "residue_terms.txt")
# The typed orientation table that the shipped terms file names, beside it.
TYPED_TABLE = "residue_terms.typed-orientation.bin"


def check_terms(test, structure, values):
    """The residue terms and the z-score of a row (a dict of its values) against those computed
    by hand with the shipped terms; returns the residue scores by hand, by author key."""
    residues, keys = backbone_residues(structure)
    by_hand = terms_by_hand(residues, read_terms_file(SHIPPED_TERMS))
    for key in ("pair_energy", "burial_energy", "orientation_energy", "typed_orientation_energy"):
        test.assertAlmostEqual(float(values[key]), by_hand[key], places=3)
    test.assertAlmostEqual(float(values["z_score"]), by_hand["z_score"], places=2)
    return dict(zip(keys, by_hand["residue_scores"]))
