"""Each family's records filled from a checked setup, and its exports bound to them, so that the
block code does not care which library and which record layout serve a capture (the tool's
BlockConverter, tools/ostrel/family.cpp)."""
import ctypes

from . import _library as lib
from ._errors import InvalidArgument


def _fill_scan_lists(setup, scan_list, selection):
    scan_list.listLength = len(setup.listA)
    for i, channel in enumerate(setup.listA):
        scan_list.listA[i] = channel
        if setup.selected_only:
            selection.listA[i] = setup.selectionA[i]
    for i, channel in enumerate(setup.listB):
        scan_list.listB[i] = channel
        if setup.selected_only:
            selection.listB[i] = setup.selectionB[i]


class Family:
    """The records of one setup and its block exports. `records` are the record addresses a block
    export takes before the words; each block export is called as
    export(*records, words, values_or_channel_pointers, frames, error_text).

    A family names its library and, in `exports`, the export behind each of translate,
    translate_f32, transpose and cod2val."""

    channel_arrays = 32  # pointers a transposition takes
    code_bits = 24
    # Whether the library's transposition compares tags (the main family's does not).
    transposition_checks_tags = True
    library = "ostrel_math"
    exports = {}

    def __init__(self, setup):
        self.setup = setup
        if setup.limits.paired_lists:
            self.positions = [p for i in range(len(setup.listA))
                              for p in ((setup.listA[i], self._selected(setup.selectionA, i)),
                                        (setup.listB[i], self._selected(setup.selectionB, i)))]
        else:
            self.positions = [(channel, self._selected(setup.selectionA, i))
                              for i, channel in enumerate(setup.listA)]

    def _selected(self, marks, i):
        return not self.setup.selected_only or marks[i] != 0

    def _bind(self, *records):
        """The exports bound, and the addresses of `records`, which live as long as the
        family."""
        library = lib.library(self.library)
        for role, export in self.exports.items():
            setattr(self, role, getattr(library, export))
        self._kept = records
        self.records = tuple(ctypes.addressof(r) for r in records)


class MainFamily(Family):
    transposition_checks_tags = False
    exports = dict(translate="ostrelMath_translateResults",
                   translate_f32="ostrelMath_translateResultsFloat",
                   transpose="ostrelMath_transposeResults", cod2val="ostrelMath_cod2val")

    def __init__(self, setup):
        super().__init__(setup)
        self.gains = (lib.GainPair * 32)()
        self.calibration = lib.CalibrationSet()
        self.scan_list, self.selection = lib.ScanList(), lib.ScanList()
        for number, channel in setup.channels.items():
            gains = channel.ranges[0]
            self.calibration.offset[number - 1] = gains.offset
            self.gains[number - 1] = lib.GainPair(gains.positiveGain, gains.negativeGain)
        self.calibration.gains = ctypes.addressof(self.gains)
        self.calibration.selectedOnly = int(setup.selected_only)
        _fill_scan_lists(setup, self.scan_list, self.selection)
        self._bind(self.calibration, self.scan_list, self.selection)

    def code(self, word, channel, range_index):
        return self.cod2val(self.records[0], word, channel - 1)


class LyraFamily(Family):
    channel_arrays = 16
    exports = dict(translate="ostrelMath_LYRAtranslateResults",
                   translate_f32="ostrelMath_LYRAtranslateResultsFloat",
                   transpose="ostrelMath_LYRAtransposeResults", cod2val="ostrelMath_lyracod2val")

    def __init__(self, setup):
        super().__init__(setup)
        self.gains = (ctypes.c_double * 16)()
        self.calibration = lib.LyraCalibrationSet()
        self.linearity = lib.LinearityTable()
        self.scan_list, self.selection = lib.ScanList(), lib.ScanList()
        for number, channel in setup.channels.items():
            c = number - 1
            self.calibration.offset[c] = channel.ranges[0].offset
            self.gains[c] = channel.ranges[0].positiveGain
            for k, level in enumerate(channel.breakpoints):
                self.linearity.breakpoint[c][k] = level
            for k, divisor in enumerate(channel.coefficients):
                self.linearity.coefficient[c][k] = divisor
        self.calibration.gains = ctypes.addressof(self.gains)
        self.calibration.selectedOnly = int(setup.selected_only)
        self.calibration.codeScale = setup.codeScale
        self.calibration.linearityOff = int(not setup.linearity)
        _fill_scan_lists(setup, self.scan_list, self.selection)
        self._bind(self.linearity, self.calibration, self.scan_list, self.selection)

    def code(self, word, channel, range_index):
        value = ctypes.c_double()
        status = self.cod2val(self.records[1], self.records[0], word, channel - 1,
                               ctypes.byref(value))
        if status != lib.SUCCESS:
            raise InvalidArgument("the library refused the setup as outside its limits")
        return value.value


class RangeFamily(Family):
    code_bits = 18
    library = "ostrelm_math"
    exports = dict(translate="ostrelmMath_translateResults",
                   translate_f32="ostrelmMath_translateResultsFloat",
                   transpose="ostrelmMath_transposeResults", cod2val="ostrelmMath_cod2val")

    def __init__(self, setup):
        super().__init__(setup)
        self.offsets, self.gain_table = lib.RangeOffsetTable(), lib.RangeGainTable()
        self.scan_list, self.selection = lib.RangeScanList(), lib.RangeScanList()
        for number, channel in setup.channels.items():
            for r, gains in enumerate(channel.ranges):
                self.offsets.offset[r][number - 1] = gains.offset
                self.gain_table.pair[r][number - 1] = lib.GainPair(gains.positiveGain,
                                                                   gains.negativeGain)
        self.offsets.selectedOnly = int(setup.selected_only)
        for g, r in enumerate(setup.groupRange):
            self.scan_list.groupRange[g] = r
        _fill_scan_lists(setup, self.scan_list, self.selection)
        self._bind(self.offsets, self.gain_table, self.scan_list, self.selection)

    def code(self, word, channel, range_index):
        return self.cod2val(self.records[0], self.records[1], range_index, word, channel - 1)


FAMILIES = {"main": MainFamily, "lyra": LyraFamily, "range": RangeFamily}
