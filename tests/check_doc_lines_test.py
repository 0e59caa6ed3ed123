#!/usr/bin/env python3
"""The documentation check catches an error line that doc/troubleshooting.md lost: a copy of
the checkout's pages (its sources as they are) passes the check; each copy with one entry of
that page taken out fails it, and the check names the line the entry quoted.

    check_doc_lines_test.py <checkout>
"""
import pathlib
import shutil
import subprocess
import sys
import tempfile

# What each entry is found by, and what the check must then name.
ENTRIES = [
    ("<ClientReport> ZB103(PCS00001) Failed to get status.", ['"Failed to get status."']),
    ("The exchange with the server did not finish within the send and receive",
     ['"The exchange with the server did not finish within the send and receive time-outs ("']),
    ("File access error: .../Connection.xml: a symbolic link",
     ['"a symbolic link" after "File access error"', '"not a regular file" after "File access error"']),
]
SOURCES = ["fleetlinkd", "libhg_fleetlink", "liboxlock", "libhgcommon", "common"]


def without_entry(text, marker):
    """The page without the list entry (a line starting "- " and the indented lines after it)
    that holds the marker, its line breaks made blanks."""
    lines = text.split("\n")
    entries, current = [], []
    for line in lines:
        if line.startswith("- ") or not line.startswith("  "):
            entries.append(current)
            current = []
        current.append(line)
    entries.append(current)
    kept = [e for e in entries if marker not in " ".join(l.strip() for l in e)]
    assert len(kept) == len(entries) - 1, f"no single entry holds {marker!r}"
    return "\n".join(l for e in kept for l in e)


def check(top, work, page):
    tree = work / "tree"
    if tree.exists():
        shutil.rmtree(tree)
    (tree / "doc").mkdir(parents=True)
    for folder in SOURCES:
        (tree / folder).symlink_to(top / folder)
    shutil.copy(top / "README.md", tree / "README.md")
    for doc in (top / "doc").glob("*.md"):
        shutil.copy(doc, tree / "doc" / doc.name)
    (tree / "doc/troubleshooting.md").write_text(page)
    run = subprocess.run([sys.executable, str(top / "scripts/check_doc_lines.py"), str(tree)],
                         capture_output=True, text=True)
    return run.returncode, run.stdout


def main():
    top = pathlib.Path(sys.argv[1]).resolve()
    page = (top / "doc/troubleshooting.md").read_text()
    failures = 0
    with tempfile.TemporaryDirectory() as folder:
        work = pathlib.Path(folder)
        status, output = check(top, work, page)
        if status != 0:
            print("the pages as they are fail the check:\n" + output)
            failures += 1
        for marker, named in ENTRIES:
            status, output = check(top, work, without_entry(page, marker))
            missed = [n for n in named if "no quote holds " + n not in output]
            if status != 1 or missed:
                print(f"without the entry of {marker!r}: status {status}, not named: {missed}\n"
                      + output)
                failures += 1
            else:
                print(f"without the entry of {marker!r}: found")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
