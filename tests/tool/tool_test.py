#!/usr/bin/env python3
"""End-to-end cases of the `ostrel` tool: each case runs the built program (natively, or ostrel.exe
through the Wine wrapper) on small fixtures or the sample data and compares its exit code, output
and diagnostics with values derived by hand.

usage: tool_test.py --examples DIR -- COMMAND...
"""
import argparse
import concurrent.futures
import json
import os
import pathlib
import struct
import subprocess
import sys
import tempfile

OK, CHECK_FAILED, BAD_INPUT, MISMATCH = 0, 1, 2, 3


def word24(channel, code):
    return ((channel - 1) << 27) | (code & 0xFFFFFF)


def word18(channel, code):
    return ((channel - 1) << 18) | (code & 0x3FFFF)


def raw(words):
    return struct.pack("<%dI" % len(words), *words)


def f64(*values):
    return struct.pack("<%dd" % len(values), *values)


def f32(*values):
    return struct.pack("<%df" % len(values), *values)


# Main family: channel 1 (0.5 per code above zero, 0.25 below, offset 1) and channel 2 (2 and 4,
# no offset); a frame is channel 1, channel 2.
MAIN = {
    "family": "main",
    "channels": [
        {"channel": 1, "offset": 1, "positiveGain": 0.5, "negativeGain": 0.25},
        {"channel": 2, "offset": 0, "positiveGain": 2, "negativeGain": 4},
    ],
    "listA": [1],
    "listB": [2],
}
MAIN_WORDS = [word24(1, 10), word24(2, -3), word24(1, -8), word24(2, 0),
              word24(1, 8388607), word24(2, -8388608)]
# 10*0.5-1, -3*4, -8*0.25-1, 0, 8388607*0.5-1, -8388608*4
MAIN_VALUES = [4, -12, -3, 0, 4194302.5, -33554432]
MAIN_CSV = ("frame,position,channel,value\n"
            "0,0,1,4\n0,1,2,-12\n1,0,1,-3\n1,1,2,0\n2,0,1,4194302.5\n2,1,2,-33554432\n")
# Frame 1, position 1 carries channel 5 where channel 2 is expected.
MISMATCH_WORDS = MAIN_WORDS[:3] + [word24(5, 0)] + MAIN_WORDS[4:]

# Channel 1 stands twice in a frame, channels 2 and 3 once: frame 1, 2, 1, 3.
TWICE = dict(MAIN, channels=MAIN["channels"] + [
    {"channel": 3, "offset": 0, "positiveGain": 1, "negativeGain": 1}],
    listA=[1, 1], listB=[2, 3])
TWICE_WORDS = [word24(1, 2), word24(2, 1), word24(1, 4), word24(3, 7),
               word24(1, 6), word24(2, 2), word24(1, 8), word24(3, 9)]

# LYRA module, channel 4: gain 1, no offset, levels of 1000 codes, divisor 1 from level 100 up to
# 1.25 at 200 and 2 from 300 on.
LYRA = {
    "family": "lyra", "codeScale": 1000,
    "channels": [{"channel": 4, "offset": 0, "gain": 1, "breakpoints": [100, 200, 300],
                  "coefficients": [1.0, 1.25, 2.0]},
                 {"channel": 16, "offset": 0.5, "gain": 0.5}],
    "listA": [4, 16],
}
# 50000 below the first breakpoint, 200000 on the second, 300000 at the last; 16: 2*0.5-0.5.
LYRA_WORDS = [word24(4, 50000), word24(16, 2), word24(4, 200000), word24(16, 2),
              word24(4, 300000), word24(16, 2)]

# Range-selected family: group 0 in range 0, group 1 in range 2. Channel 1 (group 0) and channel
# 2 (group 1) carry distinct gains in every range, so a wrong range shows.
def _ranges(scale):
    return [{"offset": 0, "positiveGain": scale * g, "negativeGain": scale * g * 2}
            for g in (1, 10, 100)]


RANGE = {
    "family": "range", "groupRange": [0, 2, 0, 0],
    "channels": [{"channel": 1, "ranges": _ranges(1)}, {"channel": 2, "ranges": _ranges(0.5)}],
    "listA": [1], "listB": [2],
}
# 3*1, -4*(0.5*100*2), 131071*1, 0
RANGE_WORDS = [word18(1, 3), word18(2, -4), word18(1, 131071), word18(2, 0)]

POINTS = ("# a comment line\n"
          "point,check,normalising,reference,measured,limit\n"
          "U1,proc,10,5,5.012,0.15\n"
          "\"U2, low\",proc,10,5,5.02,0.15\n"
          "R1,abs,,1.0,1.1,0.1\n")
