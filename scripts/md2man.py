#!/usr/bin/env python3
"""Makes a manual page (man(7) roff) from one of the project's Markdown pages, so that the
manual and the page on the web are one text.

    md2man.py SOURCE.md OUTPUT --name NAME --section N --version TEXT [--summary TEXT]

It knows the Markdown the documentation is written in, and refuses anything else (so that a
construct it would render wrongly fails the build rather than the page):
  - "# title" (the page's title line) and a line holding only a link (such as the one back to
    the front page) are left out; "## Heading" starts a section (.SH, in capitals), "###" a
    subsection (.SS);
  - a page without a NAME section gets one from --name and --summary;
  - paragraphs; lists ("- " items, their further lines indented) become indented paragraphs,
    and a list of links within the page alone (a table of contents) is left out;
  - a block indented by four blanks is shown as it stands (.nf);
  - a table becomes one tagged paragraph per row: the first cell as its tag, each further cell
    after its column's heading, the last cell as the row's text;
  - `code` and **bold** are set in bold; a link shows its text, and after it the manual page
    or the guide it leads to, by the path the package installs the guide at
    (/usr/share/doc/fleetlinkd/NAME, NAME.gz where dh_compress compresses it: larger than
    4 KiB); a guide that debian/fleetlinkd.docs does not install fails the build; every other
    character stands as written;
  - only ASCII: a manual page is read under any locale, and troff shows nothing for a character
    it cannot render under LC_ALL=C (write it by its code point, U+FF20).
The page's date is the source file's last change in the git history when there is one (so the
page does not change from one build to the next), else the file's modification time; the
environment's SOURCE_DATE_EPOCH, where set, wins.
"""
import argparse
import datetime
import os
import re
import subprocess
import sys


def fail(path, number, why):
    sys.exit(f"{path}:{number}: {why}")


def page_date(path):
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    if not epoch:
        try:
            epoch = subprocess.run(["git", "log", "-1", "--format=%ct", "--", os.path.basename(path)],
                                   cwd=os.path.dirname(os.path.abspath(path)), capture_output=True,
                                   text=True, check=False).stdout.strip()
        except OSError:
            epoch = ""
    if not epoch:
        epoch = int(os.stat(path).st_mtime)
    return datetime.datetime.fromtimestamp(int(epoch), datetime.timezone.utc).strftime("%Y-%m-%d")


def escape_text(text):
    """Plain text for roff: a backslash is \\e, a minus before a word or a digit \\-."""
    text = text.replace("\\", "\\e")
    return re.sub(r"(?<![A-Za-z0-9])-(?=[-A-Za-z0-9])", r"\\-", text)


LINK = re.compile(r"\[([^\]]+)\]\(([^)\s]+)\)")
INLINE = re.compile(r"`([^`]+)`|\*\*([^*]+)\*\*")


# The pages that are manual pages themselves, by their Markdown file.
MAN_PAGES = {"fleetlinkd.md": "fleetlinkd(8)", "settings.md": "fleetlinkd-settings(5)"}


# Where the package installs the guides, and the list of those it installs.
DOC_FOLDER = "/usr/share/doc/fleetlinkd"
DOCS_LIST = os.path.join("debian", "fleetlinkd.docs")
# dh_compress compresses a file of /usr/share/doc larger than this (find -size +4k).
COMPRESSED_ABOVE = 4096


def installed_guides(path):
    """The guides the package installs, by their file names, from debian/fleetlinkd.docs of the
    checkout the page belongs to."""
    top = os.path.dirname(os.path.dirname(os.path.abspath(path)))
    with open(os.path.join(top, DOCS_LIST), encoding="utf-8") as listing:
        return {os.path.basename(line.strip()) for line in listing if line.strip()}


def installed_path(page, path, number):
    """The path the package installs a guide at."""
    if page not in installed_guides(path):
        fail(path, number, f"a link to {page}, which {DOCS_LIST} does not install")
    size = os.path.getsize(os.path.join(os.path.dirname(os.path.abspath(path)), page))
    return f"{DOC_FOLDER}/{page}" + (".gz" if size > COMPRESSED_ABOVE else "")


def link_text(match, path, number):
    """A link as its text, followed by where it leads when that is another page: a manual page
    by its name, a guide by the path the package installs it at."""
    text, target = match.group(1), match.group(2).split("#")[0]
    page = os.path.basename(target)
    if not target or page == os.path.basename(path) or not page.endswith(".md"):
        return text
    if target.startswith("../"):
        return text
    where = MAN_PAGES.get(page) or installed_path(page, path, number)
    return text if where in text else f"{text} ({where})"


