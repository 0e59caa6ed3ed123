#!/usr/bin/env python3
"""Checks that a shared library exports its interface and nothing else.

usage: check_exports.py LIBRARY REGEX

Every symbol the library defines in its dynamic symbol table is demangled and must match
REGEX in full. Undefined references (what the library uses) are not part of its interface
and are ignored.
"""
import re
import subprocess
import sys


def main():
    lib, pattern = sys.argv[1], re.compile(sys.argv[2])
    out = subprocess.run(["nm", "-D", "--defined-only", "-C", lib],
                         check=True, capture_output=True, text=True).stdout
    names = []
    for line in out.splitlines():
        parts = line.split(None, 2)
        if len(parts) == 3:
            names.append(parts[2])
    stray = [n for n in names if not pattern.fullmatch(n)]
    if not names:
        print(f"{lib}: exports nothing")
        return 1
    if stray:
        print(f"{lib}: {len(stray)} symbol(s) outside the interface:")
        for n in stray[:50]:
            print("   ", n)
        return 1
    print(f"{lib}: {len(names)} exported symbols, all in the interface")
    return 0


if __name__ == "__main__":
    sys.exit(main())
