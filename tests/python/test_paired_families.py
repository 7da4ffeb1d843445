"""What both libraries' main paths share. The interleaved translation, in f64 and f32: frame
layout, selection with its fill value, the channel check with its message and the values before
it, unused word bits, the longest lists, empty blocks, the f32 exports' narrowed calibration. The
per-channel arrays: a channel listed twice, the selection."""
import math
from dataclasses import dataclass
from typing import Callable

import numpy as np
import pytest

import ostrel
from support import bits, counting_words, main_setup, range_setup, word18, word24, words


@dataclass
class PairedFamily:
    name: str
    make: Callable  # (listA, listB, {channel: (positive, negative, offset)}, selection)
    word: Callable
    unused_bits: int
    capacity: int


FAMILIES = [
    PairedFamily("main", lambda a, b, c=None, s=None: main_setup(a, b, c, s), word24,
                 0x07000000, 256),
    PairedFamily("range", lambda a, b, c=None, s=None: range_setup(
        a, b, {n: [g] * 3 for n, g in (c or {}).items()}, selection=s), word18, 0xFF800000, 1024),
]
SKIP_BITS = {np.float64: 0x4693B8B5B5056E17, np.float32: 0x749DC5AE}


@pytest.fixture(params=[(f, t) for f in FAMILIES for t in (np.float64, np.float32)],
                ids=lambda p: "%s-%s" % (p[0].name, p[1].__name__))
def case(request):
    return request.param


def test_frame_alternates_list_a_and_list_b(case):
    family, dtype = case
    # Channel n converts code 0 to -n: the values show which calibration each position used.
    setup = family.make([1, 2, 3], [17, 18, 19], {n: (1.0, 1.0, n) for n in range(1, 33)})
    block = words(*(family.word(n, 0) for _ in range(2) for n in (1, 17, 2, 18, 3, 19)))
    assert setup.translate(block, dtype=dtype).tolist() == [[-1, -17, -2, -18, -3, -19]] * 2


def test_selection_leaves_positions_out_with_the_skip_value(case):
    family, dtype = case
    setup = family.make([1, 2], [3, 4], {n: (2.0, 2.0, 0.0) for n in range(1, 33)},
                        ([0, 1], [1, 0]))
    # Positions 0 and 3 are left out: their words carry wrong tags, which must not be noticed.
    block = words(family.word(9, 1), family.word(3, 2), family.word(2, 3), family.word(9, 4))
    values = setup.translate(block, dtype=dtype)
    assert bits(values) == [[SKIP_BITS[dtype], bits(dtype(4)), bits(dtype(6)), SKIP_BITS[dtype]]]
    as_nan = setup.translate(block, dtype=dtype, skip_value=math.nan)
    assert np.isnan(as_nan[0, [0, 3]]).all() and as_nan[0, 1:3].tolist() == [4, 6]


def test_selection_of_no_position_skips_every_word(case):
    family, dtype = case
    setup = family.make([1, 2], [3, 4], s=([0, 0], [0, 0]))
    values = setup.translate(np.full(8, 0xFFFFFFFF, np.uint32), dtype=dtype)
    assert set(np.ravel(bits(values))) == {SKIP_BITS[dtype]}


def test_mismatch_stops_at_once_with_the_message_and_the_values_before(case):
    family, dtype = case
    # Frame length 4, three frames; position 3 of frame 1 carries channel 7 where 5 is listed.
    setup = family.make([1, 2], [3, 5])
    block = words(*(family.word(n, 10 + f) for f in range(3) for n in (1, 3, 2, 5)))
    block[7] = family.word(7, 0)
    out = np.full((3, 4), -777, dtype)
    with pytest.raises(ostrel.ChannelMismatch) as caught:
        setup.translate(block, out=out)
    e = caught.value
    assert (e.frame, e.position, e.word, e.expected, e.found) == (1, 3, block[7], 5, 7)
    assert e.message == "ожидали канал 5, получили 7"
    assert e.values.tolist() == [10, 10, 10, 10, 11, 11, 11]
    assert out.ravel().tolist() == [10, 10, 10, 10, 11, 11, 11] + [-777] * 5


