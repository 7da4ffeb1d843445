"""What a caller of the libraries hands them, as the Python tests, the tool's end-to-end cases and
the Python benchmark write it: acquisition words, the setup of each family (the JSON value a setup
file holds, from which the package and the tool fill the records), and captures. Plain Python, so
that every interpreter the tests run under can import it; NumPy only where a capture is large.

A setup is written by its frame: the channels of a frame's positions in order, which a family with
paired lists alternates between listA and listB, and a selection mark for each position. Every
channel of the family is calibrated (gain 1 for either sign, offset 0) unless a test says
otherwise, so that a case states only what it is about.

The families' facts (code width, tag position, channels, list capacity, groups) are the host
layer's one table, read through its C interface (ostrel_host.h) from the shared library that
OSTREL_HOST_LIBRARY names (the test runners set it), or else from the installed package's own
copy: the tool's cases run under an interpreter that has no package."""
import ctypes
import os
import struct
from dataclasses import dataclass

HOST_LIBRARY_VARIABLE = "OSTREL_HOST_LIBRARY"


class _FamilyFacts(ctypes.Structure):  # ostrel_host_family_facts
    _fields_ = [(name, ctypes.c_char_p if name == "name" else ctypes.c_int32)
                for name in ("family", "name", "channels", "list_capacity", "paired_lists",
                             "code_bits", "tag_shift", "ranges", "groups", "breakpoints")]


def _host_library_path():
    path = os.environ.get(HOST_LIBRARY_VARIABLE)
    if path:
        if not os.path.isfile(path):
            raise RuntimeError("%s names %s, which is no file: build the host layer (target "
                               "ostrel_host of the native preset) first"
                               % (HOST_LIBRARY_VARIABLE, path))
        return path
    try:
        import ostrel
    except ImportError:
        raise RuntimeError("the tests' records read the family facts from the host layer: set %s "
                           "to its shared library (build/native/bin/libostrel_host.so) or install "
                           "the package" % HOST_LIBRARY_VARIABLE) from None
    return ostrel.library_path("ostrel_host")


@dataclass(frozen=True)
class Family:
    name: str  # the setup files' "family"
    code_bits: int  # a word's low bits: the signed code
    tag_shift: int  # where the 5-bit channel tag (channel number - 1) starts
    channels: int  # channel numbers run 1..channels
    list_capacity: int  # entries of each scan list
    paired_lists: bool  # frames alternate listA and listB
    groups: int  # channel groups that each take one range (0: none); channel c in (c - 1) % groups

    def group_of(self, channel):
        """The group of channel number `channel`."""
        return (channel - 1) % self.groups

    @property
    def unused_bits(self):
        """The bits of a word that are neither its code nor its tag."""
        used = ((1 << self.code_bits) - 1) | (31 << self.tag_shift)
        return ~used & 0xFFFFFFFF

    def word(self, channel, code):
        """The word of channel number `channel` carrying `code` (its low code_bits bits)."""
        return ((channel - 1) << self.tag_shift) | (code & ((1 << self.code_bits) - 1))

    def code_of(self, word):
        """The signed code `word` carries."""
        sign = 1 << (self.code_bits - 1)
        return ((word & (2 * sign - 1)) ^ sign) - sign

    def words(self, frame, codes):
        """Words of the frame's channels, position after position, carrying `codes` in turn."""
        return [self.word(frame[j % len(frame)], code) for j, code in enumerate(codes)]

    def counting_words(self, frame, frames):
        """`frames` frames of `frame`, codes counting up from 1: with gain 1 and offset 0 each
        value names the word it came from."""
        return self.words(frame, range(1, frames * len(frame) + 1))

    def gains(self, gain, offset):
        """The calibration of a channel converting code x `gain` - `offset`, either sign."""
        if self.name == "lyra":
            return {"gain": gain, "offset": offset}
        return (gain, gain, offset)

    def setup(self, frame, channels=None, selection=None, every_channel=True, **fields):
        """The setup file's value of a frame of channels `frame`.

        channels       {number: calibration}: main (positiveGain, negativeGain, offset); range
                       such a triple for all three ranges or a list of three, one per range;
                       lyra {"gain", "offset", "breakpoints", "coefficients"} (missing fields
                       gain 1, offset 0)
        selection      a mark for each position of the frame (0: left out)
        every_channel  calibrate the family's other channels too (gain 1, offset 0)
        fields         the family's other fields (groupRange, codeScale, linearity, ...)"""
        frame = list(frame)
        calibration = {n: self.gains(1.0, 0.0) for n in range(1, self.channels + 1)} \
            if every_channel else {}
        for number, entry in (channels or {}).items():
            calibration[number] = dict(calibration.get(number, {}), **entry) \
                if self.name == "lyra" else entry
        value = {"family": self.name,
                 "channels": [self._channel(n, e) for n, e in sorted(calibration.items())]}
        lists = ("listA", "listB") if self.paired_lists else ("listA",)
        if self.paired_lists and len(frame) % 2:
            raise ValueError("a frame of %s alternates listA and listB: %r" % (self.name, frame))
        for k, name in enumerate(lists):
            value[name] = frame[k::len(lists)]
        if selection is not None:
            marks = list(selection)
            value["selection"] = {name: marks[k::len(lists)] for k, name in enumerate(lists)}
        value.update(self._default_fields())
        value.update(fields)
        return value

    def _default_fields(self):
        """The fields the family's setup needs beyond its channels and lists, unless a test
        gives them."""
        if self.name == "lyra":
            return {"codeScale": 1000, "linearity": True}
        return {"groupRange": [0] * self.groups} if self.groups else {}

    def _channel(self, number, entry):
        if self.name == "lyra":
            return dict({"channel": number}, **entry)
        if self.name == "main":
            return dict({"channel": number}, **_gain_fields(entry))
        ranges = [entry] * 3 if not isinstance(entry[0], (tuple, list)) else list(entry)
        return {"channel": number, "ranges": [_gain_fields(r) for r in ranges]}


