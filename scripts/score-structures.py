#!/usr/bin/python3
"""Scores structure files with a network, in one command, and writes a table and a report.

For every PDB or mmCIF file given (optionally gzipped), and every model of it with --model all,
the output folder gets a folder NAME/ (NAME_modelN/) with the steps' files: the contacts, the
scored patterns, the bad patterns and the residue scores in author names (residue_scores), the
residue table residues.tsv (chain, number, insertion code, name, contacts, hits, hits per
contact, residue score), a copy of the structure with each residue's score (0 to 100) in the
B-factor column and the residue profile (residue-profile.svg). Then one table of all structures
as scores.tsv and scores.json (name, model, chains, residues, contacts, bad patterns, final
score, contacts per residue, z_patterns, z_packing, z-score, network, error) and the
self-contained HTML report report.html. The z-score is the score to rank structures by: see
score_calibration.py.

The network is the shipped one unless --network names another; the z-score needs the network's
calibration (NAME_calibration.json beside NAME_ann, or --calibration). A structure that cannot be
scored gets its error in its row and the others are still scored; the exit status is 0 only when
every structure was scored.
"""
import argparse
import concurrent.futures
import os
import shutil
import sys

import pipeline_steps

SHIPPED_NETWORK = os.path.join(os.path.dirname(pipeline_steps.SCRIPTS), "networks", "default_ann")


def default_cpann():
    """The program built beside the scripts, or else the one on the PATH."""
    built = os.path.join(os.path.dirname(pipeline_steps.SCRIPTS), "build", "cpann")
    return built if os.access(built, os.X_OK) else shutil.which("cpann") or built


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("structures", nargs="+", metavar="STRUCTURE",
                        help="PDB or mmCIF file, optionally gzipped")
    parser.add_argument("--network", default=SHIPPED_NETWORK,
                        help="network file (the shipped network, networks/default_ann)")
    parser.add_argument("--calibration",
                        help="calibration of the network's scores (NAME_calibration.json "
                             "beside the network NAME_ann, when there is one)")
    parser.add_argument("--output-dir", default="scores", help="folder of the results (scores)")
    parser.add_argument("--model", default="first",
                        help="model to score: first, a model number, or all (first)")
    parser.add_argument("--cpann", default=default_cpann(), help="the cpann program")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1,
                        help="structures scored at the same time (the number of processors)")
    args = parser.parse_args()

    try:
        if not os.path.isfile(args.network):
            raise ValueError("network file '%s' does not exist" % args.network)
        if not os.access(args.cpann, os.X_OK):
            raise ValueError("the cpann program '%s' was not found; build it or give --cpann"
                             % args.cpann)
        calibration_file, calibration = pipeline_steps.network_calibration(args.network,
                                                                           args.calibration)
        named = pipeline_steps.named_structures(args.structures)
        os.makedirs(args.output_dir, exist_ok=True)
    except (OSError, ValueError) as e:
        print("score-structures: error: %s" % e, file=sys.stderr)
        return 1

    options = pipeline_steps.merged_options({})
    runs = pipeline_steps.runs(named, args.model)

    def score(run):
        name, path, model = run
        return pipeline_steps.score(args.cpann, name, path, model, args.network,
                                    os.path.join(args.output_dir, name), options, calibration)

    with concurrent.futures.ThreadPoolExecutor(max(1, args.jobs)) as pool:
        rows = list(pool.map(score, runs))

    tsv = os.path.join(args.output_dir, "scores.tsv")
    report = os.path.join(args.output_dir, "report.html")
    pipeline_steps.write_results(rows, args.network, calibration_file, tsv,
                                 os.path.join(args.output_dir, "scores.json"), report)

    failed = [row for row in rows if row["error"]]
    for row in failed:
        print("score-structures: %s could not be scored: %s" % (row["name"], row["error"]),
              file=sys.stderr)
    print("Scored %d of %d structures with %s: %s, %s" % (
        len(rows) - len(failed), len(rows), args.network, tsv, report))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
