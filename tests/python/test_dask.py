"""Captures through Dask: chunks of whole frames read with positioned reads, converted by Dask's
threaded scheduler and by a distributed cluster of worker processes, bit for bit as one call
converts the whole capture; folders and globs of captures; captures changed under a
computation; a lost worker; what Dask's writers store; the chunks' memory, lent again only once
nothing refers to it."""
import contextlib
import os
import time
import warnings

import numpy as np
import pytest

import ostrel
import ostrel.dask
from records import BENCH_FRAME, BENCH_MAIN_CHANNELS, MAIN, random_capture
from support import setup_of

dask = pytest.importorskip("dask")
da = pytest.importorskip("dask.array")
SETUP = setup_of(MAIN, BENCH_FRAME, BENCH_MAIN_CHANNELS)


def write_capture(path, frames, seed):
    words = random_capture(MAIN, BENCH_FRAME, frames, seed, unused_bits=True)
    words.astype("<u4").tofile(path)
    return words


@pytest.fixture(scope="module")
def captures(tmp_path_factory):
    """Three captures in a folder (and a file that is no capture), in name order."""
    folder = tmp_path_factory.mktemp("captures")
    blocks = [write_capture(folder / ("%d.raw" % i), frames, i)
              for i, frames in enumerate([700, 1, 250])]
    (folder / "notes.txt").write_text("not a capture")
    return folder, np.concatenate(blocks)


@pytest.fixture(scope="module")
def client():
    distributed = pytest.importorskip("distributed")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address="127.0.0.1:0", host="127.0.0.1") as cluster, \
            distributed.Client(cluster, set_as_default=False) as client:
        yield client


def test_threads_convert_a_capture_as_one_call_does(captures):
    folder, words = captures
    values = ostrel.dask.from_capture(SETUP, folder / "0.raw", chunk_frames=64)
    assert values.chunks == ((64,) * 10 + (60,), (32,))
    assert values.compute(scheduler="threads").tobytes() == SETUP.translate(words[:700]).tobytes()


def test_each_chunk_is_converted_in_one_task_with_what_follows_it(captures):
    # One task a chunk, not a conversion and then a task for its next step: a cluster then sends
    # a worker its next chunk as one ends.
    folder, words = captures
    values = ostrel.dask.from_capture(SETUP, folder / "0.raw", chunk_frames=64)
    (scaled,) = dask.optimize(2 * values)
    assert len(scaled.__dask_graph__()) == values.numblocks[0]
    expected = SETUP.translate(words[:700])
    assert scaled.compute(scheduler="threads").tobytes() == (2 * expected).tobytes()
    assert values[130:200].compute().tobytes() == expected[130:200].tobytes()  # chunks 2 and 3


@pytest.mark.parametrize("dtype, skip_value", [(np.float32, ostrel.SKIP_VALUE),
                                                (np.float64, np.nan)])
def test_a_folder_is_its_captures_in_name_order(captures, dtype, skip_value):
    folder, words = captures
    selected = setup_of(MAIN, BENCH_FRAME, selection=[1, 0, 0, 1] * 8)
    values = ostrel.dask.from_capture(selected, folder, chunk_frames=300, dtype=dtype,
                                      skip_value=skip_value)
    assert values.chunks[0] == (300, 300, 100, 1, 250)  # no chunk spans two files
    expected = selected.translate(words, dtype=dtype, skip_value=skip_value)
    assert values.compute(scheduler="threads").tobytes() == expected.tobytes()
    listed = ostrel.dask.from_capture(SETUP, [folder / "2.raw", folder / "0.raw"])
    assert listed.compute().tobytes() == SETUP.translate(np.concatenate(
        [words[701:], words[:700]])).tobytes()


def test_a_cluster_of_worker_processes_converts_as_one_call_does(captures, client):
    folder, words = captures
    values = ostrel.dask.from_capture(SETUP, folder, chunk_frames=100)
    assert client.compute(values).result().tobytes() == SETUP.translate(words).tobytes()