def _gain_fields(entry):
    positive, negative, offset = entry
    return {"offset": offset, "positiveGain": positive, "negativeGain": negative}


def _host_layer_families():
    """The families of the host layer's table, by family number (until it refuses a number)."""
    facts_of = ctypes.CDLL(_host_library_path()).ostrel_host_family_facts_of
    facts_of.restype = ctypes.c_int32
    facts_of.argtypes = [ctypes.c_int32, ctypes.POINTER(_FamilyFacts), ctypes.c_void_p]
    families, f = [], _FamilyFacts()
    while facts_of(len(families), ctypes.byref(f), None) == 0:  # OSTREL_HOST_OK
        families.append(Family(f.name.decode("ascii"), f.code_bits, f.tag_shift, f.channels,
                               f.list_capacity, bool(f.paired_lists), f.groups))
    return tuple(families)


FAMILIES = _host_layer_families()
FAMILY_NAMED = {family.name: family for family in FAMILIES}
MAIN, LYRA, RANGE = (FAMILY_NAMED[name] for name in ("main", "lyra", "range"))


def capture(words):
    """The bytes of a capture file of `words`: little-endian 32-bit words."""
    return struct.pack("<%dI" % len(words), *words)


def random_capture(family, frame, frames, seed, unused_bits=False):
    """A NumPy array of `frames` frames of `frame` with random codes over the family's whole
    range (and, with `unused_bits`, random unused bits), the tags the scan lists expect."""
    import numpy as np
    rng = np.random.default_rng(seed)
    tags = np.array([family.word(channel, 0) for channel in frame], np.uint32)
    high = family.unused_bits | (1 << family.code_bits) - 1 if unused_bits \
        else (1 << family.code_bits) - 1
    codes = rng.integers(0, 1 << 32, (frames, len(frame)), dtype=np.uint32) & np.uint32(high)
    return codes | tags


# The calibration the benchmarks time the exports with (bench/bench_cases.h): channel n converts
# with gains 1e-6 n and 1.1e-6 n, offset 0.001 (n - 1); a frame holds every channel once, listA
# the first half of them and listB the second.
BENCH_FRAME = [p for i in range(1, MAIN.channels // 2 + 1) for p in (i, i + MAIN.channels // 2)]
BENCH_MAIN_CHANNELS = {n: (1e-6 * n, 1.1e-6 * n, 0.001 * (n - 1))
                       for n in range(1, MAIN.channels + 1)}


# Small setups the tool's cases and the package's tests share, each of two channels and with
# words whose values are exact in double.
# Main: channel 1 (0.5 per code above zero, 0.25 below, offset 1) and channel 2 (2 and 4, no
# offset); a frame is channel 1, channel 2.
SMALL_SETUPS = {
    "main": MAIN.setup([1, 2], {1: (0.5, 0.25, 1), 2: (2, 4, 0)}, every_channel=False),
    # Channel 4: gain 1, no offset, levels of 1000 codes, divisor 1 from level 100 up to 1.25 at
    # 200 and 2 from 300 on; channel 16: gain 0.5, offset 0.5.
    "lyra": LYRA.setup([4, 16], {4: {"offset": 0, "gain": 1, "breakpoints": [100, 200, 300],
                                     "coefficients": [1.0, 1.25, 2.0]},
                                 16: {"offset": 0.5, "gain": 0.5}}, every_channel=False),
    # Group 0 in range 0, group 1 in range 2. Channel 1 (group 0) and channel 2 (group 1) carry
    # distinct gains in every range, so a wrong range shows.
    "range": RANGE.setup([1, 2], {n: [(scale * g, scale * g * 2, 0) for g in (1, 10, 100)]
                                  for n, scale in ((1, 1), (2, 0.5))},
                         every_channel=False, groupRange=[0, 2, 0, 0]),
}
SMALL_WORDS = {
    "main": MAIN.words([1, 2], [10, -3, -8, 0, 8388607, -8388608]),
    # 50000 below the first breakpoint, 200000 on the second, 300000 at the last; 16: 2*0.5-0.5.
    "lyra": LYRA.words([4, 16], [50000, 2, 200000, 2, 300000, 2]),
    "range": RANGE.words([1, 2], [3, -4, 131071, 0]),
}
# 10*0.5-1, -3*4, -8*0.25-1, 0, 8388607*0.5-1, -8388608*4
SMALL_MAIN_VALUES = [4, -12, -3, 0, 4194302.5, -33554432]
