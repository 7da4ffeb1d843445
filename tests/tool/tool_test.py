#!/usr/bin/env python3
"""End-to-end cases of the `ostrel` tool: each case runs the built program (natively, or ostrel.exe
through the Wine wrapper) on small fixtures or the sample data and compares its exit code, output
and diagnostics with values derived by hand.

usage: tool_test.py --examples DIR -- COMMAND...
"""
import argparse
import concurrent.futures
import json
import math
import os
import pathlib
import re
import resource
import shlex
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time

import numpy

# The tests' records, shared with the package's tests (tests/python/records.py).
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "python"))
from records import (LYRA, MAIN, RANGE, SMALL_MAIN_VALUES, SMALL_SETUPS, SMALL_WORDS,  # noqa: E402
                     capture)

OK, CHECK_FAILED, BAD_INPUT, MISMATCH, OUTPUT_FAILED, CUT_OFF = 0, 1, 2, 3, 4, 6
# Ctrl+C: natively the process ends by the signal, on Windows with exit code 130.
INTERRUPTED = "interrupted"
# Standard output's reader gone: natively the process ends by SIGPIPE, on Windows with exit code
# 141, as a shell shows SIGPIPE.
CLOSED_PIPE = "closed pipe"
NAN = float("nan")
# What Wine itself writes to stderr (its font configuration, its debug channels).
WINE_LINE = re.compile(r"Fontconfig: |[0-9a-f]+:(fixme|err|warn):")


def f64(*values):
    return struct.pack("<%dd" % len(values), *values)


def f32(*values):
    return struct.pack("<%df" % len(values), *values)


MAIN_SETUP, LYRA_SETUP, RANGE_SETUP = (SMALL_SETUPS[f.name] for f in (MAIN, LYRA, RANGE))
MAIN_WORDS = SMALL_WORDS["main"]
MAIN_VALUES = SMALL_MAIN_VALUES
MAIN_CSV = ("frame,position,channel,value\n"
            "0,0,1,4\n0,1,2,-12\n1,0,1,-3\n1,1,2,0\n2,0,1,4194302.5\n2,1,2,-33554432\n")
# Frame 1, position 1 carries channel 5 where channel 2 is expected.
MISMATCH_WORDS = MAIN_WORDS[:3] + [MAIN.word(5, 0)] + MAIN_WORDS[4:]

# Channel 1 stands twice in a frame, channels 2 and 3 once: frame 1, 2, 1, 3.
TWICE_SETUP = dict(MAIN_SETUP, channels=MAIN_SETUP["channels"] + [
    {"channel": 3, "offset": 0, "positiveGain": 1, "negativeGain": 1}],
    listA=[1, 1], listB=[2, 3])
TWICE_WORDS = MAIN.words([1, 2, 1, 3], [2, 1, 4, 7, 6, 2, 8, 9])

LYRA_WORDS = SMALL_WORDS["lyra"]
# 3*1, -4*(0.5*100*2), 131071*1, 0
RANGE_WORDS = SMALL_WORDS["range"]

POINTS = ("# a comment line\n"
          "point,check,normalising,reference,measured,limit\n"
          "U1,proc,10,5,5.012,0.15\n"
          "\"U2, low\",proc,10,5,5.02,0.15\n"
          "R1,abs,,1.0,1.1,0.1\n")
VERIFY_TABLE = ("point    check  normalising  reference  measured   limit   error  verdict\n"
                "U1       proc            10          5     5.012  0.15 %  0.12 %  pass\n"
                "U2, low  proc            10          5      5.02  0.15 %  0.20 %  fail\n"
                "R1       abs                       1.0       1.1     0.1     0.1  pass\n"
                "\n3 points: 2 pass, 1 fail\n")
PASSING_POINTS = "point,check,normalising,reference,measured,limit\nR1,abs,,2.5,2.0,0.5\n"

# A setup in which a key stands twice, as text (json.dumps cannot write one).
def _twice(key_text, first, second):
    return json.dumps(MAIN_SETUP).replace(key_text, first + ", " + second, 1)


MAIN_JSON = json.dumps(MAIN_SETUP)
LONG_WORDS = MAIN_WORDS * 4000  # 12000 frames: some 200 KB of CSV
# The CSV of the first two frames, chunk by chunk.
TWO_FRAMES_CSV = "frame,position,channel,value\n0,0,1,4\n0,1,2,-12\n1,0,1,-3\n1,1,2,0\n"
SEMICOLON_POINTS = PASSING_POINTS.replace(",", ";")
HEADER = "point,check,normalising,reference,measured,limit\n"
CYRILLIC_POINTS = HEADER + "Канал 1,abs,,2.5,2.0,0.5\n"
COMMA_DECIMAL_POINTS = HEADER.replace(",", ";") + "U1;proc;10;5;5,012;0,15\nR1;abs;;2,5;2,0;0,5\n"
# The rows a verification page holds at most.
PAGE_ROWS = 10000

# LONG_WORDS in chunks of 100 frames into a file of at most 65536 bytes, kept as a partial file:
# the chunks that fit whole. CSV: the header line and 40 bytes a frame repeated; npy: the
# 128-byte header and 16 bytes a frame.
FILE_LIMIT = 65536
LONG_CSV_LINES = ["%d,%d,%d,%s" % (f, j, j + 1, MAIN_CSV.split("\n")[1 + 2 * (f % 3) + j].split(",")[3])
                  for f in range(12000) for j in range(2)]


def chunks_within(header, frame_bytes, chunk=100):
    """The whole frames of the chunks that fit within FILE_LIMIT after `header` bytes."""
    frames = 0
    while header + sum(frame_bytes(f) for f in range(frames + chunk)) <= FILE_LIMIT:
        frames += chunk
    return frames


def csv_frame_bytes(frame):
    return sum(len(line) + 1 for line in LONG_CSV_LINES[2 * frame:2 * frame + 2])


KEPT_CSV_FRAMES = chunks_within(len(MAIN_CSV.split("\n")[0]) + 1, csv_frame_bytes)
KEPT_NPY_FRAMES = chunks_within(128, lambda frame: 16)
KEPT_CSV = "frame,position,channel,value\n" + "".join(
    line + "\n" for line in LONG_CSV_LINES[:2 * KEPT_CSV_FRAMES])


# Captures of many frames for the runs on several threads, codes spread over each family's range
# so that neighbouring chunks differ.
def many(family, frame, modulus, frames=3000):
    return family.words(frame, [(f * 40503 + j * 9973) % modulus - modulus // 2
                                for f in range(frames) for j in range(len(frame))])


MANY_WORDS = many(MAIN, [1, 2], 1 << MAIN.code_bits)
# Frame 2000, position 1 carries channel 5 where channel 2 is expected, and frame 2004, position
# 0 channel 7: a later chunk fails too, and may well be done first.
MANY_MISMATCH_WORDS = list(MANY_WORDS)
MANY_MISMATCH_WORDS[2000 * 2 + 1] = MAIN.word(5, 0)
MANY_MISMATCH_WORDS[2004 * 2] = MAIN.word(7, 0)


def main_value(channel, code):
    """A value of MAIN_SETUP's calibration, by hand: exact in double for every 24-bit code."""
    if channel == 1:
        return code * (0.5 if code >= 0 else 0.25) - 1
    return code * (2 if code >= 0 else 4)


# The values before the first mismatch: 2000 frames and position 0 of frame 2000.
MANY_MISMATCH_VALUES = [main_value(1 + i % 2, MAIN.code_of(w))
                        for i, w in enumerate(MANY_MISMATCH_WORDS[:2000 * 2 + 1])]

FIXTURES = {
    "main.json": json.dumps(MAIN_SETUP),
    "main.raw": capture(MAIN_WORDS),
    "mismatch.raw": capture(MISMATCH_WORDS),
    "selected.json": json.dumps(dict(MAIN_SETUP, selection={"listA": [0], "listB": [True]})),
    "twice.json": json.dumps(TWICE_SETUP),
    # Values at the edges of the plain decimal form: 1e17 and just below it, 1e-5 and below it.
    "edges.json": json.dumps(dict(MAIN_SETUP, channels=[
        {"channel": 1, "offset": 0, "positiveGain": 2e10, "negativeGain": 2e10},
        {"channel": 2, "offset": 0, "positiveGain": 1e-5, "negativeGain": 1e-6}])),
    "edges.raw": capture(MAIN.words([1, 2], [5000000, 1, 4999999, -1])),
    "twice.raw": capture(TWICE_WORDS),
    # Three frames and two stray bytes.
    "ragged.raw": capture(MAIN_WORDS) + b"\x01\x02",
    "short.raw": b"\x01\x02\x03\x04\x05\x06",
    "broken.json": '{\n  "family": "main",\n  "listA": [1,\n}',
    "not-utf8.json": b"\xff{}",
    "named.json": json.dumps(dict(MAIN_SETUP, channels=[
        dict(MAIN_SETUP["channels"][0], name="Ток фазы A", unit="мА"),
        dict(MAIN_SETUP["channels"][1], unit="V")])),
    "commented.json": "// setup\n" + MAIN_JSON.replace('"listA"', '/* list */ "listA"'),
    "no-listB.json": json.dumps({k: v for k, v in MAIN_SETUP.items() if k != "listB"}),
    "long.json": json.dumps(dict(MAIN_SETUP, listA=[1] * 257, listB=[2] * 257)),
    "channel33.json": json.dumps(dict(MAIN_SETUP, listA=[33])),
    "uncalibrated.json": json.dumps(dict(MAIN_SETUP, listB=[7])),
    "typo.json": json.dumps(dict(MAIN_SETUP, channels=[
        {"channel": 1, "offset": 1, "postiveGain": 0.5, "negativeGain": 0.25}])),
    "uneven.json": json.dumps(dict(MAIN_SETUP, listB=[2, 2])),
    "lyra.json": json.dumps(LYRA_SETUP),
    "lyra.raw": capture(LYRA_WORDS),
    "lyra-mismatch.raw": capture(LYRA_WORDS[:3] + [LYRA.word(4, 0)] + LYRA_WORDS[4:]),
    "lyra17.json": json.dumps(dict(LYRA_SETUP, listA=[4, 17])),
    "range.json": json.dumps(RANGE_SETUP),
    "range.raw": capture(RANGE_WORDS),
    "points.csv": POINTS,
    "passing.csv": PASSING_POINTS,
    "bad-check.csv": "point,check,normalising,reference,measured,limit\nX,rel,,1,1,0\n",
    "bad-number.csv": "point,check,normalising,reference,measured,limit\nX,abs,,1,1.0.0,0\n",
    "no-column.csv": "point,check,reference,measured,limit\n",
    "offset-twice.json": _twice('"offset": 1', '"offset": 0.0005', '"offset": 5.0'),
    "family-twice.json": _twice('"family": "main"', '"family": "main"', '"family": "range"'),
    "overflow.json": MAIN_JSON.replace('"offset": 1', '"offset": 1e400', 1),
    "Канал.json": MAIN_JSON,
    "Kanal_Δ.raw": capture(MAIN_WORDS),
    "Канал-mismatch.raw": capture(MISMATCH_WORDS),
    "bom.csv": "\ufeff" + PASSING_POINTS,
    "Канал.csv": PASSING_POINTS.replace("R1,", "Канал Δ,"),
    "semicolon.csv": SEMICOLON_POINTS,
    "tab.csv": PASSING_POINTS.replace(",", "\t"),
    **{name: text.encode(encoding) for name, text, encoding in (
        ("cp1251.csv", CYRILLIC_POINTS, "cp1251"),
        ("utf16le.csv", "\ufeff" + CYRILLIC_POINTS, "utf-16-le"),
        ("utf16be.csv", "\ufeff" + CYRILLIC_POINTS, "utf-16-be"),
        ("utf8.csv", CYRILLIC_POINTS, "utf-8"),
        ("utf16-no-bom.csv", CYRILLIC_POINTS, "utf-16-le"))},
    # 0x98 is the one byte Windows-1251 leaves unassigned.
    "unknown-encoding.csv": CYRILLIC_POINTS.encode("cp1251").replace(b"1,abs", b"\x98,abs"),
    "comma-decimal.csv": COMMA_DECIMAL_POINTS,
    "mixed-marks.csv": HEADER.replace(",", ";") + "R1;abs;;2,5;2.0;0,5\n",
    "grouped.csv": HEADER.replace(",", ";") + "R1;abs;;1.234,5;1234,5;0,5\n",
    "quoted-comma.csv": HEADER + 'R1,abs,,"2,5",2.0,0.5\n',
    "spreadsheet.csv": " Point , CHECK,Normalising , reference,MEASURED,limit \r\n" +
                       "R1,abs,,2.5,2.0,0.5\r\n,,,,,\r\n,,,,,\r\n",
    "line-break.csv": HEADER + '"R1\nsecond line",abs,,2.5,2.0,0.5\nX,rel,,1,1,0\n',
    "many-points.csv": HEADER + "".join("P%d,abs,,1,1,0\n" % i for i in range(PAGE_ROWS + 1)),
    "many.raw": capture(MANY_WORDS),
    "many-ragged.raw": capture(MANY_WORDS) + b"\x01\x02\x03",
    "many-mismatch.raw": capture(MANY_MISMATCH_WORDS),
    "twice-many.raw": capture(many(MAIN, [1, 2, 1, 3], 1 << MAIN.code_bits)),
    "lyra-many.raw": capture(many(LYRA, [4, 16], 800000)),
    "range-many.raw": capture(many(RANGE, [1, 2], 1 << RANGE.code_bits)),
}


