#!/usr/bin/env python3
"""`ostrel synth` of a 1 GiB capture against `ostrel convert --format binary` of the same capture,
run alternately (the shared machine's load then falls on both alike), and with --realtime the
drift of a paced run into a pipe. Not a test: run by hand (see README, "A simulated instrument").

usage: synth_bench.py [--tool build/native/bin/ostrel] [--runs 5] [--folder /tmp]
                      [--realtime SECONDS]
(with OSTREL_HOST_LIBRARY naming the host layer the tests' records read the families from, e.g.
build/native/bin/libostrel_host.so, or with the package installed)
"""
import argparse
import json
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

# The benchmarks' setup: every channel of the main family once a frame (tests/python/records.py).
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "python"))
from records import BENCH_FRAME, BENCH_MAIN_CHANNELS, MAIN  # noqa: E402

FRAMES = (1 << 28) // len(BENCH_FRAME)  # 1 GiB of words
RATE = 100000


def setup_text():
    """Channel n with gains 1e-6 n and 1.1e-6 n, offset 0.001 (n - 1)."""
    return json.dumps(MAIN.setup(BENCH_FRAME, BENCH_MAIN_CHANNELS))


def signals():
    arguments = []
    for n in sorted(BENCH_FRAME):
        arguments += ["--signal", "%d=sine(%d, %d.5)" % (n, 2 * n, 3 * n)]
    return arguments


def timed(command):
    start = time.monotonic()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    return time.monotonic() - start


def drift(tool, setup, seconds):
    """Reads a paced capture of `seconds` at 10 000 frames a second; returns the lag of the
    arrival behind the data's own time after the first minute and at the end."""
    frame_bytes, rate = 4 * len(BENCH_FRAME), 10000
    process = subprocess.Popen([tool, "synth", setup, "--seconds", str(seconds), "--rate",
                                str(rate), "--realtime"] + signals(), stdout=subprocess.PIPE)
    start, got, lags = None, 0, []
    while True:
        chunk = process.stdout.read1(1 << 16)
        if not chunk:
            break
        now = time.monotonic()
        start = now if start is None else start
        got += len(chunk)
        lags.append((got / frame_bytes / rate, now - start))
    process.wait()
    first = next((wall - data for data, wall in lags if data >= 60), lags[0][1] - lags[0][0])
    last = lags[-1][1] - lags[-1][0]
    return first, last


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", default="build/native/bin/ostrel")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--folder", default=tempfile.gettempdir())
    parser.add_argument("--realtime", type=float, help="also measure a paced run's drift")
    options = parser.parse_args()
    with tempfile.TemporaryDirectory(dir=options.folder) as folder:
        setup = os.path.join(folder, "bench.json")
        with open(setup, "w") as f:
            f.write(setup_text())
        capture, values = os.path.join(folder, "capture.raw"), os.path.join(folder, "values.f64")
        synth = [options.tool, "synth", setup, "-o", capture, "--frames", str(FRAMES), "--rate",
                 str(RATE)] + signals()
        convert = [options.tool, "convert", "--format", "binary", "-q", "-o", values, setup,
                   capture]
        made, converted = [], []
        for _ in range(options.runs):
            made.append(timed(synth))
            converted.append(timed(convert))
            os.unlink(values)
        if made:
            print("synth 1 GiB:   %s s, median %.2f s" % (
                " ".join("%.2f" % t for t in made), statistics.median(made)))
            print("convert 1 GiB: %s s, median %.2f s" % (
                " ".join("%.2f" % t for t in converted), statistics.median(converted)))
            print("synth / convert: %.2f"
                  % (statistics.median(made) / statistics.median(converted)))
        if options.realtime:
            first, last = drift(options.tool, setup, options.realtime)
            print("realtime %g s: arrival minus data time %+.4f s after a minute, %+.4f s at the "
                  "end (drift %+.4f s)" % (options.realtime, first, last, last - first))
    return 0


if __name__ == "__main__":
    sys.exit(main())
