#!/usr/bin/env python3
"""The pages `ostrel plot` and `ostrel verify --html` write, opened in headless Chromium: the
page's script runs without an error and reports what it drew; the envelope it drew holds, bucket
by bucket, the lowest and highest value that `ostrel convert --format binary` gives for the same
frames; a capture that stops at a channel mismatch is drawn up to the failing word and marked; the
report shows the terminal report's texts; the texts the pages embed stay text. Screenshots of both
pages go to the output folder.

usage: page_test.py --chromium PATH --output DIR -- OSTREL...
"""
import argparse
import concurrent.futures
import datetime
import html.parser
import json
import math
import os
import pathlib
import re
import shutil
import struct
import subprocess
import sys
import tempfile

# The tests' records, shared with the package's tests (tests/python/records.py).
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "python"))
from records import MAIN, capture  # noqa: E402

# A frame is channel 1, 2, 3, 3 (listA [1, 3], listB [2, 3]); the selection leaves the second
# position of channel 3 out, so its words (carrying the skip value's place) must never show.
SETUP = MAIN.setup([1, 2, 3, 3], {1: (1e-6, 1e-6, 0), 2: (0.5, 0.5, 0.25), 3: (2, 4, -1)},
                   selection=[1, 1, 1, 0], every_channel=False)
POSITIONS = [(1, True), (2, True), (3, True), (3, False)]
FRAMES, POINTS, RATE = 1000, 64, 2000
SPIKE_FRAME = 517  # one word of channel 1 at full scale: peak detect must keep it