# Simulated captures: a setup of each family with realistic steps, and the signals the cases
# make on them. `step` bounds each channel's code step, so that a value read back lies within
# half of it of the signal.
SYNTH_SETUPS = {
    "main": MAIN.setup([1, 7, 7, 1], {1: (1e-3, 1.25e-3, 0.5), 7: (-2e-3, -2e-3, 0)},
                       every_channel=False),
    "lyra": LYRA.setup([3, 9], {3: {"offset": 0.01, "gain": 1e-4, "breakpoints": [-4000, 4000],
                                    "coefficients": [1.0004, 0.9996]},
                                9: {"offset": 0, "gain": 2e-4}}, every_channel=False),
    "range": RANGE.setup([2, 5], {2: [(1e-3, 1e-3, 0), (2e-3, 2e-3, 1), (4e-3, 4e-3, 2)],
                                  5: (5e-4, 6e-4, -3)}, every_channel=False,
                         groupRange=[0, 2, 0, 0]),
}
# Lyra channel 3: where the divisor steps at a level's end the values jump by up to 100 x 1e-7
# beside the step of 1e-4 / 0.9996.
SYNTH_STEPS = {"main": {1: 1.25e-3, 7: 2e-3}, "lyra": {3: 1.01e-4, 9: 2e-4},
               "range": {2: 4e-3, 5: 6e-4}}
SYNTH_SIGNALS = {
    "main": {1: ("sine(3, 50, 30, 1)", lambda t: 1 + 3 * numpy.sin(2 * numpy.pi * 50 * t +
                                                                   numpy.radians(30))),
             7: ("triangle(2, 7) - 0.25", lambda t: -0.25 + 2 * _triangle(7 * t))},
    "lyra": {3: ("sine(100, 3)", lambda t: 100 * numpy.sin(2 * numpy.pi * 3 * t)),
             9: ("ramp(100, 2, 0, -50)", lambda t: -50 + 100 * (2 * ((2 * t) % 1) - 1))},
    "range": {2: ("square(100, 5, 0, 20)", lambda t: 20 + numpy.where((5 * t) % 1 < 0.5, 100,
                                                                       -100)),
              5: ("-2.5 + dc(1)", lambda t: -1.5 + 0 * t)},
}
SYNTH_RATE = 1000
FIXTURES.update({family + "-synth.json": json.dumps(setup)
                 for family, setup in SYNTH_SETUPS.items()})
# Set by main(): the command that runs the tool, for checks that convert what synth wrote.
TOOL = []


def _triangle(cycles):
    x = cycles % 1
    return numpy.where(x < 0.25, 4 * x, numpy.where(x < 0.75, 2 - 4 * x, 4 * x - 4))


def synth_args(family, output, *more, signals=True):
    args = ["synth", family + "-synth.json", "-o", output, "--frames", "2000",
            "--rate", str(SYNTH_RATE)]
    if signals:
        for channel, (expression, _) in SYNTH_SIGNALS[family].items():
            args += ["--signal", "%d=%s" % (channel, expression)]
    return args + list(more)


