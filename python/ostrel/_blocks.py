"""Blocks of words through a family's block exports: the checks of the caller's buffers, calls
in chunks of whole frames, and a channel mismatch turned into ChannelMismatch with where it
happened and what was converted before it."""
import ctypes

import numpy as np

from . import _library as lib
from ._errors import ChannelMismatch, InvalidArgument, OstrelError
from ._setup_checks import is_integer

WORD = np.dtype(np.uint32)
F64, F32 = np.dtype(np.float64), np.dtype(np.float32)

# Words one export call converts at most: calls stay well inside the exports' i32 frame count,
# and an interrupt is seen between them.
CALL_WORDS = 1 << 24
# Words a chunk of the main family's transposition holds: the checking translation writes its
# scratch values for this many words at a time (1 MiB of f32), and a mismatch is sought again
# within such chunks.
CHECKED_CHUNK_WORDS = 1 << 18

# A signalling NaN that arithmetic never produces: an element still holding it after a call was
# not written by it.
_UNWRITTEN32 = 0x7FA5A5A5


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
        if type(channel) is not int and not is_integer(channel):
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


def check_status(status):
    if status == lib.INVALID_ARGUMENT_ERROR:
        raise InvalidArgument("the library refused the setup as outside its limits")
    if status != lib.SUCCESS:
        raise OstrelError("the library returned status %d" % status)


