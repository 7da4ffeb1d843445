"""The main family through the package: one code rounded as the library rounds it, on the last
channel too, and each channel's own gain pair in a block. What it shares with the other families
is in test_families.py."""
import numpy as np
import pytest

from records import MAIN
from support import bits, setup_of, words


@pytest.mark.parametrize("calibration, channel, argument, expected", [
    # 3 x 0.1 rounds to 0.30000000000000004; less 0.3 leaves 2^-54 (fused: 1.67e-17).
    ((0.1, 0.1, 0.3), 1, dict(code=3), 5.551115123125783e-17),
    ((2.0, 4.0, 0.5), 32, dict(code=10), 19.5),
    ((2.0, 4.0, 0.5), 32, dict(word=0x00FFFFF6), -40.5),
    ((2.0, 4.0, 0.5), 32, dict(code=-10), -40.5),
])
def test_code_rounds_product_and_difference_and_reaches_the_last_channel(
        calibration, channel, argument, expected):
    converting = setup_of(MAIN, [channel, channel], {channel: calibration})
    assert bits(converting.code(channel, **argument)) == bits(expected)


@pytest.mark.parametrize("dtype", [np.float64, np.float32])
def test_every_channel_uses_its_own_pair(dtype):
    # Channel n: positive gain n, negative gain -n, offset 0.5 n; code +-2 gives 1.5 n.
    channels = range(1, MAIN.channels + 1)
    converting = setup_of(MAIN, channels, {n: (n, -n, 0.5 * n) for n in channels})
    block = words(*(MAIN.word(n, 2 if n % 2 else -2) for n in channels))
    assert converting.translate(block, dtype=dtype).tolist() == [[1.5 * n for n in channels]]