VERIFY_TABLE = ("point    check  reference  measured   limit   error  verdict\n"
                "U1       proc           5     5.012  0.15 %  0.12 %  pass\n"
                "U2, low  proc           5      5.02  0.15 %  0.20 %  fail\n"
                "R1       abs          1.0       1.1     0.1     0.1  pass\n"
                "\n3 points: 2 pass, 1 fail\n")
PASSING_POINTS = "point,check,normalising,reference,measured,limit\nR1,abs,,2.5,2.0,0.5\n"

FIXTURES = {
    "main.json": json.dumps(MAIN),
    "main.raw": raw(MAIN_WORDS),
    "mismatch.raw": raw(MISMATCH_WORDS),
    "selected.json": json.dumps(dict(MAIN, selection={"listA": [0], "listB": [True]})),
    "twice.json": json.dumps(TWICE),
    "twice.raw": raw(TWICE_WORDS),
    # Three frames and two stray bytes.
    "ragged.raw": raw(MAIN_WORDS) + b"\x01\x02",
    "short.raw": b"\x01\x02\x03\x04\x05\x06",
    "broken.json": '{\n  "family": "main",\n  "listA": [1,\n}',
    "commented.json": "// setup\n" + json.dumps(MAIN).replace('"listA"', '/* list */ "listA"'),
    "no-listB.json": json.dumps({k: v for k, v in MAIN.items() if k != "listB"}),
    "long.json": json.dumps(dict(MAIN, listA=[1] * 257, listB=[2] * 257)),
    "channel33.json": json.dumps(dict(MAIN, listA=[33])),
    "uncalibrated.json": json.dumps(dict(MAIN, listB=[7])),
    "typo.json": json.dumps(dict(MAIN, channels=[
        {"channel": 1, "offset": 1, "postiveGain": 0.5, "negativeGain": 0.25}])),
    "uneven.json": json.dumps(dict(MAIN, listB=[2, 2])),
    "lyra.json": json.dumps(LYRA),
    "lyra.raw": raw(LYRA_WORDS),
    "lyra-mismatch.raw": raw(LYRA_WORDS[:3] + [word24(4, 0)] + LYRA_WORDS[4:]),
    "lyra17.json": json.dumps(dict(LYRA, listA=[4, 17])),
    "range.json": json.dumps(RANGE),
    "range.raw": raw(RANGE_WORDS),
    "points.csv": POINTS,
    "passing.csv": PASSING_POINTS,
    "bad-check.csv": "point,check,normalising,reference,measured,limit\nX,rel,,1,1,0\n",
    "bad-number.csv": "point,check,normalising,reference,measured,limit\nX,abs,,1,1.0.0,0\n",
    "no-column.csv": "point,check,reference,measured,limit\n",
    "old.html": "an earlier page\n",
}


class Case:
    """One run: arguments, wanted exit code, wanted standard output (exact bytes, or text that
    must appear), text that must appear in stderr, files wanted (exact bytes) or not wanted
    afterwards, and pages wanted with texts they must hold."""

    def __init__(self, name, args, code, stdout=None, contains=(), stderr=(), files=None,
                 absent=(), pages=None):
        self.name, self.args, self.code = name, args, code
        self.stdout, self.contains, self.stderr = stdout, contains, stderr
        self.files, self.absent, self.pages = files or {}, absent, pages or {}


