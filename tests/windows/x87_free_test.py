#!/usr/bin/env python3
"""The DLLs hold no x87 instruction but the one a 32-bit function returning a double cannot avoid:
the load of its result into ST(0) (an `fldl` from memory) right before the function returns.
Everything else of the x87 unit (arithmetic, conversions, comparisons, control-word loads,
stores) would compute with the caller's x87 precision, rounding and exception masks, so any such
instruction anywhere in a DLL, the linked run-time included, fails the test, with its address.

The linker keeps the constructor and destructor lists (a pointer-wide -1, the entries, a null)
inside .text; their bytes are data, not instructions, and are left out of the check.

Usage: x87_free_test.py OBJDUMP DLL...
"""
import re
import struct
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


def pointer_lists(dll):
    """Address ranges [start, end) of the -1 ... 0 pointer lists in the DLL's .text section."""
    with open(dll, "rb") as f:
        image = f.read()
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    sections, optional_size = struct.unpack_from("<HxxxxxxxxxxxxH", image, pe + 6)
    optional = pe + 24
    wide = struct.unpack_from("<H", image, optional)[0] == 0x20B  # PE32+
    base = struct.unpack_from("<Q" if wide else "<I", image, optional + (24 if wide else 28))[0]
    width = 8 if wide else 4
    ranges = []
    for index in range(sections):
        header = optional + optional_size + 40 * index
        name = image[header:header + 8].rstrip(b"\0")
        if name != b".text":
            continue
        size, address, raw_size, raw = struct.unpack_from("<IIII", image, header + 8)
        text = image[raw:raw + min(size, raw_size)]
        first, last = base + address, base + address + len(text)
        entry = "<Q" if wide else "<I"
        for start in range(0, len(text) - width + 1, width):
            if text[start:start + width] != b"\xff" * width:
                continue
            # Every entry of a real list is the address of a function in .text.
            end = start + width
            while end + width <= len(text):
                pointer = struct.unpack_from(entry, text, end)[0]
                if pointer == 0 or not first <= pointer < last:
                    break
                end += width
            if end + width <= len(text) and text[end:end + width] == b"\0" * width:
                ranges.append((first + start, first + end + width))
    return ranges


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
        data = pointer_lists(dll)
        for index, (address, mnemonic, operands) in enumerate(listing):
            if not is_x87(mnemonic):
                continue
            if any(start <= int(address, 16) < end for start, end in data):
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