def _frames_per_call(frame_length, words):
    return max(1, words // frame_length)


class _TranspositionPlan:
    """The channels of a transposition, with each one's pointer index and its values a frame;
    `same_count` is that count when every channel has the same, else None."""

    def __init__(self, channels, indices, per_frame):
        self.channels, self.indices, self.per_frame = channels, indices, per_frame
        counts = set(per_frame)
        self.same_count = counts.pop() if len(counts) == 1 else None


class Blocks:
    """The block operations of one family's records, frame by frame position."""

    def __init__(self, family):
        self.family = family
        self.records = family.records
        self.positions = family.positions
        self.frame_length = len(family.positions)
        self.left_out = np.array([j for j, (_, converted) in enumerate(family.positions)
                                  if not converted], dtype=np.intp)
        self._plans = {}
        self.per_frame = {}  # converted positions a frame of each channel
        for channel, converted in family.positions:
            if converted:
                self.per_frame[channel] = self.per_frame.get(channel, 0) + 1

    # --- interleaved

    def translate(self, words, frames, values, nan_left_out):
        """Converts `frames` frames of `words` into `values` (f64 or f32)."""
        export = self.family.translate_f32 if values.dtype == F32 else self.family.translate
        flat = values.reshape(-1)
        length, item = self.frame_length, flat.itemsize
        words_at, values_at = address(words), address(flat)
        step = _frames_per_call(length, CALL_WORDS)
        for first in range(0, frames, step):
            count = min(step, frames - first)
            status = export(*self.records, words_at + 4 * first * length,
                            values_at + item * first * length, count, None)
            if status == lib.CHANNEL_MISMATCH_ERROR:
                index, message = self._locate(words, first, count)
                if nan_left_out:
                    self.fill_left_out(flat, index)
                raise self._mismatch(words, index, message, flat[:index])
            if status != lib.SUCCESS:
                check_status(status)
        if nan_left_out:
            self.fill_left_out(flat, flat.size)
        return values

    def fill_left_out(self, flat, count):
        """NaN at the positions the selection leaves out, among the first `count` values."""
        if not self.left_out.size:
            return
        whole = count // self.frame_length
        flat[:whole * self.frame_length].reshape(whole, -1)[:, self.left_out] = np.nan
        part = self.left_out[self.left_out < count % self.frame_length]
        flat[whole * self.frame_length + part] = np.nan

    # --- per channel

    def transpose(self, words, frames, channels, out=None):
        """Converts `frames` frames of `words` into one f64 array per channel of `channels`: the
        arrays of `out` (as channel_values_of gives them), or views of one new buffer."""
        plan = self._plan(channels)
        if out is None:
            arrays, bases = self._new_channel_arrays(plan, frames)
        else:
            arrays, bases = out
        if not frames:
            return arrays
        checked_apart = not self.family.transposition_checks_tags
        length = self.frame_length
        step = _frames_per_call(length, CHECKED_CHUNK_WORDS if checked_apart else CALL_WORDS)
        if checked_apart:
            scratch = np.empty(min(step, frames) * length, F32)
            scratch_at = _addressof(_bytes_of(scratch))
        words_at = address(words)
        pointers = (ctypes.c_void_p * self.family.channel_arrays)()
        pointers_at = _addressof(pointers)
        for first in range(0, frames, step):
            count = min(step, frames - first)
            chunk_at = words_at + 4 * first * length
            # Each channel's pointer at the values of this call's first frame.
            skipped = 8 * first  # bytes of one value a frame before this call
            for index, base, per_frame in zip(plan.indices, bases, plan.per_frame):
                pointers[index] = base + skipped * per_frame
            if checked_apart:
                # The library's transposition of this family takes each word's channel from the
                # scan list alone; the checking translation first keeps a foreign capture out.
                status = self.family.translate_f32(*self.records, chunk_at, scratch_at, count,
                                                   None)
                if status == lib.CHANNEL_MISMATCH_ERROR:
                    index, message = self._locate(words, first, count)
                    self._transpose_before(words, index, pointers_at, first, arrays)
                    raise self._mismatch(words, index, message, self._written(arrays, index))
                check_status(status)
            status = self.family.transpose(*self.records, chunk_at, pointers_at, count, None)
            if status == lib.CHANNEL_MISMATCH_ERROR:
                index, message = self._locate(words, first, count)
                raise self._mismatch(words, index, message, self._written(arrays, index))
            check_status(status)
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

    @staticmethod
    def _new_channel_arrays(plan, frames):
        """Each channel's array as a view of one new buffer (one element at least, for an
        address), and their addresses: rows of one 2-D array where every channel takes the
        same count a frame, as each channel listed once does."""
        if plan.same_count is not None:
            values = np.empty((len(plan.channels), max(1, frames * plan.same_count)))
            base, row = _addressof(_bytes_of(values)), values.strides[0]
            return (dict(zip(plan.channels, values if frames else values[:, :0])),
                    range(base, base + row * len(plan.channels), row))
        values = np.empty(max(1, frames * sum(plan.per_frame)))
        base = _addressof(_bytes_of(values))
        arrays, bases, start = {}, [], 0
        for channel, count in zip(plan.channels, plan.per_frame):
            arrays[channel] = values[frames * start:frames * (start + count)]
            bases.append(base + 8 * frames * start)
            start += count
        return arrays, bases

    def _transpose_before(self, words, index, pointers, first, arrays):
        """The values of the words of the chunk from frame `first` before word `index`, for the
        main family's transposition, which cannot stop in the middle of a frame: its own call
        over the whole frames, then the f64 translation of the failing frame, whose values before
        the failing word are the ones the transposition gives."""
        length = self.frame_length
        frame, position = divmod(index, length)
        chunk_at = address(words) + 4 * first * length
        check_status(self.family.transpose(*self.records, chunk_at, pointers, frame - first, None))
        partial = np.empty(length)
        self.family.translate(*self.records, address(words) + 4 * frame * length,
                              address(partial), 1, None)
        seen = {}
        for j in range(position):
            channel, converted = self.positions[j]
            if converted:
                k = seen.get(channel, 0)
                seen[channel] = k + 1
                if channel in arrays:
                    arrays[channel][frame * self.per_frame[channel] + k] = partial[j]

    def _written(self, arrays, index):
        """Each channel's values converted before word `index`."""
        frame, position = divmod(index, self.frame_length)
        before = {}
        for channel, converted in self.positions[:position]:
            if converted:
                before[channel] = before.get(channel, 0) + 1
        return {c: a[:frame * self.per_frame[c] + before.get(c, 0)] for c, a in arrays.items()}

    # --- mismatches

    def _locate(self, words, first, count):
        """The index in `words` of the first word from frame `first` on, within `count` frames,
        that fails the channel check, and the library's message: the checking f32 translation
        once more, over marked values, a chunk at a time."""
        length = self.frame_length
        step = _frames_per_call(length, CHECKED_CHUNK_WORDS)
        marked = np.empty(min(step, count) * length, F32)
        marks = marked.view(np.uint32)
        text = ctypes.create_string_buffer(64)
        for start in range(first, first + count, step):
            frames = min(step, first + count - start)
            marks.fill(_UNWRITTEN32)
            status = self.family.translate_f32(*self.records, address(words) + 4 * start * length,
                                               address(marked), frames, text)
            if status == lib.CHANNEL_MISMATCH_ERROR:
                offset = int(np.argmax(marks[:frames * length] == _UNWRITTEN32))
                return start * length + offset, text.value.decode("cp1251", "replace")
            check_status(status)
        raise OstrelError("the library reported a channel mismatch that it did not find again")

    def _mismatch(self, words, index, message, values):
        frame, position = divmod(index, self.frame_length)
        return ChannelMismatch(frame, position, int(words[index]), message, values)
