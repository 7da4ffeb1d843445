"""The range family through the package: one code in its group's range or a named one, each
channel in its group's range in a block and in the per-channel arrays. What it shares with the
other families is in test_families.py."""
import numpy as np
import pytest

from records import RANGE
from support import bits, channel_lists, setup_of, words


def test_each_range_and_channel_reads_its_own_entries():
    # Entry (r, c): offset 100 r + c + 0.5, positive gain 1 + r + c / 32, negative gain twice
    # that, negated: a wrong stride shows.
    def entry(r, c):
        gain = 1 + r + c / 32
        return gain, -2 * gain, 100 * r + c + 0.5
    converting = setup_of(RANGE, [1, 1], {c + 1: [entry(r, c) for r in range(3)]
                                          for c in range(32)})
    cases = [(0, 0, 9.5, 3.5), (1, 5, 21.5625 - 105.5, 8.625 - 105.5),
             (2, 31, 39.6875 - 231.5, 15.875 - 231.5), (2, 0, 30 - 200.5, 12 - 200.5),
             (0, 31, 19.6875 - 31.5, 7.875 - 31.5)]
    for r, c, of_10, of_minus_2 in cases:
        assert (converting.code(c + 1, 10, range=r), converting.code(c + 1, -2, range=r)) == (
            of_10, of_minus_2), (r, c)


def test_code_in_the_groups_range_unless_named():
    # Channel 10 is in group 1, here range 1: 3 x 0.1 - 0.3 rounds to 2^-54.
    converting = setup_of(RANGE, [10, 10], {10: [(7, 7, 7), (0.1, 0.1, 0.3), (9, 9, 9)]},
                       groupRange=[0, 1, 0, 0])
    assert bits(converting.code(10, 3)) == bits(5.551115123125783e-17)
    assert converting.code(10, 3, range=0) == 14


@pytest.mark.parametrize("dtype", [np.float64, np.float32])
def test_every_channel_uses_its_groups_range(dtype):
    # Entry (r, c): gains r + 1 and -(r + 1), offset 100 r + c: code 2 and code -2 both give
    # 2 (r + 1) - 100 r - c.
    group_range = [0, 2, 1, 1]
    channels = range(RANGE.channels)
    converting = setup_of(RANGE, [c + 1 for c in channels],
                          {c + 1: [(r + 1, -(r + 1), 100 * r + c) for r in range(3)]
                           for c in channels}, groupRange=group_range)
    block = words(*(RANGE.word(c + 1, 2 if c % 3 else -2) for c in channels))
    values = converting.translate(block, dtype=dtype)
    ranges = [group_range[RANGE.group_of(c + 1)] for c in channels]
    assert values[0].tolist() == [2 * (r + 1) - 100 * r - c for c, r in zip(channels, ranges)]
    assert values[0, [5, 4, 7]].tolist() == [-199, -2, -103]


def test_transposition_in_each_groups_range():
    # Groups 0..3 in ranges 1, 0, 2, 0; only that range's entry of each channel holds the gains.
    other = (1.0, 1.0, 1000.0)
    converting = setup_of(RANGE, [1, 2, 3, 8], {
        1: [other, (2, 3, 10), other], 2: [(2, 3, 20), other, other],
        3: [other, other, (2, 3, 30)], 8: [(2, 3, 40), other, other]}, groupRange=[1, 0, 2, 0])
    values = converting.transpose(words(*RANGE.words([1, 2, 3, 8], [5, -5, 5, -5])))
    assert channel_lists(values) == {1: [0], 2: [-35], 3: [-20], 8: [-55]}
