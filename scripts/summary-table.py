#!/usr/bin/python3
"""Writes one TSV table of interpret-raw-scores summaries, a row per structure.

Columns: name, contacts, patterns, bad patterns, final score (percent). An empty summary file
stands for a structure without contacts, which has no final score: its row says no_contacts.
"""
import argparse
import os
import sys

from score_summary import FIGURES as COLUMNS, summary_fields


def read_summary(path):
    if os.path.getsize(path) == 0:
        return {"all_contacts": "0", "all_patterns": "0", "bad_patterns": "0",
                "final_score": "no_contacts"}
    with open(path) as f:
        return summary_fields(f.read(), "summary file '%s'" % path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--names", nargs="+", required=True, help="structure names, in order")
    parser.add_argument("--summaries", nargs="+", required=True,
                        help="the standard output of interpret-raw-scores, one file per name")
    args = parser.parse_args()
    if len(args.names) != len(args.summaries):
        print("summary-table: error: as many names as summary files are needed", file=sys.stderr)
        return 1
    rows = ["name\tcontacts\tpatterns\tbad_patterns\tfinal_score\n"]
    try:
        for name, path in zip(args.names, args.summaries):
            values = read_summary(path)
            rows.append("\t".join([name] + [values[key] for key in COLUMNS]) + "\n")
    except (OSError, ValueError) as e:
        print("summary-table: error: %s" % e, file=sys.stderr)
        return 1
    sys.stdout.writelines(rows)
    return 0


if __name__ == "__main__":
    sys.exit(main())
