#!/usr/bin/env python3
"""Writes the help2man include file that puts the help text of every mode into the manual page.

Usage: man-page-modes.py PROGRAM OUTPUT
The modes are those that 'PROGRAM help' lists; each text is that of 'PROGRAM help MODE', kept
line for line.
"""
import re
import subprocess
import sys


def output_of(program, *args):
    return subprocess.run([program, *args], check=True, capture_output=True, text=True).stdout


def roff_lines(text):
    """The lines of a plain text as roff input lines that print them unchanged."""
    lines = []
    for line in text.splitlines():
        line = line.replace("\\", "\\e")
        if line.startswith((".", "'")):
            line = "\\&" + line
        lines.append(line)
    return lines


def main():
    program, output = sys.argv[1:]
    general = output_of(program, "help")
    mode_list = general.split("\nModes:\n", 1)[1].split("\n\n", 1)[0]
    modes = re.findall(r"^  (\S+)", mode_list, re.M)
    if not modes:
        sys.exit("man-page-modes.py: no modes in the output of '%s help'" % program)
    lines = ["[MODE DETAILS]"]
    for mode in modes:
        lines += [".SS " + mode, ".nf"] + roff_lines(output_of(program, "help", mode)) + [".fi"]
    with open(output, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
