"""Scores of structure files and of pattern codes with cpann's networks, from Python.

    import cpann
    result = cpann.score("1ubq.pdb")          # the shipped network and its calibration
    print(result.final_score, result.z_score)
    scorer = cpann.Scorer()                   # reads the network and terms once
    best = max(paths, key=lambda path: scorer.score(path).z_score)
    worst = min(result.residues, key=lambda r: r.score)
    scores = cpann.Network("networks/default_ann").score([16777216, 16777217])

The numbers are those of `cpann score-structures` and `cpann evaluate-data`; a failure raises
RuntimeError with the program's message. StructureModel gives the residues of a structure as the
program reads them, for tools that move their atoms and find the contacts again.

The package also holds the research tools, each run as `python3 -m cpann.NAME`: pipeline (the
steps of teaching of the workflow and the demo), select_network, recipe (the shipped network),
decoys, decoy_negatives, decoy_evaluation, model_decoys (models of a backbone database's chains
with their true quality, made by scripts/make-decoys.sh), and the modules they share
(calibration, descriptors, summary).
"""
import os
from dataclasses import dataclass
from typing import List, Optional, Tuple


__all__ = ["Contact", "Network", "Residue", "Result", "Scorer", "StructureModel",
           "StructureResidue", "score"]


@dataclass(frozen=True)
class Residue:
    """A residue of the scored model: author chain, number and insertion code, name, its number
    of contacts, its hits (bad patterns around it), its hits per contact and its residue score
    (0 to 100, high is good)."""
    chain: str
    number: int
    insertion_code: str
    name: str
    contacts: int
    hits: int
    hits_per_contact: float
    score: float


@dataclass(frozen=True)
class Contact:
    """A contact: its two residues as the contact file names them (by place in the sequence), its
    pattern code and the network's score of the pattern."""
    first: str
    second: str
    code: int
    score: float


@dataclass(frozen=True)
class Result:
    """The scores of one model of a structure file. z_score, the score to rank structures by,
    comes from the residue terms, whose mean energies per residue are pair_energy, burial_energy,
    orientation_energy and typed_orientation_energy (lower is more native-like); the five are
    None when no residue has a backbone to read. z_patterns (the final score against natives with as many contacts) and
    z_packing (the contacts per residue against natives with as many residues) are None without
    a calibration."""
    model: str
    chains: Tuple[str, ...]
    final_score: float
    contacts_per_residue: float
    z_patterns: Optional[float]
    z_packing: Optional[float]
    pair_energy: Optional[float]
    burial_energy: Optional[float]
    orientation_energy: Optional[float]
    typed_orientation_energy: Optional[float]
    z_score: Optional[float]
    bad_patterns: int
    residues: Tuple[Residue, ...]
    contacts: Tuple[Contact, ...]


def _binding():
    """The compiled part of the package, imported when first used, so that the modules that need
    none (the pipeline's steps, the calibration) import where it was not built."""
    try:
        from . import _cpann
    except ImportError as e:
        raise ImportError("the compiled part of the Python package cpann is missing from '%s' "
                          "(the build's copy is in its python/ folder: PYTHONPATH=build/python)"
                          % os.path.dirname(os.path.abspath(__file__))) from e
    return _cpann


def _shipped(name, in_source):
    """The file of the networks folder installed beside the package
    (PREFIX/share/cpann/networks/NAME), or else the one of the source tree the package was built
    from."""
    prefix = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(
        os.path.dirname(os.path.abspath(__file__))))))
    installed = os.path.join(prefix, "share", "cpann", "networks", name)
    return installed if os.path.isfile(installed) else in_source()


def _shipped_network():
    return _shipped("default_ann", lambda: _binding().SOURCE_NETWORK)


def _shipped_terms():
    return _shipped("residue_terms.txt", lambda: _binding().SOURCE_TERMS)


def _result(values):
    return Result(model=values["model"], chains=tuple(values["chains"]),
                  final_score=values["final_score"],
                  contacts_per_residue=values["contacts_per_residue"],
                  z_patterns=values["z_patterns"], z_packing=values["z_packing"],
                  pair_energy=values["pair_energy"], burial_energy=values["burial_energy"],
                  orientation_energy=values["orientation_energy"],
                  typed_orientation_energy=values["typed_orientation_energy"],
                  z_score=values["z_score"],
                  bad_patterns=values["bad_patterns"],
                  residues=tuple(Residue(*r) for r in values["residues"]),
                  contacts=tuple(Contact(*c) for c in values["contacts"]))


