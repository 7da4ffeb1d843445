#!/usr/bin/env python3
"""Writes the setups, captures and points that tests/tool/browser_test.mjs opens in the browser,
built with the tests' record layer (tests/python/records.py), into DIR, with fixtures.json naming
what each holds.

usage: browser_fixtures.py DIR
"""
import json
import math
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "python"))
from records import BENCH_FRAME, MAIN, capture  # noqa: E402

# 32 channels, one chart each: the page is taller than the window, so a scrollbar comes while the
# charts are built. Channels 1..3 hold signals of the magnitudes whose tick labels went wrong.
FRAME = BENCH_FRAME
MAGNITUDES = {
    # channel: (gain, offset, centre, swing): value = code x gain - offset
    1: (1e-10, 0.0, 1e-4, 4e-5),
    2: (1e-9, -2.5e-3, 2.5e-3, 5e-4),
    3: (1e-5, -1e6, 1e6, 10.0),
}
MAGNITUDE_FRAMES = 2000
# The names and units the setup gives two of them: the axes carry them, as text.
NAMING = {1: {"name": "strain", "unit": "V"}, 2: {"name": "<img src=x onerror=alert(1)>"}}

# The viewer's captures: a sine of every channel with a slow ramp on channel 2, so every frame's
# values differ.
VIEW_FRAME = [1, 2, 3, 4]
VIEW_FRAMES = 300000
LIVE_FRAMES, LIVE_MISMATCH_FRAME = 40000, 30000

POINTS_CSV = ("point,check,normalising,reference,measured,limit\n"
              "U1,proc,10,5,5.012,0.15\n"
              "U2 low,proc,10,5,5.02,0.15\n"
              "R1,abs,,1.0,1.1,0.1\n"
              "R2,abs,,1.0,1.35,0.1\n")


def magnitude_words():
    codes = []
    for f in range(MAGNITUDE_FRAMES):
        wave = math.sin(2 * math.pi * f / 400)
        for channel in FRAME:
            if channel in MAGNITUDES:
                gain, offset, centre, swing = MAGNITUDES[channel]
                codes.append(round((centre + swing * wave + offset) / gain))
            else:
                codes.append(round(1e6 * math.sin(2 * math.pi * (f + 20 * channel) / 500)))
    return MAIN.words(FRAME, codes)


def view_words(frames):
    codes = []
    for f in range(frames):
        codes += [round(1e6 * math.sin(2 * math.pi * f / 5000)), f % 100000 - 50000,
                  (f * 7919) % 2000001 - 1000000, 1000 if f % 2 else -1000]
    return MAIN.words(VIEW_FRAME, codes)


def main():
    out = pathlib.Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    channels = {c: (g, g, o) for c, (g, o, _, _) in MAGNITUDES.items()}
    channels.update({c: (1e-6, 1e-6, 0) for c in FRAME if c not in MAGNITUDES})
    setup = MAIN.setup(FRAME, channels)
    for entry in setup["channels"]:
        entry.update(NAMING.get(entry["channel"], {}))
    (out / "magnitudes.json").write_text(json.dumps(setup))
    (out / "magnitudes.raw").write_bytes(capture(magnitude_words()))
    (out / "points.csv").write_text(POINTS_CSV)
    (out / "view.json").write_text(json.dumps(MAIN.setup(VIEW_FRAME, {1: (1e-6, 1e-6, 0)})))
    (out / "view.raw").write_bytes(capture(view_words(VIEW_FRAMES)))
    live = view_words(LIVE_FRAMES)
    live[LIVE_MISMATCH_FRAME * len(VIEW_FRAME) + 1] = MAIN.word(9, 0)
    (out / "live.raw").write_bytes(capture(live))
    (out / "fixtures.json").write_text(json.dumps({
        "magnitudes": {str(c): {"centre": m[2], "swing": m[3]} for c, m in MAGNITUDES.items()},
        "charts": len(set(FRAME)),
        "axes": {"1": "ch1 strain [V]", "2": "ch2 " + NAMING[2]["name"], "3": "ch3"},
        "failing": ["U2 low", "R2"],
        "view": {"frames": VIEW_FRAMES, "frameLength": len(VIEW_FRAME)},
        "live": {"frames": LIVE_FRAMES, "mismatchFrame": LIVE_MISMATCH_FRAME,
                 "mismatchPosition": 1},
    }))


if __name__ == "__main__":
    main()
