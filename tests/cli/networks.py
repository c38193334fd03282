"""Writes network files with chosen weights through the make_network test tool."""
import os
import subprocess

MAKE_NETWORK = os.environ["MAKE_NETWORK"]  # set by CTest, like PROGRAM


def make_network(path, activation, layers, weights, shortcut=False):
    """Saves a network of the layer sizes with symmetric-sigmoid ("sigmoid") or "linear" neurons
    of steepness 0.5; the weights go to the connections in the library's order, repeated from
    the start when the list is shorter. A shortcut network connects every neuron to all neurons
    of all earlier layers."""
    subprocess.run([MAKE_NETWORK, path, activation, ",".join(str(n) for n in layers),
                    ",".join(repr(float(w)) for w in weights)] + (["shortcut"] if shortcut else []),
                   check=True)
    return path
