#!/usr/bin/env python3
"""Benchmark of ostrel.dask over a capture larger than the caches: one core (Dask's synchronous
scheduler) against 4 threads and against a LocalCluster of 4 worker processes, for several chunk
sizes. Each run reduces the f64 values to their sum, so that only the conversion and one pass
over its output are timed, not the storing of gigabytes. The capture (main family, 32-word
frames, the benchmarks' calibration) is written once into the folder given and read from the
page cache (it is read once before the runs); times are the best of `--repeat` runs.

usage: python3 bench/dask_bench.py [--gib 4] [--chunk-words 1048576,4194304,16777216,33554432]
                                   [--folder build/dask-bench]
(with the package installed; the folder needs the capture's size free)
"""
import argparse
import os
import pathlib
import sys
import time

import ostrel
import ostrel.dask

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "python"))
from records import BENCH_FRAME, BENCH_MAIN_CHANNELS, MAIN, random_capture  # noqa: E402

FRAME = len(BENCH_FRAME)
WORKERS = 4


def write_capture(path, words):
    """A capture of `words` words, written a piece at a time; kept when already of that size."""
    if path.exists() and path.stat().st_size == 4 * words:
        return
    piece_frames = (1 << 24) // FRAME
    pieces = words // FRAME // piece_frames
    with open(path, "wb") as f:
        block = random_capture(MAIN, BENCH_FRAME, piece_frames, seed=1).astype("<u4")
        for _ in range(pieces):
            block.tofile(f)


def warm(path):
    with open(path, "rb", buffering=0) as f:
        buffer = bytearray(1 << 24)
        while f.readinto(buffer):
            pass


def best(run, repeat, after=lambda: None):
    """The least time of `repeat` runs; `after` each run, untimed."""
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
        after()
    return min(times)


def computed_on(client, collection):
    """The result computed on the cluster, from the graph's submission to the result's arrival."""
    return client.compute(collection).result()


def released(client):
    """Waits until the cluster holds no keys, so that the next run computes them again rather than
    finding them held (a release takes effect a little after the result arrives)."""
    while any(client.has_what().values()):
        time.sleep(0.01)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--gib", type=float, default=4.0, help="capture size in GiB")
    parser.add_argument("--chunk-words", default="1048576,4194304,16777216,33554432",
                        help="chunk sizes in words, comma-separated")
    parser.add_argument("--folder", default="build/dask-bench")
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()

    import distributed
    setup = ostrel.Setup(MAIN.setup(BENCH_FRAME, BENCH_MAIN_CHANNELS))
    folder = pathlib.Path(args.folder)
    folder.mkdir(parents=True, exist_ok=True)
    path = folder / "capture.raw"
    words = int(args.gib * (1 << 30)) // 4 // (1 << 24) * (1 << 24)
    write_capture(path, words)
    warm(path)
    chunk_sizes = [int(c) for c in args.chunk_words.split(",")]

    print("%.1f GiB capture (%d Mi words), %d cores here; best of %d runs\n"
          % (4 * words / (1 << 30), words >> 20, os.cpu_count() or 1, args.repeat))
    print("| chunk words | tasks | 1 core s | %d threads s | threads ÷ 1 core | %d workers s "
          "| workers ÷ 1 core |" % (WORKERS, WORKERS))
    print("|---:|---:|---:|---:|---:|---:|---:|")
    with distributed.LocalCluster(n_workers=WORKERS, threads_per_worker=1, processes=True,
                                  dashboard_address="127.0.0.1:0", host="127.0.0.1") as cluster, \
            distributed.Client(cluster, set_as_default=False) as client:
        # The workers import the package and open the setup once, before any timing.
        computed_on(client, ostrel.dask.from_capture(setup, path, chunk_frames=1 << 15)[:1].sum())
        released(client)
        for chunk_words in chunk_sizes:
            values = ostrel.dask.from_capture(setup, path, chunk_frames=chunk_words // FRAME)
            total = values.sum()
            one = best(lambda: total.compute(scheduler="synchronous"), args.repeat)
            threads = best(lambda: total.compute(scheduler="threads", num_workers=WORKERS),
                           args.repeat)
            workers = best(lambda: computed_on(client, total), args.repeat,
                           lambda: released(client))
            print("| %d Mi | %d | %.2f | %.2f | %.2f× | %.2f | %.2f× |" % (
                chunk_words >> 20, values.numblocks[0], one, threads, one / threads, workers,
                one / workers))


if __name__ == "__main__":
    main()
