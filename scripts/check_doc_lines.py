#!/usr/bin/env python3
"""Checks that every log line the documentation quotes is still one the code writes, that every
setting the documentation names is in the settings table of doc/settings.md, and that the
error lines the code makes are in doc/troubleshooting.md.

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

And the other way round: the error lines that the sources make in the ways of
ERROR_LINE_SOURCES (a task's failure, a time-out of the exchange with the server, the reason a
file cannot be read) are each quoted in doc/troubleshooting.md, which promises every error line
the agent logs.

    check_doc_lines.py <checkout>        exits 1 and names every quote it cannot find, every
                                         setting named but missing from the table and every
                                         error line that doc/troubleshooting.md lacks
"""
import pathlib
import re
import sys

SOURCE_FOLDERS = ["fleetlinkd", "libhg_fleetlink", "liboxlock", "libhgcommon", "common"]
# Texts of the libraries the agent uses, which a quoted line may carry: the framework's names of
# its file errors and the system's reasons.
EXTERNAL = ["File not found", "File access denied", "File access error", "Permission denied",
            "Connection refused",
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


# The error lines the agent makes from a literal in one of these ways, each of which
# doc/troubleshooting.md must quote, as that page promises every error line the agent logs: a
# quote of the page holds the literal's words and the words that go with them in the line. Each
# way: the folder of its sources; how its literals are found there (a pattern whose first group
# holds the literals, adjacent ones joined, or a test of each literal of the sources); the words
# that stand in the same line; and what the lines are.
STRING = r'(?:"(?:[^"\\]|\\.)*"\s*)+'
ERROR_LINE_SOURCES = [
    # A task that fails throws a Poco::Exception; LogFailure writes its message as an error line
    # ("<ClientReport> ZB103(PCS00001) Failed to get status."). Code 1 is a monitor's state,
    # written as information ("Power is off.").
    ("libhg_fleetlink/task", r'throw\s+Poco::Exception\(\s*(' + STRING + r')(?!,\s*1\s*\))', "",
     "the failure of a task"),
    # The exchange with the server ends with the words of the bound that ran out ("The exchange
    # with the server did not finish within the send and receive time-outs (360 s). Server
    # https://...: timed out.").
    ("libhg_fleetlink/api", lambda literal: re.match(r"[A-Z].*(timed out|did not finish within)",
                                                     literal), "",
     "a time-out of the exchange"),
    # A file that steers the agent is read as a regular file only ("<Connection> File access
    # error: .../Connection.xml: a symbolic link. ...").
    ("libhg_fleetlink/config", r'Poco::FileException\(\s*\w+\s*,\s*(' + STRING + r')\)',
     "File access error", "the reason a file cannot be read"),
]


def error_lines(top):
    """(source, literal, words in the same line, what) for every literal of
    ERROR_LINE_SOURCES."""
    for folder, find, context, what in ERROR_LINE_SOURCES:
        for path in sorted((top / folder).rglob("*.cpp")):
            if "tests" in path.parts:
                continue
            text = path.read_text(errors="replace")
            if callable(find):
                found = [literal for literal in literals(text) if find(literal)]
            else:
                found = [literal for m in re.finditer(find, text) for literal in literals(m.group(1))]
            for literal in dict.fromkeys(found):
                yield path.relative_to(top), literal, context, what


def undocumented_error_lines(top):
    """The error_lines that no quote of doc/troubleshooting.md holds, with the words that go
    with them."""
    text = " ".join((top / "doc/troubleshooting.md").read_text().split())
    said = [m.group(1) for m in re.finditer(r'"([^"]+)"', text)]
    for source, literal, context, what in error_lines(top):
        words = " ".join(literal.split()).strip(" .,;:()")
        if words and not any(words in quote and context in quote for quote in said):
            yield source, literal, context, what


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
    made = list(error_lines(top))
    missing = list(undocumented_error_lines(top))
    for source, literal, context, what in missing:
        print(f"doc/troubleshooting.md: no quote holds \"{literal.strip()}\"" +
              (f" after \"{context}\"" if context else "") + f" ({what}, {source})")
    print(f"{len(made)} error lines of the sources, {len(missing)} that "
          "doc/troubleshooting.md does not quote")
    return 1 if failures or unlisted or missing or count == 0 or not names or not made else 0


if __name__ == "__main__":
    sys.exit(main())
