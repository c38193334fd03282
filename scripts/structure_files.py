"""Reading structure files for the project's scripts, with one kind of error for every failure.

read_structure reads a PDB or mmCIF file (optionally gzipped) into a gemmi structure. Copies of one
chain that repeat after TER are split into chains of their own, named by the chain id, "~" and
the copy number (a blank id gives "~1", "~2", ...). read_model then keeps one model's residues the
way the scoring pipelines use them, each with its place in its chain's sequence.
"""
import gzip
import os
import re
import zlib

import gemmi

# Atoms of the main chain of an amino acid; any other heavy atom belongs to its side chain.
MAIN_CHAIN_ATOMS = {"N", "CA", "C", "O", "OXT"}
# A model in which more than this share of the amino-acid residues that should have a side chain
# have none counts as incomplete (CA-only, backbone-only).
LARGEST_SHARE_WITHOUT_SIDE_CHAINS = 0.5
# Largest distance, in angstroms, of two atoms that bond one residue of a chain to the next.
LARGEST_BOND = 2.0
# Largest distance of the CA atoms of two consecutive amino acids (a CA-only chain has no bonds).
LARGEST_CA_STEP = 4.3
WATER_NAMES = {"HOH", "WAT", "DOD", "H2O"}
PDB_ATOM_RECORDS = ("ATOM  ", "HETATM", "ANISOU", "SIGATM", "SIGUIJ")


class Residue:
    """One residue of a model: its chain name as read (split copies renamed), its author number
    and insertion code, its name, its place in the chain's sequence and its gemmi residue."""

    def __init__(self, chain, residue, position):
        self.chain = chain
        self.number = residue.seqid.num
        self.insertion_code = residue.seqid.icode.strip()
        self.name = residue.name
        self.position = position
        self.residue = residue


def read_text(path):
    """The text of a structure file, unzipped when it is gzipped."""
    if not os.path.isfile(path) or not os.access(path, os.R_OK):
        raise ValueError("could not open structure file '%s'" % path)
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        raise ValueError("could not read structure file '%s': %s" % (path, e.strerror)) from None
    if data[:2] == b"\x1f\x8b":
        try:
            data = gzip.decompress(data)
        except EOFError:
            raise ValueError("structure file '%s' is a truncated gzip file" % path) from None
        except (OSError, zlib.error):
            raise ValueError("structure file '%s' is a damaged gzip file" % path) from None
    if not data.strip():
        raise ValueError("structure file '%s' is empty" % path)
    if b"\0" in data:
        raise ValueError("structure file '%s' is not a text file" % path)
    return data.decode("latin-1")


def is_mmcif(path, text):
    if path.lower().endswith((".cif", ".cif.gz", ".mmcif", ".mmcif.gz")):
        return True
    for line in text.splitlines():
        if line.strip() and not line.startswith("#"):
            return line.startswith("data_")
    return False


def atom_residue(line):
    """(chain id, residue number with insertion code) of a PDB atom record."""
    return line[20:22].strip(), line[22:27]


def split_repeated_chains(text, path):
    """The PDB text with copies of a chain that repeat after TER given chain ids of their own,
    and a map from those ids to the names of the split chains.

    A residue met again after TER, or after a change of the segment id (columns 73 to 76) within
    its chain, starts a new copy of the chain. A residue met again otherwise is refused."""
    lines = text.splitlines(True)
    copy = {}  # chain id -> copy number of the current model
    seen = {}  # (chain id, copy) -> residues met so far
    ter_since = set()  # chain ids with a TER after their last atom record
    segments = {}  # chain id -> segment id of its last atom record
    previous = None
    assigned = []  # (line index, chain id, copy)
    repeated = set()
    for index, line in enumerate(lines):
        record = line[:6]
        if record == "MODEL ":
            copy, seen, ter_since, segments, previous = {}, {}, set(), {}, None
        elif record == "TER   " or record.rstrip() == "TER":
            if previous is not None:
                ter_since.add(previous[0])
            previous = None
        elif record in ("ATOM  ", "HETATM"):
            chain, residue = atom_residue(line)
            number = copy.setdefault(chain, 1)
            if segments.setdefault(chain, line[72:76]) != line[72:76]:
                ter_since.add(chain)
                segments[chain] = line[72:76]
            if line[17:20] in WATER_NAMES:
                # Waters are often numbered anew after TER; they are dropped in any case.
                assigned.append((index, chain, number))
                continue
            if (chain, residue) != previous and residue in seen.get((chain, number), ()):
                if chain not in ter_since:
                    raise ValueError(
                        "residue %s%s of chain '%s' appears twice in structure file '%s' without "
                        "TER between" % (residue[:4].strip(), residue[4].strip(), chain, path))
                number += 1
                copy[chain] = number
                repeated.add(chain)
            ter_since.discard(chain)
            seen.setdefault((chain, number), set()).add(residue)
            assigned.append((index, chain, number))
            previous = (chain, residue)
    if not repeated:
        return text, {}
    # Every copy gets an unused two-character id for reading; the chains are renamed afterwards.
    used = {atom_residue(line)[0] for line in lines if line.startswith(("ATOM  ", "HETATM"))}
    free = (a + b for a in "~^" for b in "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQR")
    names = {}
    ids = {}
    for index, chain, number in assigned:
        if chain not in repeated:
            continue
        if (chain, number) not in ids:
            code = next((c for c in free if c not in used), None)
            if code is None:
                raise ValueError("structure file '%s' repeats its chains too often" % path)
            ids[(chain, number)] = code
            names[code] = "%s~%d" % (chain, number)
        line = lines[index]
        lines[index] = line[:20] + ids[(chain, number)] + line[22:]
    return "".join(lines), names


