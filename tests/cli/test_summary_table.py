import os
import subprocess
import unittest

from cpann import SOURCE_DIR, ScratchTestCase

SCRIPT = os.path.join(SOURCE_DIR, "scripts", "summary-table.py")


class SummaryTable(ScratchTestCase):
    def test_a_structure_without_contacts_has_a_row_without_score(self):
        scored = self.write("scored", "all_contacts 2\nall_patterns 2\nsum_of_pattern_scores 1\n"
                                      "bad_patterns 1\nbad_patterns_contacts 1\n"
                                      "scored_residues 2\nfinal_score 50 %\n")
        empty = self.write("empty", "")
        p = subprocess.run([SCRIPT, "--names", "a", "b", "--summaries", scored, empty],
                           capture_output=True, text=True)
        self.assertEqual((p.returncode, p.stdout, p.stderr),
                         (0, "name\tcontacts\tpatterns\tbad_patterns\tfinal_score\n"
                             "a\t2\t2\t1\t50\nb\t0\t0\t0\tno_contacts\n", ""))


if __name__ == "__main__":
    unittest.main()
