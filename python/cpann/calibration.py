"""The ranking score of a structure and the residue score, calibrated on native structures.

A calibration is fitted on native structures and stored as a small JSON file beside the network
it was fitted for. It holds three parts:

- patterns: the final score (the percentage of patterns that are not bad) of a native structure
  by its number of contacts. The mean is a straight line in the natural logarithm of the number of
  contacts, and the variance around it is a constant plus a part that shrinks with the number of
  contacts, as the spread of a percentage of n patterns does. z_patterns is how many spreads a
  final score lies above that mean.
- packing: the contacts per residue of a native structure by its number of residues. The mean is
  a straight line in the inverse cube root of the number of residues (small structures have more
  of their residues at the surface) with one spread around it. z_packing is how many spreads the
  contacts per residue lie above that mean. A pattern cannot see a contact that is missing: a
  chain pulled out of its fold keeps good patterns but loses contacts, which only this term sees.
- combination: the network's own ranking score (its "z_score"; the z-score that score-structures
  gives comes from the residue terms instead) is z_patterns plus the packing weight
  times z_packing where it is below 0 (fewer contacts than a native of that size has; more do not
  raise it), taken as spreads above the mean of that sum over the natives. The weight is the
  smallest of a few with which the natives rank above nearly as many of a family of decoys
  (hinge decoys of the teaching structures) as with the best of them: within one standard error.

It records the SHA-256 digest of the network it was fitted for (network_sha256): scoring refuses
a calibration of another network, or one without the digest.

It also holds, per residue name, the number of contacts below which a residue of that name has
far fewer contacts than such residues usually have (half the median over the natives); the
residue score divides the residue's contacts with a pattern that is not bad by its contacts, or
by that number when it has fewer.
"""
import hashlib
import json
import math

# The smallest spread a calibration allows, in final-score points, so that a fit on nearly equal
# scores cannot turn a small difference into a huge z-score.
MIN_SPREAD = 0.5
# The smallest spread of the packing term and of the combination.
MIN_TERM_SPREAD = 1e-3
# The packing weights the combination chooses from.
PACKING_WEIGHTS = tuple(k / 2 for k in range(9))
LAYOUT = 2


def _least_squares(xs, ys):
    """Intercept and slope of the straight line through the points (x, y) by least squares."""
    n = len(xs)
    mean_x = sum(xs) / n
    mean_y = sum(ys) / n
    sxx = sum((x - mean_x) ** 2 for x in xs)
    if sxx == 0:
        return mean_y, 0.0
    slope = sum((x - mean_x) * (y - mean_y) for x, y in zip(xs, ys)) / sxx
    return mean_y - slope * mean_x, slope


def _spread(values):
    mean = sum(values) / len(values)
    return math.sqrt(sum((v - mean) ** 2 for v in values) / len(values))


def fit_patterns(points):
    """The patterns part of (contacts, final score) points of native structures."""
    sizes = [math.log(contacts) for contacts, _ in points]
    scores = [score for _, score in points]
    intercept, slope = _least_squares(sizes, scores)
    squares = [(score - (intercept + slope * size)) ** 2 for size, score in zip(sizes, scores)]
    inverse_sizes = [1.0 / contacts for contacts, _ in points]
    constant, per_inverse_size = _least_squares(inverse_sizes, squares)
    if per_inverse_size < 0 or constant < 0:
        # The spread does not shrink with size in these points: one variance for every size.
        constant, per_inverse_size = sum(squares) / len(squares), 0.0
    return {"mean": {"intercept": intercept, "slope_per_log_contacts": slope},
            "variance": {"constant": constant, "per_inverse_contacts": per_inverse_size}}


def fit_packing(points):
    """The packing part of (residues, contacts) points of native structures."""
    sizes = [residues ** (-1.0 / 3.0) for residues, _ in points]
    densities = [contacts / residues for residues, contacts in points]
    intercept, slope = _least_squares(sizes, densities)
    spread = _spread([d - (intercept + slope * s) for s, d in zip(sizes, densities)])
    return {"mean": {"intercept": intercept, "slope_per_inverse_cube_root_residues": slope},
            "spread": max(spread, MIN_TERM_SPREAD)}


def z_patterns(calibration, final_score, contacts):
    """How many spreads the final score lies above the mean of natives with as many contacts."""
    if contacts <= 0:
        raise ValueError("a structure without contacts has no z-score")
    part = calibration["patterns"]
    centre = part["mean"]["intercept"] + part["mean"]["slope_per_log_contacts"] * math.log(
        contacts)
    variance = part["variance"]
    spread = math.sqrt(variance["constant"] + variance["per_inverse_contacts"] / contacts)
    return (final_score - centre) / max(spread, MIN_SPREAD)


def z_packing(calibration, contacts, residues):
    """How many spreads the contacts per residue lie above the mean of natives as large."""
    if residues <= 0:
        raise ValueError("a structure without residues has no z-score")
    part = calibration["packing"]
    centre = part["mean"]["intercept"] + part["mean"][
        "slope_per_inverse_cube_root_residues"] * residues ** (-1.0 / 3.0)
    return (contacts / residues - centre) / part["spread"]


def _sum(weight, patterns, packing):
    return patterns + weight * min(0.0, packing)


