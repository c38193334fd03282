"""Makes models of the chains of a backbone database that look like the predictions of real
structure-prediction servers, good and failed, each with its true quality against the native.

    python3 -m cpann.model_decoys --structure-db structure_db.dat --output-dir DIR \
        [--exclude-chains FILE] [--targets N] [--jobs N] [--seed N]

The database is the binary backbone database that `cpann fit-residue-terms` reads (N, CA, C and
O of every residue of culled native chains). The chains of --exclude-chains (PDBID_CHAIN, one a
line) and every chain that mmseqs2 finds homologous to one of them (e-value at most 1e-3) are
left out, as targets and as templates. The other chains are clustered by mmseqs2 (e-value 1e-3,
coverage 0.8); clusters joined by a target-to-target hit form one homology group, and a group
goes to the validation split when a hash of its name falls in the --validation-share, else to
training. At most one target is drawn per group, among the continuous chains whose length lies
between --lengths.

Per target, the native (its backbone as the database holds it, side chains built by ProMod3) and
these models, each as a gzipped PDB file numbered 1..N like the native:

- homology: ProMod3 models on templates that mmseqs2 finds among the database's own chains, the
  best hit of each band of sequence identity (90-100 %, 50-90 %, 30-50 %, below 30 %);
- shifted: a homology alignment with one or two segments moved 2 to 5 places out of register;
- partial: a homology model cut to a contiguous 40 to 75 % of the chain;
- neighbour: ProMod3 models on the TMalign alignment to the chains of highest TM-score among
  low-identity hits and a random sample of chains of a similar length (structural neighbours);
- threaded: ProMod3 models of the sequence threaded without gaps, or with a few short ones, on
  random chains of unrelated homology groups at least as long (failed folds);
- swapped: the sequence threaded on the native's own backbone with its two halves swapped;
- hinge, register, tail, segment and noise: the project's decoy families (cpann.decoys) made
  from the native.

Labels against the native: GDT_TS and TM-score by TMscore (normalised by the native's length, so
a partial model loses what it lacks), and the CA lDDT of every residue (inclusion radius 15 A,
thresholds 0.5, 1, 2 and 4 A, over the residues the model and the native share), as
cpann.real_models computes it. Into --output-dir go:

- TARGET/: the native TARGET.pdb.gz and the models TARGET_KIND.pdb.gz; labels.tsv (file,
  target, native, gdt_ts, tm_score, kind), which cpann.real_models reads; residues.tsv (file,
  chain, number, ca_lddt); models.tsv (file, kind, template, identity, residues, seconds);
- groups.tsv: target, group, split (train or validation);
- train/ and validation/: every target's files of the split (symbolic links) with one labels.tsv,
  for cpann.real_models;
- work/: the mmseqs2 results, reused by a later run.

A run can be stopped and run again: every file is written under a temporary name and renamed,
a model already made is not made again, and a target whose labels.tsv exists is skipped. The same
database, options and --seed give the same targets and models (ProMod3's own sampling aside).
Standard error counts the targets done with the time left.
"""
import argparse
import gzip
import hashlib
import multiprocessing
import os
import random
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

import numpy

# The header of the backbone database layout read here (see src/terms/backbone_database.h).
DATABASE_HEADER = bytes([
    0xd2, 0x04, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00,
    0x00, 0x02, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x06, 0x00,
    0x00, 0x00, 0x58, 0x00, 0x00, 0x00, 0x28, 0x00, 0x00, 0x00, 0x18, 0x00, 0x00, 0x00, 0x06,
    0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3f,
    0x01, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00])
AMINO_ACIDS = "ACDEFGHIKLMNPQRSTVWY"
THREE_LETTERS = dict(zip(AMINO_ACIDS, [
    "ALA", "CYS", "ASP", "GLU", "PHE", "GLY", "HIS", "ILE", "LYS", "LEU", "MET", "ASN", "PRO",
    "GLN", "ARG", "SER", "THR", "VAL", "TRP", "TYR"]))
BACKBONE = ("N", "CA", "C", "O")
# Largest CA-CA step of a continuous chain, in angstroms.
LONGEST_STEP = 4.2
# Bands of sequence identity of the homology templates, highest first.
IDENTITY_BANDS = [(0.9, 1.01), (0.5, 0.9), (0.3, 0.5), (0.0, 0.3)]
# Identity below which a hit may serve as a structural neighbour.
NEIGHBOUR_IDENTITY = 0.3
# Chains of a similar length sampled per target as structural-neighbour candidates.
NEIGHBOUR_SAMPLE = 40
# Most models on structural neighbours per target.
MOST_NEIGHBOURS = 3
# The noise of the noise decoys, in angstroms.
NOISE_SIGMAS = (1.5, 3.0)
# How many models of each kind a target gets; a homology template missing makes one more
# neighbour model instead.
PLAN = [("homology", len(IDENTITY_BANDS)), ("shifted", 2), ("partial", 2), ("neighbour", 3),
        ("threaded", 9), ("swapped", 1), ("hinge", 1), ("register", 1), ("tail", 1),
        ("segment", 1), ("noise", len(NOISE_SIGMAS))]
KINDS = ["native"] + [kind for kind, _ in PLAN]
FAMILY = {"hinge", "register", "tail", "segment", "noise"}
# Longest unaligned end of a template's alignment that a model builds.
LONGEST_END = 15
# Seconds a model may take before it is given up.
MODEL_SECONDS = 120


class DecoyError(Exception):
    pass


# ---------------------------------------------------------------------------------------------
# The database


