"""`Setup`: one instrument family's calibration, scan lists and selection, read from a setup file
or built in code, with the conversions the libraries make with it. The host layer reads and
checks the setup and fills its records; this module hands it the caller's buffers."""
import ctypes
import functools
import json
import math
import numbers
import os
import warnings
import weakref
from typing import Any, Dict, Iterable, Mapping, Optional, Tuple, Union

import numpy as np

from . import _blocks, _host, _library
from ._errors import SetupError, SetupFileNotFound

Words = Any  # a NumPy array of uint32 words, an np.memmap, or a buffer of little-endian words
PathLike = Union[str, "os.PathLike[str]"]


def _plain(value, field=""):
    """`value` in the types JSON holds (lists, dicts, str, int, float, bool, None). A number JSON
    cannot hold is a SetupError naming its field, as the tool names it."""
    if isinstance(value, Mapping):
        return {str(k): _plain(v, "%s.%s" % (field, k) if field else str(k))
                for k, v in value.items()}
    if isinstance(value, (list, tuple, np.ndarray)):
        return [_plain(v, "%s[%d]" % (field, i)) for i, v in enumerate(value)]
    if isinstance(value, np.generic):
        value = value.item()
    if isinstance(value, float) and not math.isfinite(value):
        raise SetupError("%s: expected a finite number" % field, None, field,
                         "expected a finite number")
    return value


def _opened(text: bytes, path: Optional[str]):
    """The host layer's setup of `text` (an empty file name, for a setup of no file, begins no
    message). SetupError otherwise."""
    host = _host.host()
    error, at = _host.error_struct()
    name = None if path is None else path.encode("utf-8", "surrogateescape")
    handle = host.open(text, len(text), name if name is not None else b"", at)
    if not handle:
        raise _host.failure(error, path)
    return handle


@functools.lru_cache(maxsize=64)
def _rebuild(text: bytes, path: Optional[str]) -> "Setup":
    """A setup unpickled: one object for each text in a process, however many tasks carry it."""
    return Setup._of_text(text, path)


def skip_as_nan(skip_value) -> bool:
    """Whether `skip_value` asks for NaN at the positions left out (or for 1e32)."""
    if skip_value is _library.SKIP_VALUE:
        return False
    if isinstance(skip_value, numbers.Real) and math.isnan(skip_value):
        return True
    if skip_value != _library.SKIP_VALUE:
        raise ValueError("skip_value is 1e32 (the libraries' fill value) or NaN, not %r"
                         % (skip_value,))
    return False


def is_integer(value) -> bool:
    return isinstance(value, numbers.Integral) and not isinstance(value, (bool, np.bool_))


