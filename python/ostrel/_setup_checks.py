"""Setup files and setups built in code, checked field by field as the command-line tool checks
them (tools/ostrel/setup.cpp), in the same order and with the same messages, so that a file the
tool refuses is refused here with the same words. tests/python/test_setup.py runs the built tool
and this reader over one table of broken setups to keep the two in step.

Their JSON is read as the tool reads it (_json_reader.py).
"""
import math
import numbers
import os
from dataclasses import dataclass, field
from typing import Dict, List

import numpy as np

from ._errors import SetupError
from ._json_reader import JsonFault, read_json
from ._json_reader import index_field as _at, join_field as _join


@dataclass(frozen=True)
class FamilyLimits:
    channels: int  # channel numbers run 1..channels
    list_capacity: int  # entries of each scan list
    paired_lists: bool  # frames alternate listA and listB


LIMITS = {
    "main": FamilyLimits(32, 256, True),
    "lyra": FamilyLimits(16, 256, False),
    "range": FamilyLimits(32, 1024, True),
}
_TOP_FIELDS = {
    "main": ("family", "channels", "listA", "listB", "selection"),
    "lyra": ("family", "channels", "listA", "selection", "codeScale", "linearity"),
    "range": ("family", "channels", "listA", "listB", "selection", "groupRange"),
}
_CHANNEL_FIELDS = {
    "main": ("channel", "offset", "positiveGain", "negativeGain"),
    "lyra": ("channel", "offset", "gain", "breakpoints", "coefficients"),
    "range": ("channel", "ranges"),
}
_GAIN_FIELDS = ("offset", "positiveGain", "negativeGain")
_INT32_MIN, _INT32_MAX = -(2 ** 31), 2 ** 31 - 1


@dataclass
class GainOffset:
    offset: float = 0.0
    positiveGain: float = 0.0  # the lyra family's one gain
    negativeGain: float = 0.0


@dataclass
class ChannelSetup:
    ranges: List[GainOffset] = field(default_factory=lambda: [GainOffset() for _ in range(3)])
    breakpoints: List[int] = field(default_factory=list)  # the lyra family's linearity row
    coefficients: List[float] = field(default_factory=list)


@dataclass
class CheckedSetup:
    """What a setup says once checked: the tool's `Setup`."""
    family: str
    channels: Dict[int, ChannelSetup]  # by channel number
    listA: List[int]
    listB: List[int]  # empty in the lyra family
    selected_only: bool = False
    selectionA: List[int] = field(default_factory=list)
    selectionB: List[int] = field(default_factory=list)
    groupRange: List[int] = field(default_factory=lambda: [0, 0, 0, 0])
    codeScale: float = 1.0
    linearity: bool = True

    @property
    def limits(self):
        return LIMITS[self.family]


# --- Setup files ---------------------------------------------------------------------------


def read_setup_file(path):
    """The JSON value of the setup file at `path`. Raises SetupError."""
    name = os.fspath(path)
    if os.path.isdir(name):
        raise SetupError("%s: cannot be read: a folder, not a file" % name, name)
    try:
        with open(name, "rb") as f:
            data = f.read()
    except OSError as error:
        raise SetupError("%s: cannot be read: %s" % (name, error.strerror), name) from None
    try:
        return read_json(data)
    except JsonFault as fault:
        raise SetupError("%s: %s" % (name, fault), name, fault.field, fault.problem) from None


# --- Field checks ---------------------------------------------------------------------------


def _is_object(value):
    return isinstance(value, dict)


def _is_list(value):
    return isinstance(value, (list, tuple)) or (isinstance(value, np.ndarray) and value.ndim == 1)


def is_integer(value):
    """Whether `value` is an integer (a NumPy one too), and not a bool."""
    return isinstance(value, numbers.Integral) and not isinstance(value, (bool, np.bool_))


def _is_number(value):
    return isinstance(value, numbers.Real) and not isinstance(value, (bool, np.bool_))


