#!/usr/bin/env python3
"""The measurement library's contract at the binary level: exactly the 96 MD functions in its
dynamic symbol table, and its needed libraries: libusb-0.1, the colour library and readingfix,
none of the libraries it loads by name at run time."""
import re
import subprocess
import sys

lib = sys.argv[1]
defined = subprocess.run(["nm", "-D", "--defined-only", lib], check=True, capture_output=True,
                         text=True).stdout.split()
names = [w for w in defined if w.startswith("MD") or w.startswith("_Z")]
if len(names) != 96:
    print(f"{len(names)} exported functions, expected 96")
    sys.exit(1)
dynamic = subprocess.run(["readelf", "-d", lib], check=True, capture_output=True, text=True).stdout
needed = re.findall(r"Shared library: \[([^\]]+)\]", dynamic)
for want in ("libusb-0.1.so.4", "libcolour_x64.so", "libreadingfix_x64.so.1"):
    if want not in needed:
        print(f"does not need {want}: {needed}")
        sys.exit(1)
for banned in ("liboxc", "libpanelio", "libpanelsense"):
    if any(n.startswith(banned) for n in needed):
        print(f"links {banned}: {needed}")
        sys.exit(1)
print(f"96 functions; needs {', '.join(needed)}")
