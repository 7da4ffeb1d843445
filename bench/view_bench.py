#!/usr/bin/env python3
"""Benchmark of `ostrel view`: how long the server takes to answer the page's question for any
range and zoom on large captures, how much memory it holds, and whether a stream at 10 M words/s
into a FIFO loses a frame.

For each capture size (GiB; 32-word frames of 32 channels, random codes, in the page cache): the
index build as the server prints it, then answers to a page 1500 columns wide for ranges of every
span from 2 frames to the whole capture (spans a factor of about 1.8 apart, each at random
places, and the spans at the thresholds where the answer switches from converted words to the
envelope levels), timed from the request to the last byte over one kept-alive connection; the
median and the worst, and the server's memory: its own (RssAnon: the envelope, buffers, stacks)
and the capture's pages it maps from the page cache (RssFile, RssShmem), which the kernel may drop. Then a FIFO
fed at the rate for the time given, paced in 1 MiB writes, while a stand-in for the page asks for
the whole stream at 1500 columns again and again without a pause (the most a page can ask); at the
end the frames the server holds against the frames written, the answers the stand-in got, and the
server's memory.

usage: python3 bench/view_bench.py OSTREL [--sizes 2,8] [--folder DIR] [--live-seconds 60]
       [--rate 10e6]
(with OSTREL_HOST_LIBRARY naming the host layer the tests' records read the families from, e.g.
build/native/bin/libostrel_host.so, or with the package installed)
"""
import argparse
import http.client
import json
import os
import pathlib
import random
import re
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "python"))
from records import BENCH_FRAME, BENCH_MAIN_CHANNELS, MAIN, random_capture  # noqa: E402

FRAME = len(BENCH_FRAME)
WIDTH = 1500
MEMORY = ("  server memory: %(RssAnon).0f MiB its own, %(RssFile).0f MiB of mapped files and "
          "%(RssShmem).0f MiB shared resident (peak of all %(VmHWM).0f MiB)")
BASE_FRAMES = 256  # the index's first level: frames a block (tools/ostrel/view/capture_index.h)

def write_capture(path, gibibytes):
    frames = (gibibytes << 30) // (4 * FRAME)
    with open(path, "wb") as out:
        step = 1 << 18
        for first in range(0, frames, step):
            out.write(random_capture(MAIN, BENCH_FRAME, min(step, frames - first),
                                     seed=first).tobytes())
    return frames

def memory(pid):
    fields = {}
    for line in pathlib.Path("/proc/%d/status" % pid).read_text().splitlines():
        key, _, value = line.partition(":")
        if key in ("RssAnon", "RssFile", "RssShmem", "VmHWM"):
            fields[key] = int(value.split()[0]) / 1024
    return fields

def start(ostrel, setup, capture, env=None):
    server = subprocess.Popen([ostrel, "view", setup, capture, "--port", "0"],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              env=dict(os.environ, **(env or {})))
    printed = []
    for line in server.stdout:
        printed.append(line.rstrip())
        match = re.search(r"http://([^/]+)/\?t=([0-9a-f]+)", line)
        if match:
            return server, match.group(1), match.group(2), printed
    raise RuntimeError("ostrel view printed no address: %s %s" % (printed, server.stderr.read()))

def ask(connection, host, token, first, end):
    connection.request("GET", "/data?t=%s&from=%d&to=%d&width=%d" % (token, first, end, WIDTH),
                       headers={"Host": host})
    response = connection.getresponse()
    return json.loads(response.read())

