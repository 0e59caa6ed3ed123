#!/usr/bin/env python3
"""Checks that every log line the documentation quotes is still one the code writes, and that
every setting the documentation names is in the settings table of doc/settings.md.

The quoted lines are the texts in double quotes that start with a log tag ("<Connection> ..."),
with the program's name ("fleetlinkd: ...") or with a monitor's model and serial
("ZB103(PCS00001) ..."), in README.md and doc/*.md. "..." in a quote
stands for what the line holds at run time (a path, a number). Every other word of a quote must
come from the string literals of the sources: each run of words between placeholders is made of
pieces of literals, joined only where one literal ends and the next begins, so that a message
that was reworded or dropped is found.

The settings are the names of the agent's settings table in the sources (DetailConfig.cpp);
a page names one where the name stands as a word of its own. The settings table is the table
of doc/settings.md whose rows start with a setting's name. A log tag ("<Application>") or a
name in code ("Application::setOption") is no setting named.

    check_doc_lines.py <checkout>        exits 1 and names every quote it cannot find and
                                         every setting named but missing from the table
"""
import pathlib
import re
import sys

SOURCE_FOLDERS = ["fleetlinkd", "libhg_fleetlink", "liboxlock", "libhgcommon", "common"]
# Texts of the libraries the agent uses, which a quoted line may carry: the framework's names of
# its file errors and the system's reasons.
EXTERNAL = ["File not found", "File access denied", "Permission denied", "Connection refused",
            "Read-only file system"]


def literals(text):
    """The string literals of a C++ source, adjacent ones joined, escapes decoded."""
    out = []
    i, n = 0, len(text)
    current = None  # the literal being joined, while only blanks follow it
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            i = n if end < 0 else end
            continue
        if text.startswith("/*", i):
            end = text.find("*/", i + 2)
            i = n if end < 0 else end + 2
            continue
        if c == "'":
            # A character literal: '"' must not open a string.
            m = re.match(r"'(\\.|[^'\\])*'", text[i:])
            i += len(m.group(0)) if m else 1
            if current is not None:
                out.append(current)
                current = None
            continue
        if c == '"':
            j = i + 1
            value = []
            while j < n and text[j] != '"':
                if text[j] == "\\" and j + 1 < n:
                    e = text[j + 1]
                    value.append({"n": "\n", "t": "\t", "r": "\r", "0": "\0"}.get(e, e))
                    j += 2
                else:
                    value.append(text[j])
                    j += 1
            i = j + 1
            current = (current or "") + "".join(value)
            continue
        if not c.isspace() and current is not None:
            out.append(current)
            current = None
        i += 1
    if current is not None:
        out.append(current)
    return out


def corpus(top):
    texts = []
    for folder in SOURCE_FOLDERS:
        for path in (top / folder).rglob("*"):
            if path.suffix not in (".cpp", ".h", ".c") or "tests" in path.parts:
                continue
            texts.extend(literals(path.read_text(errors="replace")))
    texts.extend(EXTERNAL)
    # A printf format's conversions are where run-time values go, as between two literals; the
    # punctuation at a literal's ends belongs to whichever side the documentation puts it.
    pieces = [p for t in texts for p in re.split(r"%[-+ #0-9.]*[a-z]+", t)]
    return "\x00" + "\x00".join(" ".join(p.split()).strip(" .,;:()") for p in pieces) + "\x00"


# A monitor's lines start with its model and serial, "ZB103(PCS00001) ...".
MONITOR = r"[A-Z0-9]+\([A-Z0-9]+\)"


def quotes(top):
    docs = [top / "README.md"] + sorted((top / "doc").glob("*.md"))
    for doc in docs:
        text = " ".join(doc.read_text().split())
        for m in re.finditer(r'"((?:<[A-Za-z]+>|fleetlinkd:|' + MONITOR + r') [^"]*)"', text):
            yield doc.relative_to(top), m.group(1)


def placeholder(word):
    core = word.strip(".,;:()[]'`")
    return (not core or any(ch.isdigit() for ch in core) or "/" in core or
            (core.isupper() and core.isalpha()) or
            (core.startswith("<") and core.endswith(">") and core[1:2].islower()))


def runs(quote):
    """The runs of words between the quote's placeholders; the tag is a run of its own."""
    # The data folder's name holds a blank; a system's reason in brackets is the system's.
    quote = quote.replace("Huegate Fleetlink", "Huegate_Fleetlink/")
    tag = re.match(r"(<[A-Za-z]+>|fleetlinkd:|" + MONITOR + ") ", quote)
    if tag:
        if not re.fullmatch(MONITOR, tag.group(1)):
            yield [tag.group(1)]
        quote = quote[tag.end():]
    for part in quote.split("..."):
        words = part.split()
        run = []
        for w in words:
            if placeholder(w):
                if run:
                    yield run
                run = []
            else:
                run.append(w)
        if run:
            yield run


def covered(run, text):
    """None when the run is made of literals joined where the code joins them (a break between
    two pieces lies where one literal ends and the next begins); else where it fails."""
    def found(piece, starts, ends):
        for form in {piece, piece.strip(".,;:()")}:
            probe = ("\x00" if starts else "") + form + ("\x00" if ends else "")
            if form and probe in text:
                return True
        return False

    n = len(run)
    reach = [False] * (n + 1)
    reach[0] = True
    furthest = 0
    for i in range(n):
        if not reach[i]:
            continue
        for j in range(i + 1, n + 1):
            piece = " ".join(run[i:j])
            if not found(piece, False, False):
                break
            if found(piece, i > 0, j < n):
                reach[j] = True
                furthest = max(furthest, j)
    if reach[n]:
        return None
    return " ".join(run[furthest:furthest + 3])


SETTINGS_SOURCE = "libhg_fleetlink/config/DetailConfig.cpp"


def setting_names(top):
    """The agent's settings, as its table in the sources names them: {"Name", &D::Name, ...}."""
    source = (top / SETTINGS_SOURCE).read_text()
    return sorted(set(re.findall(r'\{"(\w+)", &D::\1\b', source)))


def unlisted_settings(top):
    """(page, setting) for every setting a page names that the settings table lacks."""
    names = setting_names(top)
    table = set(re.findall(r"^\| (\w+) \|", (top / "doc/settings.md").read_text(), re.M))
    for doc in [top / "README.md"] + sorted((top / "doc").glob("*.md")):
        text = doc.read_text()
        for name in names:
            # Not a log tag ("<Application>"), a path or a name in code ("Application::").
            if name not in table and re.search(r"(?<![\w/.<:-])" + name + r"(?![\w/>-]|::)",
                                               text):
                yield doc.relative_to(top), name


def main():
    top = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    text = corpus(top)
    failures = 0
    count = 0
    for doc, quote in quotes(top):
        count += 1
        for run in runs(quote):
            missing = covered(run, text)
            if missing is not None:
                failures += 1
                print(f"{doc}: \"{quote}\": no source writes \"{missing}\"")
                break
    print(f"{count} quoted lines, {failures} not found in the sources")
    names = setting_names(top)
    unlisted = list(unlisted_settings(top))
    for doc, name in unlisted:
        print(f"{doc}: names the setting {name}, which doc/settings.md's table lacks")
    print(f"{len(names)} settings, {len(unlisted)} named but not in the settings table")
    return 1 if failures or unlisted or count == 0 or not names else 0


if __name__ == "__main__":
    sys.exit(main())
