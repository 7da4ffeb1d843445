"""Captures larger than memory, and beyond one machine, as Dask arrays.

    import ostrel, ostrel.dask
    setup = ostrel.Setup.load("main.json")
    values = ostrel.dask.from_capture(setup, "captures/*.raw")  # a file, a folder, a glob, a list
    values.to_zarr("values.zarr")                               # or to_hdf5, dask.dataframe, ...

Each chunk is a task that reads its whole frames of one capture file with positioned reads and
converts them with the setup; Dask's schedulers run the tasks in parallel, on threads (the
conversions release the GIL), processes, or the workers of a dask.distributed cluster. Workers
read the captures by the same paths, so on a cluster they must see the same files (a shared file
system). Each file's size, modification time and identity are recorded when the array is made;
a task that finds the file changed, or shorter than its frames, raises CaptureChanged naming the
file and the frames.
"""
import glob
import io
import os
import stat
import threading
import time
import warnings
import weakref
from dataclasses import dataclass
from typing import List, Optional, Sequence, Union

import dask.array as da
import numpy as np
from dask.base import tokenize
from dask.blockwise import BlockwiseDepDict, blockwise
from dask.highlevelgraph import HighLevelGraph

from . import _blocks
from ._errors import ChannelMismatch
from ._library import SKIP_VALUE
from ._setup import Setup, skip_as_nan, synth as _synth

# Words a chunk holds when the caller does not choose: 32 Mi words, 128 MiB of capture and 256 MiB
# of f64 values, where a task's work outweighs what a cluster spends between tasks (the README's
# Python section gives the measurements).
DEFAULT_CHUNK_WORDS = 1 << 25

PathOrPaths = Union[str, os.PathLike, Sequence[Union[str, os.PathLike]]]


class PartFrameWarning(UserWarning):
    """A capture ends in a part of a frame, which is left out."""


class CaptureChanged(RuntimeError):
    """A capture file is not the one the array was made from: another size, modification time or
    file, or shorter than a task's frames. Its values would mix the old capture and the new."""


@dataclass(frozen=True)
class CaptureFile:
    """A capture file as it was when the array was made. (Not a tuple: Dask would look into a
    tuple among a task's arguments for keys and tasks.)"""
    path: str
    size: int
    mtime_ns: int
    device: int
    inode: int

    @classmethod
    def of(cls, path: str, status: os.stat_result) -> "CaptureFile":
        return cls(path, status.st_size, status.st_mtime_ns, status.st_dev, status.st_ino)

    def check(self, status: os.stat_result, first_frame: int, frames: int) -> None:
        """CaptureChanged unless `status` is that of this file unchanged."""
        now = CaptureFile.of(self.path, status)
        if now == self:
            return
        if (now.device, now.inode) != (self.device, self.inode):
            what = "another file has replaced it"
        elif now.size != self.size:
            what = "its size went from %d to %d bytes" % (self.size, now.size)
        else:
            what = "it was modified"
        raise CaptureChanged("%s: changed since the array was made (%s); frames %d to %d not "
                             "converted" % (self.path, what, first_frame, first_frame + frames - 1))


def _regular_file(path: str) -> os.stat_result:
    try:
        status = os.stat(path)
    except OSError as error:
        raise ValueError("%s: cannot be read: %s" % (path, error.strerror)) from None
    if stat.S_ISFIFO(status.st_mode):
        raise ValueError("%s: a named pipe; ostrel.dask reads captures by position and needs "
                         "regular files (convert a pipe as it streams with Setup.translate)"
                         % path)
    if not stat.S_ISREG(status.st_mode):
        raise ValueError("%s: not a regular file" % path)
    return status


def capture_files(path_or_paths: PathOrPaths, pattern: str = "*.raw") -> List[str]:
    """The capture files named: one file, a folder (its files matching `pattern`, in name order),
    a glob ("captures/*.raw", in name order) or a list of any of them, in the order given."""
    if isinstance(path_or_paths, (str, os.PathLike)):
        path_or_paths = [path_or_paths]
    files = []
    for path in map(os.fspath, path_or_paths):
        if os.path.isdir(path):
            found = sorted(p for p in glob.glob(os.path.join(glob.escape(path), pattern))
                           if not os.path.isdir(p))
            if not found:
                raise ValueError("%s: no capture matching %s" % (path, pattern))
            files.extend(found)
        elif glob.has_magic(path) and not os.path.lexists(path):
            found = sorted(p for p in glob.glob(path) if not os.path.isdir(p))
            if not found:
                raise ValueError("%s: no capture matches" % path)
            files.extend(found)
        else:
            files.append(path)
    if not files:
        raise ValueError("no capture named")
    return files


