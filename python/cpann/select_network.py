"""Prints the network file with the highest best MCC among the files that teach wrote.

Given teach's --output-files-prefix, reads every PREFIX<epochs>_classification_test_summary
file and prints the name of the matching PREFIX<epochs>_ann file. Among equal best MCC values
the network with fewer epochs wins. With --copy-to, the network file is also copied there; with
--record, a TSV file gets the chosen network's file name and best MCC.

    python3 -m cpann.select_network PREFIX [--copy-to FILE] [--record FILE]
"""
import argparse
import glob
import os
import re
import shutil
import sys


def select(prefix, copy_to=None, record=None):
    """The chosen network file of the prefix, copied to copy_to and recorded in the file record
    when they are given; a ValueError when there is none or a summary cannot be read."""
    suffix = "_classification_test_summary"
    pattern = re.compile(re.escape(prefix) + r"(\d+)" + re.escape(suffix) + "$")
    best = None
    for path in glob.glob(glob.escape(prefix) + "*" + suffix):
        match = pattern.match(path)
        if match is None:
            continue
        with open(path) as f:
            fields = f.read().split()
        try:
            mcc = float(fields[fields.index("best_MCC") + 1])
        except (ValueError, IndexError):
            raise ValueError("unreadable summary file '%s'" % path) from None
        epochs = int(match.group(1))
        network = prefix + match.group(1) + "_ann"
        if os.path.isfile(network) and (best is None or (mcc, -epochs) > best[:2]):
            best = (mcc, -epochs, network)
    if best is None:
        raise ValueError("no network with a summary for prefix '%s'" % prefix)
    if copy_to:
        shutil.copyfile(best[2], copy_to)
    if record:
        with open(record, "w") as out:
            out.write("network\tbest_MCC\n%s\t%s\n" % (best[2], best[0]))
    return best[2]


def main():
    parser = argparse.ArgumentParser(prog="python3 -m cpann.select_network",
                                     description=__doc__.splitlines()[0])
    parser.add_argument("prefix", help="the --output-files-prefix given to teach")
    parser.add_argument("--copy-to", help="copy the chosen network file to this path")
    parser.add_argument("--record", metavar="FILE",
                        help="write the chosen network's file name and best MCC to this TSV file")
    args = parser.parse_args()
    try:
        print(select(args.prefix, args.copy_to, args.record))
    except (ValueError, OSError) as e:
        print("cpann.select_network: error: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
