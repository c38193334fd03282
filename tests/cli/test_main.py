import unittest

from program import run


class ErrorLine(unittest.TestCase):
    CASES = [
        ((), "Exit error: Invalid command.\n"),
        (("",), "Exit error: Invalid command.\n"),
        (("foo",), "Command 'foo' exit error: Invalid command.\n"),
        (("Teach",), "Command 'Teach' exit error: Invalid command.\n"),
        (("--random-seed", "5", "teach"), "Command '--random-seed' exit error: Invalid command.\n"),
        (("foo", "--random-seed", "x"),
         "Command 'foo' exit error: Invalid command line argument for option '--random-seed'.\n"),
        (("foo", "--random-seed"),
         "Command 'foo' exit error: Missing command line argument for option '--random-seed'.\n"),
        (("foo", "--random-seed", "--other", "1"),
         "Command 'foo' exit error: Missing command line argument for option '--random-seed'.\n"),
        (("foo", "--random-seed", "4294967296"),
         "Command 'foo' exit error: Invalid command line argument for option '--random-seed'.\n"),
        (("foo", "--random-seed", "-1"),
         "Command 'foo' exit error: Invalid command line argument for option '--random-seed'.\n"),
        (("foo", "--random-seed", "4294967295", "--unknown", "x"),
         "Command 'foo' exit error: Invalid command.\n"),
    ]

    def test_one_line_and_status_1(self):
        for args, line in self.CASES:
            with self.subTest(args=args):
                self.assertEqual(run(*args), (1, "", line))


if __name__ == "__main__":
    unittest.main()