class Setup:
    """A setup: the fields of a setup file, as `ostrel convert` reads them.

        Setup.load("examples/main.json")
        Setup(family="main",
              channels=[{"channel": 1, "offset": 0, "positiveGain": 1e-6, "negativeGain": 1e-6}],
              listA=[1], listB=[1])

    description  the setup's fields as one dict (what a setup file holds), or
    **fields     the same fields as keyword arguments (not both)

    A setup is read and checked by the host layer the tool uses (SetupError with the tool's
    message otherwise), fills its family's records once, never changes, and pickles as its setup
    text (so it travels to other processes and Dask workers)."""

    def __init__(self, description: Optional[Mapping[str, Any]] = None, **fields: Any):
        if description is not None and fields:
            raise TypeError("give the setup as one dict or as keyword fields, not both")
        plain = _plain(fields if description is None else description)
        self._open(json.dumps(plain, ensure_ascii=False).encode("utf-8"), None)

    @classmethod
    def load(cls, path: PathLike) -> "Setup":
        """The setup file at `path` (JSON; // and /* */ comments allowed). A missing file is a
        SetupFileNotFound, both a SetupError and a FileNotFoundError."""
        name = os.fspath(path)
        if os.path.isdir(name):
            raise SetupError("%s: cannot be read: a folder, not a file" % name, name)
        try:
            with open(name, "rb") as f:
                text = f.read()
        except FileNotFoundError as error:
            raise SetupFileNotFound("%s: cannot be read: %s" % (name, error.strerror),
                                    name) from None
        except OSError as error:
            raise SetupError("%s: cannot be read: %s" % (name, error.strerror), name) from None
        return cls._of_text(text, name)

    @classmethod
    def from_text(cls, text: Union[str, bytes], path: Optional[PathLike] = None) -> "Setup":
        """The setup of a setup file's text; `path`, if given, begins its messages."""
        if isinstance(text, str):
            text = text.encode("utf-8")
        return cls._of_text(bytes(text), None if path is None else os.fspath(path))

    @classmethod
    def _of_text(cls, text: bytes, path: Optional[str]) -> "Setup":
        setup = cls.__new__(cls)
        setup._open(text, path)
        return setup

    def _open(self, text: bytes, path: Optional[str]) -> None:
        host = _host.host()
        handle = _opened(text, path)
        weakref.finalize(self, host.close, handle)
        self._handle, self._text, self._path = handle, text, path
        self._family_name = _host.family_facts(host.setup_family(handle)).name.decode("ascii")
        length = host.frame_length(handle)
        channel, converted = ctypes.c_int32(), ctypes.c_int32()
        error, at = _host.error_struct()
        positions = []
        for j in range(length):
            if host.position(handle, j, ctypes.addressof(channel), ctypes.addressof(converted),
                             at) != _host.OK:
                raise _host.failure(error)
            positions.append((channel.value, bool(converted.value)))
        self._positions = tuple(positions)
        self._per_frame = {c: host.values_per_frame(handle, c)
                           for c in sorted({c for c, used in positions if used})}
        self._channels = tuple(self._per_frame)
        self._blocks = _blocks.Blocks(handle, length, self._per_frame)

    # --- what the setup says

    @property
    def family(self) -> str:
        """"main", "lyra" or "range"."""
        return self._family_name

    @property
    def path(self) -> Optional[str]:
        """The setup file it was read from (None for a setup built in code or from text)."""
        return self._path

    @property
    def frame_length(self) -> int:
        """Words in one frame of a capture."""
        return len(self._positions)

    @property
    def positions(self) -> Tuple[Tuple[int, bool], ...]:
        """Each position of a frame in capture order: (channel number, whether it is converted,
        i.e. not left out by the selection)."""
        return self._positions

    @property
    def channels(self) -> Tuple[int, ...]:
        """The channel numbers with a converted position in a frame, ascending: the keys of a
        transposition's dict."""
        return self._channels

    @property
    def text(self) -> str:
        """The setup's text, as read from its file or written for a setup built in code."""
        return self._text.decode("utf-8", "replace")

    def to_dict(self) -> Dict[str, Any]:
        """The setup's fields, as a setup file holds them."""
        host = _host.host()
        if host.setup_json is not None:
            size = ctypes.c_size_t()
            at = host.setup_json(self._handle, ctypes.addressof(size))
            return json.loads(ctypes.string_at(at, size.value))
        return json.loads(self._text)

    def __reduce__(self):
        return _rebuild, (self._text, self._path)

    def __dask_tokenize__(self):
        return ("ostrel.Setup", self._text, self._path)

    def __repr__(self):
        source = " from %s" % self._path if self._path else ""
        return "<ostrel.Setup %s%s: %d-word frames of channels %s>" % (
            self.family, source, self.frame_length, list(self.channels))

    # --- conversions

    def translate(self, words: Words, dtype=None, out: Optional[np.ndarray] = None,
                  skip_value: float = _library.SKIP_VALUE) -> np.ndarray:
        """The values of a block of words, interleaved as acquired: a frames x positions array
        of float64 (or float32: dtype=np.float32, the libraries' single-precision exports).

        words       uint32 acquisition words of whole frames: a NumPy array (1-D, or frames x
                    positions), an np.memmap of a capture, or a buffer of little-endian words
                    (bytes, bytearray, mmap); read in place where the layout allows
        dtype       np.float64 (the default, or out's) or np.float32
        out         an array of the values' dtype and shape (or one dimension) to fill
        skip_value  what positions the selection leaves out hold: 1e32, the libraries' fill
                    value, or NaN

        A word whose channel tag disagrees with the scan list raises ChannelMismatch; the values
        before it are in `out` and on the exception, the rest of `out` is left as it was."""
        return self._translate_capture(words, dtype, skip_value, None, 0, out)

    def _translate_capture(self, words, dtype, skip_value, path, first_frame, out=None):
        """translate, with a mismatch counting frames from `first_frame` and naming `path`."""
        length = self.frame_length
        block, frames = _blocks.words_of(words, length)
        dtype = _blocks.value_type(dtype, out)
        values = _blocks.values_of(out, block, frames, length, dtype)
        nan_left_out = skip_as_nan(skip_value)
        if frames:
            self._blocks.translate(block, frames, values, nan_left_out, out is None, path,
                                   first_frame)
        return values

    def transpose(self, words: Words, channels: Optional[Iterable[int]] = None,
                  out: Optional[Dict[int, np.ndarray]] = None) -> Dict[int, np.ndarray]:
        """The values of a block of words per channel: a dict channel number -> 1-D float64
        array of that channel's values in block order (a channel listed k times in a frame gets
        k values a frame; positions the selection leaves out give none).

        words     as for translate
        channels  the channel numbers whose arrays are made (default: every one of `channels`)
        out       a dict channel -> float64 array of that channel's count of values, filled
                  instead (not with `channels`)

        Every converted word's channel tag is checked against the scan list, in every family:
        a foreign capture raises ChannelMismatch, with each channel's values before the failing
        word on the exception."""
        block, frames = _blocks.words_of(words, self.frame_length)
        if out is not None:
            if channels is not None:
                raise TypeError("give the channels or the out arrays, not both")
            arrays, addresses = _blocks.channel_values_of(out, block, frames, self._per_frame)
            return self._blocks.transpose(block, frames, tuple(arrays), (arrays, addresses))
        wanted = self._channels if channels is None else self._wanted(channels)
        return self._blocks.transpose(block, frames, wanted)

    def _wanted(self, channels) -> Tuple[int, ...]:
        if isinstance(channels, (str, bytes)) or not isinstance(channels, Iterable):
            raise TypeError("channels must be a list of channel numbers, not %s (channels=[%r] "
                            "for one)" % (type(channels).__name__, channels))
        channels = list(channels)
        for channel in channels:
            if not is_integer(channel):
                raise TypeError("channels are channel numbers, not %r" % (channel,))
            if channel not in self._per_frame:
                raise ValueError("channel %s has no converted position in the scan lists"
                                 % (channel,))
        return tuple(sorted(set(int(c) for c in channels)))

    def code(self, channel: int, code: Optional[int] = None, *, word: Optional[int] = None,
             range: Optional[int] = None) -> float:
        """The value of one code of `channel` through the family's single-code export: a signed
        `code` within the family's code width, or a whole acquisition `word` (its tag plays no
        part). For the range family `range` names the calibration range (default: the
        range of the channel's group)."""
        if (code is None) == (word is None):
            raise TypeError("give either a code or a word")
        host = _host.host()
        error, at = _host.error_struct()
        if code is not None:
            word = self._word_of_code(_integer(code, "code", 64))
        elif not is_integer(word) or not 0 <= word < 1 << 32:
            raise ValueError("word %r is not a 32-bit acquisition word" % (word,))
        value = ctypes.c_double()
        if host.code(self._handle, _integer(channel, "channel", 32), int(word),
                     -1 if range is None else _integer(range, "range", 32),
                     ctypes.addressof(value), at):
            raise _host.failure(error)
        return value.value

    def encode(self, values, *, refuse_beyond_span: bool = False) -> np.ndarray:
        """Acquisition words whose values, converted by the libraries, are nearest to `values`:
        a frames x positions uint32 array, each word with its position's channel tag (of codes
        equally near the one nearer zero; the host layer's encoder, as `ostrel synth` uses it).

        values              frames x positions values (or a 1-D array of whole frames), or a
                            dict channel -> 1-D array of one value a frame, for every position of
                            that channel (channels left out carry 0)
        refuse_beyond_span  a value beyond the span of its channel's values raises
                            InvalidArgument instead of taking the code of the nearer end (with a
                            ClippedWarning saying how many did)

        NaN raises InvalidArgument, as does a channel the encoder cannot invert (named)."""
        frame = self._values_frame(values)
        words = np.empty(frame.shape, np.uint32)
        clipped = ctypes.c_uint64()
        host = _host.needing("encode")
        error, at = _host.error_struct()
        if host.encode(self._handle, frame.ctypes.data, frame.shape[0], int(refuse_beyond_span),
                       words.ctypes.data, ctypes.addressof(clipped), at) != _host.OK:
            raise _host.failure(error)
        _warn_clipped(clipped.value)
        return words

    def _values_frame(self, values) -> np.ndarray:
        length = self.frame_length
        if isinstance(values, Mapping):
            columns = {int(c): np.asarray(v, np.float64) for c, v in values.items()}
            unknown = sorted(set(columns) - {c for c, _ in self._positions})
            if unknown:
                raise ValueError("channel %d is not in the setup's frame" % unknown[0])
            counts = {len(v) for v in columns.values() if v.ndim == 1}
            if len(counts) > 1 or any(v.ndim != 1 for v in columns.values()):
                raise ValueError("the channels' values must be 1-D arrays of one length")
            frames = counts.pop() if counts else 0
            frame = np.zeros((frames, length), np.float64)
            for p, (channel, _) in enumerate(self._positions):
                if channel in columns:
                    frame[:, p] = columns[channel]
            return frame
        frame = np.ascontiguousarray(values, np.float64)
        if frame.ndim == 1 and frame.size % length == 0:
            frame = frame.reshape(-1, length)
        if frame.ndim != 2 or frame.shape[1] != length:
            raise ValueError("values of shape %s are not whole frames of %d positions"
                             % (np.shape(values), length))
        return frame

    def _word_of_code(self, code: int) -> int:
        host = _host.host()
        error, at = _host.error_struct()
        word = ctypes.c_uint32()
        if host.word_of_code(host.setup_family(self._handle), code, ctypes.addressof(word), at):
            raise _host.failure(error)
        return word.value


