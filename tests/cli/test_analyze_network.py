import os
import tempfile
import unittest

from program import run
from networks import make_network


class AnalyzeNetwork(unittest.TestCase):
    def setUp(self):
        directory = tempfile.TemporaryDirectory()
        self.addCleanup(directory.cleanup)
        self.path = lambda name: os.path.join(directory.name, name)

    def analyze(self, net):
        return run("analyze-network", "--input-net-file", net)

    def test_one_value_per_hidden_neuron_sorted(self):
        # 49-10-1. Hidden neuron h has one incoming weight a[h] (from input h) and the outgoing
        # weight b[h]; neuron 0 has the incoming weights 0.1, -0.1 and 0.2 instead (0.4 in all),
        # neuron 3 also gets 0.5 from the input layer's bias. The output neuron's bias weight
        # 0.01 belongs to no hidden neuron.
        a = [0, -2, 1, 0.25, -0.125, 3, 4, -1, 2, 0.75]
        b = [-0.1, 1, -4, 1, 1, -2, 0.0625, 8, -2, 0.75]
        weights = []
        for h in range(10):
            incoming = [0.0] * 50
            incoming[h] = a[h]
            weights += incoming
        weights[0:3] = [0.1, -0.1, 0.2]
        weights[3 * 50 + 49] = 0.5
        weights += b + [0.01]
        net = make_network(self.path("n.net"), "sigmoid", [49, 10, 1], weights)
        # Smaller sums: 0.1, 1, 1, 0.75, 0.125, 2, 0.0625, 1, 2, 0.75.
        self.assertEqual(self.analyze(net),
                         (0, "0.0625\n0.1\n0.125\n0.75\n0.75\n1\n1\n1\n2\n2\n", ""))

    def test_layer_shapes(self):
        cases = [
            ([49, 1], ""),
            # Every weight -0.5: first hidden layer in 25, out 2.5; its bias in 0, out 2.5;
            # second hidden layer in 5.5, out 0.5.
            ([49, 10, 5, 1], "0\n" + "0.5\n" * 5 + "2.5\n" * 10),
            # Three hidden layers of 2: in 2, 1.5, 1.5; out 1, 1, 0.5; two counted biases.
            ([3, 2, 2, 2, 1], "0\n0\n0.5\n0.5\n1\n1\n1\n1\n"),
        ]
        for layers, stdout in cases:
            with self.subTest(layers=layers):
                net = make_network(self.path("n.net"), "linear", layers, [-0.5])
                self.assertEqual(self.analyze(net), (0, stdout, ""))

    def test_errors(self):
        prefix = "Command 'analyze-network' exit error: "
        missing = self.path("missing.net")
        cases = [
            (("analyze-network",),
             prefix + "Missing command line argument for option '--input-net-file'.\n"),
            (("analyze-network", "--input-net-file", " "),
             prefix + "Invalid command line argument for option '--input-net-file'.\n"),
            (("analyze-network", "--input-net-file", missing),
             prefix + "Could not load network file '%s'.\n" % missing),
        ]
        for args, line in cases:
            with self.subTest(args=args):
                self.assertEqual(run(*args), (1, "", line))


if __name__ == "__main__":
    unittest.main()
