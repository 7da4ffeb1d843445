"""The verification checks, which both libraries export with the same behaviour: on numbers, or
element by element over NumPy arrays, pandas columns and lists, broadcast against one another."""
import ctypes
import numbers
from typing import Any, Callable, NamedTuple, Tuple, Union

import numpy as np

from . import _library as lib

_PREFIX = {"ostrel_math": "ostrelMath_", "ostrelm_math": "ostrelmMath_"}
# The texts take at most OSTREL_CHECK_TEXT_SIZE (10) bytes for any argument; the rest is
# headroom.
_TEXT_ROOM = 32

Number = Union[float, int]
Numbers = Union[Number, np.ndarray, Any]  # a number, or anything np.asarray makes numbers of


class AbsCheck(NamedTuple):
    """passed: whether the difference is within the tolerance; difference: |rounded reference -
    rounded measured value|. Arrays of both where the check ran over arrays."""
    passed: Union[bool, np.ndarray]
    difference: Union[float, np.ndarray]


class ProcCheck(NamedTuple):
    """passed, and the permissible and the reduced error as the verification report shows them.
    Arrays of each where the check ran over arrays (the texts as NumPy str arrays)."""
    passed: Union[bool, np.ndarray]
    tolerance_text: Union[str, np.ndarray]
    reduced_error_text: Union[str, np.ndarray]


def _export(library: str, check: str) -> Callable:
    if library not in _PREFIX:
        raise ValueError("library is \"ostrel_math\" or \"ostrelm_math\", not %r" % (library,))
    return getattr(lib.library(library), _PREFIX[library] + check)


def _is_real(value) -> bool:
    return isinstance(value, numbers.Real) and not isinstance(value, (bool, np.bool_))


def _real(value, name: str) -> float:
    if not _is_real(value):
        raise TypeError("%s must be a real number, not %s" % (name, type(value).__name__))
    return float(value)


def _real_array(value, name: str) -> np.ndarray:
    array = np.asarray(value)
    if array.dtype.kind not in "iuf":
        raise TypeError("%s must be real numbers, not %s" % (name, array.dtype))
    return array.astype(np.float64, copy=False)


def _arguments(names: Tuple[str, ...], values: tuple):
    """The arguments as floats (all numbers) or as float64 arrays of one broadcast shape (any of
    them not a number)."""
    if all(_is_real(v) for v in values):
        return True, tuple(float(v) for v in values)
    arrays = [_real_array(v, name) for name, v in zip(names, values)]
    try:
        return False, np.broadcast_arrays(*arrays)
    except ValueError:
        raise ValueError("%s do not broadcast together: shapes %s" % (
            ", ".join(names), ", ".join(str(a.shape) for a in arrays))) from None


def check_abs(reference: Numbers, measured: Numbers, tolerance: Numbers, *,
              library: str = "ostrel_math") -> AbsCheck:
    """Absolute tolerance check: both values rounded to seven significant digits, their
    difference against `tolerance`. `library` names whose export runs it.

    Numbers give an AbsCheck of a bool and a float; arrays (NumPy, pandas columns, lists)
    broadcast against one another and the other arguments, and give an AbsCheck of a bool array
    and a float64 array of the broadcast shape."""
    export = _export(library, "povCheckValueAbs")
    scalar, args = _arguments(("reference", "measured", "tolerance"),
                              (reference, measured, tolerance))
    difference = ctypes.c_double()
    if scalar:
        verdict = export(*args, ctypes.byref(difference))
        return AbsCheck(verdict == lib.CHECK_PASSES, difference.value)
    shape = args[0].shape
    passed, differences = np.empty(shape, bool), np.empty(shape)
    flat_passed, flat_differences = passed.reshape(-1), differences.reshape(-1)
    at = ctypes.byref(difference)
    for i, (r, m, t) in enumerate(zip(*(a.flat for a in args))):
        flat_passed[i] = export(r, m, t, at) == lib.CHECK_PASSES
        flat_differences[i] = difference.value
    return AbsCheck(passed, differences)


def check_proc(normalising: Numbers, reference: Numbers, measured: Numbers,
               permissible_error: Numbers, *, library: str = "ostrel_math") -> ProcCheck:
    """Reduced-error check: (measured - reference) in percent of `normalising` against
    `permissible_error` (percent), with the two texts of the verification report.

    Numbers give a ProcCheck of a bool and two str; arrays broadcast as for check_abs and give
    a bool array and two str arrays of the broadcast shape."""
    export = _export(library, "povCheckValueProc")
    scalar, args = _arguments(("normalising", "reference", "measured", "permissible_error"),
                              (normalising, reference, measured, permissible_error))
    tolerance_text = ctypes.create_string_buffer(_TEXT_ROOM)
    reduced_error_text = ctypes.create_string_buffer(_TEXT_ROOM)
    if scalar:
        verdict = export(*args, tolerance_text, reduced_error_text)
        return ProcCheck(verdict == lib.CHECK_PASSES, tolerance_text.value.decode("ascii"),
                         reduced_error_text.value.decode("ascii"))
    shape = args[0].shape
    passed = np.empty(shape, bool)
    tolerances, errors = [], []
    flat_passed = passed.reshape(-1)
    for i, arguments in enumerate(zip(*(a.flat for a in args))):
        flat_passed[i] = export(*arguments, tolerance_text, reduced_error_text) == \
            lib.CHECK_PASSES
        tolerances.append(tolerance_text.value.decode("ascii"))
        errors.append(reduced_error_text.value.decode("ascii"))
    return ProcCheck(passed, np.array(tolerances, str).reshape(shape),
                     np.array(errors, str).reshape(shape))
