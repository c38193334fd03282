import functools
import glob
import os
import re
import subprocess
import tempfile
import unittest

from program import PROGRAM, SOURCE_DIR, run, skip_test

USAGE = "Usage: cpann MODE [--option value]...\n"


def source(name):
    with open(os.path.join(SOURCE_DIR, "src", name)) as f:
        return f.read()


def options_in_source(text):
    """The option names that a source file passes as whole string literals."""
    return set(re.findall(r'"(--[a-z0-9-]+)"', text))


def modes_in_sources():
    return sorted(os.path.basename(path)[len("mode_"):-len(".cpp")].replace("_", "-")
                  for path in glob.glob(os.path.join(SOURCE_DIR, "src", "mode_*.cpp")))


@functools.lru_cache(maxsize=None)
def listed_modes():
    """(mode, description) pairs of the list of modes of 'cpann help', in their order."""
    block = run("help")[1].split("\nModes:\n", 1)[1].split("\n\n", 1)[0]
    return re.findall(r"^  (\S+) +(\S.*)$", block, re.M)


def usage(mode):
    """The usage line of a mode: its operands, if it takes any, before the options."""
    operands = {"score-structures": " FILE...", "structure-contacts": " FILE",
                "merge-scores": " RUN..."}
    return "Usage: cpann %s%s [--option value]...\n" % (mode, operands.get(mode, ""))


def section(help_text, title):
    """The lines of a help text after the line title, up to the next blank line."""
    return help_text.split("\n" + title + "\n", 1)[1].split("\n\n", 1)[0]


class GeneralHelp(unittest.TestCase):
    def test_help_and_dash_dash_help_list_every_mode(self):
        status, out, err = run("help")
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(run("--help"), (0, out, ""))
        self.assertTrue(out.startswith(USAGE), out)
        self.assertEqual(sorted(mode for mode, _ in listed_modes()), modes_in_sources())
        # The options that main reads itself: the seed is described once, here.
        for name in options_in_source(source("main.cpp")):
            self.assertIn(name, out)
        self.assertEqual(out.count("--random-seed"), 1)
        self.assertIn("'cpann help MODE' or 'cpann MODE --help'", out)
        self.assertEqual([line for line in out.split("\n") if len(line) > 79], [])

    def test_version_is_the_project_version(self):
        with open(os.path.join(SOURCE_DIR, "CMakeLists.txt")) as f:
            version = re.search(r"project\(cpann VERSION (\S+)", f.read()).group(1)
        self.assertEqual(run("--version"), (0, f"cpann {version}\n", ""))


class ModeHelp(unittest.TestCase):
    def setUp(self):
        self.modes = listed_modes()

    def test_options_entries_are_the_options_the_mode_reads(self):
        main_options = options_in_source(source("main.cpp"))
        for mode, description in self.modes:
            with self.subTest(mode=mode):
                status, out, err = run("help", mode)
                self.assertEqual((status, err), (0, ""))
                self.assertEqual(run(mode, "--help"), (0, out, ""))
                self.assertTrue(out.startswith(f"{usage(mode)}{description}\n\n"), out)
                read = options_in_source(source(f"mode_{mode.replace('-', '_')}.cpp"))
                # An option that main reads too, such as the seed, is named in the text.
                for name in read & main_options:
                    self.assertIn(name, out)
                entries = re.findall(r"^  (--[a-z0-9-]+) ", section(out, "Options:") + "\n",
                                     re.M)
                self.assertEqual(sorted(entries), sorted(read - main_options))
                self.assertEqual([line for line in out.split("\n") if len(line) > 79], [])

    def test_help_needs_none_of_the_other_options(self):
        cases = [("teach", "--help", "--preparation-shots", "x"),
                 ("teach", "--input-teaching-data-file", "--help"),
                 ("summarize-data", "--help"),
                 ("filter-data", "--min-bitcount", "abc", "--help", "yes"),
                 ("randomize-data", "--help", "--random-seed", "x")]
        for args in cases:
            with self.subTest(args=args):
                self.assertEqual(run(*args), (0, run("help", args[0])[1], ""))

    def test_unknown_modes(self):
        cases = [(("help", "foo"), "Command 'help' exit error: Invalid command.\n"),
                 (("help", "Teach"), "Command 'help' exit error: Invalid command.\n"),
                 (("foo", "--help"), "Command 'foo' exit error: Invalid command.\n"),
                 (("foo", "--help", "--random-seed", "x"), "Command 'foo' exit error: "
                  "Invalid command line argument for option '--random-seed'.\n")]
        for args, line in cases:
            with self.subTest(args=args):
                self.assertEqual(run(*args), (1, "", line))

    def test_examples_run(self):
        # In table order in one directory: an example may use the files of the ones before it.
        environment = dict(os.environ, PATH=os.path.dirname(os.path.abspath(PROGRAM)) + ":"
                           + os.environ["PATH"])
        with tempfile.TemporaryDirectory() as directory:
            for mode, _ in self.modes:
                with self.subTest(mode=mode):
                    script = section(run("help", mode)[1], "Example:")
                    self.assertRegex(script, rf"\bcpann {mode}(\s|$)")
                    before = set(os.listdir(directory))
                    p = subprocess.run(["bash", "-e", "-o", "pipefail", "-c", script],
                                       cwd=directory, env=environment, capture_output=True,
                                       text=True)
                    self.assertEqual((p.returncode, p.stderr), (0, ""), script)
                    self.assertTrue(p.stdout or set(os.listdir(directory)) - before, script)


class ManualPage(unittest.TestCase):
    def test_installed_with_every_mode(self):
        if not os.environ.get("MAN_PAGE"):
            skip_test(self, "the build makes no manual page (help2man or python3 not found, "
                            "or cross-compiling)")
        with tempfile.TemporaryDirectory() as prefix:
            p = subprocess.run([os.environ["CMAKE_COMMAND"], "--install", os.environ["BUILD_DIR"],
                                "--prefix", prefix], capture_output=True, text=True)
            self.assertEqual((p.returncode, p.stderr), (0, ""))
            with open(os.path.join(prefix, "share", "man", "man1", "cpann.1")) as f:
                page = f.read()
        self.assertRegex(page, r'\n\.TH CPANN "1" ')
        for mode, description in listed_modes():
            self.assertIn(f"\n.SS {mode}\n.nf\n{usage(mode)}{description}\n", page)


if __name__ == "__main__":
    unittest.main()
