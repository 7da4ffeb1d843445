"""Captures larger than memory, and beyond one machine, as Dask arrays.

    import ostrel, ostrel.dask
    setup = ostrel.Setup.load("main.json")
    values = ostrel.dask.from_capture(setup, "captures/")    # a folder of *.raw captures
    values.to_zarr("values.zarr")                            # or to_hdf5, dask.dataframe, ...

Each chunk is a task that memory-maps its whole frames of one capture file and converts them with
`Setup.translate`; Dask's schedulers run the tasks in parallel, on threads (the libraries release
the GIL), processes, or the workers of a dask.distributed cluster. Workers read the captures by
the same paths, so on a cluster they must see the same files (a shared file system).
"""
import glob
import os
import warnings

import dask.array as da
import numpy as np
from dask.base import tokenize
from dask.highlevelgraph import HighLevelGraph

from . import _blocks
from ._errors import ChannelMismatch
from ._library import SKIP_VALUE
from ._setup import skip_as_nan

# Words a chunk holds when the caller does not choose: about 4 MiB of capture, as the tool reads.
DEFAULT_CHUNK_WORDS = 1 << 20


class PartFrameWarning(UserWarning):
    """A capture ends in a part of a frame, which is left out."""


def capture_files(path_or_paths, pattern="*.raw"):
    """The capture files named: one file, a folder (its files matching `pattern`, in name order)
    or a list of either, in the order given."""
    if isinstance(path_or_paths, (str, os.PathLike)):
        path_or_paths = [path_or_paths]
    files = []
    for path in map(os.fspath, path_or_paths):
        if os.path.isdir(path):
            found = sorted(p for p in glob.glob(os.path.join(glob.escape(path), pattern))
                           if os.path.isfile(p))
            if not found:
                raise ValueError("%s: no capture matching %s" % (path, pattern))
            files.extend(found)
        else:
            files.append(path)
    if not files:
        raise ValueError("no capture named")
    return files


def _whole_frames(path, frame_bytes):
    """The whole frames in the capture at `path`; a trailing part frame is warned of, as the
    tool reports it, and left out."""
    try:
        size = os.stat(path).st_size
    except OSError as error:
        raise ValueError("%s: cannot be read: %s" % (path, error.strerror)) from None
    frames, rest = divmod(size, frame_bytes)
    if frames == 0:
        raise ValueError("%s: holds no whole frame (%d bytes; a frame is %d bytes)"
                         % (path, size, frame_bytes))
    if rest:
        warnings.warn("%s: %d bytes are not a whole number of %d-byte frames; converting the %d "
                      "whole frames and ignoring the last %d bytes"
                      % (path, size, frame_bytes, frames, rest), PartFrameWarning, stacklevel=3)
    return frames


def convert_chunk(setup, path, first_frame, frames, dtype, skip_value):
    """One task: frames `first_frame` .. + `frames` of the capture at `path`, memory-mapped,
    through `setup.translate`. A channel mismatch names the capture and counts frames from its
    start."""
    words = np.memmap(path, dtype="<u4", mode="r", offset=4 * first_frame * setup.frame_length,
                      shape=(frames * setup.frame_length,))
    try:
        return setup.translate(words, dtype=dtype, skip_value=skip_value)
    except ChannelMismatch as e:
        raise ChannelMismatch(first_frame + e.frame, e.position, e.word, e.message, e.values,
                              path) from None
    finally:
        del words


def from_capture(setup, path_or_paths, chunk_frames=None, dtype=np.float64,
                 skip_value=SKIP_VALUE, pattern="*.raw"):
    """A dask.array of the values of one or more captures: (frames, positions), the frames of
    the files one after the other, in chunks of `chunk_frames` whole frames (default: about a
    million words) that never span two files (rechunk before a writer that wants chunks all
    alike, such as Zarr's).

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

    files = capture_files(path_or_paths, pattern)
    totals = [_whole_frames(path, 4 * frame_length) for path in files]
    name = "ostrel-capture-" + tokenize(setup.to_dict(), files, chunk_frames, dtype, skip_value,
                                        [os.stat(f).st_mtime_ns for f in files])
    setup_key = "ostrel-setup-" + tokenize(setup.to_dict())
    graph = {setup_key: setup}
    chunks = []
    for path, total in zip(files, totals):
        for first in range(0, total, chunk_frames):
            frames = min(chunk_frames, total - first)
            graph[(name, len(chunks), 0)] = (convert_chunk, setup_key, path, first, frames, dtype,
                                             skip_value)
            chunks.append(frames)
    layers = HighLevelGraph.from_collections(name, graph, dependencies=[])
    return da.Array(layers, name, chunks=(tuple(chunks), (frame_length,)), dtype=dtype)