class Database:
    """The chains of a backbone database: names, sequences and N, CA, C, O coordinates."""

    def __init__(self, path):
        try:
            with open(path, "rb") as f:
                data = f.read()
        except OSError as e:
            raise DecoyError("could not read backbone database '%s': %s" % (path, e.strerror))
        if data[:len(DATABASE_HEADER)] != DATABASE_HEADER:
            raise DecoyError("'%s' is not a backbone database of the layout read here" % path)
        at = len(DATABASE_HEADER) + 4
        self.names, self.offsets, self.sizes = [], [], []
        try:
            (count,) = struct.unpack_from("<Q", data, at)
            at += 8
            residues = 0
            for _ in range(count):
                texts = []
                for _ in range(2):
                    (length,) = struct.unpack_from("<I", data, at)
                    texts.append(data[at + 4:at + 4 + length].decode("ascii"))
                    at += 4 + length
                offset, size = struct.unpack_from("<IH", data, at)
                at += 8 + 12
                if offset != residues:
                    raise DecoyError("backbone database '%s' is damaged: chain %s does not start "
                                     "where the one before it ends" % (path, "_".join(texts)))
                residues += size
                self.names.append("_".join(texts))
                self.offsets.append(offset)
                self.sizes.append(size)
            (letters,) = struct.unpack_from("<Q", data, at)
            if letters != residues:
                raise DecoyError("backbone database '%s' is damaged: the sequence does not fit "
                                 "the table" % path)
            self.sequence = data[at + 8:at + 8 + letters].decode("ascii")
            at += 8 + letters
            (points,) = struct.unpack_from("<Q", data, at)
            if points != residues or len(data) < at + 8 + 24 * residues:
                raise DecoyError("backbone database '%s' is damaged: the coordinates do not fit "
                                 "the table" % path)
            raw = numpy.frombuffer(data, dtype="<u2", count=12 * residues, offset=at + 8)
        except struct.error:
            raise DecoyError("backbone database '%s' ends too early" % path) from None
        self.coordinates = raw.reshape(-1, 4, 3).astype(numpy.float64) * 0.01
        self.index = {name: i for i, name in enumerate(self.names)}

    def chain_sequence(self, i):
        return self.sequence[self.offsets[i]:self.offsets[i] + self.sizes[i]]

    def backbone(self, i):
        return self.coordinates[self.offsets[i]:self.offsets[i] + self.sizes[i]]

    def continuous(self, i):
        ca = self.backbone(i)[:, 1]
        return bool(numpy.all(numpy.linalg.norm(numpy.diff(ca, axis=0), axis=1) < LONGEST_STEP))


def read_chain_list(path):
    try:
        with open(path) as f:
            return {line.strip() for line in f if line.strip()}
    except OSError as e:
        raise DecoyError("could not read the chain list '%s': %s" % (path, e.strerror)) from None


# ---------------------------------------------------------------------------------------------
# Files


def write_atomic(path, data):
    """Writes bytes under a temporary name beside the path, then renames it to the path; a file
    that already holds them is left as it is. Returns whether it wrote."""
    if os.path.isfile(path):
        with open(path, "rb") as f:
            if f.read() == data:
                return False
    folder = os.path.dirname(path) or "."
    handle, temporary = tempfile.mkstemp(dir=folder, prefix=".part-")
    try:
        with os.fdopen(handle, "wb") as f:
            f.write(data)
        os.replace(temporary, path)
    except BaseException:
        if os.path.exists(temporary):
            os.unlink(temporary)
        raise
    return True


def write_table(path, header, rows):
    lines = ["\t".join(header)] + ["\t".join(str(v) for v in row) for row in rows]
    write_atomic(path, ("\n".join(lines) + "\n").encode())


def read_table(path):
    with open(path) as f:
        lines = f.read().splitlines()
    header = lines[0].split("\t")
    return [dict(zip(header, line.split("\t"))) for line in lines[1:]]


def pdb_text(residues):
    """PDB ATOM records of residues given as (name, number, [(atom, (x, y, z)), ...]), chain A."""
    lines, serial = [], 0
    for name, number, atoms in residues:
        for atom, p in atoms:
            serial += 1
            padded = atom if len(atom) == 4 else " " + atom
            lines.append("ATOM  %5d %-4s %3s A%4d    %8.3f%8.3f%8.3f  1.00  0.00          %2s"
                         % (serial, padded, name, number, p[0], p[1], p[2], atom[0]))
    lines += ["TER", "END"]
    return "\n".join(lines) + "\n"


def read_pdb(text):
    """The residues of the first model of a PDB text as (name, number, [(atom, xyz), ...])."""
    residues, last = [], None
    for line in text.splitlines():
        if line.startswith("ENDMDL"):
            break
        if not line.startswith("ATOM"):
            continue
        number = int(line[22:26])
        key = (line[21], number, line[26])
        if key != last:
            residues.append((line[17:20].strip(), number, []))
            last = key
        residues[-1][2].append((line[12:16].strip(),
                                (float(line[30:38]), float(line[38:46]), float(line[46:54]))))
    return residues


def ca_by_number(residues):
    return {number: dict(atoms)["CA"] for _, number, atoms in residues if "CA" in dict(atoms)}


# ---------------------------------------------------------------------------------------------
# Labels


