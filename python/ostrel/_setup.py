"""`Setup`: one instrument family's calibration, scan lists and selection, read from a setup file
or built in code, with the conversions the libraries make with it."""
import math
import numbers

import numpy as np

from . import _blocks, _library
from ._families import FAMILIES
from ._setup_checks import check_setup, is_integer, read_setup_file


def _plain(value):
    """`value` in plain Python types (lists, dicts, ints, floats), as JSON would hold it."""
    if isinstance(value, dict):
        return {str(k): _plain(v) for k, v in value.items()}
    if isinstance(value, (list, tuple, np.ndarray)):
        return [_plain(v) for v in value]
    if isinstance(value, np.generic):
        return value.item()
    return value


def _rebuild(description, path):
    return Setup._checked(description, path)


class Setup:
    """A setup: the fields of a setup file, as `ostrel convert` reads them.

        Setup.load("examples/main.json")
        Setup(family="main",
              channels=[{"channel": 1, "offset": 0, "positiveGain": 1e-6, "negativeGain": 1e-6}],
              listA=[1], listB=[1])

    A setup is checked when made (SetupError with the tool's message otherwise), fills its
    family's records once, and pickles (as its fields, so it travels to other processes)."""

    def __init__(self, description=None, **fields):
        if description is not None and fields:
            raise TypeError("give the setup as one dict or as keyword fields, not both")
        self._init(_plain(fields if description is None else description), None)

    @classmethod
    def load(cls, path):
        """The setup file at `path` (JSON; // and /* */ comments allowed)."""
        return cls._checked(read_setup_file(path), path)

    @classmethod
    def _checked(cls, description, path):
        setup = cls.__new__(cls)
        setup._init(description, path)
        return setup

    def _init(self, description, path):
        checked = check_setup(description, path)
        self._description, self._checked_setup = description, checked
        self.path = None if path is None else str(path)
        self._family = FAMILIES[checked.family](checked)
        self._blocks = _blocks.Blocks(self._family)
        self.frame_length = self._blocks.frame_length
        self.positions = tuple(self._family.positions)
        self.channels = tuple(sorted(self._blocks.per_frame))

    def __reduce__(self):
        return _rebuild, (self._description, self.path)

    def __repr__(self):
        source = " from %s" % self.path if self.path else ""
        return "<ostrel.Setup %s%s: %d-word frames of channels %s>" % (
            self.family, source, self.frame_length, list(self.channels))

    @property
    def family(self):
        """"main", "lyra" or "range"."""
        return self._checked_setup.family

    def to_dict(self):
        """The setup's fields, as a setup file holds them."""
        return _plain(self._description)

    # --- conversions

    def translate(self, words, dtype=None, out=None, skip_value=_library.SKIP_VALUE):
        """The values of a block of words, interleaved as acquired: a frames x positions array
        of float64 (or float32: dtype=np.float32, the libraries' single-precision exports).

        words       uint32 acquisition words of whole frames: a NumPy array (1-D, or frames x
                    positions), an np.memmap of a capture, or a buffer of little-endian words
                    (bytes, bytearray, mmap); read in place where the layout allows
        out         an array of the values' dtype and shape (or one dimension) to fill
        skip_value  what positions the selection leaves out hold: 1e32, the libraries' fill
                    value, or NaN

        A word whose channel tag disagrees with the scan list raises ChannelMismatch; the values
        before it are in `out` and on the exception, the rest of `out` is left as it was."""
        block, frames = _blocks.words_of(words, self.frame_length)
        dtype = _blocks.value_type(dtype, out)
        values = _blocks.values_of(out, block, frames, self.frame_length, dtype)
        nan_left_out = skip_as_nan(skip_value)
        if frames:
            self._blocks.translate(block, frames, values, nan_left_out)
        return values

    def transpose(self, words, channels=None, out=None):
        """The values of a block of words per channel: a dict channel number -> 1-D float64
        array of that channel's values in block order (a channel listed k times in a frame gets
        k values a frame; positions the selection leaves out give none).

        Every converted word's channel tag is checked against the scan list, in every family:
        a foreign capture raises ChannelMismatch, with each channel's values before the failing
        word on the exception. `channels` limits the arrays made to those channels; `out`, a
        dict channel -> float64 array of that channel's count of values, is filled instead."""
        block, frames = _blocks.words_of(words, self.frame_length)
        if out is not None:
            if channels is not None:
                raise TypeError("give the channels or the out arrays, not both")
            out = _blocks.channel_values_of(out, block, frames, self._blocks.per_frame)
            return self._blocks.transpose(block, frames, tuple(out[0]), out)
        wanted = self.channels if channels is None else self._wanted(channels)
        return self._blocks.transpose(block, frames, wanted)

    def _wanted(self, channels):
        channels = list(channels)
        for channel in channels:
            if not is_integer(channel):
                raise TypeError("channels are channel numbers, not %r" % (channel,))
            if channel not in self.channels:
                raise ValueError("channel %s has no converted position in the scan lists"
                                 % (channel,))
        return sorted(set(int(c) for c in channels))

    def code(self, channel, code=None, *, word=None, range=None):
        """The value of one code of `channel` through the family's single-code export: a signed
        `code` within the family's code width, or a whole acquisition `word` (its tag plays no
        part). For the range family `range` names the calibration range (default: the
        range of the channel's group)."""
        setup = self._checked_setup
        if not is_integer(channel) or int(channel) not in setup.channels:
            raise ValueError('channel %r has no calibration in "channels"' % (channel,))
        word = self._code_word(code, word)
        if range is not None and setup.family != "range":
            raise ValueError("range: only the range family has ranges")
        if setup.family == "range":
            if range is None:
                range = setup.groupRange[(channel - 1) % 4]
            elif not is_integer(range) or not 0 <= range <= 2:
                raise ValueError("range must be 0, 1 or 2, not %r" % (range,))
        return float(self._family.code(word, int(channel), 0 if range is None else int(range)))

    def _code_word(self, code, word):
        if (code is None) == (word is None):
            raise TypeError("give either a code or a word")
        bits = self._family.code_bits
        if code is not None:
            lowest, highest = -(1 << (bits - 1)), (1 << (bits - 1)) - 1
            if not is_integer(code) or not lowest <= code <= highest:
                raise ValueError("code %r is not a code from %d to %d" % (code, lowest, highest))
            return int(code) & ((1 << bits) - 1)
        if not is_integer(word) or not 0 <= word < 1 << 32:
            raise ValueError("word %r is not a 32-bit acquisition word" % (word,))
        return int(word)




def skip_as_nan(skip_value):
    """Whether `skip_value` asks for NaN at the positions left out (or for 1e32)."""
    if skip_value is _library.SKIP_VALUE:
        return False
    if isinstance(skip_value, numbers.Real) and math.isnan(skip_value):
        return True
    if skip_value != _library.SKIP_VALUE:
        raise ValueError("skip_value is 1e32 (the libraries' fill value) or NaN, not %r"
                         % (skip_value,))
    return False