def _whole_frames(path: str, size: int, frame_bytes: int) -> int:
    """The whole frames in a capture of `size` bytes; a trailing part frame is warned of, as the
    tool reports it, and left out."""
    frames, rest = divmod(size, frame_bytes)
    if frames == 0:
        raise ValueError("%s: holds no whole frame (%d bytes; a frame is %d bytes)"
                         % (path, size, frame_bytes))
    if rest:
        warnings.warn("%s: %d bytes are not a whole number of %d-byte frames; converting the %d "
                      "whole frames and ignoring the last %d bytes"
                      % (path, size, frame_bytes, frames, rest), PartFrameWarning, stacklevel=3)
    return frames


# Words a task reads at a time into its thread's buffer, kept from task to task (a new one would
# cost the system's first touch of its memory every time): 16 MiB, the conversion's output then
# 32 MiB at f64, the size from which the libraries write it with non-temporal stores rather than
# read every line of it into the caches first (a chunk's reads and conversions take 15% less
# than in pieces of 1 Mi words, and threads wait less for the GIL between their calls).
READ_WORDS = 1 << 22
_buffers = threading.local()


def _word_buffer(count: int) -> np.ndarray:
    buffer = getattr(_buffers, "words", None)
    if buffer is None or buffer.size < count:
        buffer = _buffers.words = np.empty(count, np.uint32)
    return buffer[:count]


def _read_at(fd: int, view: memoryview, offset: int) -> int:
    """Bytes read into `view` from `offset` of file `fd`, by positioned reads until the view is
    full or the file ends."""
    done = 0
    while done < len(view):
        if hasattr(os, "preadv"):
            got = os.preadv(fd, [view[done:]], offset + done)
        else:  # Windows: the descriptor is this task's own, and so is its position
            os.lseek(fd, offset + done, os.SEEK_SET)
            got = io.FileIO(fd, closefd=False).readinto(view[done:])
        if not got:
            break
        done += got
    return done


def _opened(capture: CaptureFile, first_frame: int, frames: int) -> int:
    """A descriptor of `capture`'s file, once checked to be the file recorded."""
    fd = os.open(capture.path, os.O_RDONLY | getattr(os, "O_BINARY", 0))
    try:
        capture.check(os.fstat(fd), first_frame, frames)
    except BaseException:
        os.close(fd)
        raise
    return fd


def read_frames(fd: int, capture: CaptureFile, first_frame: int, frames: int,
                frame_length: int) -> np.ndarray:
    """Frames `first_frame` .. + `frames` of `capture`, open as `fd`, read with positioned reads
    into this thread's word buffer (grown to the words where they are more than READ_WORDS)."""
    words = _word_buffer(frames * frame_length)
    done = _read_at(fd, memoryview(words).cast("B"), 4 * first_frame * frame_length)
    if done < words.nbytes:
        raise CaptureChanged(
            "%s: frames %d to %d: the file ended %d bytes into their %d bytes (it was cut short "
            "since the array was made)" % (capture.path, first_frame, first_frame + frames - 1,
                                           done, words.nbytes))
    return words


class _Lease:
    """A kept buffer lent out as one chunk's values. The array made from it has the lease as its
    base, and every view of that array holds the array or the lease, so that the lease lives, and
    its buffer stays lent, as long as any array of that memory does. (A finalizer on the array
    would not do: NumPy gives a view of a view the first array that owns the memory as its base,
    and a view can outlive the array it was taken from.)"""

    def __init__(self, buffer: np.ndarray, shape, dtype: np.dtype):
        self.__array_interface__ = {"data": (buffer.ctypes.data, False), "shape": shape,
                                    "typestr": dtype.str, "version": 3}


