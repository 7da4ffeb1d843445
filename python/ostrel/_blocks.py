"""Blocks of words through the host layer's checked conversions: the checks of the caller's
buffers, one call for the whole block (the host layer cuts it into export calls large enough to
stream), and a channel mismatch turned into ChannelMismatch with where it happened and what was
converted before it."""
import ctypes
import numbers

import numpy as np

from . import _host
from ._errors import ChannelMismatch

WORD = np.dtype(np.uint32)
F64, F32 = np.dtype(np.float64), np.dtype(np.float32)


def words_of(data, frame_length):
    """`data` as a 1-D, C-contiguous, aligned uint32 array (a view where the layout allows, a copy
    otherwise) and the number of frames it holds. TypeError or ValueError for anything else."""
    if not isinstance(data, np.ndarray):
        data = _array_of_buffer(data)
    if data.dtype != WORD:
        if data.dtype.kind == "u" and data.dtype.itemsize == 4:
            data = data.astype(WORD)  # the other byte order
        else:
            raise TypeError("words must be uint32 acquisition words, not %s (an array of the "
                            "same bits in another type: words.view(np.uint32))" % data.dtype)
    if data.ndim == 1:
        if data.size % frame_length:
            raise ValueError("%d words are not a whole number of %d-word frames"
                             % (data.size, frame_length))
    elif data.ndim == 2:
        if data.shape[1] != frame_length:
            raise ValueError("a block of shape %s; a 2-D block is frames x %d words"
                             % (data.shape, frame_length))
    else:
        raise ValueError("a %d-D block of words; give a 1-D block or frames x %d words"
                         % (data.ndim, frame_length))
    if not (data.flags.c_contiguous and data.flags.aligned):
        data = np.require(data, WORD, ["C_CONTIGUOUS", "ALIGNED"])
    return data.reshape(-1), data.size // frame_length


def _array_of_buffer(data):
    try:
        view = memoryview(data)
    except TypeError:
        raise TypeError("words must be a NumPy array of uint32 or a buffer of little-endian "
                        "32-bit words (bytes, bytearray, memoryview, mmap), not %s"
                        % type(data).__name__) from None
    if view.itemsize == 1 and view.format in ("B", "b", "c"):
        if view.nbytes % 4:
            raise ValueError("%d bytes are not a whole number of 32-bit words" % view.nbytes)
        if not view.c_contiguous:
            view = memoryview(view.tobytes())
        return np.frombuffer(view, dtype="<u4")
    return np.asarray(view)


def value_type(dtype, out):
    """The dtype of a translation's values: float64 or float32."""
    if dtype is None:
        return out.dtype if isinstance(out, np.ndarray) else F64
    value = np.dtype(dtype)
    if value != F64 and value != F32:
        raise ValueError("dtype must be float64 or float32, not %s" % value)
    return value


def values_of(out, words, frames, frame_length, dtype):
    """The output array of a translation: `out` once checked, or a new frames x positions one."""
    if out is None:
        return np.empty((frames, frame_length), dtype)
    if not isinstance(out, np.ndarray):
        raise TypeError("out must be a NumPy array, not %s" % type(out).__name__)
    if out.dtype != dtype:
        raise TypeError("out holds %s where the values are %s" % (out.dtype, dtype))
    if out.shape not in ((frames, frame_length), (frames * frame_length,)):
        raise ValueError("out has shape %s; the values take (%d, %d)"
                         % (out.shape, frames, frame_length))
    if not out.flags.carray:  # C-contiguous, aligned and writeable
        raise ValueError("out must be a writeable, C-contiguous, aligned array")
    if np.may_share_memory(out, words):
        raise ValueError("out overlaps the words")
    return out


_addressof, _bytes_of = ctypes.addressof, ctypes.c_char.from_buffer


def address(array):
    """The address of a non-empty array's first element (the quicker way for a writeable one)."""
    return _addressof(_bytes_of(array)) if array.flags.writeable else array.ctypes.data


