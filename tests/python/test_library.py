"""Where the package finds the libraries: the file or folder named by the environment, the copy
installed with it, and a clear refusal of a library this Python cannot load."""
import os
import struct
import subprocess
import sys

import pytest

import ostrel
from ostrel import _library

VARIABLES = ("OSTREL_MATH_LIBRARY", "OSTRELM_MATH_LIBRARY", "OSTREL_LIBRARY_DIR")


def loaded_from(**variables):
    """What a fresh interpreter reports, with only `variables` of the package's set."""
    env = {k: v for k, v in os.environ.items() if k not in VARIABLES}
    env.update(variables)
    result = subprocess.run(
        [sys.executable, "-c", "import ostrel\nfor name in ('ostrel_math', 'ostrelm_math'):\n"
         "    print(ostrel.library_path(name))"], env=env, capture_output=True, text=True)
    return result.stdout.split(), result.stderr


def test_a_folder_of_both_libraries_under_their_platform_names(tmp_path):
    for name in ("ostrel_math", "ostrelm_math"):
        (tmp_path / _library.file_name(name)).symlink_to(ostrel.library_path(name))
    paths, _ = loaded_from(OSTREL_LIBRARY_DIR=str(tmp_path))
    assert paths == [str(tmp_path / _library.file_name(n)) for n in ("ostrel_math",
                                                                     "ostrelm_math")]


def test_the_installed_package_loads_its_own_copy():
    if not os.path.isdir(_library.PACKAGED_DIRECTORY):
        pytest.skip("the package runs from the source tree, without the copy pip installs")
    paths, stderr = loaded_from()
    assert paths == [os.path.join(_library.PACKAGED_DIRECTORY, _library.file_name(n))
                     for n in ("ostrel_math", "ostrelm_math")], stderr


def test_the_installed_package_carries_the_licence_and_the_notices():
    if not os.path.isdir(_library.PACKAGED_DIRECTORY):
        pytest.skip("the package runs from the source tree, without the copy pip installs")
    folder = os.path.dirname(ostrel.__file__)
    checkout = os.path.join(os.path.dirname(__file__), "..", "..")
    for name in ("LICENSE", "THIRD-PARTY-NOTICES.txt"):
        with open(os.path.join(folder, name), "rb") as packaged, \
                open(os.path.join(checkout, name), "rb") as source:
            assert packaged.read() == source.read(), name


def fake_pe(path, machine):
    # The smallest header a loader reads the width from: "MZ", e_lfanew, "PE\0\0", Machine.
    path.write_bytes(b"MZ" + bytes(58) + struct.pack("<I", 64) + b"PE\0\0"
                     + struct.pack("<H", machine) + bytes(64))
    return path


@pytest.mark.parametrize("variables, message", [
    (lambda tmp: {"OSTREL_LIBRARY_DIR": str(tmp)},
     "ostrel_math cannot be loaded; set OSTREL_MATH_LIBRARY to its file or OSTREL_LIBRARY_DIR"),
    (lambda tmp: {"OSTREL_MATH_LIBRARY": str(fake_pe(tmp / "ostrel_math.dll", 0x014C))},
     "ostrel_math.dll: a 32-bit PE library, but this Python"),
])
def test_a_library_that_cannot_be_loaded_is_a_clear_error(tmp_path, variables, message):
    _, stderr = loaded_from(**variables(tmp_path))
    assert "LibraryNotFound" in stderr and message in stderr
