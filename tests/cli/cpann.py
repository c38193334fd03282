"""Runs the built program for the end-to-end tests."""
import os
import subprocess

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
