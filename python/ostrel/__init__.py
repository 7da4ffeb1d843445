"""ostrel: the measurement arithmetic of ostrel_math and ostrelm_math for NumPy.

    import numpy as np, ostrel
    setup = ostrel.Setup.load("examples/main.json")
    words = np.memmap("examples/main.raw", dtype="<u4", mode="r")
    values = setup.translate(words)           # frames x positions, float64
    per_channel = setup.transpose(words)      # {channel: values}
    ostrel.check_proc(10, 5, 5.012, 0.15)     # ProcCheck(passed=True, '  0.15', '   0.12')

Every conversion and check runs in the shipped libraries' exports; the package checks the
caller's buffers and setups and turns the statuses into exceptions. `ostrel.dask` converts
captures larger than memory, on one machine or a cluster.
"""
from ._checks import AbsCheck, ProcCheck, check_abs, check_proc
from ._errors import (ChannelMismatch, InvalidArgument, LibraryNotFound, OstrelError,
                      SetupError)
from ._library import SKIP_VALUE, library_path
from ._setup import Setup

__all__ = ["AbsCheck", "ChannelMismatch", "InvalidArgument", "LibraryNotFound", "OstrelError",
           "ProcCheck", "SKIP_VALUE", "Setup", "SetupError", "check_abs", "check_proc",
           "library_path"]
