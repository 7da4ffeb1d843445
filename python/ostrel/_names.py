"""The platform's file names of the libraries; plain Python, so that setup.py can read it before
the package is built."""
import sys

LIBRARIES = ("ostrel_math", "ostrelm_math")


def file_name(name):
    """The platform's file name of library `name` ("ostrel_math" or "ostrelm_math")."""
    if sys.platform == "win32":
        return name + ".dll"
    if sys.platform == "darwin":
        return "lib%s.dylib" % name
    return "lib%s.so" % name
