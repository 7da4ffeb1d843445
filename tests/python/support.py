"""The package's side of the tests' records (records.py): setups as ostrel.Setup, words as NumPy
arrays, and exact comparison of values."""
import numpy as np

import ostrel


def setup_of(family, frame, channels=None, selection=None, **fields):
    """The ostrel.Setup of `family.setup(...)`: every channel calibrated unless `channels` says
    otherwise."""
    return ostrel.Setup(family.setup(frame, channels, selection, **fields))


def words(*values):
    return np.array(values, dtype=np.uint32)


def counting_words(family, frame, frames):
    return words(*family.counting_words(frame, frames))


def bits(values):
    """The bit patterns of float values, for exact comparison (NaNs and signed zeros included)."""
    values = np.asarray(values)
    return values.view(np.uint64 if values.dtype == np.float64 else np.uint32).tolist()


def channel_lists(values):
    """A transposition's arrays as lists, for comparison."""
    return {c: v.tolist() for c, v in values.items()}