class Scorer:
    """A network, its calibration and the residue terms, read once, that score structure files
    as `cpann score-structures` does; for scoring many files in one process.

    network: a network file (the shipped network when None); calibration: its calibration (the
    file NAME_calibration.json beside a network NAME_ann when None); terms: a residue-terms file
    (the shipped one when None)."""

    def __init__(self, network=None, calibration=None, terms=None):
        network = os.fspath(network) if network is not None else _shipped_network()
        terms = os.fspath(terms) if terms is not None else _shipped_terms()
        if calibration is None:
            calibration = _binding().calibration_beside(network)
        else:
            calibration = os.fspath(calibration)
        self._scorer = _binding().Scorer(network, calibration, terms)

    def score(self, path, model="first"):
        """Scores a PDB, PQR-like or mmCIF file (gzipped or not). model: "first", a model
        number, or "all", which returns a list with a result per model."""
        results = [_result(values) for values in
                   self._scorer.score_file(os.fspath(path), str(model))]
        return results if model == "all" else results[0]


def score(path, network=None, calibration=None, model="first", terms=None):
    """Scores a PDB, PQR-like or mmCIF file (gzipped or not) as `cpann score-structures` does,
    reading the network, its calibration and the terms for this call alone (Scorer reads them
    once for many files).

    network: a network file (the shipped network when None); calibration: its calibration (the
    file NAME_calibration.json beside a network NAME_ann when None); model: "first", a model
    number, or "all", which returns a list with a result per model; terms: a residue-terms file
    (the shipped one when None)."""
    return Scorer(network, calibration, terms).score(path, model)


class Network:
    """A network file that scores pattern codes (49 inputs, one output)."""

    def __init__(self, path):
        self._network = _binding().Network(os.fspath(path))

    def score(self, codes) -> List[float]:
        """The network's score of every pattern code of a sequence or numpy array, in order;
        a numpy array gives a numpy array of float32."""
        scores = self._network.score([int(code) for code in codes])
        if type(codes).__module__ == "numpy":
            import numpy
            return numpy.array(scores, dtype=numpy.float32)
        return scores


@dataclass(frozen=True)
class StructureResidue:
    """A residue of a structure as the program reads it: author chain, number and insertion code,
    name, its place in the chain's sequence, its name in a contact file (by that place) and the
    names of its heavy atoms, in the order of their coordinates."""
    chain: str
    number: int
    insertion_code: str
    name: str
    position: int
    descriptor: str
    atoms: Tuple[str, ...]


class StructureModel:
    """One model of a structure file (the first, or a model number) as `cpann structure-contacts`
    and `cpann score-structures` read it. Coordinates are lists, one per residue, of (x, y, z)
    tuples, one per atom of the residue."""

    def __init__(self, path, model="first"):
        self._model = _binding().StructureModel(os.fspath(path), str(model))
        self.residues = tuple(StructureResidue(*values[:6], tuple(values[6]))
                              for values in self._model.residues())

    def coordinates(self):
        """The coordinates of the atoms as read."""
        return [[tuple(point) for point in residue] for residue in self._model.coordinates()]

    def contacts(self, coordinates, cutoff=4.0):
        """Pairs of residue indices with two atoms within the cutoff (angstroms) when the atoms
        stand at the coordinates, each pair once, the smaller index first, in ascending order."""
        return [tuple(pair) for pair in self._model.contacts(coordinates, float(cutoff))]

    def with_noise(self, sigma, seed=1):
        """The coordinates as read with Gaussian noise of standard deviation sigma on every
        coordinate, as `cpann structure-contacts --noise SIGMA --seed SEED` draws it."""
        return [[tuple(point) for point in residue]
                for residue in self._model.with_noise(float(sigma), int(seed))]

    def write_mmcif(self, coordinates, path):
        """Writes the model with its atoms at the coordinates as mmCIF, with each residue's place
        in the sequence as its label_seq_id."""
        self._model.write_mmcif(coordinates, os.fspath(path))
