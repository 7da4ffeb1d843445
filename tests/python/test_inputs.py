"""What a block call accepts: NumPy arrays, memory maps and buffers of words, read in place where
their layout allows; the output array it fills; and clear TypeError or ValueError for what it
cannot use."""
import mmap

import numpy as np
import pytest

import ostrel
from ostrel import _blocks
from records import MAIN, SMALL_MAIN_VALUES, SMALL_SETUPS, SMALL_WORDS
from support import channel_lists, words

SETUP = ostrel.Setup(SMALL_SETUPS["main"])
BLOCK = words(*SMALL_WORDS["main"][:4])
VALUES = [SMALL_MAIN_VALUES[0:2], SMALL_MAIN_VALUES[2:4]]


@pytest.mark.parametrize("make", [
    lambda b, tmp: b,
    lambda b, tmp: b.reshape(2, 2),
    lambda b, tmp: b.tobytes(),
    lambda b, tmp: bytearray(b.tobytes()),
    lambda b, tmp: memoryview(b),
    lambda b, tmp: b.view(">u4").byteswap(),  # big-endian words of the same numbers
    lambda b, tmp: np.repeat(b, 2)[::2],  # not contiguous
    lambda b, tmp: memoryview(b"\0" + b.tobytes())[1:],  # not 4-byte aligned
], ids=["array", "frames x positions", "bytes", "bytearray", "memoryview", "big-endian",
        "strided", "misaligned"])
def test_every_buffer_of_words_converts_alike(make, tmp_path):
    assert SETUP.translate(make(BLOCK, tmp_path)).tolist() == VALUES