class _Checker:
    """Checks one setup value, naming `path` (None for a setup built in code) in every message."""

    def __init__(self, path):
        self.path = path

    def fail(self, where, problem):
        prefix = "" if self.path is None else self.path + ": "
        raise SetupError("%s%s: %s" % (prefix, where, problem), self.path, where, problem)

    def only_fields(self, value, where, known):
        # Fields in name order, as the tool's JSON objects hold them: the first unknown one in
        # that order is the one reported.
        if not _is_object(value):
            self.fail(where, "expected an object")
        for name in sorted(value, key=str):
            if name not in known:
                self.fail(_join(where, str(name)), "unknown field")

    def required(self, value, where, name):
        if name not in value:
            self.fail(_join(where, name), "missing field")
        return value[name]

    def number(self, value, where):
        if not _is_number(value):
            self.fail(where, "expected a number")
        try:
            value = float(value)
        except OverflowError:
            value = math.inf
        if not math.isfinite(value):
            self.fail(where, "expected a finite number")
        return value

    def integer(self, value, where):
        if not is_integer(value):
            self.fail(where, "expected an integer")
        if not _INT32_MIN <= value <= _INT32_MAX:
            self.fail(where, "outside the 32-bit integer range")
        return int(value)

    def list(self, value, where):
        if not _is_list(value):
            self.fail(where, "expected a list")
        return list(value)

    def check(self, root):
        if not _is_object(root):
            self.fail("(top level)", "expected an object")
        family = self.required(root, "", "family")
        if not isinstance(family, str) or family not in LIMITS:
            self.fail("family", 'expected "main", "lyra" or "range"')
        self.only_fields(root, "", _TOP_FIELDS[family])
        setup = CheckedSetup(family, {}, [], [])
        self.channels(root, setup)
        if family == "lyra":
            self.lyra_fields(root, setup)
        if family == "range":
            self.group_ranges(root, setup)
        setup.listA = self.scan_list(root, "listA", setup)
        if setup.limits.paired_lists:
            setup.listB = self.scan_list(root, "listB", setup)
            if len(setup.listB) != len(setup.listA):
                self.fail("listB", "%d entries where listA has %d; a frame alternates the two "
                          "lists entry by entry" % (len(setup.listB), len(setup.listA)))
        self.selection(root, setup)
        return setup

    def channels(self, root, setup):
        limits = setup.limits
        entries = self.list(self.required(root, "", "channels"), "channels")
        for i, entry in enumerate(entries):
            where = _at("channels", i)
            self.only_fields(entry, where, _CHANNEL_FIELDS[setup.family])
            where_number = _join(where, "channel")
            number = self.integer(self.required(entry, where, "channel"), where_number)
            if not 1 <= number <= limits.channels:
                self.fail(where_number, "channel %d is outside the family's channels 1..%d"
                          % (number, limits.channels))
            if number in setup.channels:
                self.fail(where_number, "channel %d is calibrated twice" % number)
            channel = setup.channels[number] = ChannelSetup()
            if setup.family == "main":
                channel.ranges[0] = self.gain_pair(entry, where)
            elif setup.family == "lyra":
                self.lyra_channel(entry, where, channel)
            else:
                where_ranges = _join(where, "ranges")
                ranges = self.list(self.required(entry, where, "ranges"), where_ranges)
                if len(ranges) != 3:
                    self.fail(where_ranges, "%d entries; give the calibration of all 3 ranges"
                              % len(ranges))
                for r, calibration in enumerate(ranges):
                    self.only_fields(calibration, _at(where_ranges, r), _GAIN_FIELDS)
                    channel.ranges[r] = self.gain_pair(calibration, _at(where_ranges, r))

    def gain_pair(self, entry, where):
        return GainOffset(*(self.number(self.required(entry, where, name), _join(where, name))
                            for name in _GAIN_FIELDS))

    def lyra_channel(self, entry, where, channel):
        gains = channel.ranges[0]
        gains.offset = self.number(self.required(entry, where, "offset"), _join(where, "offset"))
        gains.positiveGain = self.number(self.required(entry, where, "gain"),
                                         _join(where, "gain"))
        where_breakpoints = _join(where, "breakpoints")
        if "breakpoints" in entry:
            levels = self.list(entry["breakpoints"], where_breakpoints)
            if len(levels) > 10:
                self.fail(where_breakpoints, "%d entries; a row holds 10" % len(levels))
            for k, value in enumerate(levels):
                level = self.integer(value, _at(where_breakpoints, k))
                # A zero ends the row, so it cannot be a breakpoint's level.
                if level == 0:
                    self.fail(_at(where_breakpoints, k), "0 cannot be a breakpoint (it ends a row)")
                if k > 0 and level <= channel.breakpoints[-1]:
                    self.fail(_at(where_breakpoints, k), "breakpoints must ascend")
                channel.breakpoints.append(level)
        where_coefficients = _join(where, "coefficients")
        if "coefficients" in entry:
            divisors = self.list(entry["coefficients"], where_coefficients)
            for k, value in enumerate(divisors):
                divisor = self.number(value, _at(where_coefficients, k))
                if divisor == 0:
                    self.fail(_at(where_coefficients, k), "a divisor of 0")
                channel.coefficients.append(divisor)
        elif not channel.breakpoints:
            channel.coefficients.append(1.0)  # no correction
        wanted = len(channel.breakpoints) or 1
        if len(channel.coefficients) != wanted:
            self.fail(where_coefficients, "%d entries; %d wanted, one per breakpoint (one without "
                      "breakpoints)" % (len(channel.coefficients), wanted))

    def lyra_fields(self, root, setup):
        if "linearity" in root:
            if not isinstance(root["linearity"], (bool, np.bool_)):
                self.fail("linearity", "expected true or false")
            setup.linearity = bool(root["linearity"])
        setup.codeScale = self.number(self.required(root, "", "codeScale"), "codeScale")
        # Every 24-bit code divided by the scale must fit a 32-bit level.
        if not abs(setup.codeScale) >= 1.0 / 256:
            self.fail("codeScale", "must be at least 1/256 in magnitude")

    def group_ranges(self, root, setup):
        ranges = self.list(self.required(root, "", "groupRange"), "groupRange")
        if len(ranges) != 4:
            self.fail("groupRange", "%d entries; give the range of each of the 4 channel groups"
                      % len(ranges))
        for g, value in enumerate(ranges):
            r = self.integer(value, _at("groupRange", g))
            if not 0 <= r <= 2:
                self.fail(_at("groupRange", g), "a range is 0, 1 or 2")
            setup.groupRange[g] = r

    def scan_list(self, root, name, setup):
        limits = setup.limits
        entries = self.list(self.required(root, "", name), name)
        if not entries:
            self.fail(name, "the scan list is empty")
        if len(entries) > limits.list_capacity:
            self.fail(name, "%d entries; the family's list holds %d"
                      % (len(entries), limits.list_capacity))
        channels = []
        for i, value in enumerate(entries):
            channel = self.integer(value, _at(name, i))
            if not 1 <= channel <= limits.channels:
                self.fail(_at(name, i), "channel %d is outside the family's channels 1..%d"
                          % (channel, limits.channels))
            if channel not in setup.channels:
                self.fail(_at(name, i), 'channel %d has no calibration in "channels"' % channel)
            channels.append(channel)
        return channels

    def selection(self, root, setup):
        if "selection" not in root:
            return
        selection = root["selection"]
        names = ("listA", "listB") if setup.limits.paired_lists else ("listA",)
        self.only_fields(selection, "selection", names)
        setup.selected_only = True
        for name in names:
            where = _join("selection", name)
            marks = self.list(self.required(selection, "selection", name), where)
            scan = getattr(setup, name)
            if len(marks) != len(scan):
                self.fail(where, "%d entries where the scan list has %d" % (len(marks), len(scan)))
            words = [int(bool(mark)) if isinstance(mark, (bool, np.bool_))
                     else int(self.integer(mark, _at(where, i)) != 0)
                     for i, mark in enumerate(marks)]
            setattr(setup, "selection" + name[-1], words)


def check_setup(value, path=None):
    """The checked form of a setup's JSON value (or of the same structure built in code).
    Raises SetupError naming `path` when given."""
    return _Checker(None if path is None else os.fspath(path)).check(value)
