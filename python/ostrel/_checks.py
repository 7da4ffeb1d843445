"""The verification checks, which both libraries export with the same behaviour."""
import ctypes
import numbers
from typing import NamedTuple

from . import _library as lib

_PREFIX = {"ostrel_math": "ostrelMath_", "ostrelm_math": "ostrelmMath_"}


class AbsCheck(NamedTuple):
    passed: bool
    difference: float  # |rounded reference - rounded measured value|


class ProcCheck(NamedTuple):
    passed: bool
    tolerance_text: str  # the permissible error as the report shows it
    reduced_error_text: str  # the reduced error as the report shows it


def _export(library, check):
    if library not in _PREFIX:
        raise ValueError("library is \"ostrel_math\" or \"ostrelm_math\", not %r" % (library,))
    return getattr(lib.library(library), _PREFIX[library] + check)


def _real(value, name):
    if not isinstance(value, numbers.Real) or isinstance(value, bool):
        raise TypeError("%s must be a real number, not %s" % (name, type(value).__name__))
    return float(value)


def check_abs(reference, measured, tolerance, *, library="ostrel_math"):
    """Absolute tolerance check: both values rounded to seven significant digits, their
    difference against `tolerance`. `library` names whose export runs it."""
    difference = ctypes.c_double()
    verdict = _export(library, "povCheckValueAbs")(
        _real(reference, "reference"), _real(measured, "measured"),
        _real(tolerance, "tolerance"), ctypes.byref(difference))
    return AbsCheck(verdict == lib.CHECK_PASSES, difference.value)


def check_proc(normalising, reference, measured, permissible_error, *, library="ostrel_math"):
    """Reduced-error check: (measured - reference) in percent of `normalising` against
    `permissible_error` (percent), with the two texts of the verification report."""
    # The texts take at most CHECK_TEXT_SIZE bytes for any argument; the rest is headroom.
    tolerance_text = ctypes.create_string_buffer(32)
    reduced_error_text = ctypes.create_string_buffer(32)
    verdict = _export(library, "povCheckValueProc")(
        _real(normalising, "normalising"), _real(reference, "reference"),
        _real(measured, "measured"), _real(permissible_error, "permissible_error"),
        tolerance_text, reduced_error_text)
    return ProcCheck(verdict == lib.CHECK_PASSES, tolerance_text.value.decode("ascii"),
                     reduced_error_text.value.decode("ascii"))
