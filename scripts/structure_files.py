"""Reading structure files for the project's scripts, with one kind of error for every failure.

read_structure reads a PDB, PQR-like or mmCIF file (optionally gzipped) into a gemmi structure.
Force-field residue names of amino acids (HSD, CYX, GLNN, NTER patches, ...) are read as the
standard amino acids, and ligands may repeat the number of a residue of their chain. Copies of one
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
# Residue names that force fields give to standard amino acids in a protonation or bonding state.
FORCE_FIELD_NAMES = {
    "HID": "HIS", "HIE": "HIS", "HIP": "HIS", "HSD": "HIS", "HSE": "HIS", "HSP": "HIS",
    "CYX": "CYS", "CYM": "CYS", "ASH": "ASP", "GLH": "GLU", "LYN": "LYS",
    "PSER": "SEP", "PTHR": "TPO", "PTYR": "PTR", "HMS": "HIC",
}
# Residues that only carry the terminal atoms of the amino acid with the same number.
TERMINAL_PATCHES = {"NTER", "CTER", "CTE"}
# Atoms of N-terminal acetyl and C-terminal amide or carboxyl patches within an amino acid.
PATCH_ATOMS = {"CAY", "CY", "OY", "NT", "CAT", "OT1", "OT2", "OXT"}
# Heavy atoms of the side chains of the standard amino acids.
SIDE_CHAINS = {
    "GLY": "", "ALA": "CB", "SER": "CB OG", "CYS": "CB SG", "VAL": "CB CG1 CG2",
    "THR": "CB OG1 CG2", "LEU": "CB CG CD1 CD2", "ILE": "CB CG1 CG2 CD1", "MET": "CB CG SD CE",
    "PRO": "CB CG CD", "PHE": "CB CG CD1 CD2 CE1 CE2 CZ", "TYR": "CB CG CD1 CD2 CE1 CE2 CZ OH",
    "TRP": "CB CG CD1 CD2 NE1 CE2 CE3 CZ2 CZ3 CH2", "HIS": "CB CG ND1 CD2 CE1 NE2",
    "ASP": "CB CG OD1 OD2", "ASN": "CB CG OD1 ND2", "GLU": "CB CG CD OE1 OE2",
    "GLN": "CB CG CD OE1 NE2", "LYS": "CB CG CD CE NZ", "ARG": "CB CG CD NE CZ NH1 NH2",
}
AMINO_ACID_ATOMS = {name: frozenset(("N CA C O " + atoms).split())
                    for name, atoms in SIDE_CHAINS.items()}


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


PDB_NUMBER = re.compile(r"\s*-?\d+")
PDB_COORDINATE = re.compile(r"\s*-?\d*\.\d+")
PQR_NUMBER = re.compile(r"(-?\d+)([A-Za-z]?)")
# Largest difference of a coordinate read from the PDB columns and from the whitespace fields.
SAME_COORDINATE = 5e-4
PDB_ATOM_LINE = "%-6s%5d %-4s %-3s%2s%4d%1s   %8.3f%8.3f%8.3f%6.2f%6.2f          %2s\n"


def pdb_atom_fields(line):
    """(atom, residue name, chain, number, insertion code, x, y, z) of an atom record read by the
    PDB columns, or None when the number and coordinates do not stand in their columns."""
    line = line.rstrip("\r\n")
    if (len(line) < 54 or not PDB_NUMBER.fullmatch(line[22:26])
            or not all(PDB_COORDINATE.fullmatch(line[i:i + 8]) for i in (30, 38, 46))):
        return None
    return (line[12:16].strip(), line[17:20].strip(), line[20:22].strip(), int(line[22:26]),
            line[26].strip(), float(line[30:38]), float(line[38:46]), float(line[46:54]))


def pqr_atom_fields(line):
    """The same fields of a PQR atom record, read by whitespace (record, serial, atom, residue name,
    an optional chain, number with an optional insertion code, x, y, z, charge and radius), or
    None when the line has other fields."""
    fields = line.split()
    if len(fields) not in (10, 11) or fields[0] not in ("ATOM", "HETATM") \
            or not fields[1].isdigit() or len(fields[2]) > 4 or len(fields[3]) > 4:
        return None
    chain = fields[4] if len(fields) == 11 else ""
    number = PQR_NUMBER.fullmatch(fields[-6])
    if len(chain) > 2 or not number:
        return None
    try:
        x, y, z, _, _ = (float(value) for value in fields[-5:])
    except ValueError:
        return None
    return fields[2], fields[3], chain, int(number[1]), number[2], x, y, z


def same_fields(columns, fields):
    return columns[:5] == fields[:5] and all(abs(a - b) <= SAME_COORDINATE
                                             for a, b in zip(columns[5:], fields[5:]))


def is_hydrogen(atom):
    return atom.lstrip("0123456789")[:1] == "H"


def is_known(name):
    info = gemmi.find_tabulated_residue(name)
    return info is not None and info.kind != gemmi.ResidueInfoKind.UNKNOWN


def is_ligand_name(name):
    """True for a residue name known to be neither an amino acid nor a nucleotide."""
    info = gemmi.find_tabulated_residue(name)
    return (info is not None and info.kind != gemmi.ResidueInfoKind.UNKNOWN
            and not info.is_amino_acid() and not info.is_nucleic_acid())


def residue_name(name, atoms):
    """The name a residue is read under: a force-field name of an amino acid becomes the standard
    name, and so does an unknown name whose residue holds exactly the heavy atoms of one standard
    amino acid (besides the atoms of terminal patches); any other name stays."""
    if is_known(name):
        return name
    if name in FORCE_FIELD_NAMES:
        return FORCE_FIELD_NAMES[name]
    if len(name) == 4:
        # N- and C-terminal forms: GLNN, PHEC, NALA, CPHE.
        for base, end in ((name[:3], name[3]), (name[1:], name[0])):
            if base in AMINO_ACID_ATOMS and end in "NC":
                return base
    heavy = {atom for atom in atoms if not is_hydrogen(atom)}
    if {"N", "CA", "C"} <= heavy:
        core = heavy - PATCH_ATOMS - {"O"}
        matches = [aa for aa, aa_atoms in AMINO_ACID_ATOMS.items() if core == aa_atoms - {"O"}]
        if len(matches) == 1:
            return matches[0]
    return name


def standard_residues(records):
    """The residue and atom name of each atom record, given as (atom, residue name, chain, number,
    insertion code), under which it is read: residue names made standard by residue_name, and a
    terminal patch next to an amino acid with the same number merged into it, its OT1 and OT2
    becoming O and OXT when the amino acid has none."""
    groups = []  # [first, last + 1) of consecutive records of one residue
    for index, record in enumerate(records):
        if groups and records[groups[-1][0]][1:] == record[1:]:
            groups[-1][1] = index + 1
        else:
            groups.append([index, index + 1])
    atoms = [[records[k][0] for k in range(first, end)] for first, end in groups]
    names = [residue_name(records[first][1], atoms[g]) for g, (first, _) in enumerate(groups)]
    result = []
    for g, (first, end) in enumerate(groups):
        name, renamed = names[g], {}
        if records[first][1] in TERMINAL_PATCHES:
            for n in (g - 1, g + 1):
                if (0 <= n < len(groups) and records[groups[n][0]][2:] == records[first][2:]
                        and is_amino_acid_name(names[n])):
                    name = names[n]
                    renamed = {old: new for old, new in (("OT1", "O"), ("OT2", "OXT"))
                               if new not in atoms[n]}
                    break
        result.extend((name, renamed.get(atom, atom)) for atom in atoms[g])
    return result


def is_amino_acid_name(name):
    info = gemmi.find_tabulated_residue(name)
    return info is not None and info.is_amino_acid()


def element_of(atom, residue):
    """The element of an atom of a PQR file, which has no element column: an ion is named like
    its residue (ZN, CA, NA), any other atom by the first letter of its name."""
    return atom if atom == residue and len(atom) <= 2 else atom.lstrip("0123456789")[:1]


def pdb_records(text, path):
    """The PDB text that gemmi reads for a PDB or PQR-like file.

    A PQR-like file (atom records of whitespace-separated fields, with a charge and radius for an
    occupancy and B-factor and no element) is read by its fields when a line does not fit the PDB
    columns or reads otherwise by them (a four-character atom or residue name shifts the
    columns), and written again as PDB atom records. In either layout, residue names are made
    standard by standard_residues. A line that fits neither layout is refused."""
    lines = text.splitlines(True)
    atoms = [index for index, line in enumerate(lines) if line.startswith(("ATOM", "HETATM"))]
    columns = {}
    fields = {}
    for index in atoms:
        columns[index] = pdb_atom_fields(lines[index])
        fields[index] = pqr_atom_fields(lines[index])
        if columns[index] is None and fields[index] is None:
            raise ValueError("line %d of structure file '%s' is neither a PDB nor a PQR atom "
                             "record: %s" % (index + 1, path, lines[index].strip()))
    pqr = all(fields[i] is not None for i in atoms) and any(
        columns[i] is None or not same_fields(columns[i], fields[i]) for i in atoms)
    if not pqr:
        unfit = next((i for i in atoms if columns[i] is None), None)
        if unfit is not None:
            other = next(i for i in atoms if fields[i] is None)
            raise ValueError("line %d of structure file '%s' fits only the fields of a PQR atom "
                             "record and line %d only the columns of a PDB one"
                             % (unfit + 1, path, other + 1))
    read = fields if pqr else columns
    names = standard_residues([read[i][:5] for i in atoms])
    for index, (name, atom) in zip(atoms, names):
        line = lines[index]
        if pqr:
            _, residue, chain, number, code, x, y, z = read[index]
            if len(name) > 3:
                name = "UNL"  # an unknown ligand: the PDB columns hold three characters
            line = PDB_ATOM_LINE % (line.split()[0], int(line.split()[1]) % 100000,
                                    atom if len(atom) == 4 else " " + atom, name, chain, number,
                                    code, x, y, z, 1.0, 0.0, element_of(atom, residue))
            if len(line) != 79:
                raise ValueError("line %d of structure file '%s' holds a number too large for "
                                 "a PDB atom record: %s" % (index + 1, path, lines[index].strip()))
        else:
            if name != read[index][1]:
                line = line[:17] + "%-3s" % name + line[20:]
            if atom != read[index][0]:
                line = line[:12] + " %-3s" % atom + line[16:]
        lines[index] = line
    return "".join(lines)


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
            name = line[17:20].strip()
            if name in WATER_NAMES or is_ligand_name(name):
                # Waters and ligands are often numbered anew, after TER or not; they are dropped
                # in any case.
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
        text, codes = split_repeated_chains(pdb_records(text, path), path)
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
