"""The verification checks through the package, from either library: the verdict, the
difference, and the two report texts byte for byte; over numbers and, element by element, over
arrays and pandas columns."""
import math

import numpy as np
import pytest

import ostrel
from support import bits

INF, NAN = math.inf, math.nan
LIBRARIES = ["ostrel_math", "ostrelm_math"]

# reference, measured, tolerance, difference (bit-exact), passes, what
ABS_CASES = [
    (1.0, 1.1, 0.1, 0.10000000000000009, True, "the slack lets 1.1 - 1 pass a tolerance of 0.1"),
    (2.5, 2.0, 0.5, 0.5, True, "a difference equal to the tolerance passes"),
    (100, 100.0001, 0.0001, 0.00010000000000331966, True, "above 0.0001 in double, within slack"),
    (10.0, 10.5, 0.4, 0.5, False, "a difference above the tolerance fails"),
    (12345678, 12345670, 5, 10, False, "12345678 rounds to 12345680"),
    (12345678, 12345670, 10, 10, True, "the same difference against a tolerance of 10"),
    (-12345678, -12345670, 5, 10, False, "negative values round the same way"),
    (1.0, 1.00000004, 0, 0, True, "figures beyond the seventh are not seen"),
    (100.00004, 100.00006, 0, 0.00010000000000331966, False, "rounding can widen a difference"),
    (1, 1, -0.1, 0, False, "a negative tolerance fails even equal values"),
    (1.0000015, 1.000001, 0, 0, True, "decimal rounding of the stored value, not scaling"),
    (1234567.5, 1234568.5, 0, 0, True, "exact ties round to even"),
    (INF, 5, 1, INF, False, "an infinite value cannot be judged"),
    (INF, INF, 1, NAN, False, "two infinities differ by NaN"),
    (NAN, 1, 1, NAN, False, "nor can a NaN"),
    (1, 1, NAN, 0, False, "nor a NaN tolerance"),
    (1, 2, -INF, 1, False, "nor an infinite tolerance"),
]


@pytest.mark.parametrize("library", LIBRARIES)
@pytest.mark.parametrize("reference, measured, tolerance, difference, passes, what", ABS_CASES,
                         ids=[c[-1] for c in ABS_CASES])
def test_absolute_check(library, reference, measured, tolerance, difference, passes, what):
    for first, second in ((reference, measured), (measured, reference)):
        result = ostrel.check_abs(first, second, tolerance, library=library)
        assert result.passed is passes
        if math.isnan(difference):
            assert math.isnan(result.difference)
        else:
            assert bits(result.difference) == bits(float(difference))


