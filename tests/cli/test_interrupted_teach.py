"""teach killed with SIGKILL while it writes its files: every file under a final name is whole
(each network loads, each map and summary is complete), and what else is left is a temporary
that can never be taken for a final name."""
import os
import random
import re
import signal
import subprocess
import tempfile
import time
import unittest

from program import PROGRAM, run, teaching_data

HIDDEN_NEURONS = 400
FINAL_NAME = re.compile(r"net_[0-9]+(_ann|_classification_test_map|_classification_test_summary)")
TEMPORARY_NAME = re.compile(r"\.net_[0-9]+(_ann|_classification_test_map|"
                            r"_classification_test_summary)\.tmp-[A-Za-z0-9]{6}")


class InterruptedTeach(unittest.TestCase):
    def test_files_under_final_names_are_whole_after_sigkill(self):
        generator = random.Random(7)
        pairs = [(generator.getrandbits(49) | 1 << 24, generator.getrandbits(49) & ~(1 << 24))
                 for _ in range(60)]
        with tempfile.TemporaryDirectory() as directory:
            data = os.path.join(directory, "data")
            with open(data, "w") as f:
                f.write(teaching_data(pairs))
            output = os.path.join(directory, "out")
            os.mkdir(output)
            arguments = [PROGRAM, "teach", "--input-teaching-data-file", data,
                         "--input-testing-data-file", data, "--hidden-neurons",
                         str(HIDDEN_NEURONS), "--preparation-shots", "0",
                         "--preparation-shot-epochs", "1", "--training-iterations", "1000000",
                         "--training-iteration-epochs", "1", "--locking-window", "1000000",
                         "--output-files-prefix", os.path.join(output, "net_")]
            # Each run starts over on the files of the runs before it. After a while it is
            # killed as soon as a temporary shows up, while a file is being written, or else
            # when it has run for two seconds more. On a busy machine the hunt can miss, so runs
            # go on (up to twenty) until at least three have run and one was caught writing.
            killed_while_writing = 0
            for run_number in range(20):
                if run_number >= 3 and killed_while_writing > 0:
                    break
                delay = (0.4, 0.6, 0.8)[run_number % 3]
                process = subprocess.Popen(arguments, stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL)
                time.sleep(delay)
                # Networks are synced to the disk before they take their names, which can take
                # a while on a busy machine: the hunt for a temporary starts only once a network
                # is in place.
                deadline = time.monotonic() + 30
                while time.monotonic() < deadline and not any(
                        FINAL_NAME.fullmatch(name) and name.endswith("_ann")
                        for name in os.listdir(output)):
                    time.sleep(0.01)
                deadline = time.monotonic() + 2
                while time.monotonic() < deadline:
                    if any(".tmp-" in name for name in os.listdir(output)):
                        killed_while_writing += 1
                        break
                    time.sleep(0.0005)
                process.send_signal(signal.SIGKILL)
                process.wait()

            # At least one run was killed while it had a file half written.
            self.assertGreater(killed_while_writing, 0)
            names = sorted(os.listdir(output))
            finals = [name for name in names if FINAL_NAME.fullmatch(name)]
            self.assertEqual([name for name in names if name not in finals
                              and not TEMPORARY_NAME.fullmatch(name)], [])
            self.assertTrue(any(name.endswith("_ann") for name in finals))
            for name in finals:
                path = os.path.join(output, name)
                with self.subTest(name=name):
                    if name.endswith("_ann"):
                        status, stdout, stderr = run("analyze-network", "--input-net-file", path)
                        self.assertEqual((status, stdout.count("\n"), stderr),
                                         (0, HIDDEN_NEURONS, ""))
                    else:
                        with open(path) as f:
                            lines = f.read().split("\n")
                        self.assertEqual(lines[-1], "")
                        self.assertEqual(len(lines) - 1,
                                         201 if name.endswith("map") else 1)
                        self.assertEqual({len(line.split(" ")) for line in lines[:-1]},
                                         {19} if name.endswith("map") else {21})


if __name__ == "__main__":
    unittest.main()
