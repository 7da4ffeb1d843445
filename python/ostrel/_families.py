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
    export(*records, words, values_or_channel_pointers, frames, error_text)."""

    channel_arrays = 32  # pointers a transposition takes
    code_bits = 24
    # Whether the library's transposition compares tags (the main family's does not).
    transposition_checks_tags = True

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

    def _address(self, *records):
        self._kept = records  # the records live as long as the family
        return tuple(ctypes.addressof(r) for r in records)


class MainFamily(Family):
    transposition_checks_tags = False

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
        self.records = self._address(self.calibration, self.scan_list, self.selection)
        library = lib.library("ostrel_math")
        self.translate = library.ostrelMath_translateResults
        self.translate_f32 = library.ostrelMath_translateResultsFloat
        self.transpose = library.ostrelMath_transposeResults
        self._cod2val = library.ostrelMath_cod2val

    def code(self, word, channel, range_index):
        return self._cod2val(self.records[0], word, channel - 1)


class LyraFamily(Family):
    channel_arrays = 16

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
        self.records = self._address(self.linearity, self.calibration, self.scan_list,
                                     self.selection)
        library = lib.library("ostrel_math")
        self.translate = library.ostrelMath_LYRAtranslateResults
        self.translate_f32 = library.ostrelMath_LYRAtranslateResultsFloat
        self.transpose = library.ostrelMath_LYRAtransposeResults
        self._cod2val = library.ostrelMath_lyracod2val

    def code(self, word, channel, range_index):
        value = ctypes.c_double()
        status = self._cod2val(self.records[1], self.records[0], word, channel - 1,
                               ctypes.byref(value))
        if status != lib.SUCCESS:
            raise InvalidArgument("the library refused the setup as outside its limits")
        return value.value


class RangeFamily(Family):
    code_bits = 18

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
        self.records = self._address(self.offsets, self.gain_table, self.scan_list,
                                     self.selection)
        library = lib.library("ostrelm_math")
        self.translate = library.ostrelmMath_translateResults
        self.translate_f32 = library.ostrelmMath_translateResultsFloat
        self.transpose = library.ostrelmMath_transposeResults
        self._cod2val = library.ostrelmMath_cod2val

    def code(self, word, channel, range_index):
        return self._cod2val(self.records[0], self.records[1], range_index, word, channel - 1)


FAMILIES = {"main": MainFamily, "lyra": LyraFamily, "range": RangeFamily}
