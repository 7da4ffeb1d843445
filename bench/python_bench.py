#!/usr/bin/env python3
"""Benchmark of the Python package against the C exports it binds and against the plain NumPy code
a user would otherwise write (decode with shifts and masks, the gain by np.where, multiply,
subtract, compare the tags).

For each operation and block: the package's call (into a preallocated `out`, as the C benchmark
writes into touched buffers; "new out" rows allocate the result as a plain call does, and pay for
the operating system's first touch of that memory), the C time (the host layer's checked
conversion, which the package calls, through ctypes with its arguments ready, less the same call
on an empty block, which is what ctypes itself costs), and their difference, the package's
per-call overhead. The host layer's call holds every export it makes: for the main family's
transposition the checking translation too (its library's transposition compares no tags).
Blocks: one frame (32 words), a cache-resident one (8 Ki words) and a
memory-sized one (32 Mi words, as bench/ measures the exports). Times are the best of several
repetitions. Then one translation of the memory-sized block split among 1..N threads.

usage: python3 bench/python_bench.py [--quick]
(with the package installed, or with OSTREL_LIBRARY_DIR naming the libraries)
"""
import argparse
import concurrent.futures
import ctypes
import os
import pathlib
import sys
import time

import numpy as np

import ostrel
import ostrel._host

# The tests' records: the families' words and setups (tests/python/records.py).
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "python"))
from records import (BENCH_FRAME, BENCH_MAIN_CHANNELS, FAMILY_NAMED, LYRA, MAIN,  # noqa: E402
                     RANGE, random_capture)

FRAME = len(BENCH_FRAME)  # words a frame: listA 1..16 and listB 17..32, every channel once
CHANNEL_OF_POSITION = np.array(BENCH_FRAME)


def main_setup():
    # The calibration bench/bench_cases.h times the exports with.
    return ostrel.Setup(MAIN.setup(BENCH_FRAME, BENCH_MAIN_CHANNELS))


def range_setup():
    return ostrel.Setup(RANGE.setup(BENCH_FRAME, {
        c + 1: [(1e-5 * (c + 1 + r), 1.2e-5 * (c + 1 + r), 0.001 * c + r) for r in range(3)]
        for c in range(RANGE.channels)}, groupRange=[0, 1, 2, 0]))


def lyra_setup():
    return ostrel.Setup(LYRA.setup(list(range(1, LYRA.channels + 1)) * 2, {
        c + 1: {"offset": 0.002 * c, "gain": 2e-6 * (c + 1),
                "breakpoints": [-6000 + 2400 * k + c for k in range(6)],
                "coefficients": [1.0 + 0.01 * k + 0.001 * c for k in range(6)]}
        for c in range(LYRA.channels)}))