class ValueBuffers:
    """Memory for chunks' values, kept from task to task. New memory costs the system's zeroing
    of its pages on first touch, longer than the conversion into it, and longer still on threads
    that fault pages into one process at once; a buffer comes back once no array or view of it is
    left and is lent to the next chunk of its size. At most `keep` buffers are kept free, and none
    longer than `idle_seconds` unlent, so that a finished computation does not hold the memory of
    its chunks."""

    def __init__(self, keep: int, idle_seconds: float):
        self.keep, self.idle_seconds = keep, idle_seconds
        # Reentrant: a collection of garbage while the lock is held may give a buffer back.
        self._lock = threading.RLock()
        self._free = []  # (bytes, buffer, time given back), the latest last
        self._trim_timer = None

    def values(self, shape, dtype) -> np.ndarray:
        """An uninitialised C-contiguous array of `shape` and `dtype`, in a kept buffer of its
        size when one is free."""
        dtype = np.dtype(dtype)
        nbytes = int(np.prod(shape)) * dtype.itemsize
        buffer = None
        with self._lock:
            for i in range(len(self._free) - 1, -1, -1):
                if self._free[i][0] == nbytes:
                    buffer = self._free.pop(i)[1]
                    break
        if buffer is None:
            buffer = np.empty(max(nbytes, 1), np.uint8)
        lease = _Lease(buffer, shape, dtype)
        # Not at exit: the process is ending, and a timer could no longer start.
        weakref.finalize(lease, self._give_back, nbytes, buffer).atexit = False
        return np.asarray(lease)

    def kept_bytes(self) -> int:
        """The bytes of the buffers kept free."""
        with self._lock:
            return sum(kept[0] for kept in self._free)

    def _give_back(self, nbytes: int, buffer: np.ndarray) -> None:
        with self._lock:
            self._free.append((nbytes, buffer, time.monotonic()))
            del self._free[:max(0, len(self._free) - self.keep)]
            self._trim_later()

    def _trim(self) -> None:
        with self._lock:
            self._trim_timer = None
            idle_since = time.monotonic() - self.idle_seconds
            self._free = [kept for kept in self._free if kept[2] > idle_since]
            self._trim_later()

    def _trim_later(self) -> None:
        if self._free and self._trim_timer is None:
            self._trim_timer = threading.Timer(self.idle_seconds, self._trim)
            self._trim_timer.daemon = True
            self._trim_timer.start()

    def _forget(self) -> None:
        """In a forked child: the parent's timer did not come along, nor may its lock."""
        self._lock = threading.RLock()
        self._free, self._trim_timer = [], None


# Four free buffers: enough for the threads of a worker between their tasks, a gigabyte at most
# at the default chunk (256 MiB of f64 values), and for a second only once nothing asks.
value_buffers = ValueBuffers(keep=4, idle_seconds=1.0)
if hasattr(os, "register_at_fork"):
    os.register_at_fork(after_in_child=value_buffers._forget)


@dataclass(frozen=True)
class Chunk:
    """The frames of one capture a chunk holds."""
    capture: CaptureFile
    first_frame: int
    frames: int


