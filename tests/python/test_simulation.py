"""Values back to words and simulated captures through the package: words read back to the words
they came from, dicts of channels, refusals and clipping, and captures made whole, in pieces and
as Dask chunks alike."""
import warnings

import numpy as np
import pytest

import ostrel
import ostrel.dask
from records import LYRA, MAIN, RANGE

SETUPS = {
    "main": MAIN.setup([1, 7, 7, 2], {1: (1e-3, 1.25e-3, 0.5), 7: (-2e-3, -2e-3, 0),
                                      2: (4, 8, 0)}, every_channel=False),
    "lyra": LYRA.setup([3, 9], {3: {"offset": 0.01, "gain": 1e-4, "breakpoints": [-4000, 4000],
                                    "coefficients": [1.0004, 0.9996]},
                                9: {"offset": 0, "gain": 2e-4}}, every_channel=False),
    "range": RANGE.setup([2, 5], {2: (1e-3, 1e-3, 0), 5: (5e-4, 6e-4, -3)},
                         every_channel=False, groupRange=[0, 2, 0, 0]),
}


@pytest.mark.parametrize("family", sorted(SETUPS))
def test_translated_words_encode_back_to_themselves(family):
    setup = ostrel.Setup(SETUPS[family])
    words = ostrel.synth(setup, 4000, {c: "sine(%d, 3) + noise(0.5, %d)" % (c, c)
                                       for c in setup.channels})
    assert words.dtype == np.uint32 and words.shape == (4000, setup.frame_length)
    values = setup.translate(words)
    assert np.array_equal(setup.translate(setup.encode(values)), values)


def test_a_dict_of_channels_fills_every_position_of_each():
    setup = ostrel.Setup(SETUPS["main"])  # positions: 1, 7, 7, 2
    words = setup.encode({7: [0.5, -0.25], 1: [1.0, 2.0]})
    values = setup.translate(words)
    assert np.allclose(values[:, 1], [0.5, -0.25], atol=1e-3)
    assert np.array_equal(values[:, 1], values[:, 2])
    assert np.allclose(values[:, 0], [1.0, 2.0], atol=1e-3)
    assert np.array_equal(values[:, 3], [0.0, 0.0])  # channel 2 carries 0
    with pytest.raises(ValueError, match="channel 3 is not in the setup's frame"):
        setup.encode({3: [1.0]})


def test_refusals_and_clipping():
    setup = ostrel.Setup(SETUPS["main"])
    with pytest.warns(ostrel.ClippedWarning, match="^1 values beyond"):
        words = setup.encode([[0, 0, 0, 1e12]])
    assert MAIN.code_of(int(words[0, 3])) == 2 ** (MAIN.code_bits - 1) - 1  # the greatest code
    with pytest.raises(ostrel.InvalidArgument, match="channel 2, value 0 .* is beyond"):
        setup.encode([[0, 0, 0, 1e12]], refuse_beyond_span=True)
    with pytest.raises(ostrel.InvalidArgument, match="channel 1, value 0 is NaN"):
        setup.encode([[np.nan, 0, 0, 0]])
    with pytest.raises(ostrel.InvalidArgument, match="unknown signal 'sin'"):
        ostrel.synth(setup, 10, {1: "sin(1, 2)"})
    with pytest.raises(ostrel.InvalidArgument, match="rate must be a positive number"):
        ostrel.synth(setup, 10, {1: "1"}, rate=0)


def test_pieces_files_and_dask_chunks_give_the_whole_capture(tmp_path):
    setup = ostrel.Setup(SETUPS["range"])
    signals = {2: "square(50, 7) + noise(1, 3)", 5: "triangle(20, 2, 45)"}
    whole = ostrel.synth(setup, 5000, signals, rate=2000)
    pieces = np.concatenate([ostrel.synth(setup, n, signals, rate=2000, first_frame=first)
                             for first, n in ((0, 1234), (1234, 3000), (4234, 766))])
    assert np.array_equal(pieces, whole)
    ostrel.synth(setup, 5000, signals, rate=2000, path=tmp_path / "capture.raw")
    assert np.array_equal(np.fromfile(tmp_path / "capture.raw", "<u4"), whole.ravel())
    chunked = ostrel.dask.synth(setup, 5000, signals, rate=2000, chunk_frames=777)
    assert chunked.numblocks == (7, 1)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert np.array_equal(chunked.compute(), whole)
