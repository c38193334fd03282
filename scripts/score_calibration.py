"""Final scores as z-scores for the size of a structure.

A calibration is fitted on the final scores of native structures: the mean final score is a
straight line in the natural logarithm of the number of contacts, and the variance around it is
a constant plus a part that shrinks with the number of contacts, as the spread of a percentage of
n patterns does. It is stored as a small JSON file beside the network it was fitted for.
"""
import json
import math

# The smallest spread a calibration allows, in final-score points, so that a fit on nearly equal
# scores cannot turn a small difference into a huge z-score.
MIN_SPREAD = 0.5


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


def fit(points):
    """The calibration of (contacts, final score) points of native structures, at least two."""
    points = [(contacts, score) for contacts, score in points if contacts > 0]
    if len(points) < 2:
        raise ValueError("a calibration needs the final scores of at least two structures with "
                         "contacts")
    sizes = [math.log(contacts) for contacts, _ in points]
    scores = [score for _, score in points]
    intercept, slope = _least_squares(sizes, scores)
    squares = [(score - (intercept + slope * size)) ** 2 for size, score in zip(sizes, scores)]
    inverse_sizes = [1.0 / contacts for contacts, _ in points]
    constant, per_inverse_size = _least_squares(inverse_sizes, squares)
    if per_inverse_size < 0 or constant < 0:
        # The spread does not shrink with size in these points: one variance for every size.
        constant, per_inverse_size = sum(squares) / len(squares), 0.0
    return {
        "size": "contacts",
        "mean": {"intercept": intercept, "slope_per_log_contacts": slope},
        "variance": {"constant": constant, "per_inverse_contacts": per_inverse_size},
        "structures": len(points),
        "contacts_range": [min(c for c, _ in points), max(c for c, _ in points)],
    }


def expected(calibration, contacts):
    """Mean and spread of the final score of a native structure with that many contacts."""
    if contacts <= 0:
        raise ValueError("a structure without contacts has no z-score")
    mean = calibration["mean"]
    variance = calibration["variance"]
    centre = mean["intercept"] + mean["slope_per_log_contacts"] * math.log(contacts)
    spread = math.sqrt(variance["constant"] + variance["per_inverse_contacts"] / contacts)
    return centre, max(spread, MIN_SPREAD)


def z_score(calibration, final_score, contacts):
    """How many spreads the final score lies above the mean of natives of the same size."""
    centre, spread = expected(calibration, contacts)
    return (final_score - centre) / spread


def load(path):
    with open(path) as f:
        calibration = json.load(f)
    try:
        expected(calibration, 100)
    except (KeyError, TypeError, ValueError):
        raise ValueError("'%s' is not a calibration file" % path) from None
    return calibration


def save(calibration, path):
    with open(path, "w") as f:
        json.dump(calibration, f, indent=2, sort_keys=True)
        f.write("\n")