def inline(text, path, number):
    """A line of Markdown text as roff text with font changes."""
    if not text.isascii():
        bad = next(c for c in text if not c.isascii())
        fail(path, number, f"U+{ord(bad):04X} is no ASCII character: write it by its code point")
    text = LINK.sub(lambda m: link_text(m, path, number), text)
    out = []
    at = 0
    for m in INLINE.finditer(text):
        out.append(escape_text(text[at:m.start()]))
        out.append("\\fB" + escape_text(m.group(1) or m.group(2)) + "\\fR")
        at = m.end()
    rest = text[at:]
    if "`" in rest or "**" in rest:
        fail(path, number, "an unclosed code span or bold text")
    out.append(escape_text(rest))
    return "".join(out)


def roff_lines(text):
    """Text as roff input lines: none starts with a control character or a blank."""
    lines = []
    for line in text.split("\n"):
        line = line.strip()
        if line.startswith((".", "'")):
            line = "\\&" + line
        lines.append(line)
    return lines


def only_links(items):
    return all(re.fullmatch(r"(\[[^\]]+\]\(#[^)]+\)[,\s]*)+", item.strip()) for item, _ in items)


def convert(path, name, section, version, summary):
    source = open(path, encoding="utf-8").read().split("\n")
    # Left-aligned and without hyphenation: paths, names and settings stay whole.
    out = [f'.TH {name.upper()} {section} "{page_date(path)}" "fleetlinkd {version}" "Fleetlink"',
           ".nh", ".ad l"]
    has_name = any(line.strip() == "## NAME" for line in source)
    if not has_name:
        if not summary:
            fail(path, 1, "the page has no NAME section and no --summary was given")
        out += [".SH NAME", f"{escape_text(name)} \\- {escape_text(summary)}", ".SH DESCRIPTION"]

    i = 0
    n = len(source)

    def paragraph(start):
        """Lines of one paragraph from start on: (text, next index)."""
        j = start
        parts = []
        while j < n and source[j].strip() and not source[j].startswith(("#", "- ", "|", "    ")):
            parts.append(source[j].strip())
            j += 1
        return " ".join(parts), j

    while i < n:
        line = source[i]
        number = i + 1
        if not line.strip():
            i += 1
            continue
        if line.startswith("# "):
            i += 1
            continue
        if re.fullmatch(r"\[[^\]]+\]\([^)]+\)", line.strip()):
            i += 1
            continue
        if line.startswith("## "):
            out.append(".SH " + inline(line[3:].strip().upper(), path, number))
            i += 1
            continue
        if line.startswith("### "):
            out.append(".SS " + inline(line[4:].strip(), path, number))
            i += 1
            continue
        if line.startswith("#"):
            fail(path, number, "a heading of a level this converter does not know")
        if line.startswith("    "):
            block = []
            while i < n and (source[i].startswith("    ") or
                             (not source[i].strip() and i + 1 < n and source[i + 1].startswith("    "))):
                block.append(source[i][4:])
                i += 1
            out += [".PP", ".RS 4", ".nf"]
            for code in block:
                code = code.replace("\\", "\\e")
                out.append(("\\&" + code) if code.startswith((".", "'")) or not code else code)
            out += [".fi", ".RE"]
            continue
        if line.startswith("- "):
            items = []
            while i < n and source[i].startswith("- "):
                parts = [source[i][2:].strip()]
                start = i + 1
                i += 1
                while i < n and source[i].startswith("  ") and source[i].strip():
                    parts.append(source[i].strip())
                    i += 1
                items.append((" ".join(parts), start))
            if only_links(items):
                continue
            for text, start in items:
                out.append('.IP \\(bu 2')
                out += roff_lines(inline(text, path, start))
            continue
        if line.startswith("|"):
            rows = []
            while i < n and source[i].startswith("|"):
                cells = [c.strip() for c in source[i].strip().strip("|").split("|")]
                rows.append((cells, i + 1))
                i += 1
            if len(rows) < 2 or not all(re.fullmatch(r":?-+:?", c) for c in rows[1][0]):
                fail(path, number, "a table without its line of dashes")
            head = rows[0][0]
            for cells, row in rows[2:]:
                if len(cells) != len(head):
                    fail(path, row, "a table row with another number of cells than its heading")
                out.append(".TP")
                out.append("\\fB" + inline(cells[0], path, row) + "\\fR")
                details = [f"{inline(h[:1].upper() + h[1:], path, row)}: {inline(c, path, row)}."
                           for h, c in zip(head[1:-1], cells[1:-1])]
                last = inline(cells[-1], path, row)
                text = " ".join(details + [last[:1].upper() + last[1:] + "."])
                out += roff_lines(text)
            continue
        text, i = paragraph(i)
        out.append(".PP")
        out += roff_lines(inline(text, path, number))
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("source")
    parser.add_argument("output")
    parser.add_argument("--name", required=True)
    parser.add_argument("--section", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--summary", default="")
    args = parser.parse_args()
    page = convert(args.source, args.name, args.section, args.version, args.summary)
    temporary = args.output + ".new"
    with open(temporary, "w", encoding="utf-8") as f:
        f.write(page)
    os.replace(temporary, args.output)


if __name__ == "__main__":
    main()