def capture(setup, words):
    """Words of whole frames with the tags the scan lists expect and codes over the whole range."""
    frame = [channel for channel, _ in setup.positions]
    return random_capture(FAMILY_NAMED[setup.family], frame, words // FRAME, seed=12345).reshape(-1)


class NumpyTranslation:
    """The plain NumPy code of one paired-list family's f64 translation."""

    def __init__(self, setup, family):
        fields = setup.to_dict()
        calibration = {}
        for c in fields["channels"]:  # each channel's gains and offset (in its group's range)
            n = c["channel"]
            calibration[n] = c if setup.family == "main" else c["ranges"][
                fields["groupRange"][RANGE.group_of(n)]]
        channels = CHANNEL_OF_POSITION
        self.positive = np.array([calibration[c]["positiveGain"] for c in channels])
        self.negative = np.array([calibration[c]["negativeGain"] for c in channels])
        self.offset = np.array([calibration[c]["offset"] for c in channels])
        self.tags = (channels - 1).astype(np.uint32)
        self.code_bits, self.tag_shift = family.code_bits, family.tag_shift

    def __call__(self, words):
        block = words.reshape(-1, FRAME)
        if np.any((block >> np.uint32(self.tag_shift)) & np.uint32(31) != self.tags):
            raise ValueError("channel mismatch")
        sign = np.int32(1 << (self.code_bits - 1))
        codes = (block & np.uint32((1 << self.code_bits) - 1)).astype(np.int32)
        codes = np.where(codes >= sign, codes - 2 * sign, codes)
        gains = np.where(codes >= 0, self.positive, self.negative)
        return codes * gains - self.offset


class FastNumpyTranslation(NumpyTranslation):
    """The same rule in the quickest plain NumPy found: a block of frames at a time (64 Ki words,
    so that every temporary stays in the caches), each step a ufunc into a buffer made once,
    the gain of each sign by a masked copy."""

    STEP_FRAMES = (1 << 16) // FRAME

    def __init__(self, setup, family):
        super().__init__(setup, family)
        shape = (self.STEP_FRAMES, FRAME)
        self.bits, self.other = np.empty(shape, np.uint32), np.empty(shape)
        self.mask = np.empty(shape, bool)

    def __call__(self, words):
        block = words.reshape(-1, FRAME)
        values = np.empty(block.shape)
        shift = np.uint32(32 - self.code_bits)
        for start in range(0, block.shape[0], self.STEP_FRAMES):
            frames = block[start:start + self.STEP_FRAMES]
            n = frames.shape[0]
            bits, other, mask = self.bits[:n], self.other[:n], self.mask[:n]
            out = values[start:start + n]
            np.right_shift(frames, np.uint32(self.tag_shift), out=bits)
            np.bitwise_and(bits, np.uint32(31), out=bits)
            np.not_equal(bits, self.tags, out=mask)
            if mask.any():
                raise ValueError("channel mismatch")
            np.left_shift(frames, shift, out=bits)
            codes = bits.view(np.int32)
            np.right_shift(codes, shift.astype(np.int32), out=codes)  # the signed code
            np.multiply(codes, self.positive, out=out)
            np.multiply(codes, self.negative, out=other)
            np.less(codes, 0, out=mask)
            np.copyto(out, other, where=mask)
            np.subtract(out, self.offset, out=out)
        return values


def numpy_transposition(translation):
    def transpose(words):
        values = translation(words)
        return {c: values[:, j].copy() for j, c in enumerate(CHANNEL_OF_POSITION)}
    return transpose


def best_seconds(call, repeat, seconds):
    """The best time per call over `repeat` runs of a loop lasting about `seconds`."""
    call()
    start = time.perf_counter()
    call()
    once = max(time.perf_counter() - start, 1e-7)
    loops = max(1, int(seconds / once))
    best = float("inf")
    for _ in range(repeat):
        start = time.perf_counter()
        for _ in range(loops):
            call()
        best = min(best, (time.perf_counter() - start) / loops)
    return best


def c_call_seconds(setup, dtype, words, out, repeat, seconds):
    """The host layer's own time: its ctypes call with the arguments ready, less an empty call."""
    host = ostrel._host.host()
    handle, frames = setup._handle, words.size // FRAME
    error = ostrel._host.Error()
    error_at = ctypes.addressof(error)
    words_at = words.ctypes.data
    if isinstance(out, dict):
        pointers = (ctypes.c_void_p * 32)()
        for c, a in out.items():
            pointers[c - 1] = a.ctypes.data
        pointers_at = ctypes.addressof(pointers)

        def call(count):
            return host.transpose(handle, words_at, count, 0, pointers_at, error_at)
    else:
        export = host.translate_f32 if dtype == np.float32 else host.translate
        values_at = out.ctypes.data

        def call(count):
            return export(handle, words_at, count, 0, values_at, 0, error_at)
    full = best_seconds(lambda: call(frames), repeat, seconds)
    empty = best_seconds(lambda: call(0), repeat, seconds)
    return max(full - empty, 0.0)


def run(quick):
    repeat, seconds = (3, 0.05) if quick else (5, 0.2)
    sizes = [("1 frame", FRAME), ("8Ki", 8192), ("2Mi", 1 << 21) if quick else ("32Mi", 1 << 25)]
    families = {"main": main_setup(), "range": range_setup(), "lyra": lyra_setup()}
    numpy_code = {"main": NumpyTranslation(families["main"], MAIN),
                  "range": NumpyTranslation(families["range"], RANGE)}
    fast_numpy = {"main": FastNumpyTranslation(families["main"], MAIN),
                  "range": FastNumpyTranslation(families["range"], RANGE)}
    rows = []
    for label, size in sizes:
        for family, setup in families.items():
            words = capture(setup, size)
            frames = words.size // FRAME
            cases = [("translate f64", np.float64), ("translate f32", np.float32)]
            if family == "main":
                cases.append(("transpose", None))
            for operation, dtype in cases:
                if dtype is None:
                    out = {c: np.zeros(frames) for c in setup.channels}
                    package = lambda: setup.transpose(words, out=out)  # noqa: E731
                    reference = numpy_transposition(numpy_code[family])
                else:
                    out = np.zeros((frames, FRAME), dtype)
                    package = lambda: setup.translate(words, out=out)  # noqa: E731
                    reference = numpy_code.get(family) if dtype == np.float64 else None
                fast = fast_numpy.get(family) if dtype == np.float64 else None
                for written_plainly in (reference, fast):
                    if written_plainly and dtype is not None:  # the same bits as the package
                        assert written_plainly(words).tobytes() == package().tobytes()
                t_package = best_seconds(package, repeat, seconds)
                t_export = c_call_seconds(setup, dtype, words, out, repeat, seconds)
                t_numpy = (best_seconds(lambda: reference(words), repeat, seconds)
                           if reference else None)
                t_fast = best_seconds(lambda: fast(words), repeat, seconds) if fast else None
                rows.append((family, operation, label, words.size, t_package, t_export, t_numpy,
                             t_fast))
                fresh = best_seconds(lambda: setup.translate(words, dtype=dtype) if dtype
                                     else setup.transpose(words), repeat, seconds)
                rows.append((family, operation + " (new out)", label, words.size, fresh,
                             t_export, t_numpy, t_fast))
    print_table(rows)
    print_threads(families["main"], sizes[-1][1], repeat)


def print_table(rows):
    print("| family | operation | block | package µs/call | C µs/call | overhead µs "
          "| package Mwords/s | C Mwords/s | package ÷ C | NumPy Mwords/s | NumPy ÷ package "
          "| fast NumPy Mwords/s | fast NumPy ÷ package |")
    print("|---|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for family, operation, label, words, t_package, t_export, t_numpy, t_fast in rows:
        rate = lambda t: words / t / 1e6  # noqa: E731
        print("| %s | %s | %s | %.2f | %.2f | %.2f | %.0f | %s | %s | %s | %s | %s | %s |" % (
            family, operation, label, t_package * 1e6, t_export * 1e6,
            (t_package - t_export) * 1e6, rate(t_package),
            "%.0f" % rate(t_export) if t_export > 0 else "-",
            "%.2f" % (t_package / t_export) if t_export > 0 else "-",
            "%.0f" % rate(t_numpy) if t_numpy else "-",
            "%.1f" % (t_numpy / t_package) if t_numpy else "-",
            "%.0f" % rate(t_fast) if t_fast else "-",
            "%.1f" % (t_fast / t_package) if t_fast else "-"))


def print_threads(setup, size, repeat):
    words = capture(setup, size).reshape(-1, FRAME)
    out = np.zeros(words.shape)
    frames = words.shape[0]
    counts = [n for n in (1, 2, 4, 8) if n <= (os.cpu_count() or 1)]
    print("\nOne translation (f64) of %d Mi words split among threads:\n" % (size >> 20))
    print("| threads | ms | Mwords/s | ÷ 1 thread |")
    print("|---:|---:|---:|---:|")
    first = None
    for n in counts:
        parts = [slice(i * frames // n, (i + 1) * frames // n) for i in range(n)]
        with concurrent.futures.ThreadPoolExecutor(n) as pool:
            seconds = best_seconds(lambda: list(pool.map(
                lambda part: setup.translate(words[part], out=out[part]), parts)), repeat, 0.5)
        first = first or seconds
        print("| %d | %.1f | %.0f | %.2f |" % (n, seconds * 1e3, size / seconds / 1e6,
                                              seconds / first))


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="a smaller, shorter run")
    run(parser.parse_args().quick)