CASES = [
    # --- Main family conversion
    Case("interleaved CSV", ["convert", "main.json", "main.raw"], OK, MAIN_CSV),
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
                 "converting the 3 whole frames and ignoring the last 2 bytes"]),

    # --- Channel mismatch: the library's message in UTF-8, where it happened, what came before
    Case("mismatch keeps the values before it",
         ["convert", "main.json", "mismatch.raw"], MISMATCH,
         "frame,position,channel,value\n0,0,1,4\n0,1,2,-12\n1,0,1,-3\n",
         stderr=["mismatch.raw: channel mismatch at frame 1, position 1 (word 3 of the capture)",
                 "ожидали канал 2, получили 5"]),
    Case("mismatch in a later chunk",
         ["convert", "--chunk-frames", "1", "--format", "binary", "-o", "cut.f64", "main.json",
          "mismatch.raw"], MISMATCH, b"", stderr=["at frame 1, position 1"],
         files={"cut.f64": f64(4, -12, -3)}),
    Case("the main family's per-channel conversion takes channels from the scan list alone",
         ["convert", "--layout", "channels", "main.json", "mismatch.raw"], OK,
         "frame,ch1,ch2\n0,4,-12\n1,-3,0\n2,4194302.5,-33554432\n"),

    # --- Bad input
    Case("malformed JSON names the line", ["convert", "-o", "x.out", "broken.json", "main.raw"],
         BAD_INPUT, b"", stderr=["broken.json: malformed JSON", "line 4"], absent=["x.out"]),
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
         files={"main.raw": raw(MAIN_WORDS)}),

    # --- Sample data
    Case("sample capture", ["convert", "{examples}/main.json", "{examples}/main.raw"], OK,
         contains=["frame,position,channel,value\n0,0,1,-0.0005\n"]),
    Case("demo", ["demo", "--examples", "{examples}"], OK,
         contains=["== A verification report", "0,0,1,-0.0005\n"],
         stderr=["main-mismatch.raw: channel mismatch at frame 1, position 3",
                 "ожидали канал 18, получили 7"]),

    # --- LYRA module
    Case("LYRA interleaved", ["convert", "lyra.json", "lyra.raw"], OK,
         "frame,position,channel,value\n0,0,4,50000\n0,1,16,0.5\n1,0,4,160000\n1,1,16,0.5\n"
         "2,0,4,150000\n2,1,16,0.5\n"),
    Case("LYRA f32", ["convert", "--format", "binary", "--float", "lyra.json", "lyra.raw"], OK,
         f32(50000, 0.5, 160000, 0.5, 150000, 0.5)),
    Case("LYRA per channel stops at a mismatch",
         ["convert", "--layout", "channels", "lyra.json", "lyra-mismatch.raw"], MISMATCH,
         "frame,ch4,ch16\n0,50000,0.5\n1,160000,\n",
         stderr=["at frame 1, position 1", "ожидали канал 16, получили 4"]),
    Case("LYRA channel outside the module", ["convert", "lyra17.json", "lyra.raw"], BAD_INPUT,
         b"", stderr=["listA[1]: channel 17 is outside the family's channels 1..16"]),

    # --- Range-selected family
    Case("range family per channel uses each group's range",
         ["convert", "--layout", "channels", "range.json", "range.raw"], OK,
         "frame,ch1,ch2\n0,3,-400\n1,131071,0\n"),

    # --- One code through the single-code exports
    Case("a decimal code", ["code", "main.json", "1", "10"], OK, "value: 4\n"),
    Case("a whole word: the tag plays no part", ["code", "main.json", "2", "0xF8FFFFFD"], OK,
         "value: -12\n"),
    Case("a LYRA code with its linearity correction", ["code", "lyra.json", "4", "200000"], OK,
         "value: 160000\n"),
    Case("range family: the group's range, or the one named",
         ["code", "range.json", "2", "-4"], OK, "value: -400\n"),
    Case("range family: a named range", ["code", "range.json", "2", "-4", "--range", "0"], OK,
         "value: -4\n"),
    Case("a code wider than the family's", ["code", "main.json", "1", "8388608"], BAD_INPUT, b"",
         stderr=['CODE: "8388608" is neither a code from -8388608 to 8388607']),
    Case("a channel without calibration", ["code", "main.json", "3", "1"], BAD_INPUT, b"",
         stderr=['main.json: channel 3 has no calibration']),

    # --- Checks and verification
    Case("reduced-error check passes", ["check", "proc", "10", "5", "5.012", "0.15"], OK,
         'tolerance text: "  0.15"\nreduced-error text: "   0.12"\nverdict: pass\n'),
    Case("the second library's check", ["check", "proc", "--library", "ostrelm_math", "10", "5",
                                         "5.012", "0.15"], OK,
         'tolerance text: "  0.15"\nreduced-error text: "   0.12"\nverdict: pass\n'),
    Case("reduced-error check fails", ["check", "proc", "10", "5", "5.02", "0.15"], CHECK_FAILED,
         'tolerance text: "  0.15"\nreduced-error text: "   0.20"\nverdict: fail\n'),
    Case("negative arguments", ["check", "proc", "100", "0", "-0.04", "1.5"], OK,
         contains=['reduced-error text: "  -0.1"']),
    Case("absolute check passes within the slack", ["check", "abs", "1.0", "1.1", "0.1"], OK,
         "difference: 0.1\nverdict: pass\n"),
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

    # --- Pages (what they show in a browser: page_test.py). Written through a temporary file:
    # an earlier file stays until the new page is whole.
    Case("plot writes one page", ["plot", "main.json", "main.raw", "-o", "main.html"], OK, b"",
         pages={"main.html": ["<!DOCTYPE html>", "<h1>main.raw</h1>", "<dd>3 frames</dd>"]}),
    Case("plot replaces an earlier page", ["plot", "-o", "old.html", "main.json", "main.raw"], OK,
         b"", pages={"old.html": ["<!DOCTYPE html>"]}),
    Case("a failed plot leaves the earlier page", ["plot", "-o", "old.html", "typo.json",
                                                   "main.raw"], BAD_INPUT, b"",
         stderr=["unknown field"], files={"old.html": b"an earlier page\n"}),
    Case("plot of a capture that stops at a mismatch writes the page and says so",
         ["plot", "-o", "cut.html", "main.json", "mismatch.raw"], MISMATCH, b"",
         stderr=["mismatch.raw: channel mismatch at frame 1, position 1 (word 3 of the capture)"],
         pages={"cut.html": ["channel mismatch at frame 1, position 1 (word 3 of the capture): "
                             "ожидали канал 2, получили 5"]}),
    Case("plot into a missing folder", ["plot", "-o", "no/such/p.html", "main.json", "main.raw"],
         BAD_INPUT, b"", stderr=["no/such/p.html: cannot be written"]),
    Case("plot over its capture is refused", ["plot", "-o", "main.raw", "main.json", "main.raw"],
         BAD_INPUT, b"", stderr=["main.raw: is an input of this plot"],
         files={"main.raw": raw(MAIN_WORDS)}),
    Case("plot needs at least one point", ["plot", "--points", "0", "-o", "p.html", "main.json",
                                           "main.raw"], BAD_INPUT, absent=["p.html"]),
    Case("plot needs a positive rate", ["plot", "--rate", "-5", "-o", "p.html", "main.json",
                                        "main.raw"], BAD_INPUT, absent=["p.html"]),
    Case("verify --html writes the page beside the terminal report",
         ["verify", "--html", "report.html", "points.csv"], CHECK_FAILED, VERIFY_TABLE,
         pages={"report.html": ['<tr class="fail"><td>U2, low</td>', "3 points: 2 pass, 1 fail"]}),
    Case("verify --html over its points file is refused",
         ["verify", "--html", "points.csv", "points.csv"], BAD_INPUT, b"",
         stderr=["points.csv: is an input of this verification"],
         files={"points.csv": POINTS.encode()}),
]


