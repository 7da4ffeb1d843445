"""What the package says of itself: its version (the CMake project's), its type information, and
the help of Setup."""
import pathlib
import pydoc
import re

import ostrel
import ostrel._host

from conftest import CHECKOUT


def test_the_version_is_the_projects():
    project = re.search(r"project\(ostrel VERSION ([0-9.]+)",
                        (CHECKOUT / "CMakeLists.txt").read_text()).group(1)
    assert ostrel.__version__ == project
    host = ostrel._host.host()
    if host.version is not None:  # the host library the package was built with says the same
        assert host.version().decode() == project


def test_the_package_carries_its_type_hints():
    assert (pathlib.Path(ostrel.__file__).parent / "py.typed").is_file()
    hints = ostrel.Setup.translate.__annotations__
    assert hints["return"].__name__ == "ndarray"


def test_help_of_setup_names_every_property_and_argument():
    text = pydoc.render_doc(ostrel.Setup, renderer=pydoc.plaintext)
    for name in ("family", "channels", "positions", "frame_length", "path", "text",
                 "description", "**fields", "load", "from_text", "translate", "transpose",
                 "code", "to_dict", "dtype", "out", "skip_value"):
        assert name in text, name
