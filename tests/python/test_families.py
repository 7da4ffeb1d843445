"""What the block operations of every family share, each behaviour one test run against every
family that has it. The interleaved translation, in f64 and f32: frame layout, selection with its
fill value, the channel check with its message and the values before it, unused word bits, the
longest lists, empty blocks, what the f32 exports round. The per-channel arrays: a channel listed
twice, the selection, the channel check (the package's own for the main family, whose library's
transposition compares no tags), some channels of a frame. One code by the code's sign."""
import math

import numpy as np
import pytest

import ostrel
from records import FAMILIES, LYRA, MAIN, RANGE
from support import bits, channel_lists, counting_words, setup_of, words

DTYPES = [np.float64, np.float32]
SKIP_BITS = {np.float64: 0x4693B8B5B5056E17, np.float32: 0x749DC5AE}  # 1e32


def family_ids(family):
    return family.name


@pytest.fixture(params=FAMILIES, ids=family_ids)
def family(request):
    return request.param


@pytest.fixture(params=DTYPES, ids=lambda t: t.__name__)
def dtype(request):
    return request.param


def all_channels(family, gain, offset):
    return {n: family.gains(gain, offset) for n in range(1, family.channels + 1)}


@pytest.mark.parametrize("family, frame", [
    (MAIN, [1, 17, 2, 18, 3, 19]),  # listA [1, 2, 3], listB [17, 18, 19]
    (RANGE, [1, 17, 2, 18, 3, 19]),
    (LYRA, [1, 2, 16]),  # listA alone
], ids=["main", "range", "lyra"])
def test_a_frame_is_its_positions_in_list_order(family, frame, dtype):
    # Channel n converts code 0 to -n: the values show which calibration each position used.
    converting = setup_of(family, frame, {n: family.gains(1.0, n) for n in frame})
    block = words(*family.words(frame, [0] * 2 * len(frame)))
    assert converting.translate(block, dtype=dtype).tolist() == [[-n for n in frame]] * 2
    assert channel_lists(converting.transpose(block)) == {n: [-n, -n] for n in sorted(frame)}


def test_selection_leaves_positions_out_with_the_skip_value(family, dtype):
    selected = setup_of(family, [1, 3, 2, 4], all_channels(family, 2.0, 0.0), [0, 1, 1, 0])
    # Positions 0 and 3 are left out: their words carry wrong tags, which must not be noticed.
    block = words(family.word(9, 1), family.word(3, 2), family.word(2, 3), family.word(9, 4))
    values = selected.translate(block, dtype=dtype)
    assert bits(values) == [[SKIP_BITS[dtype], bits(dtype(4)), bits(dtype(6)), SKIP_BITS[dtype]]]
    as_nan = selected.translate(block, dtype=dtype, skip_value=math.nan)
    assert np.isnan(as_nan[0, [0, 3]]).all() and as_nan[0, 1:3].tolist() == [4, 6]


@pytest.mark.parametrize("skip_value", [ostrel.SKIP_VALUE, math.nan], ids=["1e32", "NaN"])
def test_the_values_before_a_mismatch_keep_the_skip_value(family, dtype, skip_value):
    # Frame 1, position 2 (channel 2, converted) carries channel 9's tag: the values before it
    # end in a left-out position of the cut frame.
    selected = setup_of(family, [1, 3, 2, 4], all_channels(family, 2.0, 0.0), [0, 1, 1, 0])
    block = counting_words(family, [1, 3, 2, 4], 2)
    block[6] = family.word(9, 7)
    with pytest.raises(ostrel.ChannelMismatch) as caught:
        selected.translate(block, dtype=dtype, skip_value=skip_value)
    skip = np.array(skip_value, dtype)
    assert bits(caught.value.values.ravel()[:6]) == bits(np.array([skip, 4, 6, skip, skip, 12],
                                                                   dtype))


def test_a_selection_of_no_position_skips_every_word(family, dtype):
    selected = setup_of(family, [1, 3, 2, 4], selection=[0, 0, 0, 0])
    values = selected.translate(np.full(8, 0xFFFFFFFF, np.uint32), dtype=dtype)
    assert set(np.ravel(bits(values))) == {SKIP_BITS[dtype]}


