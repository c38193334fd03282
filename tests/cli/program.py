"""Runs the built program for the end-to-end tests."""
import functools
import importlib.util
import os
import shutil
import subprocess
import tempfile
import unittest

PROGRAM = os.environ["PROGRAM"]  # set by CTest; a missing binary fails loudly, it is never skipped
SOURCE_DIR = os.environ.get("SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))


def run(*args, stdin="", cwd=None):
    """Runs cpann with the arguments and standard input; returns (status, stdout, stderr)."""
    p = subprocess.run([PROGRAM, *args], input=stdin, capture_output=True, text=True, cwd=cwd)
    return p.returncode, p.stdout, p.stderr


def run_to(stdout_path, *args, stdin=""):
    """Runs cpann with standard output sent to a file such as /dev/full; returns (status, stderr)."""
    with open(stdout_path, "w") as out:
        p = subprocess.run([PROGRAM, *args], input=stdin, stdout=out, stderr=subprocess.PIPE,
                           text=True)
    return p.returncode, p.stderr


def input_line(code):
    """The input line of a teaching-data file for a pattern code: 49 texts "1" or "-1"."""
    return " ".join("1" if code >> i & 1 else "-1" for i in range(49))


def teaching_data(pairs):
    """A teaching-data file: the header, then per pair the positive and the negative example."""
    lines = [f"{2 * len(pairs)} 49 1"]
    for positive, negative in pairs:
        lines += [input_line(positive), "1", input_line(negative), "-1"]
    return "\n".join(lines) + "\n"


class ScratchTestCase(unittest.TestCase):
    """A test case with a fresh scratch directory for every test."""

    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.addCleanup(self.directory.cleanup)

    def path(self, name):
        return os.path.join(self.directory.name, name)

    def write(self, name, text):
        """Writes the text to a file of the scratch directory and returns its path."""
        with open(self.path(name), "w") as f:
            f.write(text)
        return self.path(name)


# scripts/test.sh installs every optional tool and sets this, so that there a test that would be
# skipped for want of one fails instead of passing unseen.
NO_SKIPS = os.environ.get("CPANN_TESTS_NO_SKIPS") == "1"


def _fail_instead(reason):
    """A decorator that makes a test, or every test of a class, fail with the reason."""
    message = reason + " (this run allows no skipped tests)"

    def decorate(item):
        if isinstance(item, type):
            def set_up_class(cls):
                raise AssertionError(message)
            item.setUpClass = classmethod(set_up_class)
            return item

        @functools.wraps(item)
        def failing(*args, **kwargs):
            raise AssertionError(message)
        return failing
    return decorate


def skip_unless(condition, reason):
    """unittest.skipUnless, except in a run that allows no skips, where the test fails."""
    if condition or not NO_SKIPS:
        return unittest.skipUnless(condition, reason)
    return _fail_instead(reason)


def skip_test(test, reason):
    """test.skipTest, except in a run that allows no skips, where the test fails."""
    if NO_SKIPS:
        test.fail(reason + " (this run allows no skipped tests)")
    test.skipTest(reason)


def missing_program(name, package):
    return f"{name} is not installed (Debian package {package})"


def needs_program(name, package):
    """Runs the test or test class only where the program is on the PATH."""
    return skip_unless(shutil.which(name) is not None, missing_program(name, package))


def needs_module(name, package):
    """Runs the test or test class only where Python can import the module."""
    return skip_unless(importlib.util.find_spec(name) is not None,
                       f"the Python module {name} is not installed (Debian package {package})")
