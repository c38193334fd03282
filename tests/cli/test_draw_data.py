import random
import shutil
import subprocess
import unittest

from program import needs_program, run, run_to

SINGLE_CENTRE = ('<svg height="7" width="7">\n'
                 '  <rect fill="white" height="7" width="7" x="0" y="0"/>\n'
                 '  <rect fill="black" height="7" width="7" x="0" y="0"/>\n'
                 '  <rect fill="yellow" height="1" width="1" x="3" y="3"/>\n'
                 '</svg>\n')


def rect(fill, height, width, x, y):
    return f'  <rect fill="{fill}" height="{height}" width="{width}" x="{x}" y="{y}"/>\n'


def drawing(codes, columns=1, content=1, horizontal=1, vertical=1,
            spacing="white", pad="black", dot="yellow"):
    """The picture of the codes, written out rect by rect in the documented order."""
    n = len(codes)
    columns = max(min(columns, n), 1)
    rows = -(-n // columns)
    cell = 7 * content
    width = columns * cell + (columns - 1) * horizontal
    height = rows * cell + (rows - 1) * vertical
    lines = [f'<svg height="{height}" width="{width}">\n', rect(spacing, height, width, 0, 0)]
    for i, code in enumerate(codes):
        x = (cell + horizontal) * (i % columns)
        y = (cell + vertical) * (i // columns)
        lines.append(rect(pad, cell, cell, x, y))
        for c in range(7):
            for r in range(7):
                if code >> (7 * r + c) & 1:
                    lines.append(rect(dot, content, content, x + c * content, y + r * content))
    lines.append("</svg>\n")
    return "".join(lines)


def xmllint_accepts(document):
    xmllint = shutil.which("xmllint")
    if xmllint is None:
        raise AssertionError("xmllint is needed by this test (Debian package libxml2-utils)")
    p = subprocess.run([xmllint, "--noout", "-"], input=document, capture_output=True, text=True)
    return p.returncode == 0


class DrawData(unittest.TestCase):
    def test_single_centre_cell_with_defaults(self):
        self.assertEqual(run("draw-data", stdin="16777216\n"), (0, SINGLE_CENTRE, ""))

    def test_three_codes_in_two_columns(self):
        # Cells at (0,0), (17,0) and (0,18); the fourth place (17,18) shows the background.
        self.assertEqual(
            run("draw-data", "--columns", "2", "--content-size", "2",
                "--horizontal-separator-size", "3", "--vertical-separator-size", "4",
                stdin="1\n281474976710656\n16777216\n"),
            (0,
             '<svg height="32" width="31">\n'
             '  <rect fill="white" height="32" width="31" x="0" y="0"/>\n'
             '  <rect fill="black" height="14" width="14" x="0" y="0"/>\n'
             '  <rect fill="yellow" height="2" width="2" x="0" y="0"/>\n'
             '  <rect fill="black" height="14" width="14" x="17" y="0"/>\n'
             '  <rect fill="yellow" height="2" width="2" x="29" y="12"/>\n'
             '  <rect fill="black" height="14" width="14" x="0" y="18"/>\n'
             '  <rect fill="yellow" height="2" width="2" x="6" y="24"/>\n'
             '</svg>\n',
             ""))

    def test_layout_and_input_cases(self):
        cases = [
            # More columns than codes: one row as wide as the codes.
            (("--columns", "10"), "1\n2\n4\n",
             '<svg height="7" width="23">\n'
             '  <rect fill="white" height="7" width="23" x="0" y="0"/>\n'
             '  <rect fill="black" height="7" width="7" x="0" y="0"/>\n'
             '  <rect fill="yellow" height="1" width="1" x="0" y="0"/>\n'
             '  <rect fill="black" height="7" width="7" x="8" y="0"/>\n'
             '  <rect fill="yellow" height="1" width="1" x="9" y="0"/>\n'
             '  <rect fill="black" height="7" width="7" x="16" y="0"/>\n'
             '  <rect fill="yellow" height="1" width="1" x="18" y="0"/>\n'
             '</svg>\n'),
            # Zero columns is one column; a 0 between codes is no pattern and leaves no gap.
            (("--columns", "0", "--vertical-separator-size", "2", "--horizontal-separator-size",
              "9"), "1 0\n2\n",
             '<svg height="16" width="7">\n'
             '  <rect fill="white" height="16" width="7" x="0" y="0"/>\n'
             '  <rect fill="black" height="7" width="7" x="0" y="0"/>\n'
             '  <rect fill="yellow" height="1" width="1" x="0" y="0"/>\n'
             '  <rect fill="black" height="7" width="7" x="0" y="9"/>\n'
             '  <rect fill="yellow" height="1" width="1" x="1" y="9"/>\n'
             '</svg>\n'),
            # Dots go down each column before the next column: (1,0) before (0,1).
            (("--spacing-color", "#fff", "--pad-color", "rgb(0,0,0)", "--dot-color", "red",
              "--content-size", "3", "--columns", "4"), "130\n",
             '<svg height="21" width="21">\n'
             '  <rect fill="#fff" height="21" width="21" x="0" y="0"/>\n'
             '  <rect fill="rgb(0,0,0)" height="21" width="21" x="0" y="0"/>\n'
             '  <rect fill="red" height="3" width="3" x="0" y="3"/>\n'
             '  <rect fill="red" height="3" width="3" x="3" y="0"/>\n'
             '</svg>\n'),
            # Bits above 48 are not cells.
            ((), f"{(1 << 60) | (1 << 49) | 16777216}\n", SINGLE_CENTRE),
            # No pattern: no output at all.
            ((), "", ""),
            ((), "0\n0 0\n", ""),
        ]
        for args, stdin, expected in cases:
            with self.subTest(args=args, stdin=stdin):
                self.assertEqual(run("draw-data", *args, stdin=stdin), (0, expected, ""))

    @needs_program("xmllint", "libxml2-utils")
    def test_many_codes_match_the_layout_rules(self):
        generator = random.Random(8)
        codes = [generator.getrandbits(49) | 16777216 for _ in range(3000)]
        codes += [(1 << 49) - 1, 16777216, 1 << 48]
        args = dict(columns=37, content=5, horizontal=2, vertical=11)
        status, out, err = run("draw-data", "--columns", "37", "--content-size", "5",
                               "--horizontal-separator-size", "2",
                               "--vertical-separator-size", "11",
                               stdin="".join(f"{code}\n" for code in codes))
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out, drawing(codes, **args))
        self.assertTrue(xmllint_accepts(out))

    @needs_program("xmllint", "libxml2-utils")
    def test_colours_are_escaped(self):
        status, out, err = run("draw-data", "--spacing-color", "a&b", "--pad-color", '"/><x',
                               "--dot-color", "<y>", stdin="16777216\n")
        self.assertEqual(
            (status, out, err),
            (0,
             '<svg height="7" width="7">\n'
             '  <rect fill="a&amp;b" height="7" width="7" x="0" y="0"/>\n'
             '  <rect fill="&quot;/&gt;&lt;x" height="7" width="7" x="0" y="0"/>\n'
             '  <rect fill="&lt;y&gt;" height="1" width="1" x="3" y="3"/>\n'
             '</svg>\n',
             ""))
        self.assertTrue(xmllint_accepts(out))
        self.assertTrue(xmllint_accepts(SINGLE_CENTRE))

    def test_option_errors(self):
        cases = [
            (("--columns", "-1"), "Invalid command line argument for option '--columns'."),
            (("--content-size", "x"), "Invalid command line argument for option '--content-size'."),
            (("--horizontal-separator-size", "4294967296"),
             "Invalid command line argument for option '--horizontal-separator-size'."),
            (("--vertical-separator-size",),
             "Missing command line argument for option '--vertical-separator-size'."),
            (("--dot-color", "--pad-color", "red"),
             "Missing command line argument for option '--dot-color'."),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                self.assertEqual(run("draw-data", *args, stdin="16777216\n"),
                                 (1, "", f"Command 'draw-data' exit error: {message}\n"))

    def test_failed_write_to_standard_output_is_an_error(self):
        for stdin in ("16777216\n", "562949953421311\n" * 3000):
            with self.subTest(lines=stdin.count("\n")):
                status, err = run_to("/dev/full", "draw-data", stdin=stdin)
                self.assertEqual(status, 1)
                self.assertTrue(err.startswith("Command 'draw-data' exit error: "), err)
                self.assertEqual(err.count("\n"), 1, err)


if __name__ == "__main__":
    unittest.main()