class ClippedWarning(UserWarning):
    """Values beyond the span of their channel's values took the code of the nearer end."""


def _warn_clipped(count: int) -> None:
    if count:
        warnings.warn("%d values beyond their channel's span were clipped to the code of its end"
                      % count, ClippedWarning, stacklevel=3)


def synth(setup: Setup, frames: int, signals: Optional[Mapping[int, str]] = None,
          rate: float = 1000.0, first_frame: int = 0, refuse_beyond_span: bool = False,
          path: Optional[PathLike] = None) -> Optional[np.ndarray]:
    """Frames first_frame .. first_frame + frames - 1 of a capture from a simulated instrument:
    a frames x positions uint32 array of words, or with `path` a capture file written (and
    None returned).

    signals  channel -> expression, as `ostrel synth --signal` takes it: a sum of numbers and
             dc(v), sine/square/triangle/ramp(amplitude, hertz[, phase degrees[, offset]]),
             steps(low, high, count, hertz), noise(rms[, seed]); channels left out carry 0
    rate     frames a second

    Each frame depends on its number alone, so pieces made separately (ostrel.dask.synth makes
    them as chunks) join into the capture made whole."""
    texts = [("%d=%s" % (int(c), e)).encode("utf-8") for c, e in (signals or {}).items()]
    array = (ctypes.c_char_p * max(1, len(texts)))(*texts)
    words = np.empty((int(frames), setup.frame_length), np.uint32)
    clipped = ctypes.c_uint64()
    host = _host.needing("synth")
    error, at = _host.error_struct()
    if host.synth(setup._handle, ctypes.addressof(array), len(texts), float(rate),
                  int(first_frame), int(frames), int(refuse_beyond_span), words.ctypes.data,
                  ctypes.addressof(clipped), at) != _host.OK:
        raise _host.failure(error)
    _warn_clipped(clipped.value)
    if path is None:
        return words
    words.astype("<u4", copy=False).tofile(os.fspath(path))
    return None


def _integer(value, name: str, bits: int) -> int:
    """`value` as an int for an argument of `bits` bits: TypeError for what is no integer,
    ValueError beyond the bits (the host layer says what it takes within them)."""
    if not is_integer(value):
        raise TypeError("%s must be an integer, not %r" % (name, value))
    if not -(1 << (bits - 1)) <= value < 1 << (bits - 1):
        raise ValueError("%s %d is outside %d bits" % (name, value, bits))
    return int(value)