def fit_combination(natives, pairs):
    """The combination of (z_patterns, z_packing) of natives, with the weight chosen on pairs
    ((z_patterns, z_packing) of a native, the same of its decoy): the smallest weight whose share
    of pairs with the native higher (a tie counting half) lies within one standard error of the
    best share, so that a weight is not raised for a difference the pairs cannot tell from
    chance; 1 without pairs."""
    weight, share = 1.0, None
    if pairs:
        shares = [sum(1.0 if a > b else 0.5 if a == b else 0.0
                      for a, b in ((_sum(w, *native), _sum(w, *decoy))
                                   for native, decoy in pairs)) / len(pairs)
                  for w in PACKING_WEIGHTS]
        best = max(shares)
        error = math.sqrt(best * (1 - best) / len(pairs))
        weight, share = next((w, s) for w, s in zip(PACKING_WEIGHTS, shares)
                             if s >= best - error)
    sums = [_sum(weight, *native) for native in natives]
    return {"packing_weight": weight, "mean": sum(sums) / len(sums),
            "spread": max(_spread(sums), MIN_TERM_SPREAD),
            "decoy_pairs": len(pairs),
            "decoy_pairs_native_higher": None if share is None else round(share, 4)}


def fit_residue_contacts(counts):
    """Per residue name, half the median of the contacts of the natives' residues of that name
    (counts: name -> list of contact counts); "*" holds the same over every residue."""
    def half_median(values):
        values = sorted(values)
        middle = len(values) // 2
        median = values[middle] if len(values) % 2 else (values[middle - 1] + values[middle]) / 2
        return median / 2
    floors = {name: half_median(values) for name, values in sorted(counts.items()) if values}
    everything = [v for values in counts.values() for v in values]
    if everything:
        floors["*"] = half_median(everything)
    return floors


def fit(natives, pairs=(), residue_contacts=None):
    """The calibration of natives, each (contacts, residues, final score), at least two with
    contacts; pairs are (native, decoy) of (contacts, residues, final score) of one decoy family,
    to choose the packing weight; residue_contacts maps residue names to their contact counts."""
    natives = [n for n in natives if n[0] > 0 and n[1] > 0]
    if len(natives) < 2:
        raise ValueError("a calibration needs the final scores of at least two structures with "
                         "contacts")
    calibration = {
        "layout": LAYOUT,
        "patterns": fit_patterns([(contacts, score) for contacts, _, score in natives]),
        "packing": fit_packing([(residues, contacts) for contacts, residues, _ in natives]),
        "structures": len(natives),
        "contacts_range": [min(n[0] for n in natives), max(n[0] for n in natives)],
        "residues_range": [min(n[1] for n in natives), max(n[1] for n in natives)],
    }

    def both(point):
        contacts, residues, score = point
        return (z_patterns(calibration, score, contacts),
                z_packing(calibration, contacts, residues))
    calibration["combination"] = fit_combination(
        [both(n) for n in natives],
        [(both(native), both(decoy)) for native, decoy in pairs if decoy[0] > 0])
    calibration["residue_contacts_floor"] = fit_residue_contacts(residue_contacts or {})
    return calibration


def terms(calibration, final_score, contacts, residues):
    """The ranking score of a structure and its terms: contacts_per_residue, z_patterns,
    z_packing and z_score."""
    patterns = z_patterns(calibration, final_score, contacts)
    packing = z_packing(calibration, contacts, residues)
    combination = calibration["combination"]
    score = (_sum(combination["packing_weight"], patterns, packing) - combination["mean"]) \
        / combination["spread"]
    return {"contacts_per_residue": contacts / residues, "z_patterns": patterns,
            "z_packing": packing, "z_score": score}


def residue_score(calibration, name, contacts, good_contacts):
    """The score of a residue, 0 to 100: the share of its contacts whose pattern is not bad, in
    per cent, taken over at least the contacts that residues of its name usually have at the
    least (without a calibration, over its own contacts); 0 for a residue without contacts."""
    floor = 0.0
    if calibration is not None:
        floors = calibration["residue_contacts_floor"]
        floor = floors.get(name, floors.get("*", 0.0))
    over = max(contacts, floor)
    return 100.0 * good_contacts / over if over > 0 else 0.0


def network_digest(network):
    """The SHA-256 digest of a network file, in lower-case hexadecimal."""
    with open(network, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def load(path, network=None):
    """The calibration of the file; with a network file, fails unless the calibration records
    that network's digest."""
    with open(path) as f:
        try:
            calibration = json.load(f)
        except json.JSONDecodeError:
            raise ValueError("'%s' is not a calibration file" % path) from None
    if not isinstance(calibration, dict) or calibration.get("layout") != LAYOUT:
        if isinstance(calibration, dict) and "mean" in calibration and "layout" not in calibration:
            raise ValueError("'%s' is a calibration of the final score alone, without the "
                             "packing terms of the ranking score; fit it again with "
                             "cpann.recipe" % path)
        raise ValueError("'%s' is not a calibration file" % path)
    try:
        terms(calibration, 90.0, 100, 30)
        residue_score(calibration, "ALA", 1, 1)
    except (KeyError, TypeError, ValueError, AttributeError, ZeroDivisionError):
        raise ValueError("'%s' is not a calibration file" % path) from None
    if network is not None:
        if "network_sha256" not in calibration:
            raise ValueError("calibration file '%s' records no digest of the network it was "
                             "fitted on (network_sha256); fit it again with cpann.recipe" % path)
        if calibration["network_sha256"] != network_digest(network):
            raise ValueError("calibration file '%s' was fitted on another network than '%s' (its "
                             "network_sha256 is not that network's digest)" % (path, network))
    return calibration


def save(calibration, path, network):
    """Writes the calibration, fitted for the network file network, with that network's digest."""
    with open(path, "w") as f:
        json.dump(dict(calibration, network_sha256=network_digest(network)), f, indent=2,
                  sort_keys=True)
        f.write("\n")
