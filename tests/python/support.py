"""Words, setups and exact comparisons for the package's tests. The setups calibrate every channel
of their family (gain 1 for either sign, offset 0) unless a test says otherwise, as the C suite's
record builders do, so that a test states only what it is about."""
import numpy as np

import ostrel


def word24(channel, code):
    """A 24-bit family word: the tag of channel number `channel`, the low 24 bits of `code`."""
    return ((channel - 1) << 27) | (code & 0xFFFFFF)


def word18(channel, code):
    """An 18-bit family word: the tag in bits 22..18, the low 18 bits of `code`."""
    return ((channel - 1) << 18) | (code & 0x3FFFF)


def words(*values):
    return np.array(values, dtype=np.uint32)


def counting_words(word_of, frame, frames):
    """`frames` frames of the channel sequence `frame`, codes counting up from 1: with gain 1 and
    offset 0 each value shows the word it came from."""
    codes = iter(range(1, frames * len(frame) + 1))
    return words(*(word_of(channel, next(codes)) for _ in range(frames) for channel in frame))


def bits(values):
    """The bit patterns of float values, for exact comparison (NaNs and signed zeros included)."""
    values = np.asarray(values)
    return values.view(np.uint64 if values.dtype == np.float64 else np.uint32).tolist()


def _selection(selection, lists):
    return None if selection is None else dict(zip(lists, selection))


def main_setup(listA, listB, channels=None, selection=None, default=(1.0, 1.0, 0.0)):
    """channels: {number: (positiveGain, negativeGain, offset)}; selection: (marksA, marksB)."""
    calibration = {n: default for n in range(1, 33)}
    calibration.update(channels or {})
    fields = dict(family="main", listA=list(listA), listB=list(listB), channels=[
        {"channel": n, "positiveGain": p, "negativeGain": m, "offset": o}
        for n, (p, m, o) in calibration.items()])
    if selection is not None:
        fields["selection"] = _selection(selection, ("listA", "listB"))
    return ostrel.Setup(fields)


def lyra_setup(listA, channels=None, selection=None, codeScale=1000, linearity=True):
    """channels: {number: {"gain", "offset", "breakpoints", "coefficients"}}; others gain 1."""
    calibration = {n: {"gain": 1.0, "offset": 0.0} for n in range(1, 17)}
    for n, fields in (channels or {}).items():
        calibration[n] = dict(calibration[n], **fields)
    fields = dict(family="lyra", listA=list(listA), codeScale=codeScale, linearity=linearity,
                  channels=[dict(channel=n, **c) for n, c in calibration.items()])
    if selection is not None:
        fields["selection"] = {"listA": list(selection)}
    return ostrel.Setup(fields)


def range_setup(listA, listB, channels=None, groupRange=(0, 0, 0, 0), selection=None,
                default=(1.0, 1.0, 0.0)):
    """channels: {number: [(positiveGain, negativeGain, offset) of ranges 0, 1, 2]}."""
    calibration = {n: [default] * 3 for n in range(1, 33)}
    calibration.update(channels or {})
    fields = dict(family="range", listA=list(listA), listB=list(listB),
                  groupRange=list(groupRange), channels=[
                      {"channel": n, "ranges": [{"positiveGain": p, "negativeGain": m, "offset": o}
                                                for p, m, o in ranges]}
                      for n, ranges in calibration.items()])
    if selection is not None:
        fields["selection"] = _selection(selection, ("listA", "listB"))
    return ostrel.Setup(fields)
