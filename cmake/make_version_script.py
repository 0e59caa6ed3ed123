#!/usr/bin/env python3
"""Writes a linker version script that exports exactly the symbols of a C++ library's interface.

usage: make_version_script.py OUTPUT REGEX OBJECT...
       make_version_script.py OUTPUT --exact LIST OBJECT...

A C++ library's interface cannot be named by the glob patterns of a version script alone:
standard-library templates instantiated for the library's own types demangle to names that
begin with those types (e.g. "hg::X& std::vector<hg::X>::emplace_back(...)"). This script
reads the defined global symbols of the objects, keeps those whose demangled name matches
REGEX in full, and lists them by their exact mangled names; everything else stays local.

With --exact the interface is a file of names, one a line (demangled C++ signatures or plain C
names, "#" comments): exactly those are exported, and a name that no object defines is an
error, so a library cannot silently lose an export.
"""
import re
import subprocess
import sys


def read_list(path):
    with open(path) as f:
        return {line.split("#", 1)[0].strip() for line in f} - {""}


def main():
    if len(sys.argv) > 3 and sys.argv[2] == "--exact":
        output, wanted, objects = sys.argv[1], read_list(sys.argv[3]), sys.argv[4:]
        matches = lambda d: d in wanted
    else:
        output, pattern, objects = sys.argv[1], re.compile(sys.argv[2]), sys.argv[3:]
        wanted = None
        matches = pattern.fullmatch
    out = subprocess.run(["nm", "--defined-only", "--extern-only", "-P"] + objects,
                         check=True, capture_output=True, text=True).stdout
    mangled = sorted({line.split()[0] for line in out.splitlines()
                      if line and not line.endswith(":") and len(line.split()) >= 2})
    demangled = subprocess.run(["c++filt"], input="\n".join(mangled), check=True,
                               capture_output=True, text=True).stdout.splitlines()
    keep = [m for m, d in zip(mangled, demangled) if matches(d)]
    if wanted is not None:
        missing = wanted - {d for d in demangled}
        if missing:
            print(f"{output}: {len(missing)} listed export(s) defined by no object:", file=sys.stderr)
            for name in sorted(missing):
                print("   ", name, file=sys.stderr)
            return 1
    text = "{\n  global:\n" + "".join(f"    {m};\n" for m in keep) + "  local:\n    *;\n};\n"
    try:
        with open(output) as f:
            if f.read() == text:
                return 0
    except OSError:
        pass
    with open(output, "w") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