def run_case(case, command, workdir, examples):
    directory = pathlib.Path(tempfile.mkdtemp(dir=workdir))
    for name, content in FIXTURES.items():
        data = content.encode() if isinstance(content, str) else content
        (directory / name).write_bytes(data)
    relative_examples = os.path.relpath(examples, directory)
    args = [a.replace("{examples}", relative_examples) for a in case.args]
    result = subprocess.run(command + args, cwd=directory, capture_output=True, timeout=120)
    stderr = result.stderr.decode("utf-8", "replace")
    problems = []
    if result.returncode != case.code:
        problems.append("exit code %d, wanted %d" % (result.returncode, case.code))
    if case.stdout is not None:
        wanted = case.stdout.encode() if isinstance(case.stdout, str) else case.stdout
        if result.stdout != wanted:
            problems.append("stdout %r, wanted %r" % (result.stdout, wanted))
    for text in case.contains:
        if text.encode() not in result.stdout:
            problems.append("stdout lacks %r" % text)
    for text in case.stderr:
        if text not in stderr:
            problems.append("stderr lacks %r" % text)
    for name, wanted in case.files.items():
        path = directory / name
        got = path.read_bytes() if path.exists() else None
        if got != wanted:
            problems.append("%s holds %r, wanted %r" % (name, got, wanted))
    for name in case.absent:
        if (directory / name).exists():
            problems.append("%s was created" % name)
    for name, texts in case.pages.items():
        path = directory / name
        page = path.read_bytes().decode("utf-8", "replace") if path.exists() else ""
        problems += ["%s lacks %r" % (name, text) for text in texts if text not in page]
    problems += ["%s was left behind" % p.name for p in directory.rglob(".*.tmp")]
    if problems:
        problems.append("stderr was: %s" % stderr.strip())
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--examples", required=True)
    parser.add_argument("command", nargs="+")
    options = parser.parse_args()
    failures = 0
    with tempfile.TemporaryDirectory() as workdir:
        with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 4) as pool:
            futures = {pool.submit(run_case, c, options.command, workdir,
                                   os.path.abspath(options.examples)): c for c in CASES}
            for future, case in futures.items():
                problems = future.result()
                if problems:
                    failures += 1
                    print("FAIL %s\n  %s" % (case.name, "\n  ".join(problems)))
    print("%d of %d cases passed" % (len(CASES) - failures, len(CASES)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