def test_unused_bits_play_no_part(case):
    family, dtype = case
    setup = family.make([4], [4], {4: (0.5, 0.25, 0.0)})
    block = words(family.word(4, 6) | family.unused_bits, family.word(4, -6) | family.unused_bits)
    assert setup.translate(block, dtype=dtype).tolist() == [[3, -1.5]]


def test_longest_lists_fill_the_frame(case):
    family, dtype = case
    # Channel (j mod 32) + 1 at position j, carrying code j.
    n = family.capacity
    setup = family.make([j % 32 + 1 for j in range(0, 2 * n, 2)],
                        [j % 32 + 1 for j in range(1, 2 * n, 2)])
    values = setup.translate(words(*(family.word(j % 32 + 1, j) for j in range(2 * n))),
                             dtype=dtype)
    assert values.shape == (1, 2 * n)
    assert values[0].tolist() == list(range(2 * n))


def test_an_empty_block_gives_no_frames(case):
    family, dtype = case
    setup = family.make([1], [2])
    assert setup.translate(b"", dtype=dtype).shape == (0, 2)
    assert {c: v.size for c, v in setup.transpose(np.empty(0, np.uint32)).items()} == {1: 0, 2: 0}


# The f32 exports narrow gain and offset to f32 before the arithmetic, the f64 ones do not. The
# range-selected family's channel 32 is in group 3, here range 2: only that entry holds them.
NARROWING = [
    (lambda g, o: main_setup([32], [32], {32: (g, g, o)}), word24, 0.1, 0.3, 3,
     5.551115123125783e-17, -7.450580596923828e-9),  # f32: -2^-27
    (lambda g, o: main_setup([32], [32], {32: (g, g, o)}), word24, 0.1, 0.0, 8388607,
     838860.7000000001, 838860.6875),
    (lambda g, o: range_setup([32], [32], {32: [(0, 0, 0), (0, 0, 0), (g, g, o)]},
                              groupRange=(0, 0, 0, 2)), word18, 0.1, 0.3, 3,
     5.551115123125783e-17, -7.450580596923828e-9),
    (lambda g, o: range_setup([32], [32], {32: [(0, 0, 0), (0, 0, 0), (g, g, o)]},
                              groupRange=(0, 0, 0, 2)), word18, 0.1, 0.0, 131071,
     13107.1, 13107.1005859375),  # not 13107.099609375
]


@pytest.mark.parametrize("make, word, gain, offset, code, f64, f32", NARROWING,
                         ids=["main 3", "main 8388607", "range 3", "range 131071"])
def test_float_exports_narrow_the_calibration_first(make, word, gain, offset, code, f64, f32):
    setup = make(gain, offset)
    block = words(word(32, code), word(32, code))
    assert bits(setup.translate(block)[0, 0]) == bits(f64)
    assert bits(setup.translate(block, dtype=np.float32)[0, 0]) == bits(np.float32(f32))


@pytest.mark.parametrize("family", FAMILIES, ids=lambda f: f.name)
def test_transposition_channel_listed_twice_gets_two_values_a_frame(family):
    setup = family.make([3, 3], [5, 7])
    values = setup.transpose(counting_words(family.word, [3, 5, 3, 7], 4))
    assert {c: v.tolist() for c, v in values.items()} == {
        3: [1, 3, 5, 7, 9, 11, 13, 15], 5: [2, 6, 10, 14], 7: [4, 8, 12, 16]}


@pytest.mark.parametrize("family", FAMILIES, ids=lambda f: f.name)
def test_transposition_selection_neither_converts_nor_checks_left_out_words(family):
    setup = family.make([1, 1], [2, 1], s=([1, 0], [1, 1]))  # position 2 left out
    block = counting_words(family.word, [1, 2, 1, 1], 2)
    block[2] = family.word(30, 3)  # a wrong tag at the left-out position
    assert {c: v.tolist() for c, v in setup.transpose(block).items()} == {1: [1, 4, 5, 8],
                                                                           2: [2, 6]}
