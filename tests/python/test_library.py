"""Where the package finds the libraries and the host layer: the file or folder named by the
environment, the copy installed with it, one copy of each library serving the package and the
host layer, and a clear refusal of a library this Python cannot load."""
import os
import shutil
import struct
import subprocess
import sys

import pytest

import ostrel
from ostrel import _library

VARIABLES = ("OSTREL_MATH_LIBRARY", "OSTRELM_MATH_LIBRARY", "OSTREL_HOST_LIBRARY",
             "OSTREL_LIBRARY_DIR")
LIBRARIES = ("ostrel_math", "ostrelm_math", "ostrel_host")

# Loads every library, converts a block through the host layer, and prints where each library
# was loaded from, then (on Linux) every shared library mapped into the process whose name holds
# "ostrel".
REPORT = """
import os, numpy as np, ostrel
from records import SMALL_SETUPS, SMALL_WORDS
setup = ostrel.Setup(SMALL_SETUPS["main"])
setup.translate(np.array(SMALL_WORDS["main"], np.uint32))
for name in %r:
    print(ostrel.library_path(name))
try:
    with open("/proc/self/maps") as maps:
        mapped = {line.split(None, 5)[-1].strip() for line in maps}
    print("mapped", *sorted(p for p in mapped if "ostrel" in os.path.basename(p)
                            and ".so" in p))
except OSError:
    pass
""" % (LIBRARIES,)


def loaded_from(**variables):
    """What a fresh interpreter reports, with only `variables` of the package's set: each
    library's path, and the library files mapped into it."""
    env = {k: v for k, v in os.environ.items() if k not in VARIABLES}
    env.update(variables)
    result = subprocess.run([sys.executable, "-c", REPORT], env=env, capture_output=True,
                            text=True, cwd=os.path.dirname(__file__))
    lines = result.stdout.splitlines()
    mapped = [line.split()[1:] for line in lines if line.startswith("mapped")]
    return [line for line in lines if not line.startswith("mapped")], mapped, result.stderr


def test_a_folder_of_the_libraries_under_their_platform_names(tmp_path):
    # Copies, not links: the host layer must use the copies the package loaded, not find others.
    for name in LIBRARIES:
        shutil.copyfile(ostrel.library_path(name), tmp_path / _library.file_name(name))
    paths, mapped, stderr = loaded_from(OSTREL_LIBRARY_DIR=str(tmp_path))
    assert paths == [str(tmp_path / _library.file_name(n)) for n in LIBRARIES], stderr
    if mapped:
        assert sorted(mapped[0]) == sorted(paths)


def test_the_installed_package_loads_its_own_copy():
    if not os.path.isdir(_library.PACKAGED_DIRECTORY):
        pytest.skip("the package runs from the source tree, without the copy pip installs")
    paths, mapped, stderr = loaded_from()
    assert paths == [os.path.join(_library.PACKAGED_DIRECTORY, _library.file_name(n))
                     for n in LIBRARIES], stderr
    if mapped:
        assert sorted(mapped[0]) == sorted(paths)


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
    _, _, stderr = loaded_from(**variables(tmp_path))
    assert "LibraryNotFound" in stderr and message in stderr
