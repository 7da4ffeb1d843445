"""The platform's file names of the shared libraries the package ships; plain Python, so that
setup.py can read it before the package is built."""
import sys

# The two libraries, then the host layer above them (which needs both loaded first).
LIBRARIES = ("ostrel_math", "ostrelm_math", "ostrel_host")


def file_name(name):
    """The platform's file name of library `name` (one of LIBRARIES)."""
    if sys.platform == "win32":
        return name + ".dll"
    if sys.platform == "darwin":
        return "lib%s.dylib" % name
    return "lib%s.so" % name
