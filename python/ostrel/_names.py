"""The platform's file names of the shared libraries the package ships; plain Python, so that
setup.py can read it before the package is built."""
import sys

# The two libraries, then the host layer above them (which needs both loaded first).
LIBRARIES = ("ostrel_math", "ostrelm_math", "ostrel_host")


# The wheels of the Windows DLLs, by their platform tags: the 32-bit and the 64-bit build.
WINDOWS_WHEEL_PLATFORMS = ("win32", "win_amd64")


def file_name(name, platform=sys.platform):
    """The file name of library `name` (one of LIBRARIES) on `platform`: a value of sys.platform,
    or a wheel's platform tag."""
    if platform == "win32" or platform in WINDOWS_WHEEL_PLATFORMS:
        return name + ".dll"
    if platform == "darwin":
        return "lib%s.dylib" % name
    return "lib%s.so" % name