# normalising, reference, measured, permissible, tolerance text, reduced-error text, passes
PROC_CASES = [
    (10, 5, 5.012, 0.15, "  0.15", "   0.12", True),
    (10, 5, 4.988, 0.15, "  0.15", "  -0.12", True),
    (-10, 5, 5.012, 0.15, "  0.15", "  -0.12", True),  # the sign is that of the reduced error
    (10, 5, 5.02, 0.15, "  0.15", "   0.20", False),
    (100, 0, 0.16, 0.155, "  0.16", "   0.16", True),  # both rounded first
    (100, 0, 0.165, 0.155, "  0.16", "   0.17", False),
    (100, 0, 15, 15, "    15", "     15", True),  # a count equal to T passes
    (100, 0, 16, 15, "    15", "     16", False),
    (100, 0, -15, 15, "    15", "   -15", True),
    (100, 0, 12.5, 15, "    15", "     13", True),  # half up, not to even
    (100, 50, 50.5, 1.5, "   1.5", "    0.5", True),
    (100, 50, 49.5, 1.5, "   1.5", "  -0.5", True),
    (100, 50, 48.5, 1.5, "   1.5", "  -1.5", True),
    (100, 0, -0.04, 1.5, "   1.5", "  -0.1", True),  # a nonzero difference never counts 0
    (100, 10, 10, 0.15, "  0.15", "   0.00", True),
    (100, 0, 5, 99.9, "   100", "      5", True),
    # The count reduced one digit at a time: 1234 -> 123 -> 12, 1045 -> 105 -> 11.
    (100, 0, 1.234, 0.05, " 0.050", "    1.2", False),
    (100, 0, -1.234, 0.05, " 0.050", "  -1.2", False),
    (100, 0, 1.0449, 0.05, " 0.050", "    1.1", False),
    (100, 0, 0.995, 0.05, " 0.050", "    1.0", False),
    (100, 0, 150, 15, "    15", ">100.0", False),
    (100, 0, -150, 15, "    15", "> -100.0", False),
    (1, 0, 1.5, 0.15, "  0.15", ">100.0", False),
    (1, 0, -1.5, 0.15, "  0.15", "> -100.0", False),
    # Counts that do not fit an i32.
    (0, 1, 2, 0.5, "  0.50", ">100.0", False),
    (0, 2, 1, 0.5, "  0.50", "> -100.0", False),
    (100, 0, 2147483647.5, 15, "    15", ">100.0", False),
    (100, 0, -1e300, 0.15, "  0.15", "> -100.0", False),
    (100, 0, 2147483647, 15, "    15", ">100.0", False),
    (100, 0, -2147483647, 15, "    15", "> -100.0", False),
    # The tolerance text by decade; equal values count 0.
    (100, 1, 1, 15, "    15", "      0", True),
    (100, 1, 1, 99.9, "   100", "      0", True),
    (100, 1, 1, 1.5, "   1.5", "    0.0", True),
    (100, 1, 1, 9.99, "  10.0", "    0.0", True),
    (100, 1, 1, 0.15, "  0.15", "   0.00", True),
    (100, 1, 1, 0.015, " 0.015", "  0.000", True),
    (100, 1, 1, 0.0015, "0.0015", " 0.0000", True),
    (100, 1, 1, 0.0025, "0.0025", " 0.0000", True),
    (100, 1, 1, 0.00015, "0.00015", " 0.00000", True),
    (100, 1, 1, 0.00025, "0.00025", " 0.00000", True),
    (100, 1, 1, 150, "1.5e+02", "0.0e+00", True),
    (100, 1, 1, 0.00001, "1.0e-05", "0.0e+00", True),
    (100, 1, 1, -150, "-1.5e+02", "0.0e+00", True),
    (100, 0, 0.1, 0, "   0.0", "    0.1", False),  # zero and negative permissible errors
    (100, 0, 0, 0, "   0.0", "    0.0", True),
    (100, 0, 0.1, -0.15, "  0.00", "   0.10", False),
    (100, 0, 0, -5e-324, "-4.9e-324", "0.0e+00", True),  # the longest tolerance text
    # The reduced-error text by decade.
    (100, 0, 0.015, 0.015, " 0.015", "  0.015", True),
    (100, 0, -0.015, 0.015, " 0.015", " -0.015", True),
    (100, 0, 0.0015, 0.0015, "0.0015", " 0.0015", True),
    (100, 0, -0.0015, 0.0015, "0.0015", "-0.0015", True),
    (100, 0, 0.00015, 0.00015, "0.00015", " 0.00015", True),
    (100, 0, -0.00015, 0.00015, "0.00015", "-0.00015", True),
    (100, 0, 0.0005, 0.00025, "0.00025", " 0.00050", False),
    (100, 0, 0.000003, 0.00001, "1.0e-05", "3.0e-06", True),
    (100, 0, -0.000003, 0.00001, "1.0e-05", "-3.0e-06", True),
    (100, 0, 0, 0.00001, "1.0e-05", "0.0e+00", True),
    # Cases the libraries' header decides.
    (100, 0, 1.0, 0.999, "  1.00", "    1.0", True),
    (100, 0, 1.01, 0.999, "  1.00", "    1.0", False),
    (100, 1, 1, 0.0999, " 0.100", "  0.000", True),
    (100, 1, 1, 0.00999, "0.0100", " 0.0000", True),
    (100, 1, 1, 0.000999, "0.00100", " 0.00000", True),
    (100, 0, 50, 150, "1.5e+02", "5.0e+01", True),
    (100, 0, -120, 150, "1.5e+02", "-1.2e+02", True),
    (100, 0, 200, 150, "1.5e+02", "2.0e+02", False),
    (100, 0, 1e12, 150, "1.5e+02", ">100.0", False),
    (-100, 5, 5, 0.00001, "1.0e-05", "-0.0e+00", True),
    (100, 1, 1, 1e-308, "1.0e-308", "0.0e+00", True),
    (0, 1, 1, 0.15, "  0.15", "nan", False),
    (100, NAN, 1, 0.15, "  0.15", "nan", False),
    (NAN, 0, 1, 0.15, "  0.15", "nan", False),
    (100, INF, INF, 0.15, "  0.15", "nan", False),
    (100, 0, INF, 0.15, "  0.15", ">100.0", False),
    (100, 0, -INF, 0.15, "  0.15", "> -100.0", False),
    (INF, 0, 5, 0.15, "  0.15", "   0.01", True),
    (100, 0, 0.1, NAN, "nan", "1.0e-01", False),
    (100, 0, 0.1, INF, "inf", "1.0e-01", False),
    (100, 0, -0.1, -INF, "-inf", "-1.0e-01", False),
    (0, 1, 2, INF, "inf", ">100.0", False),
    (0, 1, 1, INF, "inf", "nan", False),
]


