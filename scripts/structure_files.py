"""Reading structure files for the project's scripts, with one kind of error for every failure."""
import os

import gemmi


def read_structure(path):
    """The structure of a PDB or mmCIF file (optionally gzipped); ValueError when it cannot be read."""
    if not os.path.isfile(path) or not os.access(path, os.R_OK):
        raise ValueError("could not open structure file '%s'" % path)
    try:
        return gemmi.read_structure(path)
    except Exception as e:  # gemmi reports unreadable and malformed files alike
        raise ValueError("could not read structure file '%s': %s" % (path, e)) from None