def test_a_mismatch_names_the_capture_and_its_frame(tmp_path, client):
    words = write_capture(tmp_path / "foreign.raw", 500, 3)
    foreign = words.copy()
    foreign[321, 5] = MAIN.word(9, 0)  # frame 321, position 5: channel 19 listed
    foreign.astype("<u4").tofile(tmp_path / "foreign.raw")
    values = ostrel.dask.from_capture(SETUP, tmp_path / "foreign.raw", chunk_frames=100)
    for compute in (lambda: values.compute(scheduler="threads"),
                    lambda: client.compute(values).result()):
        with pytest.raises(ostrel.ChannelMismatch) as caught:
            compute()
        e = caught.value
        assert (e.path, e.frame, e.position, e.expected, e.found) == (
            str(tmp_path / "foreign.raw"), 321, 5, 19, 9)
        # The values of the failing chunk up to its failing frame, before the word.
        assert e.values.shape == (22, 32)
        assert e.values.ravel()[:21 * 32 + 5].tobytes() == \
            SETUP.translate(words[300:322]).ravel()[:21 * 32 + 5].tobytes()
        assert str(e).startswith("%s: channel mismatch at frame 321, position 5 (word %d of the "
                                 "capture)" % (tmp_path / "foreign.raw", 321 * 32 + 5))


def test_captures_that_end_in_a_part_frame_or_hold_none(tmp_path):
    words = write_capture(tmp_path / "ragged.raw", 3, 4)
    with open(tmp_path / "ragged.raw", "ab") as f:
        f.write(b"\1\2")
    (tmp_path / "short.raw").write_bytes(bytes(100))
    with pytest.warns(ostrel.dask.PartFrameWarning, match="386 bytes are not a whole number of "
                      "128-byte frames; converting the 3 whole frames and ignoring the last 2"):
        values = ostrel.dask.from_capture(SETUP, tmp_path / "ragged.raw")
    assert values.compute().tobytes() == SETUP.translate(words).tobytes()
    with pytest.raises(ValueError, match="short.raw: holds no whole frame \\(100 bytes; a frame "
                       "is 128 bytes\\)"):
        ostrel.dask.from_capture(SETUP, tmp_path / "short.raw")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        for bad, message in [(tmp_path / "none.raw", "cannot be read"),
                             (tmp_path / "empty", "no capture matching"), ([], "no capture")]:
            (tmp_path / "empty").mkdir(exist_ok=True)
            with pytest.raises(ValueError, match=message):
                ostrel.dask.from_capture(SETUP, bad)
    with pytest.raises(ValueError, match="chunk_frames"):
        ostrel.dask.from_capture(SETUP, tmp_path / "ragged.raw", chunk_frames=0)


@pytest.mark.parametrize("store", ["zarr", "hdf5"])
def test_dasks_writers_store_the_values(captures, tmp_path, store):
    folder, words = captures
    values = ostrel.dask.from_capture(SETUP, folder, chunk_frames=128)
    if store == "zarr":
        zarr = pytest.importorskip("zarr")
        # Chunks end with their capture; Zarr wants them all alike.
        values.rechunk((128, 32)).to_zarr(str(tmp_path / "values.zarr"))
        stored = zarr.open(str(tmp_path / "values.zarr"), mode="r")[:]
    else:
        h5py = pytest.importorskip("h5py")
        values.to_hdf5(str(tmp_path / "values.h5"), "/values")
        with h5py.File(tmp_path / "values.h5", "r") as f:
            stored = f["values"][:]
    assert stored.tobytes() == SETUP.translate(words).tobytes()


def test_a_glob_names_captures_in_name_order_and_a_pipe_is_refused(captures, tmp_path):
    folder, words = captures
    values = ostrel.dask.from_capture(SETUP, str(folder / "*.raw"), chunk_frames=300)
    assert values.chunks[0] == (300, 300, 100, 1, 250)
    assert values.compute().tobytes() == SETUP.translate(words).tobytes()
    with pytest.raises(ValueError, match="no capture matches"):
        ostrel.dask.from_capture(SETUP, str(folder / "*.cap"))
    if not hasattr(os, "mkfifo"):
        return  # no named pipes here
    os.mkfifo(tmp_path / "pipe.raw")
    with pytest.raises(ValueError, match="pipe.raw: a named pipe; ostrel.dask reads captures by "
                       "position and needs regular files"):
        ostrel.dask.from_capture(SETUP, tmp_path / "pipe.raw")


def truncate(path):
    os.truncate(path, 128 * 150)