def lddt_ca(model, native):
    """Per-residue CA lDDT of model against native, both {residue number: CA}, over the residues
    both have (inclusion radius 15 A, thresholds 0.5, 1, 2, 4 A); None for a residue without a
    neighbour."""
    keys = sorted(k for k in model if k in native)
    if not keys:
        return {}
    a = numpy.array([native[k] for k in keys])
    b = numpy.array([model[k] for k in keys])
    d_native = numpy.linalg.norm(a[:, None] - a[None], axis=2)
    d_model = numpy.linalg.norm(b[:, None] - b[None], axis=2)
    near = (d_native < 15.0) & ~numpy.eye(len(keys), dtype=bool)
    difference = numpy.abs(d_native - d_model)
    kept = sum((difference < t).astype(float) for t in (0.5, 1.0, 2.0, 4.0)) / 4
    total = near.sum(axis=1)
    score = (kept * near).sum(axis=1)
    return {k: (score[i] / total[i] if total[i] else None) for i, k in enumerate(keys)}


def tm_scores(model_path, native_path):
    """(GDT_TS, TM-score) of a model against its native by TMscore, both plain PDB files."""
    p = subprocess.run(["TMscore", model_path, native_path], capture_output=True, text=True)
    gdt = tm = None
    for line in p.stdout.splitlines():
        if line.startswith("TM-score") and "=" in line:
            tm = float(line.split("=")[1].split()[0])
        elif line.startswith("GDT-TS-score"):
            gdt = float(line.split("=")[1].split()[0])
    if gdt is None or tm is None:
        raise DecoyError("TMscore gave no scores for '%s': %s" % (model_path,
                                                                  (p.stdout + p.stderr).strip()))
    return gdt, tm


# ---------------------------------------------------------------------------------------------
# mmseqs2


def write_fasta(path, database, chains):
    """Writes the chains as FASTA; returns whether the file changed."""
    return write_atomic(path, "".join(">%s\n%s\n" % (database.names[i],
                                                     database.chain_sequence(i))
                                      for i in chains).encode())


def mmseqs(arguments, work):
    p = subprocess.run(["mmseqs"] + arguments, capture_output=True, text=True, cwd=work)
    if p.returncode != 0:
        raise DecoyError("mmseqs %s failed: %s" % (arguments[0], p.stderr.strip()[-500:]))


SEARCH_COLUMNS = ["query", "target", "fident", "alnlen", "evalue", "qstart", "qend", "tstart",
                  "tend", "qaln", "taln"]


def search(work, name, queries, database_fasta, threads):
    """The mmseqs2 hits of the query FASTA in the database FASTA (e-value at most 1e-3), kept in
    work/NAME.m8 and read from there when it exists."""
    result = os.path.join(work, name + ".m8")
    if not os.path.exists(result):
        scratch = tempfile.mkdtemp(dir=work, prefix=".mmseqs-")
        try:
            mmseqs(["easy-search", queries, database_fasta, result + ".part", scratch,
                    "--threads", str(threads), "-e", "1e-3", "--max-seqs", "1000", "-v", "1",
                    "--format-output", ",".join(SEARCH_COLUMNS)], work)
            os.replace(result + ".part", result)
        finally:
            shutil.rmtree(scratch, ignore_errors=True)
    hits = []
    with open(result) as f:
        for line in f:
            values = dict(zip(SEARCH_COLUMNS, line.rstrip("\n").split("\t")))
            for key in ("fident", "evalue"):
                values[key] = float(values[key])
            for key in ("alnlen", "qstart", "qend", "tstart", "tend"):
                values[key] = int(values[key])
            hits.append(values)
    return hits


def cluster(work, database_fasta, threads):
    """{chain: cluster representative} by mmseqs2 easy-cluster, kept in work/clusters.tsv."""
    result = os.path.join(work, "clusters.tsv")
    if not os.path.exists(result):
        scratch = tempfile.mkdtemp(dir=work, prefix=".mmseqs-")
        try:
            prefix = os.path.join(scratch, "clusters")
            mmseqs(["easy-cluster", database_fasta, prefix, scratch, "--threads", str(threads),
                    "-e", "1e-3", "-c", "0.8", "-v", "1"], work)
            os.replace(prefix + "_cluster.tsv", result)
        finally:
            shutil.rmtree(scratch, ignore_errors=True)
    groups = {}
    with open(result) as f:
        for line in f:
            representative, member = line.split()
            groups[member] = representative
    return groups


# ---------------------------------------------------------------------------------------------
# Alignments: a model's alignment is a list, per target residue, of the template residue it sits
# on (an index into the template's residues) or None.


def from_mmseqs(hit, length):
    """The alignment of an mmseqs2 hit as a list over the target's residues."""
    mapping = [None] * length
    q, t = hit["qstart"] - 1, hit["tstart"] - 1
    for a, b in zip(hit["qaln"], hit["taln"]):
        if a != "-" and b != "-":
            mapping[q] = t
        if a != "-":
            q += 1
        if b != "-":
            t += 1
    return mapping


def monotonic(mapping):
    """The mapping with every residue dropped that would sit on a template residue at or before
    the one of a residue before it."""
    result, last = [], -1
    for m in mapping:
        if m is not None and m > last:
            result.append(m)
            last = m
        else:
            result.append(None)
    return result


