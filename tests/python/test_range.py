"""The 18-bit range-selected family through the package: one code in a named range, each
channel in its group's range, and the checking transposition."""
import numpy as np
import pytest

import ostrel
from support import bits, counting_words, range_setup, word18, words

# positiveGain 0.25, negativeGain 0.125, offset 1.5 in range 0 of channel 1: exact results.
CODE_CASES = [
    (0x0001FFFF, 131071 * 0.25 - 1.5, "largest code"),
    (0x00020000, -131072 * 0.125 - 1.5, "smallest code, negative gain"),
    (0x0003FFFF, -0.125 - 1.5, "code -1"),
    (0x00000000, -1.5, "code 0 takes the positive gain"),
    (0x007C0005, 5 * 0.25 - 1.5, "tag bits play no part"),
    (0x00FE0005, -131067 * 0.125 - 1.5, "tag bits with a negative code"),
    (0xFF800005, 5 * 0.25 - 1.5, "bits 31..23 play no part"),
]


@pytest.mark.parametrize("word, expected, what", CODE_CASES, ids=[c[2] for c in CODE_CASES])
def test_code_of_a_word_by_its_sign(word, expected, what):
    setup = range_setup([1], [1], {1: [(0.25, 0.125, 1.5), (9, 9, 9), (9, 9, 9)]})
    assert bits(setup.code(1, word=word, range=0)) == bits(expected)


def test_each_range_and_channel_reads_its_own_entries():
    # Entry (r, c): offset 100 r + c + 0.5, positive gain 1 + r + c / 32, negative gain twice
    # that, negated: a wrong stride shows.
    def entry(r, c):
        gain = 1 + r + c / 32
        return gain, -2 * gain, 100 * r + c + 0.5
    setup = range_setup([1], [1], {c + 1: [entry(r, c) for r in range(3)] for c in range(32)})
    cases = [(0, 0, 9.5, 3.5), (1, 5, 21.5625 - 105.5, 8.625 - 105.5),
             (2, 31, 39.6875 - 231.5, 15.875 - 231.5), (2, 0, 30 - 200.5, 12 - 200.5),
             (0, 31, 19.6875 - 31.5, 7.875 - 31.5)]
    for r, c, of_10, of_minus_2 in cases:
        assert (setup.code(c + 1, 10, range=r), setup.code(c + 1, -2, range=r)) == (
            of_10, of_minus_2), (r, c)


def test_code_in_the_groups_range_unless_named():
    # Channel 10 is in group 1, here range 1: 3 x 0.1 - 0.3 rounds to 2^-54.
    setup = range_setup([10], [10], {10: [(7, 7, 7), (0.1, 0.1, 0.3), (9, 9, 9)]},
                        groupRange=(0, 1, 0, 0))
    assert bits(setup.code(10, 3)) == bits(5.551115123125783e-17)
    assert setup.code(10, 3, range=0) == 14


@pytest.mark.parametrize("dtype", [np.float64, np.float32])
def test_every_channel_uses_its_groups_range(dtype):
    # Entry (r, c): gains r + 1 and -(r + 1), offset 100 r + c: code 2 and code -2 both give
    # 2 (r + 1) - 100 r - c.
    group_range = (0, 2, 1, 1)
    setup = range_setup(range(1, 33, 2), range(2, 33, 2),
                        {c + 1: [(r + 1, -(r + 1), 100 * r + c) for r in range(3)]
                         for c in range(32)}, groupRange=group_range)
    values = setup.translate(words(*(word18(c + 1, 2 if c % 3 else -2) for c in range(32))),
                             dtype=dtype)
    assert values[0].tolist() == [2 * (group_range[c % 4] + 1) - 100 * group_range[c % 4] - c
                                  for c in range(32)]
    assert values[0, [5, 4, 7]].tolist() == [-199, -2, -103]


def test_transposition_in_each_groups_range():
    # Groups 0..3 in ranges 1, 0, 2, 0; only that range's entry of each channel holds the gains.
    other = (1.0, 1.0, 1000.0)
    setup = range_setup([1, 3], [2, 8], {
        1: [other, (2, 3, 10), other], 2: [(2, 3, 20), other, other],
        3: [other, other, (2, 3, 30)], 8: [(2, 3, 40), other, other]}, groupRange=(1, 0, 2, 0))
    values = setup.transpose(words(word18(1, 5), word18(2, -5), word18(3, 5), word18(8, -5)))
    assert {c: v.tolist() for c, v in values.items()} == {1: [0], 2: [-35], 3: [-20], 8: [-55]}


def test_transposition_of_some_channels_still_checks_the_others():
    setup = range_setup([2], [9])
    block = counting_words(word18, [2, 9], 3)
    assert setup.transpose(block, channels=[9])[9].tolist() == [2, 4, 6]
    block[2] = word18(4, 0)  # frame 1: channel 4's tag where channel 2, not wanted, is listed
    with pytest.raises(ostrel.ChannelMismatch) as caught:
        setup.transpose(block, channels=[9])
    assert caught.value.message == "ожидали канал 2, получили 4"
    assert {c: v.tolist() for c, v in caught.value.values.items()} == {9: [2]}


def test_transposition_mismatch_in_the_second_frame_keeps_what_was_written():
    # Positions run channels 1, 3, 2, 4; position 2 of frame 1 carries channel 5's tag.
    setup = range_setup([1, 2], [3, 4])
    block = counting_words(word18, [1, 3, 2, 4], 3)
    block[6] = word18(5, 7)
    with pytest.raises(ostrel.ChannelMismatch) as caught:
        setup.transpose(block)
    e = caught.value
    assert (e.frame, e.position, e.expected, e.found) == (1, 2, 2, 5)
    assert {c: v.tolist() for c, v in e.values.items()} == {1: [1, 5], 2: [3], 3: [2, 6],
                                                            4: [4]}