def test_a_mismatch_stops_at_once_with_the_message_and_the_values_before(family, dtype):
    # Frame length 4, three frames; position 3 of frame 1 carries channel 32 (every tag bit set)
    # where 5 is listed.
    converting = setup_of(family, [1, 3, 2, 5])
    block = words(*(family.word(n, 10 + f) for f in range(3) for n in (1, 3, 2, 5)))
    block[7] = family.word(32, 0)
    out = np.full((3, 4), -777, dtype)
    with pytest.raises(ostrel.ChannelMismatch) as caught:
        converting.translate(block, out=out)
    e = caught.value
    assert (e.frame, e.position, e.word_index, e.word, e.expected, e.found) == (
        1, 3, 7, block[7], 5, 32)
    assert e.message == "ожидали канал 5, получили 32"
    # The tool's words around the library's, the word counted as the tool counts it.
    assert str(e) == ("channel mismatch at frame 1, position 3 (word 7 of the capture): "
                      "ожидали канал 5, получили 32 (expected channel 5, got channel 32)")
    # The values as the result holds them, up to the failing frame: in `out`, whose words from
    # the failing one on are left as they were, and in a new array NaN from there.
    assert np.shares_memory(e.values, out)
    assert e.values.tolist() == [[10, 10, 10, 10], [11, 11, 11, -777]]
    assert out.ravel().tolist() == [10, 10, 10, 10, 11, 11, 11] + [-777] * 5
    with pytest.raises(ostrel.ChannelMismatch) as caught:
        converting.translate(block, dtype=dtype)
    values = caught.value.values
    assert values.shape == (2, 4) and values[1, :3].tolist() == [11, 11, 11]
    assert np.isnan(values[1, 3])


@pytest.mark.parametrize("family, calibration, expected", [
    (MAIN, (0.5, 0.25, 0.0), [3, -1.5]),
    (RANGE, (0.5, 0.25, 0.0), [3, -1.5]),
    (LYRA, {"gain": 0.5, "offset": 0.0}, [3, -3]),  # one gain for either sign
], ids=["main", "range", "lyra"])
def test_unused_bits_play_no_part(family, calibration, expected, dtype):
    converting = setup_of(family, [4, 4], {4: calibration})
    block = words(family.word(4, 6) | family.unused_bits, family.word(4, -6) | family.unused_bits)
    assert converting.translate(block, dtype=dtype).tolist() == [expected]


def test_the_longest_lists_fill_the_frame(family, dtype):
    # Channel (j mod the family's channels) + 1 at position j, carrying code j.
    length = family.list_capacity * (2 if family.paired_lists else 1)
    frame = [j % family.channels + 1 for j in range(length)]
    values = setup_of(family, frame).translate(words(*family.words(frame, range(length))),
                                            dtype=dtype)
    assert values.shape == (1, length)
    assert values[0].tolist() == list(range(length))


def test_an_empty_block_gives_no_frames(family, dtype):
    converting = setup_of(family, [1, 2])
    assert converting.translate(b"", dtype=dtype).shape == (0, 2)
    assert {c: v.size for c, v in converting.transpose(np.empty(0, np.uint32)).items()} == {
        1: 0, 2: 0}


# The f32 exports of the main and range families narrow gain and offset to f32 before the
# arithmetic; the lyra family's rounds only the f64 result. The f64 exports narrow nothing. The
# range family's channel 32 is in group 3, here range 2: only that entry holds them.
IN_RANGE_2 = dict(groupRange=[0, 0, 0, 2])
FLOAT_CASES = [
    (MAIN, (0.1, 0.1, 0.3), {}, 3, 5.551115123125783e-17, -7.450580596923828e-9),  # f32: -2^-27
    (MAIN, (0.1, 0.1, 0.0), {}, 8388607, 838860.7000000001, 838860.6875),
    (RANGE, [(0, 0, 0), (0, 0, 0), (0.1, 0.1, 0.3)], IN_RANGE_2, 3, 5.551115123125783e-17,
     -7.450580596923828e-9),
    (RANGE, [(0, 0, 0), (0, 0, 0), (0.1, 0.1, 0.0)], IN_RANGE_2, 131071, 13107.1,
     13107.1005859375),  # not 13107.099609375
    # 3 x 0.1 - 0.3 is 2^-54 in double; narrowing gain and offset first would give -2^-27.
    (LYRA, {"gain": 0.1, "offset": 0.3}, dict(linearity=False), 3, 2 ** -54, 2 ** -54),
]


@pytest.mark.parametrize("family, calibration, fields, code, f64, f32", FLOAT_CASES,
                         ids=["main 3", "main 8388607", "range 3", "range 131071", "lyra 3"])
def test_what_the_float_exports_round(family, calibration, fields, code, f64, f32):
    channel = family.channels  # the last one
    converting = setup_of(family, [channel, channel], {channel: calibration}, **fields)
    block = words(family.word(channel, code), family.word(channel, code))
    assert bits(converting.translate(block)[0, 0]) == bits(f64)
    assert bits(converting.translate(block, dtype=np.float32)[0, 0]) == bits(np.float32(f32))


# --- per channel


def test_a_channel_listed_twice_gets_two_values_a_frame(family):
    converting = setup_of(family, [3, 5, 3, 7])
    values = converting.transpose(counting_words(family, [3, 5, 3, 7], 4))
    assert channel_lists(values) == {3: [1, 3, 5, 7, 9, 11, 13, 15], 5: [2, 6, 10, 14],
                                     7: [4, 8, 12, 16]}


