#!/usr/bin/python3
"""Renames the residues of cpann's files from sequence positions to author names.

structure-contacts.py names each residue of a contact file by its place in the chain's sequence
and writes, with --output-residue-names, a file that pairs every such name with the author chain,
number and insertion code. This script replaces every descriptor of the files given (central
spots, side spots, residue scores, scored contacts, annotated patterns) by the author's name,
leaving numbers, spacing and comments as they are. Each file is rewritten in place; with no file,
standard input is written to standard output. A descriptor that the name file lacks is an error.
"""
import argparse
import contextlib
import os
import re
import signal
import stat
import sys
import tempfile

WORD = re.compile(r"\S+")


def read_names(path):
    names = {}
    try:
        with open(path) as f:
            lines = f.read().splitlines()
    except (OSError, UnicodeDecodeError) as e:
        raise ValueError("could not read residue-name file '%s': %s" % (path, e)) from None
    for line in lines:
        words = line.split()
        if not words:
            continue
        if len(words) != 2 or "<" not in words[0] or "<" not in words[1]:
            raise ValueError("failed to read line '%s' of residue-name file '%s'" % (line, path))
        if names.setdefault(words[0], words[1]) != words[1]:
            raise ValueError("residue '%s' appears twice in residue-name file '%s'"
                             % (words[0], path))
    return names


def rename_line(line, names, where):
    """The line with every descriptor before a "#" replaced by its author name."""
    data, hash_mark, comment = line.partition("#")

    def author_name(match):
        word = match.group(0)
        if "<" not in word:
            return word
        if word not in names:
            raise ValueError("residue '%s' of %s is not in the residue-name file" % (word, where))
        return names[word]

    return WORD.sub(author_name, data) + hash_mark + comment


def rename_text(text, names, where):
    return "".join(rename_line(line, names, where) for line in text.splitlines(True))


def rename_file(path, names):
    """Rewrites the file through a temporary beside it, which takes the file's place with the
    file's permissions; the temporary never outlives a failure."""
    try:
        with open(path) as f:
            text = f.read()
            mode = stat.S_IMODE(os.fstat(f.fileno()).st_mode)
    except (OSError, UnicodeDecodeError) as e:
        raise ValueError("could not read '%s': %s" % (path, e)) from None
    renamed = rename_text(text, names, "'%s'" % path)
    directory = os.path.dirname(os.path.abspath(path))
    replaced = False
    try:
        handle, temporary = tempfile.mkstemp(dir=directory, prefix="." + os.path.basename(path))
        try:
            # mkstemp makes a file that only its owner may read.
            with os.fdopen(handle, "w") as out:
                os.fchmod(out.fileno(), mode)
                out.write(renamed)
            os.replace(temporary, path)
            replaced = True
        finally:
            if not replaced:
                with contextlib.suppress(OSError):
                    os.unlink(temporary)
    except OSError as e:
        raise ValueError("could not write '%s': %s" % (path, e.strerror)) from None


def main():
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("names", help="residue-name file written by structure-contacts.py")
    parser.add_argument("files", nargs="*", help="files to rewrite in place (standard input to "
                                                 "standard output when none)")
    args = parser.parse_args()
    try:
        names = read_names(args.names)
        if not args.files:
            sys.stdout.write(rename_text(sys.stdin.read(), names, "standard input"))
        for path in args.files:
            rename_file(path, names)
    except ValueError as e:
        print("residue-names: error: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