def zoom_case(ostrel, folder, gibibytes):
    capture = folder / ("view-%d.raw" % gibibytes)
    setup = folder / "view-bench.json"
    setup.write_text(json.dumps(MAIN.setup(BENCH_FRAME, BENCH_MAIN_CHANNELS)))
    started = time.perf_counter()
    frames = write_capture(capture, gibibytes)
    print("%d GiB capture: %d frames written in %.1f s" % (gibibytes, frames,
                                                           time.perf_counter() - started))
    subprocess.run(["cat", str(capture)], stdout=subprocess.DEVNULL, check=True)  # page cache
    server, host, token, printed = start(ostrel, str(setup), str(capture))
    try:
        print("  " + printed[0])
        connection = http.client.HTTPConnection(*host.split(":"))
        rng = random.Random(1)
        spans, span = [], 2.0
        while span < frames:
            spans.append(int(span))
            span *= 1.8
        spans.append(frames)
        # Where the answer changes its way: values, converted words, the levels.
        spans += [WIDTH, WIDTH + 1, 2 * BASE_FRAMES * WIDTH - 1, 2 * BASE_FRAMES * WIDTH]
        times = {}
        for span in spans:
            for _ in range(5):
                first = rng.randrange(0, frames - span + 1)
                t0 = time.perf_counter()
                answer = ask(connection, host, token, first, first + span)
                times.setdefault(span, []).append(time.perf_counter() - t0)
                assert answer["to"] - answer["from"] == span
        every = [t for ts in times.values() for t in ts]
        worst_span = max(times, key=lambda s: max(times[s]))
        print("  %d answers: median %.1f ms, worst %.1f ms (span %d frames)" % (
            len(every), 1e3 * statistics.median(every), 1e3 * max(every), worst_span))
        for span in sorted(times):
            print("    span %11d: median %6.1f ms, worst %6.1f ms" % (
                span, 1e3 * statistics.median(times[span]), 1e3 * max(times[span])))
        print(MEMORY % memory(server.pid))
    finally:
        server.terminate()
        server.wait()
        capture.unlink()

def live_case(ostrel, folder, seconds, rate):
    fifo = folder / "live.fifo"
    os.mkfifo(fifo)
    setup = folder / "view-bench.json"
    setup.write_text(json.dumps(MAIN.setup(BENCH_FRAME, BENCH_MAIN_CHANNELS)))
    chunk = random_capture(MAIN, BENCH_FRAME, (1 << 20) // (4 * FRAME), seed=7).tobytes()
    server, host, token, _ = start(ostrel, str(setup), str(fifo))
    try:
        words_per_chunk = len(chunk) // 4
        chunks = int(seconds * rate / words_per_chunk)
        late = 0
        writing = threading.Event()
        asked = []

        def page():
            connection = http.client.HTTPConnection(*host.split(":"))
            while not writing.is_set():
                t0 = time.perf_counter()
                ask(connection, host, token, 0, 1 << 62)
                asked.append(time.perf_counter() - t0)

        reader = threading.Thread(target=page)
        reader.start()
        with open(fifo, "wb", buffering=0) as writer:
            started = time.perf_counter()
            for n in range(chunks):
                due = started + n * words_per_chunk / rate
                now = time.perf_counter()
                if now < due:
                    time.sleep(due - now)
                elif now - due > 0.1:
                    late += 1
                writer.write(chunk)
            took = time.perf_counter() - started
        writing.set()
        reader.join()
        sent_frames = chunks * words_per_chunk // FRAME
        connection = http.client.HTTPConnection(*host.split(":"))
        for _ in range(100):
            answer = ask(connection, host, token, 0, 1 << 62)
            if not answer["following"]:
                break
            time.sleep(0.1)
        print("live: %d words in %.1f s (%.1f M words/s; %d writes over 100 ms late), the server "
              "holds %d of %d frames%s" % (
                  chunks * words_per_chunk, took, chunks * words_per_chunk / took / 1e6, late,
                  answer["frames"], sent_frames,
                  "" if answer["frames"] == sent_frames else ": FRAMES LOST"))
        print("  the page's stand-in got %d answers meanwhile: median %.1f ms, worst %.1f ms" % (
            len(asked), 1e3 * statistics.median(asked), 1e3 * max(asked)))
        print(MEMORY % memory(server.pid))
    finally:
        server.terminate()
        server.wait()
        fifo.unlink()

def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("ostrel")
    parser.add_argument("--sizes", default="2,8", help="capture sizes in GiB")
    parser.add_argument("--folder", type=pathlib.Path, default=None)
    parser.add_argument("--live-seconds", type=float, default=60)
    parser.add_argument("--rate", type=float, default=10e6, help="words a second into the FIFO")
    options = parser.parse_args()
    with tempfile.TemporaryDirectory(dir=options.folder) as folder:
        for size in (int(s) for s in options.sizes.split(",") if s):
            zoom_case(options.ostrel, pathlib.Path(folder), size)
        if options.live_seconds > 0:
            live_case(options.ostrel, pathlib.Path(folder), options.live_seconds, options.rate)

if __name__ == "__main__":
    main()