def without_columns_73_to_80(text):
    """The PDB text with the atom records cut after column 72."""
    return "".join(line[:72] + "\n" if line.startswith(PDB_ATOM_RECORDS) else line
                   for line in text.splitlines(True))


def read_pdb(text, path):
    try:
        return gemmi.read_pdb_string(text)
    except (RuntimeError, ValueError, IndexError) as first:
        # Old files carry other text (segment ids, serial numbers) where the element and charge
        # now stand; the element can be told from the atom name instead.
        try:
            return gemmi.read_pdb_string(without_columns_73_to_80(text))
        except (RuntimeError, ValueError, IndexError):
            message = str(first).splitlines()[0] if str(first) else type(first).__name__
            raise ValueError("could not read structure file '%s' as PDB: %s"
                             % (path, message)) from None


def read_mmcif(text, path):
    try:
        document = gemmi.cif.read_string(text)
        block = document.sole_block()
        return gemmi.make_structure_from_block(block)
    except (RuntimeError, ValueError, IndexError) as e:
        message = str(e).splitlines()[0] if str(e) else type(e).__name__
        raise ValueError("could not read structure file '%s' as mmCIF: %s" % (path, message)) \
            from None


def read_structure(path):
    """The structure of a PDB or mmCIF file (optionally gzipped), with repeated chains split.

    Returns the structure and a map from each split chain's name to the chain id in the file.
    ValueError when it cannot be read or holds no atoms."""
    text = read_text(path)
    split = {}
    if is_mmcif(path, text):
        structure = read_mmcif(text, path)
    else:
        text, codes = split_repeated_chains(text, path)
        structure = read_pdb(text, path)
        for model in structure:
            for chain in model:
                if chain.name in codes:
                    chain.name = codes[chain.name]
        split = {name: name.rsplit("~", 1)[0] for name in codes.values()}
    if not any(len(residue) for model in structure for chain in model for residue in chain):
        raise ValueError("structure file '%s' holds no atoms" % path)
    return structure, split


def select_models(structure, model, path):
    """Indices of the models asked for: None for the first, "all", or a model number."""
    if model is None:
        return [0]
    if model == "all":
        return list(range(len(structure)))
    for index, candidate in enumerate(structure):
        if candidate.name == model:
            return [index]
    raise ValueError("structure file '%s' has no model %s; its models are %s"
                     % (path, model, " ".join(m.name for m in structure)))


def is_amino_acid(residue):
    info = gemmi.find_tabulated_residue(residue.name)
    if info is not None:
        return info.is_amino_acid()
    return all(residue.find_atom(name, "*") is not None for name in ("N", "CA", "C"))


def distance(a, b, name_a, name_b):
    atom_a = a.find_atom(name_a, "*")
    atom_b = b.find_atom(name_b, "*")
    return atom_a.pos.dist(atom_b.pos) if atom_a and atom_b else float("inf")


def follows(previous, residue):
    """True when the residue is bonded to the previous one along the chain."""
    return (distance(previous, residue, "C", "N") <= LARGEST_BOND
            or distance(previous, residue, "O3'", "P") <= LARGEST_BOND
            or (len(previous) == 1 and len(residue) == 1
                and distance(previous, residue, "CA", "CA") <= LARGEST_CA_STEP))