def wave_words(frames):
    words = []
    for f in range(frames):
        ch1 = 8388607 if f == SPIKE_FRAME else round(1e6 * math.sin(2 * math.pi * f / 200))
        words += MAIN.words([1, 2, 3, 3], [ch1, f % 97 - 40, 5 if f // 50 % 2 else -5, 8000000])
    return words


MISMATCH_FRAME, MISMATCH_POSITION = 250, 2
MISMATCH_WORDS = wave_words(300)
MISMATCH_WORDS[MISMATCH_FRAME * 4 + MISMATCH_POSITION] = MAIN.word(5, 0)
# A capture name that would be markup if the page did not escape it; Windows file names cannot
# hold < > or ", so there the name tests the escape of & and '.
HOSTILE_NAMES = {"native": "<i>cut<b>&amp;'\"<script>.raw", "windows": "cut &amp; 'x'.raw"}
MISMATCH_TEXT = ("channel mismatch at frame 250, position 2 (word 1002 of the capture): "
                 "ожидали канал 3, получили 5 (expected channel 3, got channel 5)")

POINTS_CSV = ("point,check,normalising,reference,measured,limit\n"
              "Напряжение 5 В,proc,10,5,5.012,0.15\n"
              "\"<img src=x onerror=alert(1)> & co\",proc,10,5,5.02,0.15\n"
              "R1,abs,,1.0,1.1,0.1\n")
POINTS_WRITTEN = 1715000000  # the points file's modification time, set by the test


class Dom(html.parser.HTMLParser):
    """The parts of a dumped DOM the checks read: elements by id (attributes and text), the text
    of every element by tag, and the rows of table cells."""

    def __init__(self, text):
        super().__init__()
        self.by_id, self.texts, self.rows, self.tags = {}, {}, [], []
        self._open = []
        self.feed(text)

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        self.tags.append(tag)
        node = {"tag": tag, "attrs": attrs, "text": ""}
        if tag in ("meta", "link", "br", "img", "input"):
            return
        if tag == "tr":
            self.rows.append({"class": attrs.get("class"), "cells": []})
        self._open.append(node)
        if "id" in attrs:
            self.by_id[attrs["id"]] = node

    def handle_endtag(self, tag):
        while self._open:
            node = self._open.pop()
            self.texts.setdefault(node["tag"], []).append(node["text"])
            if node["tag"] in ("td", "th") and self.rows:
                self.rows[-1]["cells"].append(node["text"])
            if node["tag"] == tag:
                break

    def handle_data(self, data):
        for node in self._open:
            node["text"] += data


def chromium_command(chromium, profile):
    command = [chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               "--user-data-dir=" + profile, "--enable-logging=stderr", "--v=0",
               "--hide-scrollbars", "--virtual-time-budget=5000"]
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        command.append("--no-sandbox")  # Chromium refuses to start as root otherwise
    return command


def open_page(chromium, page, *how):
    """Runs Chromium on `page` with `how` (--dump-dom, or --screenshot=...). Returns its standard
    output and the page's console messages."""
    profile = tempfile.mkdtemp(prefix="chromium-")
    try:
        result = subprocess.run(chromium_command(chromium, profile) + list(how) +
                                [page.resolve().as_uri()], capture_output=True, timeout=120)
    finally:
        shutil.rmtree(profile, ignore_errors=True)
    stderr = result.stderr.decode("utf-8", "replace")
    console = [line for line in stderr.splitlines() if ":CONSOLE" in line]
    if result.returncode != 0:
        console.append("chromium exited with %d: %s" % (result.returncode, stderr[-2000:]))
    return result.stdout.decode("utf-8"), console


def run(command, *args, cwd, code):
    result = subprocess.run(command + list(args), cwd=cwd, capture_output=True, timeout=120)
    if result.returncode != code:
        raise AssertionError("%s: exit code %d, wanted %d; stderr: %s" % (
            " ".join(args), result.returncode, code, result.stderr.decode("utf-8", "replace")))
    return result.stdout.decode("utf-8")


def expected_envelope(values, per_bucket):
    """Per channel, per bucket, [lowest, highest] of the converted positions among `values` (the
    interleaved binary conversion), None where the channel has no value in the bucket."""
    channels = sorted({c for c, converted in POSITIONS if converted})
    buckets = math.ceil(math.ceil(len(values) / len(POSITIONS)) / per_bucket)
    envelope = {c: [None] * buckets for c in channels}
    for i, value in enumerate(values):
        channel, converted = POSITIONS[i % len(POSITIONS)]
        if not converted:
            continue
        b = i // len(POSITIONS) // per_bucket
        low_high = envelope[channel][b]
        envelope[channel][b] = [min(low_high[0], value), max(low_high[1], value)] \
            if low_high else [value, value]
    return envelope


def check_drawn(problems, name, dom, console, wanted_charts, wanted):
    """The page ran without an error and drew, per channel, `wanted` (its envelope)."""
    problems += ["%s: console: %s" % (name, line) for line in console]
    drawn = dom.by_id.get("drawn")
    if drawn is None or "data-report" not in drawn["attrs"]:
        problems.append("%s: the page reported nothing: %r" % (name, drawn))
        return None
    report = json.loads(drawn["attrs"]["data-report"])
    if report["errors"]:
        problems.append("%s: the page's errors: %s" % (name, report["errors"]))
        return None
    if (report["charts"], report["painted"]) != (wanted_charts, wanted_charts):
        problems.append("%s: %d charts, %d painted; wanted %d" % (
            name, report["charts"], report["painted"], wanted_charts))
    series = {s["channel"]: s for s in report["series"]}
    if sorted(series) != sorted(wanted):
        problems.append("%s: channels %s drawn, wanted %s" % (name, sorted(series), sorted(wanted)))
        return report
    for channel, buckets in wanted.items():
        present = [b for b in buckets if b is not None]
        got = series[channel]
        want = {"points": len(buckets), "values": len(present),
                "low": min(b[0] for b in present), "high": max(b[1] for b in present)}
        for key, value in want.items():
            if got[key] != value:
                problems.append("%s: ch%d %s %r, wanted %r" % (name, channel, key, got[key], value))
    return report


def check_data(problems, name, dom, wanted):
    """The page's data: bucket by bucket what the binary conversion gives, gaps as null."""
    data = json.loads(dom.by_id["capture-data"]["text"])
    for channel in data["channels"]:
        buckets = wanted.get(channel["channel"])
        got = [None if low is None else [low, high]
               for low, high in zip(channel["low"], channel["high"])]
        if got != buckets:
            first = next((b for b, (g, w) in enumerate(zip(got, buckets or [])) if g != w), None)
            problems.append("%s: ch%d: %d buckets, first differing %s: %r, wanted %r" % (
                name, channel["channel"], len(got), first,
                got[first] if first is not None else None,
                buckets[first] if first is not None and buckets else None))
    return data


def binary_values(command, workdir, capture, code):
    run(command, "convert", "--format", "binary", "-o", "values.f64", "setup.json", capture,
        cwd=workdir, code=code)
    data = (workdir / "values.f64").read_bytes()
    return list(struct.unpack("<%dd" % (len(data) // 8), data))


def plot_cases(command, chromium, workdir, output, problems):
    hostile_name = HOSTILE_NAMES["windows" if command[-1].lower().endswith(".exe") else "native"]
    (workdir / "setup.json").write_text(json.dumps(SETUP))
    (workdir / "waves.raw").write_bytes(capture(wave_words(FRAMES)))
    (workdir / hostile_name).write_bytes(capture(MISMATCH_WORDS))
    run(command, "plot", "setup.json", "waves.raw", "-o", "waves.html", "--points", str(POINTS),
        "--rate", str(RATE), cwd=workdir, code=0)
    run(command, "plot", "setup.json", hostile_name, "-o", "cut.html", "--view", "overlaid",
        cwd=workdir, code=3)

    per_bucket = math.ceil(FRAMES / POINTS)
    waves = expected_envelope(binary_values(command, workdir, "waves.raw", 0), per_bucket)
    cut_values = binary_values(command, workdir, hostile_name, 3)
    if len(cut_values) != MISMATCH_FRAME * 4 + MISMATCH_POSITION:
        problems.append("the binary conversion stopped after %d values" % len(cut_values))
    cut = expected_envelope(cut_values, 1)

    with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
        waves_dom = pool.submit(open_page, chromium, workdir / "waves.html", "--dump-dom")
        cut_dom = pool.submit(open_page, chromium, workdir / "cut.html", "--dump-dom")
        shot = pool.submit(open_page, chromium, workdir / "waves.html", "--window-size=1100,900",
                           "--screenshot=" + str(output / "plot.png"))
        (waves_text, waves_console), (cut_text, cut_console) = waves_dom.result(), cut_dom.result()
        problems += ["screenshot: " + line for line in shot.result()[1]]

    dom = Dom(waves_text)
    report = check_drawn(problems, "waves", dom, waves_console, len(waves), waves)
    data = check_data(problems, "waves", dom, waves)
    if data["framesPerPoint"] != per_bucket:
        problems.append("waves: %d frames a point, wanted %d" % (data["framesPerPoint"], per_bucket))
    if waves[1][SPIKE_FRAME // per_bucket][1] != 8388607 * 1e-6:
        problems.append("waves: the spike is not in the binary conversion's envelope")
    last_x = (len(waves[1]) - 1) * per_bucket / RATE
    if report and report["x"] != [0, last_x]:
        problems.append("waves: x from %s, wanted [0, %r] seconds" % (report["x"], last_x))

    dom = Dom(cut_text)
    report = check_drawn(problems, "cut", dom, cut_console, 1, cut)
    check_data(problems, "cut", dom, cut)
    if report and (report["view"], report["marked"]) != ("overlaid", 1):
        problems.append("cut: view %s, %d charts marked; wanted overlaid, 1" % (
            report["view"], report["marked"]))
    alert = dom.by_id.get("mismatch", {"text": ""})["text"]
    if MISMATCH_TEXT not in alert:
        problems.append("cut: the mismatch text %r is not in %r" % (MISMATCH_TEXT, alert))
    if dom.texts.get("h1") != [hostile_name] or {"i", "b"} & set(dom.tags):
        problems.append("cut: the capture's name was not kept as text: h1 %r" % dom.texts.get("h1"))
    if not (output / "plot.png").exists():
        problems.append("no screenshot was written")


def report_cases(command, chromium, workdir, output, problems):
    points = workdir / "points.csv"
    points.write_text(POINTS_CSV, encoding="utf-8")
    os.utime(points, (POINTS_WRITTEN, POINTS_WRITTEN))
    terminal = run(command, "verify", "points.csv", cwd=workdir, code=1)
    run(command, "verify", "--html", "report.html", "points.csv", cwd=workdir, code=1)
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        dump = pool.submit(open_page, chromium, workdir / "report.html", "--dump-dom")
        shot = pool.submit(open_page, chromium, workdir / "report.html", "--window-size=900,500",
                           "--screenshot=" + str(output / "report.png"))
        text, console = dump.result()
        problems += ["report screenshot: " + line for line in shot.result()[1]]
    problems += ["report: console: " + line for line in console]
    dom = Dom(text)

    # The terminal table's cells (columns two or more blanks apart; an empty cell is only more
    # blanks) and its summary line.
    lines = terminal.rstrip("\n").split("\n")
    table = [re.split(r"  +", line.strip()) for line in lines[:-2]]
    cells = [[cell for cell in row["cells"] if cell] for row in dom.rows]
    if cells != table:
        problems.append("report: cells %r, the terminal's %r" % (cells, table))
    failing = [row["cells"][0] for row in dom.rows if row["class"] == "fail"]
    if failing != ["<img src=x onerror=alert(1)> & co"]:
        problems.append("report: rows marked failing: %r" % failing)
    if "img" in dom.tags:
        problems.append("report: a point's name became markup")
    summary = dom.by_id.get("summary", {"text": None})["text"]
    if summary != lines[-1]:
        problems.append("report: summary %r, the terminal's %r" % (summary, lines[-1]))
    written = datetime.datetime.fromtimestamp(POINTS_WRITTEN, datetime.timezone.utc)
    inputs = "points.csv, written " + written.strftime("%Y-%m-%d %H:%M:%S UTC")
    if inputs not in dom.texts.get("dd", []):
        problems.append("report: no %r among the inputs %r" % (inputs, dom.texts.get("dd")))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--chromium", required=True)
    parser.add_argument("--output", required=True, type=pathlib.Path)
    parser.add_argument("command", nargs="+")
    options = parser.parse_args()
    options.output.mkdir(parents=True, exist_ok=True)
    failures = 0
    with tempfile.TemporaryDirectory() as workdir:
        for check in (plot_cases, report_cases):
            problems = []
            try:
                check(options.command, options.chromium, pathlib.Path(workdir), options.output,
                      problems)
            except AssertionError as error:
                problems.append(str(error))
            if problems:
                failures += 1
                print("FAIL %s\n  %s" % (check.__name__, "\n  ".join(problems)))
    print("%d passed, %d failed" % (2 - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