def test_captures_are_read_in_place(tmp_path):
    path = tmp_path / "capture.raw"
    BLOCK.tofile(path)
    mapped = np.memmap(path, dtype="<u4", mode="r")
    with open(path, "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as whole:
        for source in (mapped, whole, BLOCK, BLOCK.reshape(2, 2)):
            block, frames = _blocks.words_of(source, 2)
            assert frames == 2 and np.shares_memory(block, np.frombuffer(source, np.uint8))
            assert SETUP.translate(source).tolist() == VALUES
        del block


def test_out_is_filled_and_returned():
    for out in (np.empty((2, 2)), np.empty(4), np.empty((2, 2), np.float32)):
        assert SETUP.translate(BLOCK, out=out) is out
        assert out.reshape(2, 2).tolist() == VALUES
    channels = {2: np.empty(2), 1: np.empty(4)[::2].copy()}
    values = SETUP.transpose(BLOCK, out=channels)
    assert all(values[c] is channels[c] for c in (1, 2)) and list(values) == [1, 2]
    assert {c: v.tolist() for c, v in values.items()} == {1: [4, -3], 2: [-12, 0]}
    assert list(SETUP.transpose(BLOCK, out={2: channels[2]})) == [2]


@pytest.mark.parametrize("call, error, text", [
    (lambda: SETUP.translate([BLOCK[0], BLOCK[1]]), TypeError, "not list"),
    (lambda: SETUP.translate("words"), TypeError, "not str"),
    (lambda: SETUP.translate(BLOCK.astype(np.int64)), TypeError, "not int64"),
    (lambda: SETUP.translate(BLOCK.view(np.float32)), TypeError, "not float32"),
    (lambda: SETUP.translate(memoryview(BLOCK.view(np.int32))), TypeError, "not int32"),
    (lambda: SETUP.translate(BLOCK[:3]), ValueError, "3 words are not a whole number of 2-word"),
    (lambda: SETUP.translate(BLOCK.tobytes()[:-2]), ValueError, "14 bytes"),
    (lambda: SETUP.translate(BLOCK.reshape(1, 4)), ValueError, "frames x 2 words"),
    (lambda: SETUP.translate(BLOCK.reshape(1, 2, 2)), ValueError, "a 3-D block"),
    (lambda: SETUP.translate(BLOCK, dtype=np.int32), ValueError, "float64 or float32"),
    (lambda: SETUP.translate(BLOCK, out=[0.0] * 4), TypeError, "out must be a NumPy array"),
    (lambda: SETUP.translate(BLOCK, out=np.empty(4, np.float32), dtype=np.float64), TypeError,
     "out holds float32"),
    (lambda: SETUP.translate(BLOCK, out=np.empty((4, 1))), ValueError, "out has shape (4, 1)"),
    (lambda: SETUP.translate(BLOCK, out=np.empty(8)[::2]), ValueError, "C-contiguous"),
    (lambda: SETUP.translate(BLOCK, out=np.frombuffer(bytes(32))), ValueError, "writeable"),
    (lambda: SETUP.translate(BLOCK, skip_value=0.0), ValueError, "1e32"),
    (lambda: SETUP.transpose(BLOCK, channels=[3]), ValueError, "channel 3"),
    (lambda: SETUP.transpose(BLOCK, channels=[1.0]), TypeError, "channel numbers, not 1.0"),
    (lambda: SETUP.transpose(BLOCK, channels=1), TypeError, "channels must be a list of channel "
     "numbers, not int (channels=[1] for one)"),
    (lambda: SETUP.transpose(BLOCK, out={1.0: np.empty(2)}), TypeError, "channel numbers"),
    (lambda: SETUP.transpose(BLOCK, out=[np.empty(2)]), TypeError, "out must be a dict"),
    (lambda: SETUP.transpose(BLOCK, out={3: np.empty(2)}), ValueError, "channel 3"),
    (lambda: SETUP.transpose(BLOCK, out={1: np.empty(2, np.float32)}), TypeError, "float64"),
    (lambda: SETUP.transpose(BLOCK, out={1: np.empty(3)}), ValueError, "takes (2,)"),
    (lambda: SETUP.transpose(BLOCK, out={1: np.empty(4)[::2]}), ValueError, "C-contiguous"),
    (lambda: SETUP.transpose(BLOCK, channels=[1], out={1: np.empty(2)}), TypeError, "not both"),
    (lambda: SETUP.code(3, 0), ValueError, "channel 3 has no calibration"),
    (lambda: SETUP.code(1, 8388608), ValueError, "from -8388608 to 8388607"),
    (lambda: SETUP.code(1, 1.5), TypeError, "code must be an integer, not 1.5"),
    (lambda: SETUP.code(1.0, 1), TypeError, "channel must be an integer"),
    (lambda: SETUP.code(1, word=1 << 32), ValueError, "32-bit acquisition word"),
    (lambda: SETUP.code(1, 0, word=0), TypeError, "either a code or a word"),
    (lambda: SETUP.code(1, 0, range=0), ValueError, "only the range family"),
])
def test_bad_input_is_a_clear_error(call, error, text):
    with pytest.raises(error) as caught:
        call()
    assert text in str(caught.value)


def test_out_may_not_overlap_the_words_nor_itself():
    shared = np.zeros(8, np.uint32)
    shared[:4] = BLOCK
    with pytest.raises(ValueError, match="overlaps"):
        SETUP.translate(shared[:4], out=shared.view(np.float64))
    with pytest.raises(ValueError, match="overlap"):
        SETUP.transpose(shared[:4], out={1: shared.view(np.float64)[1:3]})
    values = np.empty(3)
    with pytest.raises(ValueError, match="overlap"):
        SETUP.transpose(BLOCK, out={1: values[:2], 2: values[1:]})


# Ten frames of BLOCK: channel 1 gives 4, -3 by turns, channel 2 -12, 0, with one word carrying
# channel 3's tag.
@pytest.mark.parametrize("index, frame, position, expected, before", [
    (15, 7, 1, 2, {1: [4, -3] * 4, 2: [-12, 0] * 3 + [-12]}),
    (16, 8, 0, 1, {1: [4, -3] * 4, 2: [-12, 0] * 4}),
], ids=["frame 7", "frame 8"])
@pytest.mark.parametrize("operation", ["translate", "transpose", "transpose into out"])
def test_a_block_converts_as_its_frames_do_and_counts_frames_from_its_start(
        operation, index, frame, position, expected, before):
    block = np.tile(BLOCK, 5)
    convert = {"translate": SETUP.translate, "transpose": SETUP.transpose,
               "transpose into out": lambda b: SETUP.transpose(
                   b, out={1: np.full(10, -777.0), 2: np.full(10, -777.0)})}[operation]
    with_one_call = (np.tile(VALUES, (5, 1)).tolist() if operation == "translate"
                     else {1: [4, -3] * 5, 2: [-12, 0] * 5})
    result = convert(block)
    assert (result.tolist() if operation == "translate" else channel_lists(result)) == \
        with_one_call
    block[index] = MAIN.word(3, 0)
    with pytest.raises(ostrel.ChannelMismatch) as caught:
        convert(block)
    e = caught.value
    assert (e.frame, e.position, e.expected, e.found) == (frame, position, expected, 3)
    if operation == "translate":
        assert e.values.ravel()[:index].tolist() == np.ravel(with_one_call)[:index].tolist()
    else:
        assert channel_lists(e.values) == before


def test_a_refusal_of_the_host_layer_is_invalid_argument():
    # A range outside the range family's three: the host layer refuses it before any export.
    ranged = ostrel.Setup(SMALL_SETUPS["range"])
    with pytest.raises(ostrel.InvalidArgument) as caught:
        ranged.code(1, 5, range=3)
    assert isinstance(caught.value, ValueError) and "range 3" in str(caught.value)
