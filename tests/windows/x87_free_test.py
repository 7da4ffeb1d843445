#!/usr/bin/env python3
"""The DLLs hold no x87 instruction but the one a 32-bit function returning a double cannot avoid:
the load of its result into ST(0) (an `fldl` from memory) right before the function returns.
Everything else of the x87 unit (arithmetic, conversions, comparisons, control-word loads,
stores) would compute with the caller's x87 precision, rounding and exception masks, so any such
instruction anywhere in a DLL, the linked run-time included, fails the test, with its address.

Usage: x87_free_test.py OBJDUMP DLL...
"""
import re
import subprocess
import sys

# Instructions that start with "f" but are not x87 computation.
NOT_X87 = {"fxsave", "fxrstor", "femms"}
# Between the result's load and the return only these may stand: restoring registers and the
# stack, and the return itself.
EPILOGUE = re.compile(r"^(leave|pop|add|lea|mov|ret)")
INSTRUCTION = re.compile(r"^\s*([0-9a-f]+):\s+(?:[0-9a-f]{2} )+\s*([a-z][a-z0-9]*)\s*(.*)$")


def instructions(objdump, dll):
    listing = subprocess.run([objdump, "-d", "--no-show-raw-insn", dll], check=True,
                             capture_output=True, text=True).stdout
    # The raw bytes are left out above; the pattern then reads "address: mnemonic operands".
    plain = re.compile(r"^\s*([0-9a-f]+):\s+([a-z][a-z0-9]*)\s*(.*)$")
    found = []
    for line in listing.splitlines():
        match = plain.match(line)
        if match:
            found.append((match.group(1), match.group(2), match.group(3)))
    return found


def is_x87(mnemonic):
    return mnemonic.startswith("f") and mnemonic not in NOT_X87


def result_load(listing, index):
    """An fldl from memory followed only by an epilogue up to a return."""
    _, mnemonic, operands = listing[index]
    if mnemonic != "fldl" or "%st" in operands:
        return False
    for _, following, _ in listing[index + 1:index + 8]:
        if following.startswith("ret"):
            return True
        if is_x87(following) or not EPILOGUE.match(following):
            return False
    return False


def main():
    objdump, dlls = sys.argv[1], sys.argv[2:]
    failures = 0
    for dll in dlls:
        listing = instructions(objdump, dll)
        if not listing:
            print(f"{dll}: no instructions disassembled")
            failures += 1
            continue
        loads = 0
        for index, (address, mnemonic, operands) in enumerate(listing):
            if not is_x87(mnemonic):
                continue
            if result_load(listing, index):
                loads += 1
                continue
            print(f"{dll}: x87 instruction at 0x{address}: {mnemonic} {operands}")
            failures += 1
        print(f"{dll}: {len(listing)} instructions, {loads} loads of a double result")
    print(f"{len(dlls) - min(failures, len(dlls))} passed, {min(failures, len(dlls))} failed"
          if failures else f"{len(dlls)} passed, 0 failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
