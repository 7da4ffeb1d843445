"""A wheel as pip on its platform gets it: tagged for that platform alone, holding the package's
modules and this build's libraries (each of the platform's format and width), and a loader that
takes the libraries of the interpreter's width and refuses the other width's with a message.

    python3 wheel_check.py WHEEL PLATFORM SCRATCH
"""
import os
import shutil
import sys
import zipfile

wheel, platform, scratch = sys.argv[1:4]
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python", "ostrel")
KINDS = {"win32": ("PE", 32), "win_amd64": ("PE", 64)}
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


name = os.path.basename(wheel)
check(name.endswith("-py3-none-%s.whl" % platform), "%s is not tagged py3-none-%s" % (name, platform))
with zipfile.ZipFile(wheel) as archive:
    members = archive.namelist()
    info = next(m for m in members if m.endswith(".dist-info/WHEEL"))
    tags = [line.split(": ", 1)[1] for line in archive.read(info).decode().splitlines()
            if line.startswith("Tag: ")]
    check(tags == ["py3-none-%s" % platform], "the wheel's tags are %s" % tags)
    shutil.rmtree(scratch, ignore_errors=True)
    archive.extractall(scratch)

# The package's folder in the wheel: at its root, or below .data/purelib.
package = next(os.path.join(root, "ostrel") for root, folders, _ in os.walk(scratch)
               if "ostrel" in folders and not root.endswith("dist-info"))
sys.path.insert(0, os.path.dirname(package))
from ostrel import _library, _names  # noqa: E402  (the wheel's own copy)

# The package's sources, and what its build adds: the version and the licence texts.
GENERATED = ["_version.py", "LICENSE", "THIRD-PARTY-NOTICES.txt"]
modules = sorted([f for f in os.listdir(SOURCE) if f.endswith(".py") or f == "py.typed"]
                 + GENERATED)
held = sorted(f for f in os.listdir(package) if f != "lib" and f != "__pycache__")
check(held == modules, "the wheel holds the modules %s, the package %s" % (held, modules))
libraries = sorted(_names.file_name(n, platform) for n in _names.LIBRARIES)
shipped = sorted(os.listdir(os.path.join(package, "lib")))
check(shipped == libraries, "the wheel's libraries are %s, not %s" % (shipped, libraries))

kind = KINDS.get(platform, ("ELF", 64))
other = (kind[0], 96 - kind[1])
for library in _names.LIBRARIES:
    path = os.path.join(package, "lib", _names.file_name(library, platform))
    check(_library._binary_kind(path) == kind, "%s is %s, not %s" % (path, _library._binary_kind(path), kind))
    for interpreter, accepted in ((kind, True), (other, False)):
        _library._HOST_FORMAT, _library._POINTER_BYTES = interpreter[0], interpreter[1] // 8
        try:
            _library._refuse_foreign(library, path)
            refused = None
        except _library.LibraryNotFound as error:
            refused = str(error)
        if accepted:
            check(refused is None, "a %d-bit interpreter refuses %s: %s" % (interpreter[1], path, refused))
        else:
            check(refused is not None and "%d-bit" % kind[1] in refused,
                  "a %d-bit interpreter takes %s" % (interpreter[1], path))

for failure in failures:
    print("FAILED: " + failure)
print("wheel %s: %s" % (name, "as it should be" if not failures else "%d faults" % len(failures)))
sys.exit(1 if failures else 0)
