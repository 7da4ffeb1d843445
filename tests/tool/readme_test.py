#!/usr/bin/env python3
"""Every command block of the README (```sh) runs as written: each in a fresh folder laid out as
the project's root after the native build, as far as the README uses it (a copy of examples/ and
bindings/, build/native/bin the build's bin/), with the native release archive beside them and the
built `ostrel` first on PATH. A command
that ends with a status other than 0 fails its block, unless its line says so ("exit code 1").
A block that cannot run here (it installs system packages, builds every preset, runs for minutes)
follows an HTML comment that says why: <!-- not run by the README test: REASON -->; the test
prints each such block with its reason.

usage: readme_test.py --readme README.md --source DIR --bin DIR --archive FILE
"""
import argparse
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

SKIP = re.compile(r"<!--\s*not run by the README test:\s*(.*?)\s*-->")
FENCE = re.compile(r"^```(\w*)\s*$")
# What the ERR trap reports of a failed command: its status and its line in the block.
FAILED = re.compile(r"^README-FAILED (\d+) (\d+)$", re.M)


def command_blocks(text):
    """(README line, text, skip reason or None) of every sh block."""
    lines = text.splitlines()
    blocks = []
    i = 0
    while i < len(lines):
        fence = FENCE.match(lines[i])
        if not fence:
            i += 1
            continue
        end = next(j for j in range(i + 1, len(lines)) if lines[j].startswith("```"))
        if fence.group(1) in ("sh", "bash"):
            before = next((lines[j] for j in range(i - 1, -1, -1) if lines[j].strip()), "")
            skip = SKIP.search(before)
            blocks.append((i + 1, "\n".join(lines[i + 1:end]) + "\n",
                           skip.group(1) if skip else None))
        i = end + 1
    return blocks


def run_block(start, text, options, workdir):
    """Problems of one block run in a fresh folder."""
    folder = pathlib.Path(tempfile.mkdtemp(dir=workdir))
    for tree in ("examples", "bindings"):
        shutil.copytree(os.path.join(options.source, tree), folder / tree)
    (folder / "build" / "native").mkdir(parents=True)
    (folder / "build" / "native" / "bin").symlink_to(options.bin)
    shutil.copy(options.archive, folder)
    env = dict(os.environ, PATH=options.bin + os.pathsep + os.environ["PATH"])
    script = "trap 'echo \"README-FAILED $? $LINENO\" >&2' ERR\n" + text
    result = subprocess.run(["bash", "-o", "pipefail", "-c", script], cwd=folder, env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            timeout=300)
    lines = text.splitlines()
    problems = []
    for status, line in FAILED.findall(result.stderr):
        # The trap's line counts the trap itself as line 1.
        command = lines[int(line) - 2]
        if "exit code %s" % status not in command:
            problems.append("README line %d: exit code %s: %s" % (start + int(line) - 1, status,
                                                                  command.strip()))
    if problems:
        problems.append("stderr was: " + FAILED.sub("", result.stderr).strip())
    return problems


def main():
    parser = argparse.ArgumentParser()
    for name in ("--readme", "--source", "--bin", "--archive"):
        parser.add_argument(name, required=True)
    options = parser.parse_args()
    for name in ("readme", "source", "bin", "archive"):
        setattr(options, name, os.path.abspath(getattr(options, name)))
    blocks = command_blocks(pathlib.Path(options.readme).read_text(encoding="utf-8"))
    failures = 0
    with tempfile.TemporaryDirectory() as workdir:
        for start, text, skip in blocks:
            if skip:
                print("skipped: the block at README line %d (%s)" % (start, skip))
                continue
            problems = run_block(start, text, options, workdir)
            if problems:
                failures += 1
                print("FAIL the block at README line %d\n  %s" % (start, "\n  ".join(problems)))
            else:
                print("ran: the block at README line %d" % start)
    ran = sum(1 for _, _, skip in blocks if not skip)
    print("%d of %d blocks that run here passed" % (ran - failures, ran))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
