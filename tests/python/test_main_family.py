"""The 24-bit family's main path through the package: one code by the code's sign, each
channel's own gain pair, and the per-channel arrays, whose tags the package checks although the
library's transposition does not."""
import numpy as np
import pytest

import ostrel
from support import bits, counting_words, main_setup, word24, words

# With positiveGain 0.25, negativeGain 0.125, offset 1.5 on channel 1: every result is exact.
CODE_CASES = [
    (0x00000000, -1.5, "code 0 takes the positive gain"),
    (0x007FFFFF, 8388607 * 0.25 - 1.5, "largest code"),
    (0x00800000, -8388608 * 0.125 - 1.5, "smallest code, negative gain"),
    (0x00FFFFFF, -0.125 - 1.5, "code -1"),
    (0xF8000005, 5 * 0.25 - 1.5, "tag 31 plays no part"),
    (0x07000005, 5 * 0.25 - 1.5, "bits 26..24 play no part"),
    (0x07800005, -8388603 * 0.125 - 1.5, "bits 26..24 with a negative code"),
]


@pytest.mark.parametrize("word, expected, what", CODE_CASES, ids=[c[2] for c in CODE_CASES])
def test_code_of_a_word_by_its_sign(word, expected, what):
    setup = main_setup([1], [1], {1: (0.25, 0.125, 1.5)})
    assert bits(setup.code(1, word=word)) == bits(expected)


@pytest.mark.parametrize("calibration, channel, argument, expected", [
    # 3 x 0.1 rounds to 0.30000000000000004; less 0.3 leaves 2^-54 (fused: 1.67e-17).
    ((0.1, 0.1, 0.3), 1, dict(code=3), 5.551115123125783e-17),
    ((2.0, 4.0, 0.5), 32, dict(code=10), 19.5),
    ((2.0, 4.0, 0.5), 32, dict(word=0x00FFFFF6), -40.5),
    ((2.0, 4.0, 0.5), 32, dict(code=-10), -40.5),
])
def test_code_rounds_product_and_difference_and_reaches_the_last_channel(
        calibration, channel, argument, expected):
    setup = main_setup([channel], [channel], {channel: calibration})
    assert bits(setup.code(channel, **argument)) == bits(expected)


@pytest.mark.parametrize("dtype", [np.float64, np.float32])
def test_every_channel_uses_its_own_pair(dtype):
    # Channel n: positive gain n, negative gain -n, offset 0.5 n; code +-2 gives 1.5 n.
    setup = main_setup(range(1, 33, 2), range(2, 33, 2),
                       {n: (n, -n, 0.5 * n) for n in range(1, 33)})
    block = words(*(word24(n, 2 if n % 2 else -2) for n in range(1, 33)))
    assert setup.translate(block, dtype=dtype).tolist() == [[1.5 * n for n in range(1, 33)]]


def test_transposition_of_a_frame_length_not_a_multiple_of_four():
    setup = main_setup([1, 2, 3], [4, 5, 6])
    values = setup.transpose(counting_words(word24, [1, 4, 2, 5, 3, 6], 2))
    for channel in range(1, 7):
        position = 2 * (channel - 1) if channel <= 3 else 2 * (channel - 4) + 1
        assert values[channel].tolist() == [position + 1, position + 7]


def test_transposition_refuses_a_word_from_another_channel():
    # The library's transposition would convert channel 7's word as channel 5 (the list's entry);
    # the package checks the tags first and stops there, with what came before.
    setup = main_setup([5], [5])
    with pytest.raises(ostrel.ChannelMismatch) as caught:
        setup.transpose(words(word24(5, 1), word24(5, 2), word24(7, 2), word24(5, 4)))
    e = caught.value
    assert (e.frame, e.position, e.expected, e.found) == (1, 0, 5, 7)
    assert {c: v.tolist() for c, v in e.values.items()} == {5: [1, 2]}