def channel_values_of(out, words, frames, per_frame):
    """The output arrays of a transposition, once checked (writeable, C-contiguous, aligned 1-D
    float64 arrays of each channel's count of values, overlapping neither the words nor one
    another): a dict in channel order, and the address of each array in that order.

    It runs on every call, once for each array, so each check takes its quickest form
    (flags.carray: C-contiguous, aligned and writeable at one look)."""
    if not isinstance(out, dict):
        raise TypeError("out must be a dict channel -> array, not %s" % type(out).__name__)
    items = sorted(out.items())
    addresses, spans = [], []
    for channel, array in items:
        count = per_frame.get(channel)
        if type(channel) is not int and not (isinstance(channel, numbers.Integral)
                                             and not isinstance(channel, (bool, np.bool_))):
            raise TypeError("the keys of out are channel numbers, not %r" % (channel,))
        if count is None:
            raise ValueError("channel %r has no converted position in the scan lists" % (channel,))
        if not isinstance(array, np.ndarray) or array.dtype != F64:
            raise TypeError("out[%d] must be a float64 NumPy array" % channel)
        if array.shape != (frames * count,):
            raise ValueError("out[%d] has shape %s; channel %d takes (%d,)"
                             % (channel, array.shape, channel, frames * count))
        if not array.flags.carray:
            raise ValueError("out[%d] must be a writeable, C-contiguous, aligned array" % channel)
        at = _addressof(_bytes_of(array)) if frames else 0
        addresses.append(at)
        spans.append((at, at + array.nbytes))
    if words.size:
        spans.append((address(words), address(words) + words.nbytes))
    spans.sort()
    if any(start < end for (_, end), (start, _) in zip(spans, spans[1:])):
        raise ValueError("the arrays of out overlap the words or one another")
    return dict(items), addresses


class Blocks:
    """The block conversions of one setup the host layer holds, frame by frame position."""

    def __init__(self, handle, frame_length, per_frame):
        self.handle, self.frame_length, self.per_frame = handle, frame_length, per_frame
        host = _host.host()
        self._translate = {F64: host.translate, F32: host.translate_f32}
        self._transpose = host.transpose
        self._channel_arrays = _host.family_facts(host.setup_family(handle)).channels
        self._plans = {}

    # --- interleaved

    def translate(self, words, frames, values, nan_left_out, new_values, path=None,
                  first_frame=0):
        """Converts `frames` frames of `words` into `values` (f64 or f32)."""
        error, at = _host.error_struct()
        if self._translate[values.dtype](self.handle, address(words), frames, first_frame,
                                         address(values), nan_left_out, at):
            if error.kind != _host.MISMATCH:
                raise _host.failure(error)
            fields = _host.mismatch_fields(error)
            flat = values.reshape(-1)
            rows = fields["frame"] - first_frame + 1
            if new_values:
                flat[error.mismatch.values_before:rows * self.frame_length] = np.nan
            raise ChannelMismatch(values=flat[:rows * self.frame_length].reshape(rows, -1),
                                  path=path, **fields)
        return values

    # --- per channel

    def transpose(self, words, frames, channels, out=None):
        """Converts `frames` frames of `words` into one f64 array per channel of `channels`: the
        arrays of `out` (as channel_values_of gives them), or views of one new buffer."""
        plan = self._plan(channels)
        if out is None:
            arrays, bases = _new_channel_arrays(plan, frames)
        else:
            arrays, bases = out
        if not frames:
            return arrays
        pointers = np.zeros(self._channel_arrays, np.uintp)
        pointers[plan.indices] = bases
        error, at = _host.error_struct()
        if self._transpose(self.handle, address(words), frames, 0, address(pointers), at):
            if error.kind != _host.MISMATCH:
                raise _host.failure(error)
            counts = error.mismatch.channel_values
            raise ChannelMismatch(values={c: a[:counts[c - 1]] for c, a in arrays.items()},
                                  **_host.mismatch_fields(error))
        return arrays

    def _plan(self, channels):
        """The pointer index and the values a frame of each channel of `channels`, made once for
        each choice of channels."""
        channels = tuple(channels)
        plan = self._plans.get(channels)
        if plan is None:
            plan = self._plans[channels] = _TranspositionPlan(
                channels, [c - 1 for c in channels], [self.per_frame[c] for c in channels])
        return plan


class _TranspositionPlan:
    """The channels of a transposition, with each one's pointer index and its values a frame;
    `same_count` is that count when every channel has the same, else None."""

    def __init__(self, channels, indices, per_frame):
        self.channels, self.per_frame = channels, per_frame
        self.indices = np.array(indices, np.intp)
        counts = set(per_frame)
        self.same_count = counts.pop() if len(counts) == 1 else None


def _new_channel_arrays(plan, frames):
    """Each channel's array as a view of one new buffer (one element at least, for an address),
    and their addresses: rows of one 2-D array where every channel takes the same count a frame,
    as each channel listed once does."""
    if plan.same_count is not None:
        values = np.empty((len(plan.channels), max(1, frames * plan.same_count)))
        base, row = _addressof(_bytes_of(values)), values.strides[0]
        return (dict(zip(plan.channels, values if frames else values[:, :0])),
                np.arange(base, base + row * len(plan.channels), row, dtype=np.uintp))
    values = np.empty(max(1, frames * sum(plan.per_frame)))
    base = _addressof(_bytes_of(values))
    arrays, bases, start = {}, [], 0
    for channel, count in zip(plan.channels, plan.per_frame):
        arrays[channel] = values[frames * start:frames * (start + count)]
        bases.append(base + 8 * frames * start)
        start += count
    return arrays, bases
