"""The lyra family through the package: one gain for either sign, the level of the raw code, the
breakpoint search and interpolation of the correction divisor, in one code, a block and the
per-channel arrays. What it shares with the other families is in test_families.py."""
import math

import numpy as np
import pytest

from records import LYRA
from support import bits, setup_of, words

ROW = {"gain": 1.0, "offset": 0.0, "breakpoints": [100, 200, 300],
       "coefficients": [1.0, 1.1, 1.2]}

# Channel 4: gain 1, offset 0, codeScale 1000, breakpoints {100, 200, 300}, coefficients
# {1.0, 1.1, 1.2}: the quotient of the code by the divisor the search and interpolation give,
# p * (c[i] - c[i-1]) / q + c[i-1] in that order.
LEVEL_CASES = [
    (50000, 50000.0, "level 50, below the first breakpoint: 1.0"),
    (100000, 100000.0, "level 100, on breakpoint 0: 1.0"),
    (150000, 142857.14285714284, "level 150: 1.05"),
    (199999, 181982.71155595992, "level 199 by truncation: 1.0990000000000002"),
    (200000, 181818.1818181818, "level 200, on breakpoint 1: 1.1"),
    (250000, 217391.3043478261, "level 250: 1.15"),
    (300000, 250000.0, "level 300, on the last used breakpoint: 1.2"),
    (350000, 291666.6666666667, "level 350, held above the last breakpoint: 1.2"),
    (-150000, -150000.0, "level -150, below the first breakpoint: 1.0"),
]


@pytest.mark.parametrize("code, expected, what", LEVEL_CASES, ids=[c[2] for c in LEVEL_CASES])
def test_divisor_follows_the_breakpoint_row(code, expected, what):
    converting = setup_of(LYRA, [4], {4: ROW})
    assert bits(converting.code(4, code)) == bits(expected)
    # The tag of a whole word plays no part.
    assert bits(converting.code(4, word=LYRA.word(16, code))) == bits(expected)


TEN = list(range(10, 101, 10))
ROW_CASES = [
    # (channel fields, codeScale, linearity, code, expected, what)
    (dict(gain=2.0, offset=1000.0, **{k: ROW[k] for k in ("breakpoints", "coefficients")}),
     1000, True, 150000, 284761.90476190473, "the level comes from the raw code: 150, not 299"),
    (dict(breakpoints=[-2, 3], coefficients=[1.0, 6.0]), 1000, True, -1999, -999.5,
     "level -1 by truncation toward zero, not -2"),
    (dict(breakpoints=[-2, 3], coefficients=[1.0, 6.0]), 1000, True, 1999, 499.75,
     "level 1, not 2"),
    (dict(coefficients=[1.25]), 1000, True, 400000, 320000.0,
     "no breakpoints: the one divisor for every level"),
    (dict(breakpoints=TEN, coefficients=[1.0, 1.1, 1.2, 1.3, 1.4, 1.5, 1.6, 1.7, 1.8, 1.9]),
     1000, True, 500000, 263157.89473684214, "ten breakpoints, level above them all"),
    (dict(breakpoints=TEN, coefficients=[1.0, 1.1, 1.2, 1.3, 1.4, 1.5, 1.6, 1.7, 1.5, 2.5]),
     1000, True, 95000, 47500.0, "ten breakpoints, level 95 in the last segment: 2.0"),
    (dict(breakpoints=[-2000000000, 2000000000], coefficients=[1.0, 3.0]), 1000, True, 999, 499.5,
     "breakpoints further apart than a signed difference reaches, level 0"),
    (dict(breakpoints=[-2000000000, 2000000000], coefficients=[1.0, 3.0]), 1 / 256, True, 4194304,
     1653337.574316434, "level 2^30, divisor 2.536870912"),
    (dict(breakpoints=[10, 20], coefficients=[-1.0, 1.0]), 1000, True, 15000, math.inf,
     "an interpolated divisor of 0 gives infinity"),
    (dict(gain=2.0, offset=3.0), 1000, False, 1000, 1997.0, "correction off: code x gain - offset"),
    (dict(gain=2.0, offset=3.0), 1000, False, -1000, -2003.0, "the one gain serves negative codes"),
    (dict(gain=0.1, offset=0.3), 1000, False, 3, 2 ** -54, "product and difference each rounded"),
    (dict(gain=0.5, offset=-1.0), 1000, False, -8388608, -8388608 * 0.5 + 1.0, "smallest code"),
    (dict(gain=1.0, offset=0.0), 1 / 256, True, -8388608, -8388608.0, "level exactly -2^31"),
    (dict(gain=1.0, offset=0.0), -1000, True, 150000, 150000.0, "a negative codeScale: level -150"),
]


@pytest.mark.parametrize("fields, scale, linearity, code, expected, what", ROW_CASES,
                         ids=[c[-1] for c in ROW_CASES])
def test_row_shapes_scales_and_the_correction_off(fields, scale, linearity, code, expected, what):
    converting = setup_of(LYRA, [1], {1: fields}, codeScale=scale, linearity=linearity)
    assert bits(converting.code(1, code)) == bits(expected)


def test_last_channel_reads_the_last_row():
    row = dict(gain=4.0, offset=2.0, breakpoints=list(range(1, 11)),
               coefficients=[9.0] * 9 + [2.0])
    converting = setup_of(LYRA, [16], {16: row})
    assert converting.code(16, 10000) == 19999.0


@pytest.mark.parametrize("dtype", [np.float64, np.float32])
def test_each_word_goes_through_the_correction(dtype):
    converting = setup_of(LYRA, [4, 4], {4: ROW})
    values = converting.translate(words(LYRA.word(4, 150000), LYRA.word(4, 199999)), dtype=dtype)
    # The f32 export rounds the f64 value once.
    assert bits(values) == bits(np.array([[142857.14285714284, 181982.71155595992]], dtype))


def test_transposition_through_the_correction():
    converting = setup_of(LYRA, [4], {4: ROW})
    assert converting.transpose(words(LYRA.word(4, 150000), LYRA.word(4, 350000)))[4].tolist() == [
        142857.14285714284, 291666.6666666667]
