#!/usr/bin/python3
"""Prints the network file with the highest best MCC among the files that teach wrote.

Given teach's --output-files-prefix, reads every PREFIX<epochs>_classification_test_summary
file and prints the name of the matching PREFIX<epochs>_ann file. Among equal best MCC values
the network with fewer epochs wins. With --copy-to, the network file is also copied there; with
--record, a TSV file gets the chosen network's file name and best MCC.
"""
import argparse
import glob
import os
import re
import shutil
import sys


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("prefix", help="the --output-files-prefix given to teach")
    parser.add_argument("--copy-to", help="copy the chosen network file to this path")
    parser.add_argument("--record", metavar="FILE",
                        help="write the chosen network's file name and best MCC to this TSV file")
    args = parser.parse_args()
    suffix = "_classification_test_summary"
    pattern = re.compile(re.escape(args.prefix) + r"(\d+)" + re.escape(suffix) + "$")
    best = None
    for path in glob.glob(glob.escape(args.prefix) + "*" + suffix):
        match = pattern.match(path)
        if match is None:
            continue
        with open(path) as f:
            fields = f.read().split()
        try:
            mcc = float(fields[fields.index("best_MCC") + 1])
        except (ValueError, IndexError):
            print("select-network: error: unreadable summary file '%s'" % path, file=sys.stderr)
            return 1
        epochs = int(match.group(1))
        network = args.prefix + match.group(1) + "_ann"
        if os.path.isfile(network) and (best is None or (mcc, -epochs) > best[:2]):
            best = (mcc, -epochs, network)
    if best is None:
        print("select-network: error: no network with a summary for prefix '%s'" % args.prefix,
              file=sys.stderr)
        return 1
    if args.copy_to:
        shutil.copyfile(best[2], args.copy_to)
    if args.record:
        with open(args.record, "w") as out:
            out.write("network\tbest_MCC\n%s\t%s\n" % (best[2], best[0]))
    print(best[2])
    return 0


if __name__ == "__main__":
    sys.exit(main())
