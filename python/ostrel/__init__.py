"""ostrel: the measurement arithmetic of ostrel_math and ostrelm_math for NumPy.

    import numpy as np, ostrel
    setup = ostrel.Setup.load("examples/main.json")
    words = np.memmap("examples/main.raw", dtype="<u4", mode="r")
    values = setup.translate(words)           # frames x positions, float64
    per_channel = setup.transpose(words)      # {channel: values}
    ostrel.check_proc(10, 5, 5.012, 0.15)     # ProcCheck(passed=True, '  0.15', '   0.12')
    words = ostrel.synth(setup, 1000, {1: "sine(2, 50)"})   # a simulated capture's words
    setup.encode({1: np.linspace(-1, 1, 10)})                # values back to words

Setups are read and checked, and blocks converted with every word's channel checked, by the host
layer the command-line tool is built on (its messages are the tool's); the conversions and checks
run in the shipped libraries' exports. `ostrel.dask` converts captures larger than memory, on one
machine or a cluster.
"""
from ._checks import AbsCheck, ProcCheck, check_abs, check_proc
from ._errors import (ChannelMismatch, InvalidArgument, LibraryNotFound, OstrelError,
                      SetupError, SetupFileNotFound)
from ._library import SKIP_VALUE, library_path
from ._setup import ClippedWarning, Setup, synth

try:
    from ._version import __version__  # written by the build from the project's version
except ImportError:  # the sources, not an installed package
    __version__ = "0+unknown"

__all__ = ["AbsCheck", "ChannelMismatch", "ClippedWarning", "InvalidArgument", "LibraryNotFound",
           "OstrelError", "ProcCheck", "SKIP_VALUE", "Setup", "SetupError", "SetupFileNotFound",
           "check_abs", "check_proc", "library_path", "synth", "__version__"]