def test_a_frame_length_not_a_multiple_of_four(family):
    values = setup_of(family, [1, 4, 2, 5, 3, 6]).transpose(
        counting_words(family, [1, 4, 2, 5, 3, 6], 2))
    assert channel_lists(values) == {1: [1, 7], 2: [3, 9], 3: [5, 11], 4: [2, 8], 5: [4, 10],
                                     6: [6, 12]}


def test_transposition_selection_neither_converts_nor_checks_left_out_words(family):
    selected = setup_of(family, [1, 2, 1, 1], selection=[1, 1, 0, 1])  # position 2 left out
    block = counting_words(family, [1, 2, 1, 1], 2)
    block[2] = family.word(30, 3)  # a wrong tag at the left-out position
    assert channel_lists(selected.transpose(block)) == {1: [1, 4, 5, 8], 2: [2, 6]}


# Frames of channels 1, 3, 2, 4 counting from 1, with one word carrying a wrong tag.
@pytest.mark.parametrize("index, frame, position, expected, found, before", [
    (6, 1, 2, 2, 5, {1: [1, 5], 2: [3], 3: [2, 6], 4: [4]}),
    (4, 1, 0, 1, 5, {1: [1], 2: [3], 3: [2], 4: [4]}),
    (0, 0, 0, 1, 5, {1: [], 2: [], 3: [], 4: []}),
], ids=["within a frame", "at a frame's start", "the first word"])
def test_transposition_stops_at_a_mismatch_with_the_values_before(family, index, frame, position,
                                                                  expected, found, before):
    # The main family's library would convert the word as the channel the list names there: the
    # package checks its tags first.
    block = counting_words(family, [1, 3, 2, 4], 3)
    block[index] = family.word(5, 7)
    with pytest.raises(ostrel.ChannelMismatch) as caught:
        setup_of(family, [1, 3, 2, 4]).transpose(block)
    e = caught.value
    assert (e.frame, e.position, e.expected, e.found) == (frame, position, expected, found)
    assert e.message == "ожидали канал %d, получили 5" % expected
    assert channel_lists(e.values) == before


def test_transposition_of_some_channels_still_checks_the_others(family):
    converting = setup_of(family, [2, 9])
    block = counting_words(family, [2, 9], 3)
    assert channel_lists(converting.transpose(block, channels=[9])) == {9: [2, 4, 6]}
    block[2] = family.word(4, 0)  # frame 1: channel 4's tag where channel 2, not wanted, is listed
    with pytest.raises(ostrel.ChannelMismatch) as caught:
        converting.transpose(block, channels=[9])
    assert caught.value.message == "ожидали канал 2, получили 4"
    assert channel_lists(caught.value.values) == {9: [2]}


# --- one code


# Channel 1: positiveGain 0.25, negativeGain 0.125, offset 1.5 (the range family's in range 0,
# its group's, with other values in the other ranges): every result is exact.
CODE_GAINS = {MAIN: (0.25, 0.125, 1.5), RANGE: [(0.25, 0.125, 1.5), (9, 9, 9), (9, 9, 9)]}
CODE_CASES = [
    (MAIN, 0x00000000, -1.5, "code 0 takes the positive gain"),
    (MAIN, 0x007FFFFF, 8388607 * 0.25 - 1.5, "largest code"),
    (MAIN, 0x00800000, -8388608 * 0.125 - 1.5, "smallest code, negative gain"),
    (MAIN, 0x00FFFFFF, -0.125 - 1.5, "code -1"),
    (MAIN, 0xF8000005, 5 * 0.25 - 1.5, "tag 31 plays no part"),
    (MAIN, 0x07000005, 5 * 0.25 - 1.5, "bits 26..24 play no part"),
    (MAIN, 0x07800005, -8388603 * 0.125 - 1.5, "bits 26..24 with a negative code"),
    (RANGE, 0x00000000, -1.5, "code 0 takes the positive gain"),
    (RANGE, 0x0001FFFF, 131071 * 0.25 - 1.5, "largest code"),
    (RANGE, 0x00020000, -131072 * 0.125 - 1.5, "smallest code, negative gain"),
    (RANGE, 0x0003FFFF, -0.125 - 1.5, "code -1"),
    (RANGE, 0x007C0005, 5 * 0.25 - 1.5, "tag bits play no part"),
    (RANGE, 0x00FE0005, -131067 * 0.125 - 1.5, "tag bits with a negative code"),
    (RANGE, 0xFF800005, 5 * 0.25 - 1.5, "bits 31..23 play no part"),
]


@pytest.mark.parametrize("family, word, expected, what", CODE_CASES,
                         ids=["%s: %s" % (c[0].name, c[3]) for c in CODE_CASES])
def test_code_of_a_word_by_its_sign(family, word, expected, what):
    converting = setup_of(family, [1, 1], {1: CODE_GAINS[family]})
    assert bits(converting.code(1, word=word)) == bits(expected)