def rewrite_in_place(path):
    data = bytearray(path.read_bytes())
    data[0] ^= 1
    path.write_bytes(bytes(data))
    status = path.stat()  # a modification time the file system may not have moved on
    os.utime(path, ns=(status.st_atime_ns, status.st_mtime_ns + 1_000_000))


def replace(path):
    path.with_suffix(".new").write_bytes(path.read_bytes())
    os.replace(path.with_suffix(".new"), path)


@pytest.mark.parametrize("change, what", [
    (truncate, r"its size went from 64000 to 19200 bytes"),
    (rewrite_in_place, r"it was modified"),
    (replace, r"another file has replaced it"),
], ids=["truncated", "rewritten in place", "replaced"])
def test_a_capture_changed_after_the_array_was_made_is_refused(tmp_path, client, change, what):
    path = tmp_path / "changing.raw"
    write_capture(path, 500, 5)
    values = ostrel.dask.from_capture(SETUP, path, chunk_frames=100)
    change(path)
    for compute in (lambda: values.compute(scheduler="threads"),
                    lambda: client.compute(values).result()):
        with pytest.raises(ostrel.dask.CaptureChanged,
                           match=r"changing.raw: changed since the array was made \(%s\); frames "
                                 r"\d+ to \d+ not converted" % what):
            compute()


@pytest.mark.parametrize("change, what", [
    (truncate, r"frames 200 to 299: the file ended 0 bytes into their 12800 bytes"),
    (rewrite_in_place, r"changed since the array was made \(it was modified\); frames 0 to 499"),
    (replace, None),
], ids=["truncated", "rewritten in place", "replaced"])
def test_a_capture_changed_while_a_task_reads_it(tmp_path, monkeypatch, change, what):
    # A task reads its file through one descriptor: changed in place or cut short, the task
    # refuses it; replaced, the task reads on in the file recorded.
    path = tmp_path / "changing.raw"
    words = write_capture(path, 500, 9)
    values = ostrel.dask.from_capture(SETUP, path, chunk_frames=500)
    monkeypatch.setattr(ostrel.dask, "READ_WORDS", 100 * 32)
    read_frames = ostrel.dask.read_frames

    def changing_after_the_second_piece(fd, capture, first_frame, frames, frame_length):
        words = read_frames(fd, capture, first_frame, frames, frame_length)
        if first_frame == 100:
            change(path)
        return words

    monkeypatch.setattr(ostrel.dask, "read_frames", changing_after_the_second_piece)
    if what is None:
        assert values.compute(scheduler="sync").tobytes() == SETUP.translate(words).tobytes()
    else:
        with pytest.raises(ostrel.dask.CaptureChanged, match=r"changing.raw: " + what):
            values.compute(scheduler="sync")


def test_a_read_that_ends_early_names_the_file_and_the_frames(tmp_path):
    # Cut short between the check and the read: the read finds the end of the file.
    path = tmp_path / "short.raw"
    write_capture(path, 10, 6)
    capture = ostrel.dask.CaptureFile.of(str(path), os.stat(path))
    with pytest.raises(ostrel.dask.CaptureChanged, match=r"short.raw: frames 8 to 11: the file "
                       r"ended 256 bytes into their 512 bytes"):
        ostrel.dask.convert_chunk(SETUP, ostrel.dask.Chunk(capture, 8, 4), np.float64,
                                  ostrel.SKIP_VALUE)


def test_a_worker_lost_over_and_over_is_dasks_own_error(captures):
    distributed = pytest.importorskip("distributed")
    folder, _ = captures

    def lose_the_worker(block):
        os._exit(1)

    values = ostrel.dask.from_capture(SETUP, folder / "0.raw", chunk_frames=350)
    with dask.config.set({"distributed.scheduler.allowed-failures": 0}), \
            distributed.LocalCluster(n_workers=1, threads_per_worker=1, processes=True,
                                     dashboard_address="127.0.0.1:0",
                                     host="127.0.0.1") as cluster, \
            distributed.Client(cluster, set_as_default=False) as client:
        with pytest.raises(distributed.KilledWorker):
            # meta: map_blocks would otherwise call the function here to learn its result.
            client.compute(values.map_blocks(lose_the_worker, meta=np.empty((0, 0)))).result()


