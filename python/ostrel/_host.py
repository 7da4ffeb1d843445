"""The host layer's C interface (ostrel_host.h) as ctypes sees it: its structs, its functions with
their prototypes, and its failures turned into the package's exceptions.

The host layer reads and checks setups, holds the families' facts and records, and converts
blocks with every word's channel checked; the package hands it the caller's buffers."""
import ctypes
import functools
import threading

from . import _library
from ._errors import InvalidArgument, OstrelError, SetupError

API_VERSION = 1

OK, BAD_SETUP, REFUSED_ARGUMENT, MISMATCH, INTERNAL = range(5)
FAMILY_COUNT = 3
LIBRARY_MESSAGE_SIZE = 192
MESSAGE_SIZE = 4096

_i32, _u32, _i64, _u64 = ctypes.c_int32, ctypes.c_uint32, ctypes.c_int64, ctypes.c_uint64
_f64, _ptr, _size = ctypes.c_double, ctypes.c_void_p, ctypes.c_size_t


class FamilyFacts(ctypes.Structure):
    _fields_ = [("family", _i32), ("name", ctypes.c_char_p), ("channels", _i32),
                ("list_capacity", _i32), ("paired_lists", _i32), ("code_bits", _i32),
                ("tag_shift", _i32), ("ranges", _i32), ("groups", _i32), ("breakpoints", _i32)]


class Mismatch(ctypes.Structure):
    _fields_ = [("frame", _u64), ("word_index", _u64), ("values_before", _u64),
                ("channel_values", _u64 * 32), ("word", _u32), ("position", _i32),
                ("expected_channel", _i32), ("found_channel", _i32),
                ("library_message", ctypes.c_char * LIBRARY_MESSAGE_SIZE)]


class Error(ctypes.Structure):
    _fields_ = [("kind", _i32), ("library_status", _i32),
                ("message", ctypes.c_char * MESSAGE_SIZE), ("mismatch", Mismatch)]


_P, _I = _ptr, _i32
_CONVERT = [_P, _P, _u64, _u64, _P, _I, _P]  # setup, words, frames, first_frame, values, nan, error
FUNCTIONS = {
    "ostrel_host_api_version": (_I, []),
    "ostrel_host_family_facts_of": (_I, [_I, _P, _P]),
    "ostrel_host_word_of_code": (_I, [_I, _i64, _P, _P]),
    "ostrel_host_open": (_P, [ctypes.c_char_p, _size, ctypes.c_char_p, _P]),
    "ostrel_host_close": (None, [_P]),
    "ostrel_host_setup_text": (_P, [_P, _P]),
    "ostrel_host_setup_family": (_I, [_P]),
    "ostrel_host_frame_length": (_I, [_P]),
    "ostrel_host_position": (_I, [_P, _I, _P, _P, _P]),
    "ostrel_host_values_per_frame": (_I, [_P, _I]),
    "ostrel_host_calibrated": (_I, [_P, _I]),
    "ostrel_host_translate": (_I, _CONVERT),
    "ostrel_host_translate_f32": (_I, _CONVERT),
    "ostrel_host_transpose": (_I, [_P, _P, _u64, _u64, _P, _P]),
    "ostrel_host_code": (_I, [_P, _I, _u32, _I, _P, _P]),
}
# What later versions of the interface add, bound where the library has them.
OPTIONAL_FUNCTIONS = {
    "ostrel_host_setup_json": (_P, [_P, _P]),  # version 2
    "ostrel_host_version": (ctypes.c_char_p, []),  # version 2
    # setup, values, frames, beyond_span, words, clipped, error (version 3)
    "ostrel_host_encode": (_I, [_P, _P, _u64, _I, _P, _P, _P]),
    # setup, signals, count, rate, first_frame, frames, beyond_span, words, clipped, error
    "ostrel_host_synth": (_I, [_P, _P, _I, _f64, _u64, _u64, _I, _P, _P, _P]),  # version 3
}


class HostLibrary:
    """The host layer's functions as attributes, without their prefix (translate, open, ...)."""

    def __init__(self, loaded):
        self.path = loaded.path
        handle = loaded._handle
        for name, (result, arguments) in FUNCTIONS.items():
            self._bind(handle, name, result, arguments)
        for name, (result, arguments) in OPTIONAL_FUNCTIONS.items():
            if hasattr(handle, name):
                self._bind(handle, name, result, arguments)
            else:
                setattr(self, name[len("ostrel_host_"):], None)
        version = self.api_version()
        if version < API_VERSION:
            raise _library.LibraryNotFound(
                "%s: host interface version %d; this package needs %d or later"
                % (self.path, version, API_VERSION))

    def _bind(self, handle, name, result, arguments):
        function = getattr(handle, name)
        function.restype, function.argtypes = result, arguments
        setattr(self, name[len("ostrel_host_"):], function)


@functools.lru_cache(maxsize=None)
def host():
    """The host layer, loaded (after both libraries) on first use."""
    return HostLibrary(_library.library("ostrel_host"))


def needing(function):
    """The host layer, which must have the later `function` (LibraryNotFound otherwise)."""
    loaded = host()
    if getattr(loaded, function) is None:
        raise _library.LibraryNotFound("%s: no ostrel_host_%s (host interface version 2 or later "
                                       "needed)" % (loaded.path, function))
    return loaded


# Each thread's error struct, reused from call to call: making one costs more than a small
# conversion. The host layer keeps no error state of its own.
_errors = threading.local()


def error_struct():
    """This thread's error struct and its address."""
    try:
        return _errors.struct, _errors.address
    except AttributeError:
        struct = _errors.struct = Error()
        _errors.address = ctypes.addressof(struct)
        return struct, _errors.address


def message_of(error):
    return error.message.decode("utf-8", "replace")


def failure(error, path=None):
    """The exception of a failed call's error struct (a mismatch is the caller's to make)."""
    message = message_of(error)
    if error.kind == BAD_SETUP:
        return SetupError.of_message(message, path)
    if error.kind == REFUSED_ARGUMENT:
        return InvalidArgument(message, error.library_status)
    return OstrelError(message)


def mismatch_fields(error):
    """The numbers of a mismatch, as ChannelMismatch takes them."""
    m = error.mismatch
    return dict(frame=m.frame, position=m.position, word=m.word, word_index=m.word_index,
                expected=m.expected_channel, found=m.found_channel,
                message=m.library_message.decode("utf-8", "replace"),
                description=message_of(error))


def family_facts(family):
    facts = FamilyFacts()
    error, at = error_struct()
    if host().family_facts_of(family, ctypes.addressof(facts), at) != OK:
        raise failure(error)
    return facts