@pytest.mark.parametrize("library", LIBRARIES)
@pytest.mark.parametrize("normalising, reference, measured, permissible, tolerance, error, passes",
                         PROC_CASES)
def test_reduced_error_check(library, normalising, reference, measured, permissible, tolerance,
                             error, passes):
    assert ostrel.check_proc(normalising, reference, measured, permissible,
                             library=library) == (passes, tolerance, error)


@pytest.mark.parametrize("call, error", [
    (lambda: ostrel.check_abs("1", 1, 0.1), TypeError),
    (lambda: ostrel.check_abs(1, True, 0.1), TypeError),
    (lambda: ostrel.check_proc(10, 5, None, 0.15), TypeError),
    (lambda: ostrel.check_abs(1, 1, 0.1, library="ostrel"), ValueError),
])
def test_arguments_that_are_no_number_are_refused(call, error):
    with pytest.raises(error):
        call()


@pytest.mark.parametrize("library", LIBRARIES)
def test_checks_run_over_columns_as_over_numbers(library):
    # Every case of the tables at once, as columns: each element as its own call gives it.
    reference, measured, tolerance, difference, passes = (
        np.array([c[k] for c in ABS_CASES], float) for k in range(5))
    result = ostrel.check_abs(reference, measured, tolerance, library=library)
    assert result.passed.tolist() == passes.astype(bool).tolist()
    assert bits(result.difference) == bits(difference)
    pandas = pytest.importorskip("pandas")
    columns = pandas.DataFrame(PROC_CASES, columns=["n", "r", "m", "p", "tol", "err", "passes"])
    result = ostrel.check_proc(columns.n, columns.r, columns.m, columns.p, library=library)
    assert result.passed.tolist() == columns.passes.tolist()
    assert result.tolerance_text.tolist() == columns.tol.tolist()
    assert result.reduced_error_text.tolist() == columns.err.tolist()


def test_checks_broadcast_their_arguments():
    # One reference against a row of measured values, under a column of tolerances.
    result = ostrel.check_abs(1.0, [1.0, 1.1, 1.3], [[0.1], [0.2]])
    assert result.passed.tolist() == [[True, True, False], [True, True, False]]
    assert result.difference.shape == (2, 3)
    result = ostrel.check_proc(10, 5, np.array([5.012, 5.02]), 0.15)
    assert (result.passed.tolist(), result.reduced_error_text.tolist()) == (
        [True, False], ["   0.12", "   0.20"])
    empty = ostrel.check_abs(np.array([]), 1.0, 0.1)
    assert empty.passed.shape == empty.difference.shape == (0,)
    with pytest.raises(ValueError, match="do not broadcast together"):
        ostrel.check_abs([1, 2], [1, 2, 3], 0.1)
    with pytest.raises(TypeError, match="measured must be real numbers, not bool"):
        ostrel.check_abs([1.0], [True], 0.1)