def convert_chunk(setup: Setup, chunk: Chunk, dtype, skip_value) -> np.ndarray:
    """One task: the chunk's frames through the setup, read and converted a piece of about
    READ_WORDS words at a time. A channel mismatch names the capture and counts frames from its
    start."""
    capture, first_frame, frames = chunk.capture, chunk.first_frame, chunk.frames
    length = setup.frame_length
    values = value_buffers.values((frames, length), dtype)
    step = max(1, READ_WORDS // length)
    # One descriptor for the task, the file checked when opened and again after the last read: a
    # file replaced meanwhile still reads as the one recorded, and one changed in place or cut
    # short is found by the second check or the read. A descriptor for each piece would cost four
    # more system calls a piece (open, two checks, close), each letting the GIL go and, on
    # threads, waiting for it on the way back.
    fd = _opened(capture, first_frame, frames)
    try:
        for start in range(0, frames, step):
            count = min(step, frames - start)
            words = read_frames(fd, capture, first_frame + start, count, length)
            try:
                setup._translate_capture(words, dtype, skip_value, capture.path,
                                         first_frame + start, values[start:start + count])
            except ChannelMismatch as mismatch:
                capture.check(os.fstat(fd), first_frame, frames)  # a change, not a mismatch
                # The values of the whole chunk up to the failing frame, NaN from the word on.
                flat = values.reshape(-1)
                failing_row = mismatch.frame - first_frame
                flat[mismatch.word_index - first_frame * length:(failing_row + 1) * length] = \
                    np.nan
                mismatch.values = values[:failing_row + 1]
                raise
        capture.check(os.fstat(fd), first_frame, frames)
    finally:
        os.close(fd)
    return values


def from_capture(setup: Setup, path_or_paths: PathOrPaths, chunk_frames: Optional[int] = None,
                 dtype=np.float64, skip_value: float = SKIP_VALUE,
                 pattern: str = "*.raw") -> da.Array:
    """A dask.array of the values of one or more captures: (frames, positions), the frames of
    the files one after the other, in chunks of `chunk_frames` whole frames (default: about 32
    Mi words) that never span two files (rechunk before a writer that wants chunks all alike, such
    as Zarr's).

    path_or_paths      a capture file, a folder of captures, a glob, or a list of them
    dtype, skip_value  as for Setup.translate
    pattern            the files of a folder that are captures
    """
    dtype = _blocks.value_type(dtype, None)
    frame_length = setup.frame_length
    if chunk_frames is None:
        chunk_frames = max(1, DEFAULT_CHUNK_WORDS // frame_length)
    if not isinstance(chunk_frames, int) or isinstance(chunk_frames, bool) or chunk_frames < 1:
        raise ValueError("chunk_frames must be a positive integer, not %r" % (chunk_frames,))
    skip_as_nan(skip_value)

    captures = [CaptureFile.of(path, _regular_file(path))
                for path in capture_files(path_or_paths, pattern)]
    totals = [_whole_frames(c.path, c.size, 4 * frame_length) for c in captures]
    name = "ostrel-capture-" + tokenize(setup, captures, chunk_frames, dtype, skip_value)
    chunks = {}
    for capture, total in zip(captures, totals):
        for first in range(0, total, chunk_frames):
            chunks[(len(chunks), 0)] = Chunk(capture, first, min(chunk_frames, total - first))
    # A blockwise layer, so that Dask fuses each chunk's conversion with what is done to it next
    # (its part of a reduction, its store): one task a chunk rather than two, and the next chunk
    # sent to a worker as soon as one ends. The setup travels in every task (a few kilobytes of
    # text) rather than as a key of its own, so that no task depends on data a lost worker held.
    layer = blockwise(convert_chunk, name, "ij", setup, None,
                      BlockwiseDepDict(chunks, (len(chunks), 1)), "ij", dtype, None,
                      skip_value, None, numblocks={})
    frames = tuple(chunk.frames for chunk in chunks.values())
    return da.Array(HighLevelGraph.from_collections(name, layer), name,
                    chunks=(frames, (frame_length,)), dtype=dtype)


def synth(setup: Setup, frames: int, signals=None, rate: float = 1000.0,
          chunk_frames: Optional[int] = None, refuse_beyond_span: bool = False) -> da.Array:
    """A simulated capture as a frames x positions Dask array of uint32 words, each chunk a task
    that makes its frames (ostrel.synth with its first frame): the same words however it is
    chunked or scheduled. `to_zarr`, or `.ravel()` into a capture file, writes it piece by
    piece."""
    length = setup.frame_length
    chunk = chunk_frames or max(1, DEFAULT_CHUNK_WORDS // length)
    sizes = (chunk,) * (frames // chunk) + ((frames % chunk,) if frames % chunk else ())
    signals = dict(signals or {})

    def make(block_info=None):
        first, last = block_info[None]["array-location"][0]
        return _synth(setup, last - first, signals, rate, first, refuse_beyond_span)

    return da.map_blocks(make, dtype=np.uint32, chunks=(sizes, (length,)),
                         name="ostrel-synth-" + tokenize(setup, frames, signals, rate, chunk,
                                                         refuse_beyond_span),
                         meta=np.empty((0, length), np.uint32))
