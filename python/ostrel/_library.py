"""The shipped libraries as ctypes sees them: the statuses, the exports the package calls
directly, and where each library is loaded from: ostrel_math, ostrelm_math and the host layer
above them, ostrel_host.

Where a library comes from, first match wins:
  1. OSTREL_MATH_LIBRARY / OSTRELM_MATH_LIBRARY / OSTREL_HOST_LIBRARY: the file of that library;
  2. OSTREL_LIBRARY_DIR: a folder holding all three under their platform names
     (libostrel_math.so, libostrelm_math.dylib, ostrel_host.dll, ...);
  3. the copy installed with this package (ostrel/lib/, put there by `pip install`);
  4. the system's own search (the dynamic loader's path, an SDK installed under a prefix).
The host layer is loaded after the two libraries, whose loaded copies then serve it (the
dynamic loader takes a library already loaded under the name it needs).

Every export is bound through ctypes.CDLL (WinDLL for the stdcall DLLs on 32-bit Windows), never
PyDLL: ctypes then releases the GIL for the length of every call, so threads convert in
parallel.
"""
import ctypes
import ctypes.util
import functools
import os
import struct
import sys

from ._errors import LibraryNotFound
from ._names import file_name

# A check's verdict when the value passes (ostrel_common.h).
CHECK_PASSES = 0

# The fill value of positions a translation leaves out.
SKIP_VALUE = 1e32

_i32 = ctypes.c_int32
_f64 = ctypes.c_double
_ptr = ctypes.c_void_p
_POINTER_BYTES = ctypes.sizeof(_ptr)

# The exports the package calls directly, with result and argument types in the headers' order:
# the verification checks. Everything about setups and blocks goes through the host layer
# (_host.py), which declares its own.
_P, _I, _D = _ptr, _i32, _f64
_CHECKS = {"povCheckValueAbs": (_I, [_D, _D, _D, _P]),
           "povCheckValueProc": (_I, [_D, _D, _D, _D, _P, _P])}
EXPORTS = {
    "ostrel_math": {"ostrelMath_" + name: proto for name, proto in _CHECKS.items()},
    "ostrelm_math": {"ostrelmMath_" + name: proto for name, proto in _CHECKS.items()},
    "ostrel_host": {},
}
PATH_VARIABLES = {"ostrel_math": "OSTREL_MATH_LIBRARY", "ostrelm_math": "OSTRELM_MATH_LIBRARY",
                  "ostrel_host": "OSTREL_HOST_LIBRARY"}
DIRECTORY_VARIABLE = "OSTREL_LIBRARY_DIR"
PACKAGED_DIRECTORY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib")


def _binary_kind(path):
    """(format, bits) of a shared-library file from its header: ("ELF", 64), ("PE", 32), ...;
    None when the header is neither."""
    try:
        with open(path, "rb") as f:
            head = f.read(64)
            if head[:4] == b"\x7fELF":
                return "ELF", 32 if head[4] == 1 else 64
            if head[:2] == b"MZ" and len(head) == 64:
                f.seek(struct.unpack_from("<I", head, 60)[0])
                pe = f.read(6)
                if pe[:4] == b"PE\0\0":
                    machine = struct.unpack_from("<H", pe, 4)[0]
                    return "PE", 32 if machine == 0x014C else 64
            if head[:4] in (b"\xce\xfa\xed\xfe", b"\xcf\xfa\xed\xfe"):
                return "Mach-O", 32 if head[0] == 0xCE else 64
    except OSError:
        pass
    return None


_HOST_FORMAT = {"win32": "PE", "darwin": "Mach-O"}.get(sys.platform, "ELF")


def _refuse_foreign(name, path):
    """A clear message for a library this process cannot load: another platform's, or a DLL of
    the other width (a 64-bit Python cannot load the 32-bit DLLs, nor the reverse)."""
    kind = _binary_kind(path)
    bits = 8 * _POINTER_BYTES
    if kind is not None and kind != (_HOST_FORMAT, bits):
        raise LibraryNotFound(
            "%s: a %d-bit %s library, but this Python (%s) is %d-bit %s and needs %s of its own "
            "width" % (path, kind[1], kind[0], sys.platform, bits, _HOST_FORMAT, name))


def _candidates(name):
    """Where library `name` is looked for, in order, with what points there."""
    variable = PATH_VARIABLES[name]
    if os.environ.get(variable):
        return [(os.environ[variable], variable)]
    if os.environ.get(DIRECTORY_VARIABLE):
        return [(os.path.join(os.environ[DIRECTORY_VARIABLE], file_name(name)),
                 DIRECTORY_VARIABLE)]
    found = [(os.path.join(PACKAGED_DIRECTORY, file_name(name)), "the package's copy")]
    system = ctypes.util.find_library(name)
    if system:
        found.append((system, "the system's search"))
    return found


class Library:
    """One loaded library: its path and its exports as attributes, each with its prototype."""

    def __init__(self, name):
        tried = []
        for path, source in _candidates(name):
            is_file = os.path.sep in path or (os.altsep and os.altsep in path)
            if is_file and not os.path.isfile(path):
                tried.append("%s (%s): no such file" % (path, source))
                continue
            if is_file:
                _refuse_foreign(name, path)
            try:
                handle = _load(name, path)
            except OSError as error:
                tried.append("%s (%s): %s" % (path, source, error))
                continue
            self.name, self.path = name, path
            for export, (result, arguments) in EXPORTS[name].items():
                function = getattr(handle, export)
                function.restype, function.argtypes = result, arguments
                setattr(self, export, function)
            self._handle = handle
            return
        raise LibraryNotFound(
            "%s cannot be loaded; set %s to its file or %s to the folder of the libraries. "
            "Tried: %s" % (name, PATH_VARIABLES[name], DIRECTORY_VARIABLE, "; ".join(tried)))


def _load(name, path):
    if sys.platform == "win32" and _POINTER_BYTES == 4 and name != "ostrel_host":
        return ctypes.WinDLL(path)  # the DLLs' exports are stdcall; the host layer's cdecl
    return ctypes.CDLL(path)


@functools.lru_cache(maxsize=None)
def library(name):
    """The loaded library `name`, loaded on first use (the host layer after both libraries)."""
    if name == "ostrel_host":
        library("ostrel_math"), library("ostrelm_math")
    return Library(name)


def library_path(name):
    """The file library `name` ("ostrel_math", "ostrelm_math" or "ostrel_host") is loaded
    from."""
    return library(name).path