def shifted(mapping, template_length, generator):
    """One or two segments of 10 to 40 aligned residues moved 2 to 5 places out of register,
    within the template's residues."""
    mapping = list(mapping)
    aligned = [i for i, m in enumerate(mapping) if m is not None]
    if len(aligned) < 20:
        return None
    for _ in range(generator.randint(1, 2)):
        length = generator.randint(10, min(40, len(aligned) // 2))
        start = generator.randint(0, len(aligned) - length)
        shift = generator.randint(2, 5) * generator.choice((-1, 1))
        members = aligned[start:start + length]
        old = {i: mapping[i] for i in members}
        for i in members:
            mapping[i] = old[i] + shift if 0 <= old[i] + shift < template_length else None
    return monotonic(mapping)


def identity(mapping, target, template):
    pairs = [(target[i], template[m]) for i, m in enumerate(mapping) if m is not None]
    return sum(a == b for a, b in pairs) / max(1, len(pairs))


# ---------------------------------------------------------------------------------------------
# TMalign


def tmalign(native_path, template_path):
    """(TM-score normalised by the native, the alignment of the native's residues onto the
    template's) of TMalign, the native given first."""
    p = subprocess.run(["TMalign", native_path, template_path], capture_output=True, text=True)
    lines = p.stdout.splitlines()
    tm, alignment = None, None
    for k, line in enumerate(lines):
        if line.startswith("TM-score=") and "Chain_1" in line:
            tm = float(line.split("=")[1].split()[0])
        if line.startswith('(":"') and k + 3 < len(lines):
            alignment = (lines[k + 1], lines[k + 3])
    if tm is None or alignment is None:
        return None, None
    first, second = alignment
    mapping, q, t = [], 0, 0
    for a, b in zip(first, second):
        if a != "-":
            mapping.append(t if b != "-" else None)
            q += 1
        if b != "-":
            t += 1
    return tm, mapping


# ---------------------------------------------------------------------------------------------
# ProMod3


class Modeller:
    """Builds models with ProMod3 from a target sequence, template backbones and an alignment."""

    def __init__(self):
        import ost
        from ost import conop, geom, io, mol, seq
        from promod3 import modelling
        ost.PushVerbosityLevel(-1)
        self.conop, self.geom, self.io, self.mol, self.seq = conop, geom, io, mol, seq
        self.modelling = modelling

    def entity(self, letters, backbone):
        mol, geom = self.mol, self.geom
        entity = mol.CreateEntity()
        edit = entity.EditXCS(mol.BUFFERED_EDIT)
        chain = edit.InsertChain("A")
        for number, (letter, atoms) in enumerate(zip(letters, backbone), 1):
            residue = edit.AppendResidue(chain, THREE_LETTERS[letter], mol.ResNum(number))
            residue.SetOneLetterCode(letter)
            for name, p in zip(BACKBONE, atoms):
                edit.InsertAtom(residue, name, geom.Vec3(*p), name[0])
        edit.UpdateICS()
        return entity

    def alignment(self, target, letters, backbone, mapping):
        """The alignment of the target onto the template residues the mapping names, with the
        template's used stretch attached."""
        used = [m for m in mapping if m is not None]
        first, last = min(used), max(used)
        entity = self.entity(letters[first:last + 1], backbone[first:last + 1])
        target_text, template_text = [], []
        t = first
        for i, m in enumerate(mapping):
            if m is None:
                target_text.append(target[i])
                template_text.append("-")
                continue
            while t < m:
                target_text.append("-")
                template_text.append(letters[t])
                t += 1
            target_text.append(target[i])
            template_text.append(letters[m])
            t = m + 1
        alignment = self.seq.CreateAlignment(
            self.seq.CreateSequence("target", "".join(target_text)),
            self.seq.CreateSequence("template", "".join(template_text)))
        alignment.AttachView(1, entity.CreateFullView())
        return alignment

    def model(self, target, letters, backbone, mapping, full=True, termini=True):
        """A ProMod3 model as (name, number, atoms) residues: its gaps closed and its termini
        built when full (the termini left out without termini), else the template's backbone
        with side chains."""
        handle = self.modelling.BuildRawModel(self.alignment(target, letters, backbone, mapping))
        if full:
            model = self.modelling.BuildFromRawModel(handle, model_termini=termini)
        else:
            self.modelling.BuildSidechains(handle)
            model = handle.model
        residues = []
        for residue in model.residues:
            atoms = [(a.name, (a.pos[0], a.pos[1], a.pos[2])) for a in residue.atoms
                     if a.element != "H"]
            residues.append((residue.name, residue.number.num, atoms))
        return residues


# ---------------------------------------------------------------------------------------------
# Targets


class Timeout(Exception):
    pass


def on_alarm(signum, frame):
    raise Timeout()


class Target:
    """Makes the native and the models of one target into its folder."""

    def __init__(self, context, name):
        self.context = context
        self.database = database = context.database
        self.name = name
        self.index = database.index[name]
        self.sequence = database.chain_sequence(self.index)
        self.backbone = database.backbone(self.index)
        self.folder = os.path.join(context.output, name)
        self.done = os.path.join(self.folder, "work")

    def generator(self, what):
        return random.Random("%d %s %s" % (self.context.seed, self.name, what))

    def path(self, model):
        return os.path.join(self.folder, model + ".pdb.gz")

    def native_path(self):
        return self.path(self.name)

    def native_residues(self):
        with gzip.open(self.native_path(), "rt") as f:
            return read_pdb(f.read())

    def plan(self):
        """The models to make: (name, kind, how), how being what the maker needs."""
        c = self.context
        hits = [h for h in c.hits.get(self.name, []) if h["target"] != self.name]
        templates = []
        for low, high in IDENTITY_BANDS:
            band = [h for h in hits if low <= h["fident"] < high
                    and h["alnlen"] >= 0.5 * len(self.sequence)]
            if band:
                templates.append(min(band, key=lambda h: (h["evalue"], h["target"])))
        plan = []
        counts = dict(PLAN)
        prefix = self.name + "_"
        neighbours = counts["neighbour"] + counts["homology"] - len(templates)
        for k, hit in enumerate(templates[:counts["homology"]], 1):
            plan.append((prefix + "homology%d" % k, "homology", hit))
        sources = [p for p in plan if p[1] in c.kinds] or [None]
        for k in range(1, counts["shifted"] + 1):
            plan.append((prefix + "shifted%d" % k, "shifted", sources[(k - 1) % len(sources)]))
        for k in range(1, counts["partial"] + 1):
            plan.append((prefix + "partial%d" % k, "partial",
                         (sources[(k - 1) % len(sources)], k)))
        # Models on neighbours take the longest to build: beyond the most neighbours, the
        # missing homology models are threaded instead.
        threaded = c.threaded + max(0, neighbours - MOST_NEIGHBOURS)
        for k in range(1, min(neighbours, MOST_NEIGHBOURS) + 1):
            plan.append((prefix + "neighbour%d" % k, "neighbour", k - 1))
        for k in range(1, threaded + 1):
            plan.append((prefix + "threaded%d" % k, "threaded", k))
        for kind in ("swapped", "hinge", "register", "tail", "segment"):
            for k in range(1, counts[kind] + 1):
                plan.append((prefix + "%s%d" % (kind, k), kind, k))
        for k, sigma in enumerate(NOISE_SIGMAS[:counts["noise"]], 1):
            plan.append((prefix + "noise%d" % k, "noise", sigma))
        return [(model, kind, how) for model, kind, how in plan if kind in c.kinds]

    def make(self):
        """Makes what is missing; returns (models made now, models in all, seconds spent)."""
        labels = os.path.join(self.folder, "labels.tsv")
        if os.path.exists(labels):
            return 0, len(read_table(labels)) - 1, 0.0
        os.makedirs(self.done, exist_ok=True)
        made, spent = 0, 0.0
        if not os.path.exists(self.native_path()):
            start = time.time()
            residues = self.context.modeller().model(
                self.sequence, self.sequence, self.backbone, list(range(len(self.sequence))),
                full=False)
            # The native keeps the database's backbone exactly.
            for (_, _, atoms), backbone in zip(residues, self.backbone):
                for k, (name, _) in enumerate(atoms):
                    if name in BACKBONE:
                        atoms[k] = (name, tuple(backbone[BACKBONE.index(name)]))
            write_atomic(self.native_path(), gzip.compress(pdb_text(residues).encode(), mtime=0))
            spent += time.time() - start
        self.native = ca_by_number(self.native_residues())
        self.native_plain = os.path.join(self.done, "native.pdb")
        with open(self.native_plain, "w") as f:
            f.write(pdb_text(self.native_residues()))
        rows = []
        for model, kind, how in self.plan():
            record = os.path.join(self.done, model + ".tsv")
            if not os.path.exists(record):
                start = time.time()
                signal.signal(signal.SIGALRM, on_alarm)
                signal.alarm(MODEL_SECONDS)
                try:
                    made_model = self.make_model(model, kind, how)
                except Timeout:
                    made_model = None
                    note = "took more than %d s" % MODEL_SECONDS
                except Exception as e:  # ProMod3 raises its own errors on odd alignments
                    made_model = None
                    note = "%s: %s" % (type(e).__name__, str(e).splitlines()[0][:200]
                                       if str(e) else "")
                finally:
                    signal.alarm(0)
                seconds = time.time() - start
                spent += seconds
                if made_model is None:
                    write_table(record, ["file", "kind", "status"], [(model, kind, note)])
                    continue
                residues, template, ident = made_model
                self.write_model(model, kind, residues, template, ident, seconds, record)
                made += 1
            row = read_table(record)[0]
            if "status" not in row:
                rows.append(row)
        self.write_tables(rows)
        return made, len(rows), spent

    def write_model(self, model, kind, residues, template, ident, seconds, record):
        plain = os.path.join(self.done, model + ".pdb")
        with open(plain, "w") as f:
            f.write(pdb_text(residues))
        gdt, tm = tm_scores(plain, self.native_plain)
        os.unlink(plain)
        lddt = lddt_ca(ca_by_number(residues), self.native)
        write_atomic(self.path(model), gzip.compress(pdb_text(residues).encode(), mtime=0))
        local = ",".join("%d:%.4f" % (k, v) for k, v in sorted(lddt.items()) if v is not None)
        write_table(record, ["file", "kind", "gdt_ts", "tm_score", "template", "identity",
                             "residues", "seconds", "lddt"],
                    [(model + ".pdb.gz", kind, "%.4f" % gdt, "%.4f" % tm, template,
                      "%.3f" % ident if ident is not None else "-", len(residues),
                      "%.1f" % seconds, local)])

    def write_tables(self, rows):
        native = os.path.basename(self.native_path())
        labels = [(native, self.name, 1, "1.0000", "1.0000", "native")]
        labels += [(r["file"], self.name, 0, r["gdt_ts"], r["tm_score"], r["kind"]) for r in rows]
        models = [(r["file"], r["kind"], r["template"], r["identity"], r["residues"],
                   r["seconds"]) for r in rows]
        residues = []
        for number, value in sorted(lddt_ca(self.native, self.native).items()):
            if value is not None:
                residues.append((native, "A", number, "%.4f" % value))
        for r in rows:
            for item in r["lddt"].split(",") if r["lddt"] else []:
                number, value = item.split(":")
                residues.append((r["file"], "A", number, value))
        write_table(os.path.join(self.folder, "residues.tsv"),
                    ["file", "chain", "number", "ca_lddt"], residues)
        write_table(os.path.join(self.folder, "models.tsv"),
                    ["file", "kind", "template", "identity", "residues", "seconds"], models)
        # labels.tsv last: it marks the target as done.
        write_table(os.path.join(self.folder, "labels.tsv"),
                    ["file", "target", "native", "gdt_ts", "tm_score", "kind"], labels)

    # The makers: each returns (residues, template, identity) or raises.

    def make_model(self, model, kind, how):
        if kind in FAMILY:
            return self.family(kind, how), "-", None
        if kind == "partial":
            return self.partial(how)
        if kind == "homology":
            return self.homology(how)
        if kind == "shifted":
            return self.shifted(model, how)
        if kind == "neighbour":
            return self.neighbour(how)
        if kind == "threaded":
            return self.threaded(how)
        if kind == "swapped":
            return self.swapped()
        raise DecoyError("no maker for the kind '%s'" % kind)

    def template_model(self, template, mapping):
        database = self.database
        i = database.index[template]
        letters = database.chain_sequence(i)
        if all(m is None for m in mapping):
            raise DecoyError("the alignment to %s places no residue" % template)
        # ProMod3 takes minutes to build long unaligned ends: a model lacks them.
        ends = max(next(k for k, m in enumerate(mapping) if m is not None),
                   next(k for k, m in enumerate(reversed(mapping)) if m is not None))
        residues = self.context.modeller().model(self.sequence, letters, database.backbone(i),
                                                 mapping, termini=ends <= LONGEST_END)
        return residues, template, identity(mapping, self.sequence, letters)

    def homology(self, hit):
        return self.template_model(hit["target"], from_mmseqs(hit, len(self.sequence)))

    def source_alignment(self, source, generator):
        """The template and alignment a shifted or partial model starts from: the homology
        model's, or else the first structural neighbour's."""
        if source is not None:
            hit = source[2]
            return hit["target"], from_mmseqs(hit, len(self.sequence))
        neighbours = self.neighbours()
        if not neighbours:
            raise DecoyError("no template to start from")
        return neighbours[0][1], neighbours[0][2]

    def shifted(self, model, source):
        generator = self.generator(model)
        template, mapping = self.source_alignment(source, generator)
        moved = shifted(mapping, self.database.sizes[self.database.index[template]], generator)
        if moved is None:
            raise DecoyError("the alignment to %s is too short to shift" % template)
        return self.template_model(template, moved)

    def partial(self, how):
        source, k = how
        if source is not None:
            record = os.path.join(self.done, source[0] + ".tsv")
            row = read_table(record)[0] if os.path.exists(record) else {"status": "missing"}
            if "status" in row:
                raise DecoyError("the model %s it is cut from is missing" % source[0])
            with gzip.open(self.path(source[0]), "rt") as f:
                residues = read_pdb(f.read())
            template, ident = row["template"], float(row["identity"])
        else:
            residues, template, ident = self.neighbour(0)
        generator = self.generator("partial %d %s" % (k, source[0] if source else "neighbour"))
        length = max(1, round(generator.uniform(0.4, 0.75) * len(residues)))
        start = generator.randint(0, len(residues) - length)
        return residues[start:start + length], template, ident

    def neighbours(self):
        """Structural neighbours: (TM-score, chain, alignment), best first, among the
        low-identity hits and a sample of chains of a similar length outside the target's
        group; computed once per target and kept in its work folder."""
        path = os.path.join(self.done, "neighbours.tsv")
        if os.path.exists(path):
            return [(float(r["tm"]), r["chain"],
                     [None if m == "-" else int(m) for m in r["mapping"].split(",")])
                    for r in read_table(path)]
        c, database = self.context, self.database
        group = c.groups[self.name]
        candidates = {h["target"] for h in c.hits.get(self.name, [])
                      if h["fident"] < NEIGHBOUR_IDENTITY and h["target"] != self.name}
        length = len(self.sequence)
        similar = [name for name in c.chains if 0.7 * length <= database.sizes[
            database.index[name]] <= 1.5 * length and c.groups.get(name) != group]
        similar.sort()
        candidates.update(self.generator("neighbours").sample(similar,
                                                             min(NEIGHBOUR_SAMPLE, len(similar))))
        found = []
        for name in sorted(candidates):
            i = database.index[name]
            plain = os.path.join(self.done, "candidate.pdb")
            with open(plain, "w") as f:
                f.write(pdb_text(backbone_residues(database.chain_sequence(i),
                                                   database.backbone(i))))
            tm, mapping = tmalign(self.native_plain, plain)
            os.unlink(plain)
            if tm is None or identity(mapping, self.sequence, database.chain_sequence(i)) \
                    >= NEIGHBOUR_IDENTITY:
                continue
            found.append((tm, name, mapping))
        found.sort(key=lambda f: (-f[0], f[1]))
        found = found[:len(IDENTITY_BANDS) + dict(PLAN)["neighbour"]]
        write_table(path, ["tm", "chain", "mapping"],
                    [("%.4f" % tm, name, ",".join("-" if m is None else str(m) for m in mapping))
                     for tm, name, mapping in found])
        return found

    def neighbour(self, rank):
        neighbours = self.neighbours()
        if rank >= len(neighbours):
            raise DecoyError("no structural neighbour of rank %d" % (rank + 1))
        _, template, mapping = neighbours[rank]
        return self.template_model(template, mapping)

    def threaded(self, k):
        """The sequence on a random chain of another group, at least as long, without gaps or
        with up to three short ones."""
        c, database = self.context, self.database
        generator = self.generator("threaded %d" % k)
        group = c.groups[self.name]
        related = {h["target"] for h in c.hits.get(self.name, [])}
        length = len(self.sequence)
        pool = [name for name in c.chains
                if length <= database.sizes[database.index[name]] <= 2 * length + 20
                and c.groups.get(name) != group and name not in related]
        if not pool:
            raise DecoyError("no unrelated chain at least as long")
        template = generator.choice(sorted(pool))
        size = database.sizes[database.index[template]]
        mapping, t = [], generator.randint(0, size - length)
        gaps = sorted(generator.sample(range(length), generator.randint(0, 3)))
        for i in range(length):
            if i in gaps:
                t += generator.randint(-3, 3)
            mapping.append(t if 0 <= t < size else None)
            t += 1
        return self.template_model(template, monotonic(mapping))

    def swapped(self):
        """The sequence on the native's backbone with its halves swapped: the first half's
        residues sit on the places of the second half and the other way round."""
        length = len(self.sequence)
        half = length // 2
        order = list(range(half, length)) + list(range(half))
        letters = "".join(self.sequence[i] for i in order)
        backbone = self.backbone[order]
        residues = self.context.modeller().model(self.sequence, letters, backbone,
                                                 list(range(length)))
        return residues, self.name + "(swapped)", identity(list(range(length)), self.sequence,
                                                           letters)

    def family(self, kind, how):
        """A decoy of the project's families (cpann.decoys) made from the native."""
        from . import StructureModel
        from . import decoys
        model = StructureModel(self.native_path())
        options = argparse.Namespace(
            shortest_side=5, bonds=list(decoys.AXES), hinge_decoys=1, shift_decoys=1,
            segment_lengths=(8, 20), cutoff=4.0, closest_ca=3.0, largest_change=0.1,
            most_hinges=2, angles=(20.0, 60.0), shifts=(2, 4), pulled_segment_lengths=(10, 30),
            tries=50,
            seed=self.generator(kind).randint(1, 10 ** 6))
        maker = decoys.Decoys(model, options)
        generator = self.generator("%s %s" % (kind, how))
        if kind == "hinge":
            for _ in range(200):
                made = maker.hinge_decoy(generator)
                if made is not None:
                    break
            else:
                raise DecoyError("no hinge decoy passed the filters")
        elif kind == "register":
            made = maker.shift_decoy(generator)
        elif kind == "tail":
            made = maker.tail_decoy(generator.choice((0.25, 0.5)), generator)
        elif kind == "segment":
            made = maker.segment_decoy(generator)
        else:
            made = maker.noise_decoy(how)
        coordinates = made[0]
        return [(r.name, r.number, list(zip(r.atoms, points)))
                for r, points in zip(model.residues, coordinates)]


def backbone_residues(letters, backbone):
    return [(THREE_LETTERS[a], number, list(zip(BACKBONE, map(tuple, atoms))))
            for number, (a, atoms) in enumerate(zip(letters, backbone), 1)]


# ---------------------------------------------------------------------------------------------
# The run


class Context:
    """What every target needs: the database, the hits, the groups; shared with the workers."""

    def __init__(self, database, output, seed, kinds, threaded):
        self.database, self.output, self.seed, self.kinds = database, output, seed, kinds
        self.threaded = threaded
        self.hits, self.groups, self.chains = {}, {}, []
        self._modeller = None

    def modeller(self):
        if self._modeller is None:
            self._modeller = Modeller()
        return self._modeller


CONTEXT = None


def on_terminate(signum, frame):
    raise KeyboardInterrupt()


def make_target(name):
    try:
        return name, Target(CONTEXT, name).make(), None
    except Exception as e:
        return name, (0, 0, 0.0), "%s: %s" % (type(e).__name__, e)


def forget(work, *names):
    """Removes results of the work folder that a changed input has made stale."""
    for name in names:
        if os.path.exists(os.path.join(work, name)):
            os.unlink(os.path.join(work, name))


def split_of(group, share):
    digest = hashlib.sha256(group.encode()).digest()
    return "validation" if int.from_bytes(digest[:8], "big") / 2 ** 64 < share else "train"


def link_split(output, split, targets):
    """OUTPUT/SPLIT/: symbolic links to the files of the split's targets and one labels.tsv."""
    folder = os.path.join(output, split)
    os.makedirs(folder, exist_ok=True)
    rows = []
    for target in targets:
        labels = os.path.join(output, target, "labels.tsv")
        if not os.path.exists(labels):
            continue
        table = read_table(labels)
        for row in table:
            link = os.path.join(folder, row["file"])
            if not os.path.lexists(link):
                os.symlink(os.path.join("..", target, row["file"]), link)
        rows += table
    write_table(os.path.join(folder, "labels.tsv"),
                ["file", "target", "native", "gdt_ts", "tm_score", "kind"],
                [[r[c] for c in ("file", "target", "native", "gdt_ts", "tm_score", "kind")]
                 for r in rows])
    return len(rows)


def choose_targets(database, chains, groups, count, lengths, generator):
    """At most one target per group, continuous chains of the lengths, drawn at random, in the
    order drawn: fewer targets with the same seed are the first of more."""
    by_group = {}
    for name in chains:
        i = database.index[name]
        if lengths[0] <= database.sizes[i] <= lengths[1] and database.continuous(i):
            by_group.setdefault(groups[name], []).append(name)
    names = sorted(by_group)
    generator.shuffle(names)
    return [generator.choice(sorted(by_group[g])) for g in names[:count]]


def run(args):
    global CONTEXT
    database = Database(args.structure_db)
    output = os.path.abspath(args.output_dir)
    work = os.path.join(output, "work")
    os.makedirs(work, exist_ok=True)
    excluded = read_chain_list(args.exclude_chains) if args.exclude_chains else set()
    unknown = sorted(excluded - set(database.names))
    if unknown:
        print("cpann.model_decoys: note: %d chains of '%s' are not in the database (%s)"
              % (len(unknown), args.exclude_chains, ", ".join(unknown[:5])), file=sys.stderr)
    every = os.path.join(work, "chains.fasta")
    write_fasta(every, database, range(len(database.names)))
    left_out = set(excluded) & set(database.names)
    if left_out:
        queries = os.path.join(work, "excluded.fasta")
        if write_fasta(queries, database, sorted(database.index[n] for n in left_out)):
            forget(work, "excluded.m8")
        for hit in search(work, "excluded", queries, every, args.jobs):
            left_out.add(hit["target"])
    chains = [n for n in database.names if n not in left_out and
              all(a in AMINO_ACIDS for a in database.chain_sequence(database.index[n]))]
    kept = os.path.join(work, "kept.fasta")
    if write_fasta(kept, database, [database.index[n] for n in chains]):
        forget(work, "clusters.tsv", "targets.m8")
    clusters = cluster(work, kept, args.jobs)
    generator = random.Random(args.seed)
    targets = choose_targets(database, chains, clusters, args.targets, args.lengths, generator)
    if not targets:
        raise DecoyError("no chain of the database is left to be a target")
    queries = os.path.join(work, "targets.fasta")
    if write_fasta(queries, database, sorted(database.index[n] for n in targets)):
        forget(work, "targets.m8")
    hits = search(work, "targets", queries, kept, args.jobs)
    context = Context(database, output, args.seed, set(args.kinds), args.threaded)
    context.chains = chains
    for hit in hits:
        context.hits.setdefault(hit["query"], []).append(hit)
    # Homology groups: the clusters, joined where a target finds another target.
    parent = {}

    def root(x):
        while parent.get(x, x) != x:
            x = parent[x]
        return x
    target_set = set(targets)
    for hit in hits:
        if hit["target"] in target_set:
            a, b = root(clusters[hit["query"]]), root(clusters[hit["target"]])
            if a != b:
                parent[max(a, b)] = min(a, b)
    context.groups = {name: root(group) for name, group in clusters.items()}
    splits = {t: split_of(context.groups[t], args.validation_share) for t in targets}
    write_table(os.path.join(output, "groups.tsv"), ["target", "group", "split"],
                [(t, context.groups[t], splits[t]) for t in targets])
    CONTEXT = context
    start, made, models, failures = time.time(), 0, 0, []
    todo = [t for t in targets if not os.path.exists(os.path.join(output, t, "labels.tsv"))]
    print("cpann.model_decoys: %d targets, %d left to make, %d jobs"
          % (len(targets), len(todo), args.jobs), file=sys.stderr, flush=True)
    if args.jobs > 1 and len(todo) > 1:
        pool = multiprocessing.get_context("fork").Pool(args.jobs)
        results = pool.imap_unordered(make_target, todo)
    else:
        pool, results = None, map(make_target, todo)
    signal.signal(signal.SIGTERM, on_terminate)
    try:
        for done, (name, (new, total, _), error) in enumerate(results, 1):
            made += new
            models += total
            if error:
                failures.append((name, error))
            elapsed = time.time() - start
            print("cpann.model_decoys: %d of %d targets (%s: %d models, %d new%s), %.0f s, about "
                  "%.0f s left" % (done, len(todo), name, total, new,
                                   ", failed: " + error if error else "", elapsed,
                                   elapsed / done * (len(todo) - done)),
                  file=sys.stderr, flush=True)
    finally:
        if pool is not None:
            pool.terminate()
        # The splits' folders hold the targets done so far, also when the run is stopped.
        for split in ("train", "validation"):
            link_split(output, split, [t for t in targets if splits[t] == split])
    print("cpann.model_decoys: %d models made in %.0f s; %d targets in %s"
          % (made, time.time() - start, len(targets), output), file=sys.stderr)
    if failures:
        raise DecoyError("%d targets failed, the first %s: %s" % (len(failures), *failures[0]))


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m cpann.model_decoys", description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    add = parser.add_argument
    add("--structure-db", required=True, help="the backbone database (structure_db.dat)")
    add("--output-dir", required=True, help="folder for the targets' models")
    add("--exclude-chains", help="chains to leave out, PDBID_CHAIN one a line, with their "
                                 "homologs")
    add("--targets", type=int, default=100, help="number of targets (100)")
    add("--lengths", type=int, nargs=2, default=(50, 200), metavar=("LOW", "HIGH"),
        help="range of a target's length in residues (50 200)")
    add("--validation-share", type=float, default=0.2,
        help="share of homology groups in the validation split (0.2)")
    add("--kinds", nargs="+", choices=KINDS, default=KINDS, help="the kinds of model to make "
                                                                  "(all)")
    add("--threaded", type=int, default=dict(PLAN)["threaded"],
        help="threaded models per target, the failed folds (%d)" % dict(PLAN)["threaded"])
    add("--jobs", type=int, default=1, help="targets made at a time (1)")
    add("--seed", type=int, default=1, help="seed of the targets and the models (1)")
    args = parser.parse_args(argv)
    if (args.targets < 1 or args.jobs < 1 or args.threaded < 0
            or not 1 <= args.lengths[0] <= args.lengths[1]
            or not 0 <= args.validation_share <= 1):
        parser.error("the counts must be positive, the lengths a range and the share between "
                     "0 and 1")
    if "native" not in args.kinds:
        args.kinds.append("native")
    for program in ("mmseqs", "TMscore", "TMalign"):
        if shutil.which(program) is None:
            print("cpann.model_decoys: error: %s is not installed (scripts/make-decoys.sh "
                  "installs it)" % program, file=sys.stderr)
            return 1
    try:
        run(args)
    except DecoyError as e:
        print("cpann.model_decoys: error: %s" % e, file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        print("cpann.model_decoys: stopped; a run with the same options goes on from here",
              file=sys.stderr)
        return 130
    return 0


if __name__ == "__main__":
    sys.exit(main())
