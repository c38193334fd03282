import os
import tempfile
import unittest

from program import run


def bits(*cells):
    return sum(1 << (7 * r + c) for r, c in cells)


CENTRE = bits((3, 3))


class EncodeContacts(unittest.TestCase):
    def encode(self, text, *args):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "contacts")
            with open(path, "w") as f:
                f.write(text)
            return run("encode-contacts", "--input-contacts", path, *args)

    def test_three_residues_worked_by_hand(self):
        # Row r is the first site moved by r - 3, column c the second site moved by c - 3; every
        # contact is seen twice, once with its sites swapped (1-2 from 1-3 at (3, 2), 2-1 at (4, 1)).
        text = "c<A>r<1>R<GLY> c<A>r<2>R<ALA>\nc<A>r<3>R<SER> c<A>r<2>R<ALA>\nc<A>r<1> c<A>r<3>\n"
        code_13 = bits((3, 3), (5, 1), (3, 2), (4, 1), (4, 3), (5, 2))
        code_12 = bits((3, 3), (4, 2), (4, 4), (5, 3), (3, 4), (5, 2))
        code_23 = bits((3, 3), (4, 2), (2, 2), (3, 1), (2, 3), (4, 1))
        self.assertEqual(code_12, 417735901184)
        self.assertEqual(self.encode(text), (0, "c<A>r<1> c<A>r<3> %d\n"
                                                "c<A>r<1>R<GLY> c<A>r<2>R<ALA> %d\n"
                                                "c<A>r<2>R<ALA> c<A>r<3>R<SER> %d\n"
                                             % (code_13, code_12, code_23), ""))
        self.assertEqual(self.encode(text, "--codes-only"),
                         (0, "%d\n%d\n%d\n" % (code_13, code_12, code_23), ""))

    def test_ladder_and_chains(self):
        # A helix-like ladder: residue i touches i + 3 and i + 4 on chain A; residue 10 of chain A
        # touches residue 5 of chain B, and residue 11 of A touches residue 6 of B.
        lines = ["c<A>r<%d> c<A>r<%d>" % (i, i + k) for i in range(1, 9) for k in (3, 4)]
        lines += ["c<A>r<10> c<B>r<5>", "c<A>r<11> c<B>r<6>"]
        status, out, err = self.encode("\n".join(lines) + "\n", "--codes-only")
        self.assertEqual((status, err), (0, ""))
        codes = [int(v) for v in out.split()]
        self.assertEqual(len(codes), len(lines))
        annotated = self.encode("\n".join(lines) + "\n")[1].splitlines()
        by_contact = {" ".join(l.split()[:2]): int(l.split()[2]) for l in annotated}
        self.assertEqual(sorted(codes), sorted(by_contact.values()))
        # In the middle of the ladder, 4-7 sees 4-8 at (3, 4), 5-8 at (4, 4), 5-9 at (4, 5), 3-7
        # at (2, 3) and 3-6 at (2, 2), among others.
        seen = bits((3, 3), (3, 4), (4, 4), (4, 5), (2, 3), (2, 2))
        self.assertEqual(by_contact["c<A>r<4> c<A>r<7>"] & seen, seen)
        self.assertEqual(by_contact["c<A>r<10> c<B>r<5>"], bits((3, 3), (4, 4)))
        self.assertEqual(by_contact["c<A>r<11> c<B>r<6>"], bits((3, 3), (2, 2)))
        for code in codes:
            self.assertTrue(code & CENTRE)
            self.assertLess(code, 1 << 49)

    def test_insertion_codes_and_empty_input(self):
        text = "c<A>r<5>i<A>R<GLY> c<A>r<9>R<LEU>\nc<A>r<6> c<A>r<10>\nc<A>r<5> c<A>r<9>\n"
        self.assertEqual(self.encode(text), (0, "c<A>r<5> c<A>r<9> %d\n"
                                                "c<A>r<5>i<A>R<GLY> c<A>r<9>R<LEU> %d\n"
                                                "c<A>r<6> c<A>r<10> %d\n"
                                             % (bits((3, 3), (4, 4)), CENTRE,
                                                bits((3, 3), (2, 2))), ""))
        self.assertEqual(self.encode(""), (0, "", ""))
        self.assertEqual(self.encode("# only a comment\n", "--codes-only"), (0, "", ""))

    def test_errors(self):
        self.assertEqual(run("encode-contacts"), (1, "", "Command 'encode-contacts' exit error: "
                         "Missing command line argument for option '--input-contacts'.\n"))
        self.assertEqual(run("encode-contacts", "--input-contacts", "/nonexistent"),
                         (1, "", "Command 'encode-contacts' exit error: "
                          "Could not open file '/nonexistent' for reading.\n"))
        status, out, err = self.encode("# contacts\nc<A>r<1> r<05>\n")
        self.assertEqual((status, out), (1, ""))
        self.assertRegex(err, r"^Command 'encode-contacts' exit error: "
                              r"Invalid descriptor 'r<05>' on line 2 of '/\S+/contacts'\.\n$")


if __name__ == "__main__":
    unittest.main()