def test_workers_killed_during_a_computation_leave_it_whole(captures):
    # Each kill loses the tasks and results a worker held; with the setup inside every task
    # nothing is lost that cannot be computed again.
    distributed = pytest.importorskip("distributed")
    folder, _ = captures

    def slowly(block):
        time.sleep(0.05)
        return block

    values = ostrel.dask.from_capture(SETUP, folder / "0.raw", chunk_frames=20)
    total = values.map_blocks(slowly, meta=np.empty((0, 0))).sum()
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address="127.0.0.1:0",
                                  host="127.0.0.1") as cluster, \
            distributed.Client(cluster, set_as_default=False) as client:
        future = client.compute(total)
        for _ in range(3):
            time.sleep(0.3)
            with contextlib.suppress(Exception):  # the worker goes before it answers
                client.run(os._exit, 1, workers=list(client.scheduler_info()["workers"])[:1])
        # The same tree of sums as one process computes it.
        assert future.result(timeout=60) == total.compute(scheduler="sync")


def test_a_task_reads_and_converts_piece_by_piece(tmp_path, monkeypatch):
    # Pieces of 7 frames within chunks of 100: the values and a mismatch as in one piece.
    monkeypatch.setattr(ostrel.dask, "READ_WORDS", 7 * 32)
    words = write_capture(tmp_path / "capture.raw", 500, 8)
    values = ostrel.dask.from_capture(SETUP, tmp_path / "capture.raw", chunk_frames=100)
    converted = SETUP.translate(words)
    assert values.compute(scheduler="threads").tobytes() == converted.tobytes()
    words[321, 5] = MAIN.word(9, 0)
    words.astype("<u4").tofile(tmp_path / "capture.raw")
    values = ostrel.dask.from_capture(SETUP, tmp_path / "capture.raw", chunk_frames=100)
    with pytest.raises(ostrel.ChannelMismatch) as caught:
        values.compute(scheduler="threads")
    e = caught.value
    assert (e.frame, e.word_index, e.values.shape) == (321, 321 * 32 + 5, (22, 32))
    # The chunk's values up to the word, across the pieces before it, then NaN.
    assert e.values.ravel()[:21 * 32 + 5].tobytes() == \
        converted[300:322].ravel()[:21 * 32 + 5].tobytes()
    assert np.isnan(e.values[21, 5:]).all()


def test_a_chunks_memory_is_lent_again_only_once_no_view_of_it_is_left(captures):
    # One thread, chunks of one size: each chunk's values in the memory of the one before,
    # unless a view of that chunk is kept beyond its task.
    folder, words = captures
    values = ostrel.dask.from_capture(SETUP, folder / "0.raw", chunk_frames=64)
    expected = SETUP.translate(words[:700])
    for keep_views in (False, True):
        addresses, views = {}, {}

        def noting(block, block_id=None):
            addresses[block_id[0]] = block.__array_interface__["data"][0]
            if keep_views:
                views[block_id[0]] = block[1:][:, ::3]  # a view of a view of the chunk
            return np.zeros((1, 1))

        values.map_blocks(noting, chunks=((1,) * values.numblocks[0], (1,)),
                          meta=np.empty((0, 0))).compute(scheduler="sync")
        whole_chunks = [addresses[i] for i in range(10)]  # the eleventh holds 60 frames
        if not keep_views:
            assert len(set(whole_chunks)) == 1
    assert len(set(whole_chunks)) == 10
    assert sorted(views) == list(range(11))
    for i, view in views.items():
        assert view.tobytes() == expected[64 * i:64 * (i + 1)][1:][:, ::3].tobytes()


def test_few_free_buffers_are_kept_and_not_for_long():
    buffers = ostrel.dask.ValueBuffers(keep=2, idle_seconds=0.2)
    first = buffers.values((4, 8), np.float64)
    view = first[1:][::2]
    del first
    assert not np.shares_memory(buffers.values((4, 8), np.float64), view)
    del view
    lent = [buffers.values((4, 8), np.float64) for _ in range(3)]
    assert lent[0].shape == (4, 8) and lent[0].flags.carray
    assert buffers.values((8, 4), np.float32).nbytes == 128  # another size: a buffer of its own
    del lent
    assert buffers.kept_bytes() == 2 * 256
    deadline = time.monotonic() + 30
    while buffers.kept_bytes() and time.monotonic() < deadline:
        time.sleep(0.02)
    assert buffers.kept_bytes() == 0
