"""Fixtures of the package's tests. They run against the libraries the package finds (tools/test
sets no library variable: the installed package's own copies) and, where a test compares with
the command-line tool, the tool named by OSTREL_TOOL."""
import os
import pathlib

import pytest

CHECKOUT = pathlib.Path(__file__).resolve().parents[2]


@pytest.fixture(scope="session")
def examples():
    return CHECKOUT / "examples"


@pytest.fixture(scope="session")
def tool():
    path = os.environ.get("OSTREL_TOOL")
    if not path:
        pytest.skip("OSTREL_TOOL names no built ostrel tool")
    return path
