"""Builds the package with the shared libraries it binds: `pip install ./python` configures and
builds the two libraries and the host layer above them with CMake from the checkout around this
folder and puts them in the package (ostrel/lib/), so that the installed package loads the
libraries it was built with. The package's version is the CMake project's, as the configured
build holds it, written into ostrel/_version.py.

OSTREL_CMAKE_BUILD_DIR names a build folder that is already configured, absolute or relative to
the checkout (build/native, say); otherwise the libraries are configured in build/python/ of the
checkout, Release, without tests, benchmarks or the tool.
"""
import importlib.util
import os
import re
import shutil
import subprocess

from setuptools import setup
from setuptools.command.build_py import build_py
from wheel.bdist_wheel import bdist_wheel

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKOUT = os.path.dirname(HERE)


def _names():
    """ostrel/_names.py, read on its own: the package is not importable before it is built."""
    source = importlib.util.spec_from_file_location("_names", os.path.join(HERE, "ostrel",
                                                                           "_names.py"))
    module = importlib.util.module_from_spec(source)
    source.loader.exec_module(module)
    return module


NAMES = _names()


def configured_build_dir():
    """The CMake build folder, configured first unless OSTREL_CMAKE_BUILD_DIR names one."""
    build_dir = os.environ.get("OSTREL_CMAKE_BUILD_DIR")
    if build_dir:
        return os.path.join(CHECKOUT, build_dir)  # relative to the checkout, or absolute
    build_dir = os.path.join(CHECKOUT, "build", "python")
    generator = ["-G", "Ninja"] if shutil.which("ninja") else []
    subprocess.check_call(["cmake", "-S", CHECKOUT, "-B", build_dir, *generator,
                           "-DCMAKE_BUILD_TYPE=Release", "-DOSTREL_BUILD_TESTS=OFF",
                           "-DOSTREL_BUILD_BENCHMARKS=OFF", "-DOSTREL_BUILD_TOOL=OFF"])
    return build_dir


def project_version(build_dir):
    """CMake's project version, from the configured build's cache."""
    with open(os.path.join(build_dir, "CMakeCache.txt")) as f:
        found = re.search(r"^CMAKE_PROJECT_VERSION:STATIC=([0-9.]+)$", f.read(), re.M)
    if not found:
        raise SystemExit("%s holds no project version" % build_dir)
    return found.group(1)


BUILD_DIR = configured_build_dir()
VERSION = project_version(BUILD_DIR)


def built_file(bin_dir, name):
    """The library `name` as the build left it under its platform name (on Linux a link to the
    versioned file, which is what gets copied)."""
    path = os.path.join(bin_dir, NAMES.file_name(name))
    if not os.path.exists(path):
        raise SystemExit("%s was not built in %s" % (name, bin_dir))
    return os.path.realpath(path)


def build_libraries():
    subprocess.check_call(["cmake", "--build", BUILD_DIR, "--target", *NAMES.LIBRARIES])
    return {name: built_file(os.path.join(BUILD_DIR, "bin"), name) for name in NAMES.LIBRARIES}


class BuildWithLibraries(build_py):
    def run(self):
        # The build folder outlives an install: modules the sources no longer hold must not be
        # shipped from it.
        shutil.rmtree(os.path.join(self.build_lib, "ostrel"), ignore_errors=True)
        super().run()
        target = os.path.join(self.build_lib, "ostrel", "lib")
        os.makedirs(target, exist_ok=True)
        for name, path in build_libraries().items():
            shutil.copyfile(path, os.path.join(target, NAMES.file_name(name)))
        with open(os.path.join(self.build_lib, "ostrel", "_version.py"), "w") as f:
            f.write('"""The project\'s version, as CMake\'s project() gives it."""\n'
                    '__version__ = "%s"\n' % VERSION)


class PlatformWheel(bdist_wheel):
    """The wheel holds native libraries but no Python extension: any Python 3, this platform."""

    def finalize_options(self):
        super().finalize_options()
        self.root_is_pure = False

    def get_tag(self):
        return ("py3", "none", super().get_tag()[2])


setup(version=VERSION,
      cmdclass={"build_py": BuildWithLibraries, "bdist_wheel": PlatformWheel})
