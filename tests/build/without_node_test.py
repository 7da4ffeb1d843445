"""The libraries and the host layer configure and build with a compiler, CMake and Python alone: a
copy of the sources without web/node_modules, `cmake --preset native` with node and npm off PATH,
then the libraries and the host layer's shared library built.

    without_node_test.py SOURCE WORKDIR
"""
import os
import pathlib
import shutil
import subprocess
import sys

# What a clone does not hold, or this test must not see.
SKIPPED = shutil.ignore_patterns(".git", "build", "node_modules", "__pycache__")
TARGETS = ["ostrel_math", "ostrelm_math", "ostrel_host"]


NODE_PROGRAMS = ("node", "nodejs", "npm", "npx")


def path_without_node(folder):
    """A PATH of one folder that links every program of PATH but node's, which share folders
    such as /usr/bin with the compiler and CMake."""
    folder.mkdir(parents=True)
    for source in os.environ.get("PATH", "").split(os.pathsep):
        if not os.path.isdir(source):
            continue
        for name in os.listdir(source):
            target = folder / name
            if name in NODE_PROGRAMS or os.path.lexists(target):
                continue
            program = os.path.join(source, name)
            if os.path.isfile(program) and os.access(program, os.X_OK):
                target.symlink_to(program)
    return str(folder)


def run(command, cwd, env):
    print("+", " ".join(command), flush=True)
    done = subprocess.run(command, cwd=cwd, env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True)
    if done.returncode != 0:
        print(done.stdout)
        sys.exit("failed with exit code %d: %s" % (done.returncode, " ".join(command)))
    return done.stdout


def main():
    source, work = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    copy = work / "source"
    shutil.rmtree(work, ignore_errors=True)
    shutil.copytree(source, copy, ignore=SKIPPED, symlinks=True)
    env = dict(os.environ, PATH=path_without_node(work / "bin"))
    for name in NODE_PROGRAMS:
        if shutil.which(name, path=env["PATH"]):
            sys.exit("%s is still on PATH: %s" % (name, shutil.which(name, path=env["PATH"])))
    configured = run(["cmake", "--preset", "native"], copy, env)
    if "the tool ostrel and its tests are left out" not in configured:
        print(configured)
        sys.exit("the configuration does not say that the tool is left out")
    run(["cmake", "--build", "--preset", "native", "-j2", "--target"] + TARGETS, copy, env)
    library = copy / "build" / "native" / "bin" / "libostrel_host.so"
    if not library.exists():
        sys.exit("%s was not built" % library)
    shutil.rmtree(work)
    print("configured and built without node:", ", ".join(TARGETS))


if __name__ == "__main__":
    main()
