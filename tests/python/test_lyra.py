"""The LYRA module through the package: one gain for either sign, the level of the raw code, the
breakpoint search and interpolation of the correction divisor, one-list frames, and the checking
transposition."""
import math

import numpy as np
import pytest

import ostrel
from support import bits, lyra_setup, word24, words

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
    setup = lyra_setup([4], {4: ROW})
    assert bits(setup.code(4, code)) == bits(expected)
    # The tag of a whole word plays no part.
    assert bits(setup.code(4, word=word24(16, code))) == bits(expected)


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
    setup = lyra_setup([1], {1: fields}, codeScale=scale, linearity=linearity)
    assert bits(setup.code(1, code)) == bits(expected)


def test_last_channel_reads_the_last_row():
    setup = lyra_setup([16], {16: dict(gain=4.0, offset=2.0, breakpoints=list(range(1, 11)),
                                       coefficients=[9.0] * 9 + [2.0])})
    assert setup.code(16, 10000) == 19999.0


# Channel n converts code 0 to -n, so a value shows which channel's calibration made it.
BY_CHANNEL = {n: {"gain": 1.0, "offset": float(n)} for n in range(1, 17)}


@pytest.mark.parametrize("dtype", [np.float64, np.float32])
def test_frame_is_list_a_alone(dtype):
    setup = lyra_setup([1, 2, 16], BY_CHANNEL)
    block = words(*(word24(n, 0) for n in (1, 2, 16, 1, 2, 16)))
    assert setup.translate(block, dtype=dtype).tolist() == [[-1, -2, -16]] * 2


@pytest.mark.parametrize("dtype", [np.float64, np.float32])
def test_each_word_goes_through_the_correction(dtype):
    setup = lyra_setup([4, 4], {4: ROW})
    values = setup.translate(words(word24(4, 150000), word24(4, 199999)), dtype=dtype)
    # The f32 export rounds the f64 value once.
    assert bits(values) == bits(np.array([[142857.14285714284, 181982.71155595992]], dtype))


def test_float_export_rounds_only_the_result():
    # 3 x 0.1 - 0.3 is 2^-54 in double; narrowing gain and offset first would give -2^-27.
    setup = lyra_setup([1], {1: dict(gain=0.1, offset=0.3)}, linearity=False)
    assert bits(setup.translate(words(word24(1, 3)), dtype=np.float32)) == [[bits(np.float32(
        2 ** -54))]]


@pytest.mark.parametrize("dtype", [np.float64, np.float32])
def test_selection_and_unused_bits(dtype):
    # Position 0 is left out: its wrong tag is not noticed. Bits 26..24 play no part.
    setup = lyra_setup([1, 2, 5], {**BY_CHANNEL, 5: dict(gain=0.5, offset=0.0)},
                       selection=[0, 1, 1])
    block = words(word24(7, 0), word24(2, 0) | 0x07000000, word24(5, -6) | 0x05000000)
    assert bits(setup.translate(block, dtype=dtype)) == bits(np.array([[1e32, -2, -3]], dtype))


@pytest.mark.parametrize("dtype", [np.float64, np.float32])
def test_translation_mismatch(dtype):
    # Position 1 of frame 1 carries channel 7's tag where the list names channel 5.
    setup = lyra_setup([1, 5], BY_CHANNEL)
    block = words(*(word24(n, 0) for _ in range(3) for n in (1, 5)))
    block[3] = word24(7, 0)
    with pytest.raises(ostrel.ChannelMismatch) as caught:
        setup.translate(block, dtype=dtype)
    e = caught.value
    assert (e.frame, e.position, e.expected, e.found) == (1, 1, 5, 7)
    assert e.values.tolist() == [-1, -5, -1]


def test_transposition_channel_listed_twice():
    setup = lyra_setup([3, 5, 3], BY_CHANNEL)
    block = words(*(word24(n, code) for code, n in enumerate([3, 5, 3] * 4, start=1)))
    values = setup.transpose(block)
    assert {c: v.tolist() for c, v in values.items()} == {3: [-2, 0, 1, 3, 4, 6, 7, 9],
                                                          5: [-3, 0, 3, 6]}


def test_transposition_through_the_correction_and_the_selection():
    setup = lyra_setup([4], {4: ROW})
    assert setup.transpose(words(word24(4, 150000), word24(4, 350000)))[4].tolist() == [
        142857.14285714284, 291666.6666666667]
    selected = lyra_setup([1, 1, 2], BY_CHANNEL, selection=[1, 0, 1])
    block = words(*(word24(n, 10) for n in (1, 1, 2, 1, 1, 2)))
    block[1] = word24(9, 0)  # left out: its wrong tag is not noticed
    assert {c: v.tolist() for c, v in selected.transpose(block).items()} == {1: [9, 9], 2: [8, 8]}


def test_transposition_of_some_channels_still_checks_the_others():
    setup = lyra_setup([2, 6], BY_CHANNEL)
    block = words(*(word24(n, 0) for _ in range(3) for n in (2, 6)))
    assert {c: v.tolist() for c, v in setup.transpose(block, channels=[6]).items()} == {
        6: [-6, -6, -6]}
    block[2] = word24(3, 0)  # frame 1, channel 2's position
    with pytest.raises(ostrel.ChannelMismatch) as caught:
        setup.transpose(block, channels=[6])
    assert (caught.value.expected, caught.value.found) == (2, 3)
    assert {c: v.tolist() for c, v in caught.value.values.items()} == {6: [-6]}


def test_transposition_mismatch_keeps_what_came_before():
    setup = lyra_setup([1, 5], BY_CHANNEL)
    block = words(*(word24(n, 0) for _ in range(3) for n in (1, 5)))
    block[3] = word24(7, 0)
    with pytest.raises(ostrel.ChannelMismatch) as caught:
        setup.transpose(block)
    e = caught.value
    assert (e.frame, e.position, e.message) == (1, 1, "ожидали канал 5, получили 7")
    assert {c: v.tolist() for c, v in e.values.items()} == {1: [-1, -1], 5: [-5]}
