"""Block calls from several threads: the GIL is released for the length of each call, so threads
convert in parallel, and their results are those of one call."""
import concurrent.futures
import sys
import threading
import time

import numpy as np

from records import BENCH_FRAME, MAIN, random_capture
from support import setup_of

SETUP = setup_of(MAIN, BENCH_FRAME)
FRAMES = 1 << 15  # a million words


def capture(frames):
    return random_capture(MAIN, BENCH_FRAME, frames, seed=7).reshape(-1)


def test_a_block_call_lets_another_thread_run():
    # With a switch interval far longer than the test, a thread that holds the GIL keeps it: the
    # waiting thread can run only while a call has let the GIL go. (No out=: NumPy's overlap
    # check lets the GIL go for a moment of its own.)
    block = capture(FRAMES)
    released, go = threading.Event(), threading.Event()
    waiting = threading.Thread(target=lambda: (go.wait(), released.set()))
    interval = sys.getswitchinterval()
    waiting.start()
    sys.setswitchinterval(60)
    try:
        go.set()  # the waiting thread needs the GIL, which this thread holds
        deadline = time.monotonic() + 20
        while not released.is_set() and time.monotonic() < deadline:
            SETUP.translate(block)
        assert released.is_set(), "no other thread ran during the calls"
    finally:
        sys.setswitchinterval(interval)
        waiting.join()


def test_threads_convert_parts_of_a_capture_as_one_call_does():
    block = capture(FRAMES).reshape(FRAMES, 32)
    whole = SETUP.translate(block)
    parts = np.empty_like(whole)
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        list(pool.map(lambda rows: SETUP.translate(block[rows], out=parts[rows]),
                      [slice(i, i + FRAMES // 8) for i in range(0, FRAMES, FRAMES // 8)]))
        per_channel = list(pool.map(SETUP.transpose, [block] * 4))
    assert parts.tobytes() == whole.tobytes()
    for values in per_channel:
        assert all(values[c].tobytes() == whole[:, j].tobytes()
                   for j, (c, _) in enumerate(SETUP.positions))