def sequence_positions(residues):
    """The place of each residue of a chain in its sequence: its label_seq_id when every residue
    has one, otherwise counted along the chain, one up for a bonded neighbour, and across a break
    by the difference of the author numbers (at least 2, so a break always leaves a gap)."""
    positions = [residue.label_seq for residue in residues]
    if residues and None not in positions and len(set(positions)) == len(positions):
        return positions
    positions = []
    for index, residue in enumerate(residues):
        if index == 0:
            positions.append(residue.seqid.num)
            continue
        previous = residues[index - 1]
        step = 1 if follows(previous, residue) else max(2, residue.seqid.num - previous.seqid.num)
        positions.append(positions[-1] + step)
    return positions


def check_unique(chain, path):
    seen = set()
    for residue in chain:
        key = (residue.seqid.num, residue.seqid.icode)
        atoms = [(atom.name, atom.altloc) for atom in residue]
        if key in seen or len(set(atoms)) != len(atoms):
            raise ValueError("residue %d%s of chain '%s' appears twice in structure file '%s'"
                             % (residue.seqid.num, residue.seqid.icode.strip(), chain.name, path))
        seen.add(key)


def read_model(structure, index, path, all_polymers=False, accept_incomplete=False):
    """The residues of one model that the pipelines score, chain by chain in file order.

    Keeps heavy atoms of polymer residues (the first alternative conformation), by default only
    the amino acids; fails when none is left or when most amino acids lack their side chain."""
    structure = structure.clone()
    while len(structure) > index + 1:
        del structure[index + 1]
    for _ in range(index):
        del structure[0]
    structure.setup_entities()
    structure.assign_label_seq_id(False)
    structure.remove_hydrogens()
    structure.remove_ligands_and_waters()
    structure.remove_alternative_conformations()
    structure.remove_empty_chains()
    residues = []
    for chain in structure[0]:
        check_unique(chain, path)
        polymer = [residue for residue in chain if len(residue)]
        for residue, position in zip(polymer, sequence_positions(polymer)):
            if all_polymers or is_amino_acid(residue):
                residues.append(Residue(chain.name, residue, position))
    if not residues:
        raise ValueError("structure file '%s' holds no %s residues" %
                         (path, "polymer" if all_polymers else "amino-acid"))
    if not accept_incomplete:
        with_side_chain = [any(atom.name not in MAIN_CHAIN_ATOMS for atom in r.residue)
                           for r in residues if r.name != "GLY" and is_amino_acid(r.residue)]
        missing = with_side_chain.count(False)
        if missing > LARGEST_SHARE_WITHOUT_SIDE_CHAINS * len(with_side_chain):
            raise ValueError("%d of the %d amino-acid residues of structure file '%s' have no "
                             "side-chain atoms (a CA-only or backbone-only model)"
                             % (missing, len(with_side_chain), path))
    return structure, residues


DESCRIPTOR_VALUE = re.compile(r"[^\s<>]+")


def descriptor_value(value):
    if not DESCRIPTOR_VALUE.fullmatch(value):
        raise ValueError("the name '%s' holds a character that a descriptor cannot carry" % value)
    return value


def author_descriptor(chain, number, insertion_code, name):
    """c<chain>r<number>i<insertion code>R<name>, leaving out an empty chain or insertion code."""
    return (("c<%s>" % descriptor_value(chain) if chain else "") + "r<%d>" % number
            + ("i<%s>" % descriptor_value(insertion_code) if insertion_code else "")
            + "R<%s>" % descriptor_value(name))


DESCRIPTOR_FIELD = re.compile(r"([a-zA-Z])<([^<>\s]+)>")
RESIDUE_MARKERS = {"c", "r", "i", "R"}


def residue_key(chain_name, number, insertion_code, residue_name):
    return (chain_name, number, insertion_code, residue_name)


def parse_descriptor(text):
    """The residue key (chain, number, insertion code, name) of a descriptor text such as
    c<A>r<52>i<A>R<GLY>, or None when it is not a residue's descriptor."""
    fields = {}
    position = 0
    for match in DESCRIPTOR_FIELD.finditer(text):
        if match.start() != position or match.group(1) not in RESIDUE_MARKERS:
            return None
        if fields.setdefault(match.group(1), match.group(2)) != match.group(2):
            return None
        position = match.end()
    if position != len(text) or "r" not in fields or "R" not in fields:
        return None
    if not re.fullmatch(r"-?(0|[1-9][0-9]*)", fields["r"]):
        return None
    return residue_key(fields.get("c", ""), int(fields["r"]), fields.get("i", ""), fields["R"])
