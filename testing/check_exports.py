#!/usr/bin/env python3
"""Checks that a shared library exports its interface and nothing else.

usage: check_exports.py LIBRARY REGEX
       check_exports.py LIBRARY --exact LIST

Every symbol the library defines in its dynamic symbol table is demangled and must match
REGEX in full. Undefined references (what the library uses) are not part of its interface
and are ignored.

With --exact the interface is a file of names, one a line ("#" comments): the library must
export exactly those, no more and no fewer.
"""
import re
import subprocess
import sys


def exact(lib, names, listed):
    with open(listed) as f:
        wanted = {line.split("#", 1)[0].strip() for line in f} - {""}
    have = set(names)
    missing, stray = sorted(wanted - have), sorted(have - wanted)
    for title, items in (("missing", missing), ("outside the list", stray)):
        if items:
            print(f"{lib}: {len(items)} symbol(s) {title}:")
            for n in items[:50]:
                print("   ", n)
    if missing or stray:
        return 1
    print(f"{lib}: exactly the {len(wanted)} listed symbols")
    return 0


def main():
    lib = sys.argv[1]
    out = subprocess.run(["nm", "-D", "--defined-only", "-C", lib],
                         check=True, capture_output=True, text=True).stdout
    names = []
    for line in out.splitlines():
        parts = line.split(None, 2)
        if len(parts) == 3:
            names.append(parts[2])
    if len(sys.argv) == 4 and sys.argv[2] == "--exact":
        return exact(lib, names, sys.argv[3])
    pattern = re.compile(sys.argv[2])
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