def converted(directory, family, capture_name, *more):
    """Runs convert on a capture synth wrote: exit code, stderr and (if written) the values."""
    run = subprocess.run(TOOL + ["convert", "--format", "npy", "-o", "values.npy"] + list(more) +
                         [family + "-synth.json", capture_name], cwd=directory,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    path = directory / "values.npy"
    values = numpy.load(path) if path.exists() else None
    return run.returncode, run.stderr.decode("utf-8", "replace"), values


def signals_read_back(family, capture_name="synth.raw"):
    """A check: convert gives back every position's signal within half its channel's step."""
    def check(directory):
        code, stderr, values = converted(directory, family, capture_name)
        if code != OK:
            return ["convert ended with %d: %s" % (code, stderr)]
        frame = [p for p in _frame_of(SYNTH_SETUPS[family])]
        t = numpy.arange(values.shape[0]) / SYNTH_RATE
        problems = []
        for position, channel in enumerate(frame):
            wanted = SYNTH_SIGNALS[family][channel][1](t)
            error = numpy.abs(values[:, position] - wanted).max()
            if not error <= SYNTH_STEPS[family][channel] / 2 * (1 + 1e-9):
                problems.append("position %d (channel %d): %g off, more than half a step %g" % (
                    position, channel, error, SYNTH_STEPS[family][channel] / 2))
        return problems
    return check


def _frame_of(setup):
    if "listB" not in setup:
        return setup["listA"]
    return [c for pair in zip(setup["listA"], setup["listB"]) for c in pair]


def convert_reports(family, wanted_code, texts, capture_name="synth.raw"):
    """A check: convert of what synth wrote ends with `wanted_code` and says each of `texts`."""
    def check(directory):
        code, stderr, _ = converted(directory, family, capture_name)
        problems = [] if code == wanted_code else ["convert ended with %d, wanted %d" % (
            code, wanted_code)]
        return problems + ["convert's stderr lacks %r: %s" % (t, stderr) for t in texts
                           if t not in stderr]
    return check


def unused_bits_ignored(family, records):
    """A check: every word of synth.raw has the family's unused bits set, and it converts to the
    values of the same capture made without them."""
    def check(directory):
        subprocess.run(TOOL + synth_args(family, "plain.raw"), cwd=directory, check=True,
                       timeout=120)
        words = numpy.fromfile(directory / "synth.raw", "<u4")
        problems = [] if (words & records.unused_bits == records.unused_bits).all() else [
            "synth.raw has words without every unused bit set"]
        with_bits, plain = (converted(directory, family, name) for name in ("synth.raw",
                                                                            "plain.raw"))
        if with_bits[0] != OK or plain[0] != OK or not numpy.array_equal(with_bits[2], plain[2]):
            problems.append("the values differ: %s %s" % (with_bits[1], plain[1]))
        return problems
    return check


# Values of one channel from files: a slow sine as npy, a ramp as CSV, a square as raw f64.
FILE_VALUES = {"a.npy": numpy.sin(numpy.arange(300) / 40.0) * 2,
               "b.csv": numpy.arange(300) * 0.01 - 1.5,
               "c.f64": numpy.where(numpy.arange(300) % 50 < 25, 0.75, -0.75)}


def _npy_bytes(values):
    import io
    buffer = io.BytesIO()
    numpy.save(buffer, values)
    return buffer.getvalue()


VALUE_FILES = {"a.npy": _npy_bytes(FILE_VALUES["a.npy"]),
               "b.csv": "# a ramp\n" + "".join("%r\n" % v for v in FILE_VALUES["b.csv"].tolist()),
               "c.f64": FILE_VALUES["c.f64"].astype("<f8").tobytes(),
               "short.f64": FILE_VALUES["c.f64"][:299].astype("<f8").tobytes()}


def file_values_read_back(family, files):
    """A check: convert gives back each channel's file values within half its step."""
    def check(directory):
        code, stderr, values = converted(directory, family, "synth.raw")
        if code != OK:
            return ["convert ended with %d: %s" % (code, stderr)]
        problems = []
        for position, channel in enumerate(_frame_of(SYNTH_SETUPS[family])):
            wanted = FILE_VALUES[files[channel]]
            error = numpy.abs(values[:, position] - wanted).max() if \
                values.shape[0] == len(wanted) else math.inf
            if not error <= SYNTH_STEPS[family][channel] / 2 * (1 + 1e-9):
                problems.append("position %d (channel %d from %s): %g off" % (
                    position, channel, files[channel], error))
        return problems
    return check


def stdout_bytes(size):
    """A check: standard output held `size` bytes."""
    def check(directory, out):
        return [] if len(out) == size else ["stdout held %d bytes, wanted %d" % (len(out), size)]
    check.reads_stdout = True
    return check


# The writing time every page of these runs names: 2023-11-14 22:13:20 UTC.
PAGE_EPOCH = "1700000000"


class Case:
    """One run: arguments, wanted exit code, wanted standard output (exact bytes, or text that
    must appear), text that must appear in stderr, and files wanted or not wanted afterwards.

    stdin: bytes for standard input, or stdin_file: a file of the folder as standard input;
    stdout_to: "/dev/full", "closed" (a pipe nobody reads), "file" (stdout.txt in the folder,
    read back as the standard output) or "console" (standard output and stderr a terminal, and
    under Wine a console, whose screen `contains` is then looked for in, blanks and line breaks
    aside) instead of a captured pipe; before: files written before the
    run (an old output), with `modes` (name -> permission bits) and `links` (symbolic link name ->
    its target); fifos: FIFOs made in the folder, fed with the given bytes; check: a function of
    the folder returning problems; file_limit: a file-size limit in bytes (natively only);
    interrupt: `signal` (default Ctrl+C) once the temporary output holds `interrupt` bytes
    (standard input stays open until then); after_commit: `signal` once the file of that name
    holds what `files` wants of it, while the run's first write to stderr, into a full pipe,
    holds it up; only: "native" or
    "windows" where a case concerns one platform; reference: the arguments of a second run, with
    the same inputs, that must give the same exit code, standard output and stderr, and write
    "one-FILE" as the same bytes as the case's "-o FILE"; env: variables set for the run (every
    run has SOURCE_DATE_EPOCH=PAGE_EPOCH, so that pages written twice are the same bytes)."""

    def __init__(self, name, args, code, stdout=None, contains=(), stderr=(), files=None,
                 absent=(), stdin=None, stdout_to=None, before=None, fifos=None, check=None,
                 file_limit=None, interrupt=None, only=None, no_stderr=(), reference=None,
                 env=None, stdin_file=None, modes=None, links=None, signal=signal.SIGINT,
                 after_commit=None):
        self.name, self.args, self.code = name, args, code
        self.stdout, self.contains, self.stderr = stdout, contains, stderr
        self.files, self.absent = files or {}, absent
        self.stdin, self.stdout_to, self.before = stdin, stdout_to, before or {}
        self.fifos, self.check, self.file_limit = fifos or {}, check, file_limit
        self.interrupt, self.only, self.no_stderr = interrupt, only, no_stderr
        self.reference = reference
        self.stdin_file, self.modes, self.links = stdin_file, modes or {}, links or {}
        self.signal, self.after_commit = signal, after_commit
        self.env = {**os.environ, "SOURCE_DATE_EPOCH": PAGE_EPOCH, **(env or {})}


def output_of(args):
    """The file after -o in `args`, if any and not standard output."""
    if "-o" in args and args[args.index("-o") + 1] != "-":
        return args[args.index("-o") + 1]
    return None


def on_threads(name, args, code, **more):
    """`args` (a command and its arguments) on 8 threads in chunks of 3 frames against the
    plainest run: one thread, chunks of the default size (a fixture of many frames is then one
    chunk). Both give the same exit code, the same bytes and the same diagnostics."""
    command, rest = args[0], args[1:]
    output = output_of(rest)
    reference = [command, "-j", "1"] + [
        "one-" + a if output is not None and a == output else a for a in rest]
    return Case(name + " (-j 8 as -j 1)", [command, "-j", "8", "--chunk-frames", "3"] + rest,
                code, reference=reference, **more)


def npy(name, dtype, values):
    """A check that numpy.load reads `name` as an array of `dtype` equal to `values` (NaN equal to
    NaN): a 2-D list, or for a structured array a dict of field -> list."""
    def check(directory):
        path = directory / name
        if not path.exists():
            return ["%s was not written" % name]
        try:
            array = numpy.load(path)
        except ValueError as error:
            return ["%s: %s" % (name, error)]
        if isinstance(values, dict):
            wanted = numpy.dtype([(field, dtype) for field in values])
            if array.dtype != wanted or array.ndim != 1:
                return ["%s: dtype %s, ndim %d, wanted %s, 1" % (name, array.dtype, array.ndim,
                                                               wanted)]
            problems = []
            for field, column in values.items():
                if not numpy.array_equal(array[field], numpy.array(column, dtype), equal_nan=True):
                    problems.append("%s[%r] holds %r, wanted %r" % (name, field,
                                                                   array[field].tolist(), column))
            return problems
        wanted = numpy.array(values, dtype)
        if array.dtype != wanted.dtype or array.shape != wanted.shape or \
                not numpy.array_equal(array, wanted, equal_nan=True):
            return ["%s holds %r %s %s, wanted %r %s %s" % (
                name, array.tolist(), array.dtype, array.shape, values, wanted.dtype,
                wanted.shape)]
        return []
    return check


def page(name, texts=(), data=None):
    """A check that the page `name` holds each of `texts` and, given `data`, that its capture data
    (the JSON the page's script draws) has those fields, NaN as null."""
    def check(directory):
        path = directory / name
        if not path.exists():
            return ["%s was not written" % name]
        text = path.read_bytes().decode("utf-8", "replace")
        problems = ["%s lacks %r" % (name, t) for t in texts if t not in text]
        if data is not None:
            found = re.search(r'<script type="application/json" id="capture-data">(.*?)</script>',
                              text, re.S)
            got = json.loads(found.group(1)) if found else {}
            problems += ["%s: %s is %r, wanted %r" % (name, key, got.get(key), value)
                         for key, value in data.items() if got.get(key) != value]
        return problems
    return check


def mode_of(name, mode):
    """A check that `name` has the permission bits `mode`."""
    def check(directory):
        got = (directory / name).stat().st_mode & 0o7777
        return [] if got == mode else ["%s has mode %o, wanted %o" % (name, got, mode)]
    return check


def link_to(name, target):
    """A check that `name` is still a symbolic link to `target`."""
    def check(directory):
        path = directory / name
        if not path.is_symlink() or os.readlink(path) != target:
            return ["%s is no longer a link to %s" % (name, target)]
        return []
    return check


def json_stdout(wanted):
    """A check of the run's standard output as JSON."""
    def check(directory, stdout):
        try:
            got = json.loads(stdout)
        except ValueError:
            return ["stdout is no JSON: %r" % stdout]
        return [] if got == wanted else ["JSON %r, wanted %r" % (got, wanted)]
    check.reads_stdout = True
    return check


def paired_info(setup, family, code_bits, first_converted, **more):
    """What `info --json` says of a setup whose frame is channel 1 from listA, then channel 2 from
    listB."""
    return {
        "setup": setup, "family": family, "codeBits": code_bits, "familyChannels": 32,
        "frameLength": 2, "frameBytes": 8, "channels": [1, 2], "selection": not first_converted,
        "convertedPositions": 2 if first_converted else 1,
        "positions": [
            {"position": 0, "list": "listA", "entry": 0, "channel": 1,
             "converted": first_converted},
            {"position": 1, "list": "listB", "entry": 0, "channel": 2, "converted": True}],
        **more}


def version_stdout(directory, stdout):
    """The release on one line, nothing else."""
    if re.fullmatch(rb"ostrel \d+\.\d+\.\d+\n", stdout):
        return []
    return ["stdout %r is no version line" % stdout]


version_stdout.reads_stdout = True


def many_csv_frames(first, end):
    """A check that stdout is the interleaved CSV of frames first..end-1 of many-mismatch.raw."""
    def check(directory, stdout):
        lines = stdout.decode().splitlines()
        wanted = [(f, j, j + 1, MANY_MISMATCH_VALUES[2 * f + j])
                  for f in range(first, end) for j in range(2)]
        got = [(int(f), int(p), int(c), float(v)) for f, p, c, v in
               (line.split(",") for line in lines[1:])]
        return [] if got == wanted else ["stdout holds frames %r, wanted %d..%d" % (
            sorted({g[0] for g in got}), first, end - 1)]
    check.reads_stdout = True
    return check


MAIN_INFO = paired_info("selected.json", "main", 24, False, capture={
    "path": "standard input", "bytes": 26, "frames": 3, "trailingBytes": 2})
RANGE_INFO = paired_info("range.json", "range", 18, True, groupRange=[0, 2, 0, 0])


CASES = [
    # --- Main family: convert
    Case("interleaved CSV", ["convert", "main.json", "main.raw"], OK, MAIN_CSV),
    Case("CSV numbers take the exponent form from 1e17 on and below 1e-5",
         ["convert", "edges.json", "edges.raw"], OK,
         "frame,position,channel,value\n0,0,1,1e+17\n0,1,2,0.00001\n1,0,1,99999980000000000\n"
         "1,1,2,-1e-06\n"),
    Case("chunks of one frame change nothing",
         ["convert", "--chunk-frames", "1", "main.json", "main.raw"], OK, MAIN_CSV),
    Case("f64 binary to a file", ["convert", "--format", "binary", "-o", "out.f64", "main.json",
                                  "main.raw"], OK, b"", files={"out.f64": f64(*MAIN_VALUES)}),
    Case("f32 binary", ["convert", "--format", "binary", "--float", "main.json", "main.raw"], OK,
         f32(*MAIN_VALUES)),
    Case("one column per channel", ["convert", "--layout", "channels", "main.json", "main.raw"],
         OK, "frame,ch1,ch2\n0,4,-12\n1,-3,0\n2,4194302.5,-33554432\n"),
    Case("a channel twice in a frame takes two lines per frame",
         ["convert", "--layout", "channels", "twice.json", "twice.raw"], OK,
         "frame,ch1,ch2,ch3\n0,0,2,7\n0,1,,\n1,2,4,9\n1,3,,\n"),
    Case("per-channel binary fills empty cells with 1e32",
         ["convert", "--layout", "channels", "--format", "binary", "twice.json", "twice.raw"], OK,
         f64(0, 2, 7, 1, 1e32, 1e32, 2, 4, 9, 3, 1e32, 1e32)),
    Case("selection: left-out positions are empty in CSV",
         ["convert", "selected.json", "main.raw"], OK,
         "frame,position,channel,value\n0,0,1,\n0,1,2,-12\n1,0,1,\n1,1,2,0\n2,0,1,\n"
         "2,1,2,-33554432\n"),
    Case("selection: left-out positions are 1e32 in binary",
         ["convert", "--format", "binary", "selected.json", "main.raw"], OK,
         f64(1e32, -12, 1e32, 0, 1e32, -33554432)),
    Case("comments in the setup", ["convert", "commented.json", "main.raw"], OK, MAIN_CSV),
    Case("a ragged capture converts its whole frames and says so",
         ["convert", "main.json", "ragged.raw"], OK, MAIN_CSV,
         stderr=["26 bytes are not a whole number of 8-byte frames",
                 "converted the 3 whole frames and left out the last 2 bytes"]),

    # --- Channel mismatch: the library's message in UTF-8, where it happened, what came before
    Case("mismatch keeps the values before it",
         ["convert", "main.json", "mismatch.raw"], MISMATCH,
         "frame,position,channel,value\n0,0,1,4\n0,1,2,-12\n1,0,1,-3\n",
         stderr=["mismatch.raw: channel mismatch at frame 1, position 1 (word 3 of the capture)",
                 "ожидали канал 2, получили 5 (expected channel 2, got channel 5)"]),
    Case("mismatch in a later chunk",
         ["convert", "--chunk-frames", "1", "--format", "binary", "-o", "cut.f64", "main.json",
          "mismatch.raw"], MISMATCH, b"", stderr=["at frame 1, position 1"],
         files={"cut.f64": f64(4, -12, -3)}),

    # --- Bad input
    Case("malformed JSON names the line", ["convert", "-o", "x.out", "broken.json", "main.raw"],
         BAD_INPUT, b"", stderr=["broken.json: malformed JSON", "line 4"], absent=["x.out"]),
    Case("a byte that is not UTF-8 is shown escaped", ["convert", "not-utf8.json", "main.raw"],
         BAD_INPUT, b"", stderr=["not-utf8.json: malformed JSON", "last read: '\\xff'"]),
    Case("channel names and units are read and play no part in the values",
         ["convert", "named.json", "main.raw"], OK, reference=["convert", "main.json", "main.raw"]),
    Case("missing field", ["convert", "-o", "x.out", "no-listB.json", "main.raw"], BAD_INPUT, b"",
         stderr=["no-listB.json: listB: missing field"], absent=["x.out"]),
    Case("list longer than the record holds", ["convert", "long.json", "main.raw"], BAD_INPUT, b"",
         stderr=["long.json: listA: 257 entries; the family's list holds 256"]),
    Case("channel outside the family", ["convert", "channel33.json", "main.raw"], BAD_INPUT, b"",
         stderr=["channel33.json: listA[0]: channel 33 is outside the family's channels 1..32"]),
    Case("listed channel without calibration", ["convert", "uncalibrated.json", "main.raw"],
         BAD_INPUT, b"", stderr=["listB[0]: channel 7 has no calibration"]),
    Case("misspelt field", ["convert", "typo.json", "main.raw"], BAD_INPUT, b"",
         stderr=["typo.json: channels[0].postiveGain: unknown field"]),
    Case("lists of different lengths", ["convert", "uneven.json", "main.raw"], BAD_INPUT, b"",
         stderr=["uneven.json: listB: 2 entries where listA has 1"]),
    Case("capture without a whole frame", ["convert", "-o", "x.out", "main.json", "short.raw"],
         BAD_INPUT, b"", stderr=["short.raw: holds no whole frame (6 bytes; a frame is 8 bytes)"],
         absent=["x.out"]),
    Case("unreadable capture", ["convert", "-o", "x.out", "main.json", "missing.raw"], BAD_INPUT,
         b"", stderr=["missing.raw: cannot be read"], absent=["x.out"]),
    Case("unreadable setup", ["convert", "missing.json", "main.raw"], BAD_INPUT, b"",
         stderr=["missing.json: cannot be read"]),
    Case("a folder is no capture", ["convert", "main.json", "."], BAD_INPUT, b"",
         stderr=[".: cannot be read: a folder"]),
    Case("f32 per channel is refused", ["convert", "--float", "--layout", "channels", "main.json",
                                        "main.raw"], BAD_INPUT, b"", stderr=["f64 only"]),
    Case("unknown option", ["convert", "--colour", "main.json", "main.raw"], BAD_INPUT),
    Case("output over the capture is refused",
         ["convert", "-o", "main.raw", "--format", "binary", "main.json", "main.raw"], BAD_INPUT,
         b"", stderr=["main.raw: is an input of this conversion"],
         files={"main.raw": capture(MAIN_WORDS)}),

    # --- Sample data
    Case("sample capture", ["convert", "{examples}/main.json", "{examples}/main.raw"], OK,
         contains=["frame,position,channel,value\n0,0,1,-0.0005\n"]),
    Case("demo", ["demo", "--examples", "{examples}"], OK,
         contains=["== A verification report", "0,0,1,-0.0005\n",
                   # sine(2, 125) at frame 2, rounded to channel 1's nearest value
                   "\n2,1.999999963760376,"],
         stderr=["main-mismatch.raw: channel mismatch at frame 1, position 3",
                 "ожидали канал 18, получили 7",
                 "channel mismatch at frame 5, position 1 (word 31 of the capture): ожидали "
                 "канал 17, получили 18"]),

    # --- Lyra family
    Case("lyra interleaved", ["convert", "lyra.json", "lyra.raw"], OK,
         "frame,position,channel,value\n0,0,4,50000\n0,1,16,0.5\n1,0,4,160000\n1,1,16,0.5\n"
         "2,0,4,150000\n2,1,16,0.5\n"),
    Case("lyra f32", ["convert", "--format", "binary", "--float", "lyra.json", "lyra.raw"], OK,
         f32(50000, 0.5, 160000, 0.5, 150000, 0.5)),
    Case("lyra per channel stops at a mismatch",
         ["convert", "--layout", "channels", "lyra.json", "lyra-mismatch.raw"], MISMATCH,
         "frame,ch4,ch16\n0,50000,0.5\n1,160000,\n",
         stderr=["at frame 1, position 1",
                 "ожидали канал 16, получили 4 (expected channel 16, got channel 4)"]),
    Case("lyra channel outside the family", ["convert", "lyra17.json", "lyra.raw"], BAD_INPUT,
         b"", stderr=["listA[1]: channel 17 is outside the family's channels 1..16"]),

    # --- Range family
    Case("range family per channel uses each group's range",
         ["convert", "--layout", "channels", "range.json", "range.raw"], OK,
         "frame,ch1,ch2\n0,3,-400\n1,131071,0\n"),

    # --- One code through the single-code exports
    Case("a decimal code", ["code", "main.json", "1", "10"], OK, "value: 4\n"),
    Case("a whole word: the tag plays no part", ["code", "main.json", "2", "0xF8FFFFFD"], OK,
         "value: -12\n"),
    Case("a lyra code with its linearity correction", ["code", "lyra.json", "4", "200000"], OK,
         "value: 160000\n"),
    Case("range family: the group's range, or the one named",
         ["code", "range.json", "2", "-4"], OK, "value: -400\n"),
    Case("range family: a named range", ["code", "range.json", "2", "-4", "--range", "0"], OK,
         "value: -4\n"),
    Case("a code with a plus sign", ["code", "main.json", "1", "+5"], OK, "value: 1.5\n"),
    *[Case("code refused: " + " ".join(args), ["code"] + args, BAD_INPUT, b"", stderr=[message])
      for args, message in (
          (["main.json", "1", "8388608"],
           "CODE: 8388608 is outside the family's codes -8388608..8388607"),
          (["main.json", "1", "-99999999999999999999"],
           "CODE: -99999999999999999999 is outside the family's codes -8388608..8388607"),
          (["range.json", "1", "131072"], "CODE: 131072 is outside the family's codes "
                                          "-131072..131071"),
          (["main.json", "1", "0x1FFFFFFFF"],
           "CODE: 0x1FFFFFFFF is wider than a 32-bit acquisition word"),
          (["main.json", "1", "0x12G"], 'CODE: "0x12G" is neither a signed decimal code nor'),
          (["main.json", "1", "++5"], 'CODE: "++5" is neither a signed decimal code nor'),
          (["main.json", "33", "1"], "CHANNEL: 33 is outside the family's channels 1..32"),
          (["main.json", "0", "1"], "CHANNEL: 0 is outside the family's channels 1..32"),
          (["lyra.json", "17", "1"], "CHANNEL: 17 is outside the family's channels 1..16"))],
    Case("a channel without calibration", ["code", "main.json", "3", "1"], BAD_INPUT, b"",
         stderr=['main.json: channel 3 has no calibration']),

    # --- Checks and verification
    Case("reduced-error check passes", ["check", "proc", "10", "5", "5.012", "0.15"], OK,
         'tolerance text: "  0.15"\nreduced-error text: "   0.12"\nverdict: pass\n'),
    Case("ostrelm_math's check", ["check", "proc", "--library", "ostrelm_math", "10", "5",
                                         "5.012", "0.15"], OK,
         'tolerance text: "  0.15"\nreduced-error text: "   0.12"\nverdict: pass\n'),
    Case("reduced-error check fails", ["check", "proc", "10", "5", "5.02", "0.15"], CHECK_FAILED,
         'tolerance text: "  0.15"\nreduced-error text: "   0.20"\nverdict: fail\n'),
    Case("negative arguments", ["check", "proc", "100", "0", "-0.04", "1.5"], OK,
         contains=['reduced-error text: "  -0.1"']),
    Case("absolute check passes within the slack", ["check", "abs", "1.0", "1.1", "0.1"], OK,
         "difference: 0.10000000000000009\nverdict: pass\n"),
    Case("absolute check fails", ["check", "abs", "10.0", "10.5", "0.4"], CHECK_FAILED,
         "difference: 0.5\nverdict: fail\n"),
    Case("a check argument that is not a number", ["check", "abs", "1", "1,5", "0.1"], BAD_INPUT,
         b"", stderr=['MEAS: "1,5" is not a finite decimal number']),
    Case("verification report", ["verify", "points.csv"], CHECK_FAILED, VERIFY_TABLE),
    Case("verification report as CSV", ["verify", "--csv", "points.csv"], CHECK_FAILED,
         "point,check,normalising,reference,measured,limit,error,verdict\n"
         "U1,proc,10,5,5.012,0.15,0.12,pass\n"
         "\"U2, low\",proc,10,5,5.02,0.15,0.20,fail\n"
         "R1,abs,,1.0,1.1,0.1,0.1,pass\n", stderr=["3 points: 2 pass, 1 fail"]),
    Case("every point passes", ["verify", "passing.csv"], OK,
         contains=["1 points: 1 pass, 0 fail"]),
    Case("unknown check names the line", ["verify", "bad-check.csv"], BAD_INPUT, b"",
         stderr=['bad-check.csv: line 2: field "check": "rel" is neither']),
    Case("bad number names the line and field", ["verify", "bad-number.csv"], BAD_INPUT, b"",
         stderr=['bad-number.csv: line 2: field "measured": "1.0.0" is not']),
    Case("missing column", ["verify", "no-column.csv"], BAD_INPUT, b"",
         stderr=['no-column.csv: line 1: the header has no column "normalising"']),
    Case("unreadable points file", ["verify", "missing.csv"], BAD_INPUT, b"",
         stderr=["missing.csv: cannot be read"]),

    # --- Every layout checks every converted word's tag, and the report names both channels
    Case("main family per channel stops at a mismatch as the interleaved layout does",
         ["convert", "--layout", "channels", "main.json", "mismatch.raw"], MISMATCH,
         "frame,ch1,ch2\n0,4,-12\n1,-3,\n",
         stderr=["mismatch.raw: channel mismatch at frame 1, position 1 (word 3 of the capture): "
                 "ожидали канал 2, получили 5 (expected channel 2, got channel 5)",
                 "the values converted before it were kept"]),
    Case("a JSON file is no capture, per channel either",
         ["convert", "--layout", "channels", "main.json", "main.json"], MISMATCH,
         "frame,ch1,ch2\n",
         stderr=["main.json: channel mismatch at frame 0, position 0 (word 0 of the capture): "
                 "ожидали канал 1, получили 13 (expected channel 1, got channel 13)"]),
    Case("the sample mismatch per channel",
         ["convert", "--layout", "channels", "{examples}/main.json", "{examples}/main-mismatch.raw"],
         MISMATCH, stderr=["channel mismatch at frame 1, position 3 (word 9 of the capture)",
                           "(expected channel 18, got channel 7)"]),
    Case("per-channel binary keeps the rows before a mismatch in a later chunk",
         ["convert", "--layout", "channels", "--format", "binary", "--chunk-frames", "1", "-o",
          "cut.f64", "main.json", "mismatch.raw"], MISMATCH, b"",
         files={"cut.f64": f64(4, -12, -3, 1e32)}),
    Case("range family: the English text beside the library's",
         ["convert", "range.json", "main.raw"], MISMATCH,
         stderr=["frame 0, position 1 (word 1 of the capture): ожидали канал 2, получили 32 "
                 "(expected channel 2, got channel 32)"]),

    # --- Output files appear whole or not at all
    Case("Ctrl+C leaves the previous output as it was and no temporary file",
         ["convert", "--chunk-frames", "1", "-o", "out.csv", "main.json", "-"], INTERRUPTED,
         stdin=capture(MAIN_WORDS[:4]), interrupt=len(TWO_FRAMES_CSV), before={"out.csv": "old"},
         files={"out.csv": b"old"}, absent=["out.csv.partial"]),
    Case("Ctrl+C with --keep-partial keeps the chunks written as OUTPUT.partial",
         ["convert", "--chunk-frames", "1", "--keep-partial", "-o", "out.csv", "main.json", "-"],
         INTERRUPTED, stdin=capture(MAIN_WORDS[:4]), interrupt=len(TWO_FRAMES_CSV),
         before={"out.csv": "old"},
         files={"out.csv": b"old", "out.csv.partial": TWO_FRAMES_CSV.encode()},
         stderr=["kept what was written in out.csv.partial: 2 whole frames"]),
    Case("Ctrl+C with --keep-partial keeps an npy file whose header counts the rows it holds",
         ["convert", "--chunk-frames", "1", "--keep-partial", "--format", "npy", "-o", "v.npy",
          "main.json", "-"], INTERRUPTED, stdin=capture(MAIN_WORDS[:4]), interrupt=128 + 32,
         absent=["v.npy"], check=npy("v.npy.partial", "<f8", [MAIN_VALUES[0:2], MAIN_VALUES[2:4]]),
         stderr=["kept what was written in v.npy.partial: 2 whole frames"]),
    *[Case("a full disk with --keep-partial keeps the whole chunks: " + what,
           ["convert", "--chunk-frames", "100", "--keep-partial", "--format", form, "-o", name,
            "main.json", "long.raw"], OUTPUT_FAILED, b"", file_limit=FILE_LIMIT,
           before={"long.raw": capture(LONG_WORDS)}, only="native",
           stderr=["%s: cannot be written: File too large" % name,
                   "kept what was written in %s.partial: %d whole frames" % (name, frames)],
           **kept)
      for what, form, name, frames, kept in (
          ("CSV ends at a whole line", "csv", "out.csv", KEPT_CSV_FRAMES,
           {"files": {"out.csv.partial": KEPT_CSV.encode()}}),
          ("npy reads back", "npy", "v.npy", KEPT_NPY_FRAMES,
           {"check": npy("v.npy.partial", "<f8", [
               MAIN_VALUES[2 * (f % 3):2 * (f % 3) + 2] for f in range(KEPT_NPY_FRAMES)])}))],
    Case("a termination request once the output is in place: the run has succeeded",
         ["convert", "-q", "-o", "out.csv", "main.json", "mismatch.raw"], MISMATCH,
         signal=signal.SIGTERM, after_commit="out.csv", only="native",
         files={"out.csv": b"frame,position,channel,value\n0,0,1,4\n0,1,2,-12\n1,0,1,-3\n"},
         stderr=["mismatch.raw: channel mismatch at frame 1, position 1"]),
    Case("SIGKILL leaves the previous output as it was and no temporary file",
         ["convert", "--chunk-frames", "1", "-o", "out.csv", "main.json", "-"], INTERRUPTED,
         signal=signal.SIGKILL, stdin=capture(MAIN_WORDS[:4]), interrupt=len(TWO_FRAMES_CSV),
         before={"out.csv": "old"}, files={"out.csv": b"old"}, only="native"),
    Case("temporary files of processes that no longer run are removed",
         ["convert", "-o", "out.csv", "main.json", "main.raw"], OK, b"",
         before={".out.csv.999999-0.tmp": "killed", ".other.csv.999999-0.tmp": "another's"},
         files={"out.csv": MAIN_CSV.encode(), ".other.csv.999999-0.tmp": b"another's"}),
    Case("the temporary file of a process that runs stays",
         ["convert", "-o", "out.csv", "main.json", "main.raw"], OK, b"",
         before={".out.csv.%d-0.tmp" % os.getpid(): "running"}, only="native",
         files={"out.csv": MAIN_CSV.encode(), ".out.csv.%d-0.tmp" % os.getpid(): b"running"}),
    Case("a replaced output keeps its mode", ["convert", "-o", "out.csv", "main.json", "main.raw"],
         OK, b"", before={"out.csv": "old"}, modes={"out.csv": 0o600}, only="native",
         files={"out.csv": MAIN_CSV.encode()}, check=mode_of("out.csv", 0o600)),
    Case("an output through a symbolic link replaces its target",
         ["convert", "-o", "link.csv", "main.json", "main.raw"], OK, b"",
         before={"target.csv": "old"}, links={"link.csv": "target.csv"}, only="native",
         files={"target.csv": MAIN_CSV.encode()}, check=link_to("link.csv", "target.csv")),
    *[Case("-o %s is standard output" % path, ["convert", "-o", path, "main.json", "main.raw"],
           OK, MAIN_CSV, stdout_to="file") for path in ("/dev/stdout", "/dev/fd/1")],
    Case("npy to /dev/stdout redirected to a file",
         ["convert", "--format", "npy", "-o", "/dev/stdout", "main.json", "main.raw"], OK,
         stdout_to="file",
         check=npy("stdout.txt", "<f8", [MAIN_VALUES[0:2], MAIN_VALUES[2:4], MAIN_VALUES[4:6]])),
    # Under Wine a redirected standard input gives no file identity (GetFileInformationByHandle
    # fails on it), so these run natively only.
    *[Case("output over the file standard input reads is refused: " + what, args, BAD_INPUT, b"",
           stdin_file=name, only="native", stderr=["%s: is an input of this %s (standard input reads it)" % (
               name, run)], files={name: FIXTURES[name] if isinstance(FIXTURES[name], bytes)
                                   else FIXTURES[name].encode()})
      for what, args, name, run in (
          ("the capture", ["convert", "-o", "main.raw", "--format", "binary", "main.json", "-"],
           "main.raw", "conversion"),
          ("the setup", ["convert", "-o", "main.json", "-", "main.raw"], "main.json",
           "conversion"),
          ("the points", ["verify", "--html", "points.csv", "-"], "points.csv",
           "verification"))],
    Case("a full disk leaves the previous output and no temporary file",
         ["convert", "-o", "out.csv", "main.json", "long.raw"], OUTPUT_FAILED, b"",
         stderr=["out.csv: cannot be written: File too large"], file_limit=65536,
         before={"out.csv": "old", "long.raw": capture(LONG_WORDS)}, files={"out.csv": b"old"},
         only="native"),
    Case("a device that cannot take the output", ["convert", "-o", "/dev/full", "main.json",
                                                  "main.raw"], OUTPUT_FAILED, b"",
         stderr=["/dev/full: cannot be written"]),
    # --strict: a capture cut off (a part frame at its end, or no whole frame) has an exit code of
    # its own; the output is written all the same.
    Case("--strict: a part frame at the end", ["convert", "--strict", "-o", "out.csv",
                                               "main.json", "ragged.raw"], CUT_OFF, b"",
         files={"out.csv": MAIN_CSV.encode()},
         stderr=["left out the last 2 bytes", "--strict: the capture ends in a part frame"]),
    Case("--strict: a plot of a stream that ends in a part frame",
         ["plot", "--strict", "-o", "p.html", "main.json", "-"], CUT_OFF, b"",
         stdin=capture(MAIN_WORDS) + b"\x01", check=page("p.html", ["<dd>3 frames"])),
    Case("--strict: an empty capture", ["convert", "--strict", "main.json", "-"], CUT_OFF, b"",
         stdin=b"", stderr=["standard input: holds no whole frame"]),
    Case("--strict: a whole capture passes", ["convert", "--strict", "main.json", "main.raw"], OK,
         MAIN_CSV),
    Case("a successful conversion replaces the previous output",
         ["convert", "-o", "out.csv", "main.json", "main.raw"], OK, b"",
         before={"out.csv": "old"}, files={"out.csv": MAIN_CSV.encode()}),

    # --- Nothing ends without a message, and exit 2 names the file and field or the option
    Case("a number beyond double range names the field", ["convert", "overflow.json", "main.raw"],
         BAD_INPUT, b"",
         stderr=["overflow.json: channels[0].offset: the number 1e400 is outside the range of a "
                 "double"]),
    Case("a huge chunk is capped by memory, with a note",
         ["convert", "--chunk-frames", "1073741824", "main.json", "main.raw"], OK, MAIN_CSV,
         stderr=["--chunk-frames 1073741824: a chunk of this setup holds at most"]),
    Case("a key given twice is refused", ["convert", "offset-twice.json", "main.raw"], BAD_INPUT,
         b"", stderr=["offset-twice.json: channels[0].offset: given twice"]),
    Case("the family given twice is refused", ["convert", "family-twice.json", "main.raw"],
         BAD_INPUT, b"", stderr=["family-twice.json: family: given twice"]),
    Case("an unknown --skip names the option", ["convert", "--skip", "zero", "main.json",
                                                "main.raw"], BAD_INPUT, b"", stderr=["--skip"]),
    Case("--skip nan is refused for CSV", ["convert", "--skip", "nan", "main.json", "main.raw"],
         BAD_INPUT, b"", stderr=["--skip nan: CSV leaves such cells empty"]),
    Case("help lists the exit codes", ["--help"], OK,
         contains=["3 channel mismatch", "4 the output could not be written", "5 internal error"]),

    # --- The command line: commands by name, help, the version anywhere
    *[Case("unknown command %r" % word, [word, "main.json", "main.raw"], BAD_INPUT, b"",
           stderr=['ostrel: unknown command "%s"' % word, "The commands: convert, plot, view, synth, code"]
           + ([hint] if hint else []), no_stderr=[] if hint else ["did you mean"])
      for word, hint in (("conver", 'did you mean "convert"?'), ("vrify", 'did you mean "verify"?'),
                         ("hlep", 'did you mean "help"?'), ("frobnicate", None))],
    Case("no command names the commands", [], BAD_INPUT, b"",
         stderr=["ostrel: a command is required: convert, plot, view, synth, code, info, check, verify, demo"]),
    *[Case("help: " + " ".join(args), args, OK, contains=texts)
      for args, texts in (
          (["help"], ["Subcommands:", "Exit codes:", "Examples:\n  ostrel convert"]),
          (["help", "convert"], ["Usage: ostrel convert", "--layout TEXT:{interleaved,channels}"
                                 "=interleaved", "-o,--output TEXT=-", "Example:\n  ostrel conv"]),
          (["help", "check", "abs"], ["Usage: ostrel check abs", "Example:\n  ostrel check abs"]),
          (["plot", "--help"], ["=stacked", "Example:\n  ostrel plot --rate"]),
          (["help", "view"], ["--frames TEXT", "a stream is read on past B", "--channels TEXT",
                              "Example:\n  ostrel view --rate"]),
          (["help", "verify"], ["=ostrel_math", "Example:\n  ostrel verify"]),
          (["help", "code"], ["Example:\n  ostrel code"]),
          (["help", "info"], ["Example:\n  ostrel info"]),
          (["help", "demo"], ["Example:\n  ostrel demo"]))],
    Case("help of an unknown command", ["help", "conver"], BAD_INPUT, b"",
         stderr=['did you mean "convert"?']),
    Case("/? is help on Windows", ["/?"], OK, contains=["Subcommands:"], only="windows"),
    *[Case("the version: " + " ".join(args), args, OK, check=version_stdout)
      for args in (["-V"], ["--version"], ["convert", "--version"], ["check", "abs", "-V"],
                   ["verify", "missing.csv", "--version"])],
    # A rate is a decimal number above 0, and a refusal says so in a line a person reads.
    *[Case("--rate %s is refused in one line" % rate,
           ["plot", "--rate", rate, "-o", "p.html", "main.json", "main.raw"], BAD_INPUT, b"",
           stderr=['ostrel: --rate: "%s" is not a number of frames per second (a decimal number '
                   'above 0)' % rate], absent=["p.html"])
      for rate in ("0", "-5", "nan", "inf", "0x10", "1e400")],
    Case("view --rate nan is refused as plot's", ["view", "--rate", "nan", "main.json",
                                                  "main.raw"], BAD_INPUT, b"",
         stderr=['ostrel: --rate: "nan" is not a number of frames per second']),
    Case("a parser message has the prefix", ["convert", "--colour", "main.json", "main.raw"],
         BAD_INPUT, b"", stderr=["ostrel: The following argument was not expected: --colour"]),

    # --- Standard input and output, pipes and FIFOs
    Case("a capture from standard input", ["convert", "main.json", "-"], OK, MAIN_CSV,
         stdin=capture(MAIN_WORDS)),
    Case("a setup from standard input", ["convert", "-", "main.raw"], OK, MAIN_CSV,
         stdin=MAIN_JSON.encode()),
    Case("points from standard input", ["verify", "-"], OK,
         contains=["1 points: 1 pass, 0 fail"], stdin=PASSING_POINTS.encode()),
    Case("one standard input only", ["convert", "-", "-"], BAD_INPUT, b"",
         stderr=["only one of them can be standard input"]),
    Case("-o - writes standard output", ["convert", "--format", "binary", "-o", "-", "main.json",
                                         "main.raw"], OK, f64(*MAIN_VALUES)),
    Case("a streamed part frame is reported at the end", ["convert", "main.json", "-"], OK,
         MAIN_CSV, stdin=capture(MAIN_WORDS) + b"\x01\x02",
         stderr=["standard input: 26 bytes are not a whole number of 8-byte frames"]),
    Case("an empty stream holds no frame", ["convert", "main.json", "-"], BAD_INPUT, b"",
         stdin=b"", stderr=["standard input: holds no whole frame (0 bytes; a frame is 8 bytes)"]),
    Case("a mismatch in a stream, per channel", ["convert", "--layout", "channels", "main.json",
                                                 "-"], MISMATCH,
         "frame,ch1,ch2\n0,4,-12\n1,-3,\n", stdin=capture(MISMATCH_WORDS),
         stderr=["standard input: channel mismatch at frame 1, position 1"]),
    Case("a capture from a FIFO", ["convert", "main.json", "capture.fifo"], OK, MAIN_CSV,
         fifos={"capture.fifo": capture(MAIN_WORDS)}),

    # --- Standard output that cannot be written: its own exit code and a message
    *[Case("standard output full: " + " ".join(args), args, OUTPUT_FAILED, stdout_to="/dev/full",
           stderr=["standard output: cannot be written: No space left on device"])
      for args in (["verify", "passing.csv"], ["code", "main.json", "1", "10"],
                   ["check", "abs", "1", "1", "0.5"], ["--help"], ["info", "main.json"],
                   ["convert", "main.json", "main.raw"], ["check", "proc", "10", "5", "5.012", "0.15"],
                   ["plot", "-o", "-", "main.json", "main.raw"])],
    *[Case("standard output closed: " + " ".join(args), args, CLOSED_PIPE, stdout_to="closed",
           no_stderr=["ostrel"], before={"long.raw": capture(LONG_WORDS)})
      for args in (["verify", "passing.csv"], ["convert", "main.json", "main.raw"],
                   ["convert", "-o", "-", "main.json", "long.raw"], ["info", "main.json"],
                   ["plot", "-o", "-", "main.json", "main.raw"], ["--help"])],
    Case("a FIFO whose reader has gone is an output that cannot be written",
         ["convert", "-o", "out.fifo", "main.json", "long.raw"], OUTPUT_FAILED,
         before={"long.raw": capture(LONG_WORDS)}, stderr=["out.fifo: cannot be written: Broken pipe"], only="native", fifos={"out.fifo": None}),

    # --- A terminal (a Windows console) shows every character of the messages and the output
    Case("non-ASCII text on a terminal", ["convert", "--layout", "channels", "main.json",
                                         "Канал-mismatch.raw"], MISMATCH, stdout_to="console",
         contains=["frame,ch1,ch2\n0,4,-12", "Канал-mismatch.raw: channel mismatch at frame 1",
                   "ожидали канал 2, получили 5 (expected channel 2, got channel 5)"]),
    Case("a non-ASCII point name on a terminal", ["verify", "Канал.csv"], OK, stdout_to="console",
         contains=["Канал Δ", "1 points: 1 pass, 0 fail"]),

    # --- Frame ranges, channel subsets and a time column: the capture's own frame and position
    # numbers, reading up to the range's end
    *[Case("convert " + " ".join(options), ["convert"] + options + ["main.json", "main.raw"], OK,
           wanted) for options, wanted in (
        (["--frames", "1:2"], "frame,position,channel,value\n1,0,1,-3\n1,1,2,0\n"),
        (["--frames", "2:"], "frame,position,channel,value\n2,0,1,4194302.5\n2,1,2,-33554432\n"),
        (["--frames", ":1"], "frame,position,channel,value\n0,0,1,4\n0,1,2,-12\n"),
        (["--frames", "1"], "frame,position,channel,value\n1,0,1,-3\n1,1,2,0\n"),
        (["--frames", "1:99"], MAIN_CSV.replace("0,0,1,4\n0,1,2,-12\n", "")),
        (["--channels", "2"], "frame,position,channel,value\n0,1,2,-12\n1,1,2,0\n"
                              "2,1,2,-33554432\n"),
        (["--channels", "2,1"], MAIN_CSV),
        (["--layout", "channels", "--channels", "2", "--frames", "1:3"],
         "frame,ch2\n1,0\n2,-33554432\n"),
        (["--rate", "2"], "frame,time,position,channel,value\n0,0,0,1,4\n0,0,1,2,-12\n"
                          "1,0.5,0,1,-3\n1,0.5,1,2,0\n2,1,0,1,4194302.5\n2,1,1,2,-33554432\n"),
        (["--rate", "3", "--layout", "channels", "--frames", "1:"],
         "frame,time,ch1,ch2\n1,0.3333333333333333,-3,0\n2,0.6666666666666666,4194302.5,"
         "-33554432\n"),
        (["--format", "binary", "--frames", "2:", "--channels", "1"], f64(4194302.5)),
        (["--format", "binary", "--float", "--frames", ":2", "--channels", "2"], f32(-12, 0)))],
    Case("npy of a range and a channel", ["convert", "--format", "npy", "--frames", "1:3",
                                          "--channels", "2", "-o", "v.npy", "main.json",
                                          "main.raw"], OK, b"",
         check=npy("v.npy", "<f8", [[0], [-33554432]])),
    Case("per-channel npy of one channel", ["convert", "--format", "npy", "--layout", "channels",
                                            "--channels", "3", "-o", "v.npy", "twice.json",
                                            "twice.raw"], OK, b"",
         check=npy("v.npy", "<f8", {"ch3": [7, 1e32, 9, 1e32]})),
    # many-mismatch.raw stops at frame 2000: a range that ends before it is read no further.
    *[on_threads(name, ["convert"] + options + ["main.json", "many-mismatch.raw"], code, **more)
      for name, options, code, more in (
          ("a range that ends before the mismatch", ["--frames", "1990:2000"], OK,
           {"check": many_csv_frames(1990, 2000)}),
          ("a range that holds the mismatch", ["--frames", "1990:2001", "--channels", "1"],
           MISMATCH, {"stderr": ["at frame 2000, position 1 (word 4001 of the capture)"]}),
          ("a per-channel range that ends before the mismatch",
           ["--layout", "channels", "--frames", ":2000", "--channels", "2"], OK, {}))],
    *[on_threads(name, args, OK) for name, args in (
        ("a range of a channel listed twice a frame",
         ["convert", "--layout", "channels", "--frames", "7:1500", "--channels", "1,3", "--rate",
          "7", "twice.json", "twice-many.raw"]),
        ("a plot of a range", ["plot", "--frames", "100:2900", "--channels", "1", "--points",
                               "50", "-o", "p.html", "main.json", "many.raw"]))],
    # view refuses a range and channels as convert does, before it serves.
    *[Case("refused: %s %s" % (command, " ".join(options)),
           [command] + options + (["-o", "x.out"] if command == "convert" else []) +
           ["main.json", "main.raw"], BAD_INPUT, b"", stderr=[message], absent=["x.out"],
           only=None if command == "convert" else "native")
      for command in ("convert", "view") for options, message in (
          (["--frames", "2:1"], "--frames 2:1: the range holds no frame"),
          (["--frames", "1:1"], "--frames 1:1: the range holds no frame"),
          (["--frames", "a:"], '--frames a:: "a" is no frame number'),
          (["--frames", "-1:"], '--frames -1:: "-1" is no frame number'),
          (["--frames", "5:"], "--frames 5:: the capture holds no frame in the range"),
          (["--channels", "7"], "--channels: channel 7 is not in the setup's frame (its "
                                "channels: 1, 2)"),
          (["--channels", "1,,2"], '--channels 1,,2: "" is no channel number'),
          (["--channels", "0"], '--channels 0: "0" is no channel number'),
          (["--rate", "5", "--format", "npy"], "--rate: the time column is CSV's"))
      if command == "convert" or "--rate" not in options],
    Case("plot of a range and a channel", ["plot", "--frames", "1:", "--channels", "2", "-o",
                                           "p.html", "main.json", "main.raw"], OK, b"",
         check=page("p.html", ["<dd>3 frames; drawn: frames 1:</dd>"], data={
             "firstFrame": 1, "frames": 2, "framesPerPoint": 1,
             "channels": [{"channel": 2, "low": [0, -33554432], "high": [0, -33554432]}]})),
    Case("plot of a range of a stream", ["plot", "--frames", "1:2", "-o", "p.html", "main.json",
                                         "-"], OK, b"", stdin=capture(MAIN_WORDS),
         check=page("p.html", data={"firstFrame": 1, "frames": 1, "channels": [
             {"channel": 1, "low": [-3], "high": [-3]}, {"channel": 2, "low": [0], "high": [0]}]})),

    # --- Paths outside the ANSI code page, and paths that start with a slash
    Case("non-ASCII paths", ["convert", "-o", "Вывод_Δ.csv", "Канал.json", "Kanal_Δ.raw"], OK, b"",
         files={"Вывод_Δ.csv": MAIN_CSV.encode()}),
    Case("a non-ASCII path in a mismatch report", ["convert", "Канал.json", "Канал-mismatch.raw"],
         MISMATCH, stderr=["Канал-mismatch.raw: channel mismatch at frame 1, position 1"]),
    Case("absolute paths are paths, not options",
         ["convert", "{dir}/main.json", "{dir}/main.raw"], OK, MAIN_CSV),

    # --- Points tables from spreadsheet programs
    Case("a byte-order mark before the header", ["verify", "bom.csv"], OK,
         contains=["1 points: 1 pass, 0 fail"]),
    *[Case("a table in %s" % what, ["verify", name], OK, contains=["Канал 1  abs"])
      for what, name in (("Windows-1251", "cp1251.csv"), ("UTF-16 LE with its mark", "utf16le.csv"),
                         ("UTF-16 BE with its mark", "utf16be.csv"),
                         ("UTF-8 without a mark", "utf8.csv"))],
    *[Case("a table in an encoding that cannot be told: " + what, ["verify", name], BAD_INPUT, b"",
           stderr=[message])
      for what, name, message in (
          ("UTF-16 without its mark", "utf16-no-bom.csv",
           "utf16-no-bom.csv: looks like UTF-16 without a byte-order mark"),
          ("neither UTF-8 nor Windows-1251", "unknown-encoding.csv",
           "unknown-encoding.csv: line 2: byte 0x98 is neither UTF-8 nor Windows-1251"))],
    Case("semicolons and decimal commas, as spreadsheets write them in some locales",
         ["verify", "--csv", "comma-decimal.csv"], OK,
         "point,check,normalising,reference,measured,limit,error,verdict\n"
         'U1,proc,10,5,"5,012",0.15,0.12,pass\n'
         'R1,abs,,"2,5","2,0","0,5",0.5,pass\n'),
    *[Case("separators and decimal marks: " + what, ["verify", name], code, stdout, stderr=stderr)
      for what, name, code, stdout, stderr in (
          ("semicolons with decimal points", "semicolon.csv", OK, None, []),
          ("tabs", "tab.csv", OK, None, []),
          ("both marks in one table", "mixed-marks.csv", BAD_INPUT, b"",
           ['mixed-marks.csv: line 2: field "measured": "2.0" has a decimal point, where this '
            "table's numbers have decimal commas"]),
          ("digit grouping", "grouped.csv", BAD_INPUT, b"",
           ['grouped.csv: line 2: field "reference": "1.234,5" has both a decimal point and a '
            "decimal comma"]),
          ("a decimal comma in a table of commas", "quoted-comma.csv", BAD_INPUT, b"",
           ['quoted-comma.csv: line 2: field "reference": "2,5" is not a finite decimal number '
            "(a table separated by commas takes decimal points)"]))],
    Case("header names in any case with blanks around, CRLF lines, empty rows at the end",
         ["verify", "spreadsheet.csv"], OK, contains=["1 points: 1 pass, 0 fail"]),
    Case("a quoted field holding a line break; the lines after it are counted",
         ["verify", "line-break.csv"], BAD_INPUT, b"",
         stderr=['line-break.csv: line 4: field "check": "rel" is neither']),
    Case("a page of more points than it holds says so",
         ["verify", "--csv", "--html", "report.html", "many-points.csv"], OK,
         stderr=["%d points: %d pass, 0 fail" % (PAGE_ROWS + 1, PAGE_ROWS + 1)],
         check=page("report.html", ["The page shows the first %d of the %d points" % (
             PAGE_ROWS, PAGE_ROWS + 1), "<td>P%d</td>" % (PAGE_ROWS - 1)])),

    # --- NumPy arrays and NaN for cells without a value
    Case("npy, interleaved", ["convert", "--format", "npy", "-o", "v.npy", "main.json",
                              "main.raw"], OK, b"",
         check=npy("v.npy", "<f8", [MAIN_VALUES[0:2], MAIN_VALUES[2:4], MAIN_VALUES[4:6]])),
    Case("npy, f32 with NaN where the selection leaves a position out",
         ["convert", "--format", "npy", "--float", "--skip", "nan", "-o", "v.npy",
          "selected.json", "main.raw"], OK, b"",
         check=npy("v.npy", "<f4", [[NAN, -12], [NAN, 0], [NAN, -33554432]])),
    Case("npy, per channel: one field per channel",
         ["convert", "--format", "npy", "--layout", "channels", "-o", "v.npy", "twice.json",
          "twice.raw"], OK, b"",
         check=npy("v.npy", "<f8", {"ch1": [0, 1, 2, 3], "ch2": [2, 1e32, 4, 1e32],
                                    "ch3": [7, 1e32, 9, 1e32]})),
    Case("npy keeps the frames before a mismatch, the cut frame filled",
         ["convert", "--format", "npy", "--skip", "nan", "-o", "v.npy", "main.json",
          "mismatch.raw"], MISMATCH, b"",
         check=npy("v.npy", "<f8", [[4, -12], [-3, NAN]])),
    Case("npy needs an output it can rewind", ["convert", "--format", "npy", "main.json",
                                               "main.raw"], BAD_INPUT, b"",
         stderr=["--format npy: standard output cannot be rewound"]),
    Case("binary with NaN where the selection leaves a position out",
         ["convert", "--format", "binary", "--skip", "nan", "selected.json", "main.raw"], OK,
         f64(NAN, -12, NAN, 0, NAN, -33554432)),
    Case("per-channel binary with NaN in empty cells",
         ["convert", "--layout", "channels", "--format", "binary", "--skip", "nan", "twice.json",
          "twice.raw"], OK, f64(0, 2, 7, 1, NAN, NAN, 2, 4, 9, 3, NAN, NAN)),

    # --- ostrel info
    Case("info: the frame layout and the capture", ["info", "main.json", "ragged.raw"], OK,
         "setup           main.json\n"
         "family          main (24-bit codes, channels 1..32)\n"
         "frame           2 positions, 8 bytes\n"
         "channels        1, 2\n"
         "selection       none: every position converted\n"
         "\n"
         "position  list   entry  channel  converted\n"
         "       0  listA      0        1  yes\n"
         "       1  listB      0        2  yes\n"
         "\n"
         "capture         ragged.raw\n"
         "bytes           26\n"
         "frames          3\n"
         "trailing bytes  2\n"),
    Case("info --json with a selection and a streamed capture",
         ["info", "--json", "selected.json", "-"], OK, stdin=capture(MAIN_WORDS) + b"\x01\x02",
         check=json_stdout(MAIN_INFO)),
    Case("info --json of the range family", ["info", "--json", "range.json"], OK,
         check=json_stdout(RANGE_INFO)),
    Case("info names the channels the setup names", ["info", "--json", "named.json"], OK,
         check=json_stdout(paired_info("named.json", "main", 24, True, channelNames={
             "1": {"name": "Ток фазы A", "unit": "мА"}, "2": {"unit": "V"}}))),
    Case("info names the channels in its table", ["info", "named.json"], OK,
         contains=["names           1: Ток фазы A [мА], 2: [V]\n"]),
    Case("info of the lyra family", ["info", "lyra.json"], OK,
         contains=["family          lyra (24-bit codes, channels 1..16)",
                   "codeScale       1000.0, linearity correction on"]),

    # --- Several threads: chunks converted in parallel, written in capture order
    *[on_threads(name, args, code, **more) for name, args, code, more in (
        ("interleaved CSV", ["convert", "main.json", "many.raw"], OK, {}),
        ("per-channel CSV, a channel twice a frame",
         ["convert", "--layout", "channels", "twice.json", "twice-many.raw"], OK, {}),
        ("f64 binary to a file", ["convert", "--format", "binary", "-o", "v.f64", "main.json",
                                  "many.raw"], OK, {}),
        ("f32 binary to -o -", ["convert", "--format", "binary", "--float", "-o", "-",
                                "main.json", "many.raw"], OK, {}),
        ("binary, NaN where the selection leaves a position out",
         ["convert", "--format", "binary", "--skip", "nan", "selected.json", "many.raw"], OK, {}),
        ("f32 npy", ["convert", "--format", "npy", "--float", "-o", "v.npy", "main.json",
                     "many.raw"], OK, {}),
        ("per-channel npy", ["convert", "--format", "npy", "--layout", "channels", "-o", "v.npy",
                             "twice.json", "twice-many.raw"], OK, {}),
        ("lyra CSV", ["convert", "lyra.json", "lyra-many.raw"], OK, {}),
        ("lyra per-channel binary", ["convert", "--layout", "channels", "--format", "binary",
                                     "lyra.json", "lyra-many.raw"], OK, {}),
        ("range family per-channel CSV", ["convert", "--layout", "channels", "range.json",
                                          "range-many.raw"], OK, {}),
        ("a part frame at the end", ["convert", "main.json", "many-ragged.raw"], OK,
         {"stderr": ["24003 bytes are not a whole number of 8-byte frames; converted the 3000 "
                     "whole frames and left out the last 3 bytes"]}),
        ("a mismatch in a later chunk: the first one is reported, nothing after it written",
         ["convert", "--format", "binary", "-o", "cut.f64", "main.json", "many-mismatch.raw"],
         MISMATCH, {"files": {"cut.f64": f64(*MANY_MISMATCH_VALUES)},
                    "stderr": ["at frame 2000, position 1 (word 4001 of the capture)"]}),
        ("a mismatch in a later chunk, CSV", ["convert", "main.json", "many-mismatch.raw"],
         MISMATCH, {}),
        ("a mismatch in a later chunk, per-channel npy",
         ["convert", "--layout", "channels", "--format", "npy", "--skip", "nan", "-o", "v.npy",
          "main.json", "many-mismatch.raw"], MISMATCH, {}),
        ("standard input", ["convert", "main.json", "-"], OK, {"stdin": capture(MANY_WORDS)}),
        ("a mismatch in standard input", ["convert", "--format", "binary", "main.json", "-"],
         MISMATCH, {"stdin": capture(MANY_MISMATCH_WORDS)}),
        ("a FIFO", ["convert", "--layout", "channels", "main.json", "many.fifo"], OK,
         {"fifos": {"many.fifo": capture(MANY_WORDS)}}),
        ("plot", ["plot", "--points", "300", "-o", "p.html", "main.json", "many.raw"], OK, {}),
        ("plot of a capture with a mismatch", ["plot", "-o", "p.html", "main.json",
                                               "many-mismatch.raw"], MISMATCH, {}),
    )],
    *[Case("-j %s is refused: %s" % (value, command), [command, "-j", value, "-o", "x.out",
                                                         "main.json", "main.raw"], BAD_INPUT, b"",
           stderr=["--jobs: Value %s" % value], absent=["x.out"])
      for command in ("convert", "plot") for value in ("0", "-2", "many")],

    # --- ostrel view's refusals before it serves (what it serves: browser_test.mjs)
    Case("view of a missing capture names it", ["view", "main.json", "missing.raw"], BAD_INPUT,
         b"", stderr=["missing.raw"], only="native"),
    Case("view on an address not this machine's", ["view", "--listen", "192.0.2.1", "main.json",
                                                    "main.raw"], BAD_INPUT, b"",
         stderr=["--listen 192.0.2.1", "cannot listen there"], only="native"),
    Case("view of a range after a mismatch names the mismatch and refuses",
         ["view", "--frames", "2500:", "main.json", "many-mismatch.raw"], BAD_INPUT, b"",
         stderr=["channel mismatch at frame 2000, position 1",
                 "--frames 2500:: the capture holds no frame in the range"], only="native"),
    Case("view is not in the Windows builds, and says so", ["view", "main.json", "main.raw"],
         BAD_INPUT, b"", stderr=["not in the Windows builds"], only="windows"),

    # --- Pages (what they show in a browser: page_test.py), written whole or not at all
    Case("plot writes one page", ["plot", "main.json", "main.raw", "-o", "main.html"], OK, b"",
         check=page("main.html", ["<!DOCTYPE html>", "<h1>main.raw</h1>", "<dd>3 frames</dd>",
                                  "on 2023-11-14 22:13:20 UTC."])),
    *[Case("a page's writing time from SOURCE_DATE_EPOCH %r is refused" % epoch,
           ["plot", "main.json", "main.raw", "-o", "main.html"], BAD_INPUT, b"",
           stderr=["SOURCE_DATE_EPOCH"], absent=["main.html"], env={"SOURCE_DATE_EPOCH": epoch})
      for epoch in ("soon", "-1", "1e9")],
    *[Case("plot of %s: at most --points buckets, a spike kept" % what,
           ["plot", "--points", "2", "-o", "p.html", "main.json", capture], OK, b"", stdin=stdin,
           check=page("p.html", data={
               "framesPerPoint": 2, "frames": 3,
               "channels": [{"channel": 1, "low": [-3, 4194302.5], "high": [4, 4194302.5]},
                            {"channel": 2, "low": [-12, -33554432], "high": [0, -33554432]}]}))
      # A file's frames are known before, a stream's buckets double as it goes: both give
      # ceil(3 / 2) = 2 frames a bucket.
      for what, capture, stdin in (("a file", "main.raw", None),
                                   ("a stream", "-", capture(MAIN_WORDS)))],
    Case("plot of a selection: left-out positions are no values, no 1e32",
         ["plot", "-o", "p.html", "selected.json", "main.raw"], OK, b"",
         check=page("p.html", data={"channels": [
             {"channel": 2, "low": [-12, 0, -33554432], "high": [-12, 0, -33554432]}]})),
    Case("plot replaces an earlier page", ["plot", "-o", "old.html", "main.json", "main.raw"], OK,
         b"", before={"old.html": "an earlier page\n"}, check=page("old.html", ["<!DOCTYPE html>"])),
    Case("a failed plot leaves the earlier page", ["plot", "-o", "old.html", "typo.json",
                                                   "main.raw"], BAD_INPUT, b"",
         stderr=["unknown field"], before={"old.html": "an earlier page\n"},
         files={"old.html": b"an earlier page\n"}),
    Case("plot of a capture that stops at a mismatch writes the page and says so",
         ["plot", "-o", "cut.html", "main.json", "mismatch.raw"], MISMATCH, b"",
         stderr=["mismatch.raw: channel mismatch at frame 1, position 1 (word 3 of the capture): "
                 "ожидали канал 2, получили 5 (expected channel 2, got channel 5)"],
         check=page("cut.html", ["channel mismatch at frame 1, position 1 (word 3 of the "
                                 "capture): ожидали канал 2, получили 5 (expected channel 2, got "
                                 "channel 5)"],
                    {"frames": 2, "mismatch": {"frame": 1, "position": 1},
                     "channels": [{"channel": 1, "low": [4, -3], "high": [4, -3]},
                                  {"channel": 2, "low": [-12, None], "high": [-12, None]}]})),
    Case("non-ASCII names on the page", ["plot", "-o", "Вывод_Δ.html", "Канал.json",
                                         "Kanal_Δ.raw"], OK, b"",
         check=page("Вывод_Δ.html", ["<h1>Kanal_Δ.raw</h1>", "<dd>Kanal_Δ.raw, 24 bytes, written ",
                                     "<dd>Канал.json, family main, 2 words a frame</dd>"])),
    Case("plot into a missing folder", ["plot", "-o", "no/such/p.html", "main.json", "main.raw"],
         OUTPUT_FAILED, b"", stderr=["no/such/p.html: cannot be written"]),
    Case("plot over its capture is refused", ["plot", "-o", "main.raw", "main.json", "main.raw"],
         BAD_INPUT, b"", stderr=["main.raw: is an input of this plot"],
         files={"main.raw": capture(MAIN_WORDS)}),
    Case("plot needs at least one point", ["plot", "--points", "0", "-o", "p.html", "main.json",
                                           "main.raw"], BAD_INPUT, absent=["p.html"]),
    # Every number option is a decimal number in its range: no hexadecimal, no NaN (the rates:
    # "--rate ... is refused in one line").
    *[Case("%s %s is refused" % (option, value),
           args[:1] + [option, value] + args[1:] + ["main.json", "main.raw"], BAD_INPUT, b"",
           stderr=["Value %s is not a decimal number" % value], absent=["p.html"])
      for option, value, args in (
          ("--points", "0x10", ["plot", "-o", "p.html"]),
          ("--chunk-frames", "0x10", ["convert"]), ("--jobs", "0x4", ["convert"]),
          ("--chunk-frames", "1e3", ["convert"]), ("--port", "0x10", ["view"]),
          ("--jobs", "0x4", ["view"]))],
    Case("code --range 0x1 is refused", ["code", "--range", "0x1", "range.json", "2", "-4"],
         BAD_INPUT, b"", stderr=["Value 0x1 is not a decimal number"]),
    Case("plot --rate takes a decimal number with an exponent",
         ["plot", "--rate", "2.5e3", "-o", "p.html", "main.json", "main.raw"], OK, b"",
         check=page("p.html", data={"rate": 2500})),
    *[Case("synth then convert gives back every signal within half a code step: " + family,
           synth_args(family, "synth.raw"), OK, b"", check=signals_read_back(family))
      for family in SYNTH_SETUPS],
    Case("synth on 8 threads writes what one thread writes",
         ["synth", "-j", "8"] + synth_args("main", "synth.raw")[1:], OK, b"",
         reference=["synth", "-j", "1"] + synth_args("main", "one-synth.raw")[1:]),
    Case("synth to standard output: 2000 frames of two words", synth_args("range", "-"), OK,
         check=stdout_bytes(2000 * 2 * 4)),
    *[Case("synth --wrong-tag: convert reports that frame and position: " + family,
           synth_args(family, "synth.raw", "--wrong-tag", "1234:1"), OK, b"",
           check=convert_reports(family, MISMATCH, ["mismatch at frame 1234, position 1 (word %d "
                                                    "of the capture)" % (1234 * len(
                                                        _frame_of(setup)) + 1),
                                                    "expected channel %d, got channel %d" % (
                                                        _frame_of(setup)[1],
                                                        _frame_of(setup)[1] + 1)]))
      for family, setup in SYNTH_SETUPS.items()],
    Case("synth --part-frame: convert notes the trailing words",
         synth_args("main", "synth.raw", "--part-frame", "3"), OK, b"",
         check=convert_reports("main", OK, ["synth.raw: 32012 bytes are not a whole number of "
                                            "16-byte frames; converted the 2000 whole frames and "
                                            "left out the last 12 bytes"])),
    *[Case("synth --unused-bits: every word has them, the values are the same: " + family,
           synth_args(family, "synth.raw", "--unused-bits"), OK, b"",
           check=unused_bits_ignored(family, family_records))
      for family, family_records in (("main", MAIN), ("range", RANGE))],
    Case("synth --values from npy and CSV: convert gives them back within half a step",
         ["synth", "main-synth.json", "-o", "synth.raw", "--values", "1=a.npy", "--values",
          "7=b.csv"], OK, b"", before=VALUE_FILES,
         check=file_values_read_back("main", {1: "a.npy", 7: "b.csv"})),
    Case("synth --values from raw f64",
         ["synth", "range-synth.json", "-o", "synth.raw", "--values", "2=c.f64", "--values",
          "5=a.npy"], OK, b"", before=VALUE_FILES,
         check=file_values_read_back("range", {2: "c.f64", 5: "a.npy"})),
    Case("synth --values: a file of the wrong length",
         ["synth", "range-synth.json", "-o", "out.raw", "--values", "2=c.f64", "--values",
          "5=short.f64"], BAD_INPUT, b"", before=VALUE_FILES, absent=["out.raw"],
         stderr=["--values 5=short.f64: holds 299 values, the capture has 300 frames"]),
    Case("synth: values beyond a channel's span are clipped and counted",
         synth_args("range", "synth.raw", signals=False) + ["--signal", "5=1000"], OK, b"",
         stderr=["note: 2000 values beyond their channel's span were clipped"]),
    Case("synth --refuse-clipping", synth_args("range", "out.raw", signals=False) +
         ["--signal", "5=1000", "--refuse-clipping"], BAD_INPUT, b"",
         stderr=["--refuse-clipping: channel 5, value 0 (1000) is beyond the channel's span"],
         absent=["out.raw"]),
    Case("synth: an unknown signal", synth_args("main", "out.raw", signals=False) +
         ["--signal", "1=sin(1, 2)"], BAD_INPUT, b"",
         stderr=["--signal 1=sin(1, 2): unknown signal 'sin'"], absent=["out.raw"]),
    Case("synth: a channel outside the setup's frame", synth_args("main", "out.raw") +
         ["--signal", "2=1"], BAD_INPUT, b"",
         stderr=["--signal 2=1: channel 2 is not in the setup's frame"], absent=["out.raw"]),
    *[Case("synth: a rate of " + rate, ["synth", "main-synth.json", "-o", "out.raw", "--seconds",
                                        "1", "--rate", rate], BAD_INPUT, b"",
           stderr=["--rate: must be a positive number of frames a second"], absent=["out.raw"])
      for rate in ("0", "nan", "-3")],
    Case("synth: a LYRA channel that cannot be encoded is named",
         ["synth", "lyra-zero.json", "-o", "out.raw", "--frames", "5"], BAD_INPUT, b"",
         stderr=["lyra-zero.json: channel 3 cannot be encoded: code -999 converts to -inf"],
         absent=["out.raw"],
         # The divisor runs from -1 to 1 across levels -5000..5000: 0 at level 0.
         before={"lyra-zero.json": json.dumps(LYRA.setup(
             [3], {3: {"offset": 0, "gain": 1, "breakpoints": [-5000, 5000],
                       "coefficients": [-1.0, 1.0]}}, every_channel=False))}),
    Case("verify --html writes the page beside the terminal report",
         ["verify", "--html", "report.html", "points.csv"], CHECK_FAILED, VERIFY_TABLE,
         check=page("report.html", ['<tr class="fail"><td>U2, low</td>',
                                    "3 points: 2 pass, 1 fail"])),
    Case("verify --html of points from standard input",
         ["verify", "--html", "report.html", "-"], OK, stdin=PASSING_POINTS.encode(),
         check=page("report.html", ["<dd>standard input</dd>", "1 points: 1 pass, 0 fail"])),
    Case("verify --html over its points file is refused",
         ["verify", "--html", "points.csv", "points.csv"], BAD_INPUT, b"",
         stderr=["points.csv: is an input of this verification"],
         files={"points.csv": POINTS.encode()}),
    Case("verify --html - is refused: standard output carries the report",
         ["verify", "--html", "-", "points.csv"], BAD_INPUT, b"", stderr=["--html -"]),
]


def feed_fifo(path, data):
    """Writes `data` into the FIFO at `path` once a reader opens it; with `data` None, opens it as
    a reader that closes at once (an output whose reader has gone)."""
    def write():
        with open(path, "rb" if data is None else "wb") as fifo:
            if data is not None:
                fifo.write(data)
    threading.Thread(target=write, daemon=True).start()


def make_fifos(directory, fifos):
    """Makes each FIFO afresh and feeds it once a reader opens it."""
    for name, data in fifos.items():
        path = directory / name
        if path.exists():
            path.unlink()
        os.mkfifo(path)
        feed_fifo(path, data)


def compare_with_reference(case, command, directory, returncode, out, stderr):
    """Runs the case's reference with the same inputs and compares what both gave."""
    make_fifos(directory, case.fifos)
    reference = subprocess.run(command + case.reference, cwd=directory, input=case.stdin or b"",
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120,
                               env=case.env)
    problems = []
    if reference.returncode != returncode:
        problems.append("exit code %d, %d with %s" % (returncode, reference.returncode,
                                                     " ".join(case.reference)))
    if reference.stdout != out:
        problems.append("stdout differs from that of %s (%d and %d bytes)" % (
            " ".join(case.reference), len(out), len(reference.stdout)))
    if reference.stderr.decode("utf-8", "replace") != stderr:
        problems.append("stderr differs from %r of %s" % (
            reference.stderr.decode("utf-8", "replace"), " ".join(case.reference)))
    output = output_of(case.args)
    if output is not None:
        got, wanted = directory / output, directory / ("one-" + output)
        if not got.exists() or not wanted.exists() or got.read_bytes() != wanted.read_bytes():
            problems.append("%s differs from one-%s" % (output, output))
    return problems


def temporary_sizes(process, directory):
    """The sizes of the temporary output files in `directory`: named ones, and natively the
    unnamed ones the process holds open there."""
    sizes = [p.stat().st_size for p in directory.iterdir() if p.name.startswith(".")]
    descriptors = pathlib.Path("/proc/%d/fd" % process.pid)
    try:
        for fd in descriptors.iterdir():
            target = os.readlink(fd)
            if target.startswith(str(directory) + "/") and target.endswith(" (deleted)"):
                sizes.append(fd.stat().st_size)
    except OSError:
        pass
    return sizes


def interrupt_when_written(process, directory, size, number):
    """Sends signal `number` once a temporary output file in `directory` holds `size` bytes."""
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline and process.poll() is None:
        sizes = temporary_sizes(process, directory)
        if sizes and max(sizes) >= size:
            # The chunk's last steps (a header rewritten, the mark) finish before the signal.
            time.sleep(0.2)
            break
        time.sleep(0.02)
    process.send_signal(number)


# What a terminal shows beside the text: escape sequences, line breaks and blanks.
TERMINAL_NOISE = re.compile(r"\x1b\[[0-9;?]*[A-Za-z]|\s")


def run_on_terminal(case, command, directory):
    """Runs `command` on a pseudo-terminal (script(1)) and looks for `contains` on its screen."""
    result = subprocess.run(["script", "-qec", shlex.join(command), "/dev/null"], cwd=directory,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, timeout=120, env=case.env)
    screen = TERMINAL_NOISE.sub("", result.stdout.decode("utf-8", "replace"))
    problems = []
    if result.returncode != case.code:
        problems.append("exit code %d, wanted %d" % (result.returncode, case.code))
    problems += ["the terminal lacks %r" % text for text in case.contains
                 if TERMINAL_NOISE.sub("", text) not in screen]
    if problems:
        problems.append("the terminal showed: %r" % screen[-600:])
    return problems


def run_case(case, command, workdir, examples, retried=False):
    windows = command[-1].lower().endswith(".exe")
    directory = pathlib.Path(tempfile.mkdtemp(dir=workdir))
    for name, content in {**FIXTURES, **case.before}.items():
        data = content.encode() if isinstance(content, str) else content
        (directory / name).write_bytes(data)
    for name, mode in case.modes.items():
        os.chmod(directory / name, mode)
    for name, target in case.links.items():
        os.symlink(target, directory / name)
    make_fifos(directory, case.fifos)
    relative_examples = os.path.relpath(examples, directory)
    args = [a.replace("{examples}", relative_examples).replace("{dir}", str(directory))
            for a in case.args]
    limit = None
    if case.file_limit is not None:
        def limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (case.file_limit, case.file_limit))
    stdout = subprocess.PIPE
    closed_reader = None
    if case.stdout_to == "console":
        return run_on_terminal(case, command + args, directory)
    if case.stdout_to == "/dev/full":
        stdout = open("/dev/full", "wb")
    elif case.stdout_to == "closed":
        closed_reader, stdout = os.pipe()
        os.close(closed_reader)
    elif case.stdout_to == "file":
        stdout = open(directory / "stdout.txt", "wb")
    stdin = open(directory / case.stdin_file, "rb") if case.stdin_file else subprocess.PIPE
    stderr_pipe = subprocess.PIPE
    if case.after_commit is not None:
        stderr_reader, stderr_pipe = os.pipe()
        os.set_blocking(stderr_pipe, False)
        try:
            while True:
                os.write(stderr_pipe, b"\0" * 4096)
        except BlockingIOError:
            pass
        os.set_blocking(stderr_pipe, True)
    process = subprocess.Popen(command + args, cwd=directory, preexec_fn=limit,
                               stdin=stdin, stdout=stdout, stderr=stderr_pipe,
                               env=case.env)
    if case.after_commit is not None:
        os.close(stderr_pipe)
    if stdin is not subprocess.PIPE:
        stdin.close()
    if stdout is not subprocess.PIPE:
        stdout.close() if hasattr(stdout, "close") else os.close(stdout)
    if case.interrupt is not None:
        # Standard input stays open until the process has ended: its end would finish the run.
        process.stdin.write(case.stdin)
        process.stdin.flush()
        interrupt_when_written(process, directory, case.interrupt, case.signal)
        process.wait(timeout=120)
        process.stdin.close()
        out, err = process.stdout.read(), process.stderr.read()
    elif case.after_commit is not None:
        process.stdin.close()
        target, deadline = directory / case.after_commit, time.monotonic() + 60
        while time.monotonic() < deadline and process.poll() is None and not (
                target.exists() and target.read_bytes() == case.files[case.after_commit]):
            time.sleep(0.02)
        time.sleep(0.2)
        process.send_signal(case.signal)
        time.sleep(0.2)
        with os.fdopen(stderr_reader, "rb") as reader:
            err = reader.read().lstrip(b"\0")
        out = process.stdout.read()
        process.wait(timeout=120)
    else:
        out, err = process.communicate(case.stdin or b"", timeout=120)
    out = out or b""
    if case.stdout_to == "file":
        out = (directory / "stdout.txt").read_bytes()
    returncode = process.returncode
    stderr = err.decode("utf-8", "replace")
    problems = []
    code = case.code
    if code == INTERRUPTED:
        code = 130 if windows else -case.signal
    if code == CLOSED_PIPE:
        code = 141 if windows else -signal.SIGPIPE
    # The tool never ends with exit code 1 without a word on stdout or stderr; under Wine, on a
    # loaded machine, a process has been seen to end so before it ran. Such a run is tried once
    # more, in a fresh folder, and said so; a second silent end fails the case as usual.
    if windows and returncode == 1 and not out and not err and code != 1 and not retried:
        print("note: %s: ostrel.exe ended silently with exit code 1; run again" % case.name)
        return run_case(case, command, workdir, examples, retried=True)
    if returncode != code:
        problems.append("exit code %d, wanted %d" % (returncode, code))
    if case.stdout is not None:
        wanted = case.stdout.encode() if isinstance(case.stdout, str) else case.stdout
        if out != wanted:
            problems.append("stdout %r, wanted %r" % (out, wanted))
    for text in case.contains:
        if text.encode() not in out:
            problems.append("stdout lacks %r" % text)
    for text in case.stderr:
        if text not in stderr:
            problems.append("stderr lacks %r" % text)
    for text in case.no_stderr:
        if text in stderr:
            problems.append("stderr holds %r" % text)
    # Every line the tool writes to stderr is one of its messages (Wine adds lines of its own).
    stray = [line for line in stderr.splitlines() if line and not line.startswith("ostrel: ")
             and not (windows and WINE_LINE.match(line))]
    if stray:
        problems.append("stderr lines without the ostrel: prefix: %r" % stray)
    for name, wanted in case.files.items():
        path = directory / name
        got = path.read_bytes() if path.exists() else None
        if got != wanted:
            problems.append("%s holds %r, wanted %r" % (name, got, wanted))
    for name in case.absent:
        if (directory / name).exists():
            problems.append("%s was created" % name)
    # A temporary output file never outlives the run (those of other processes stay).
    left = [p.name for p in directory.iterdir()
            if p.name.startswith(".") and p.name not in case.files]
    if left:
        problems.append("left behind: %s" % ", ".join(left))
    if case.check is not None:
        problems += (case.check(directory, out) if getattr(case.check, "reads_stdout", False)
                     else case.check(directory))
    if case.reference is not None:
        problems += compare_with_reference(case, command, directory, returncode, out, stderr)
    if problems:
        problems.append("stderr was: %s" % stderr.strip())
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--examples", required=True)
    parser.add_argument("command", nargs="+")
    options = parser.parse_args()
    TOOL.extend(options.command)
    platform = "windows" if options.command[-1].lower().endswith(".exe") else "native"
    cases = [c for c in CASES if c.only in (None, platform)]
    failures = 0
    with tempfile.TemporaryDirectory() as workdir:
        with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 4) as pool:
            futures = {pool.submit(run_case, c, options.command, workdir,
                                   os.path.abspath(options.examples)): c for c in cases}
            for future, case in futures.items():
                problems = future.result()
                if problems:
                    failures += 1
                    print("FAIL %s\n  %s" % (case.name, "\n  ".join(problems)))
    print("%d of %d cases passed" % (len(cases) - failures, len(cases)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
