#!/usr/bin/env python3
"""Writes the sample captures beside this script: slow sine waves on every listed channel, as
little-endian 32-bit acquisition words. Run it again after changing a setup's scan lists."""
import math
import pathlib
import struct

here = pathlib.Path(__file__).resolve().parent


def word24(channel, code):
    # Channel tag (number - 1) in bits 31..27, 24-bit two's-complement code in bits 23..0.
    return ((channel - 1) << 27) | (code & 0xFFFFFF)


def word18(channel, code):
    # Channel tag in bits 22..18, 18-bit two's-complement code in bits 17..0.
    return ((channel - 1) << 18) | (code & 0x3FFFF)


def capture(frame, frames, full_scale, make_word):
    words = []
    for f in range(frames):
        for j, channel in enumerate(frame):
            code = round(full_scale * 0.8 * math.sin(2 * math.pi * (f + 1.5 * j) / 8))
            words.append(make_word(channel, code))
    return words


def write(name, words):
    (here / name).write_bytes(struct.pack("<%dI" % len(words), *words))


main_frame = [1, 17, 2, 18, 3, 19]  # listA and listB of main.json, interleaved
main = capture(main_frame, 4, 2**23, word24)
write("main.raw", main)
# Frame 1, position 3 carries channel 7 where the scan list expects channel 18.
main[1 * len(main_frame) + 3] = word24(7, 123456)
write("main-mismatch.raw", main)
write("lyra.raw", capture([1, 2, 16], 4, 2**23, word24))
write("range.raw", capture([1, 2, 3, 5], 4, 2**17, word18))
