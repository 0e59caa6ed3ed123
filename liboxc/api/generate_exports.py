#!/usr/bin/env python3
"""Generates the flat OxCtrl* interface of the monitor control library from its export table.

usage: generate_exports.py TABLE OUTDIR      writes the generated sources into OUTDIR
       generate_exports.py --waiting TABLE   prints the rows still waiting for their member

The table has one row per exported function, columns separated by "|", "#" starting a comment:

  name | family | shape | result | params | member | rule | operation | extra | symbol | state

  name       the exported function, OxCtrl<Feature>
  family     the group the row belongs to (for reading the table; facade/<family>.cpp holds
             the hand-written members of a family)
  shape      how the export reaches its member:
               pass     R OxCtrlX(serial, product, params) -> R member(params)
               yesno-b  signed char OxCtrlX(serial, product, params) -> OxError member(params,
                        signed char* flag); 0 when the result is negative, else the flag
               yesno-c  as yesno-b, the flag whatever the result
               count    R OxCtrlX(serial, product, params) -> OxError member(params, R* out);
                        the count, preset 0, whatever the result
               support  signed char OxCtrlX(serial, product, params) -> OxError member(signed
                        char* supported, T* maximum, T* minimum, params) with null range
                        pointers, T given in `extra`; 0 when negative, else the flag
               range    OxError OxCtrlX(serial, product, params with `T* maximum, T* minimum`)
                        -> the same member; negative -> 0x80000000, flag 0 -> 0x80000007
               hand     written by hand in api/ (params are the whole parameter list)
               handle   T* OxCtrlX(serial, product, params) -> OxError member(params, T** out,
                        `extra`); the member is declared by hand; null unless the member's
                        result is done (an object handed back with a failure is freed)
               v5-get, v5-set
                        a property accessor of a self-calibration V5 object: no monitor key,
                        params are the whole list (the object first). The two rules read the
                        row as a property table: `member` names the object's field(s),
                        `operation` its support byte, `extra` the property kind (value, id,
                        id16, gamma-index, gamma-value, matrix, lut, lut-bytes, lut3)
  result     the C result type; its kind gives the fail value of the dispatch:
               OxError 0x80000000, signed char 0, OxCtrlCommunicationPass -1, pointers null,
               counts 0
  params     C parameters after serial and product (hand rows: all parameters; "void" none)
  member     QORAMonitor member; blank means the naming rule OxCtrlX -> OxX
  rule       dispatch rule of a rule-driven member body: first-done, first-success,
             first-true, first-object, paced; "hand" declares the member for a body written
             in core/facade/; blank with shape hand: no member
  operation  QORAMonitorInterface operation; blank means the naming rule OxX -> X
  extra      extra arguments appended to the operation call (support rows: the range type)
  symbol     plain (C name) or decorated (C++ signature)
  state      live or waiting (its member or operation comes with a later step)

Generated: oxctrl_exports.h (prototypes of the live rows), oxctrl_wrappers.cpp (one extern "C"
function per live generated row), oxctrl_facade_members.inc (QORAMonitor member declarations),
oxctrl_facade_rules.cpp (rule-driven member bodies), oxctrl_exports.list (the exact exported
symbol list, demangled) oxsim_run_calls.inc (the test runner's call table) and oxc_sweep_calls.inc (the table of the
sweep test, which calls every export with null pointers and with extreme values).
"""
import os
import re
import sys

COLUMNS = ["name", "family", "shape", "result", "params", "member", "rule", "operation",
           "extra", "symbol", "state"]
SHAPES = {"pass", "yesno-b", "yesno-c", "count", "support", "range", "hand", "handle", "v5-get", "v5-set"}
V5_SHAPES = {"v5-get", "v5-set"}
V5_KINDS = {"value": "Value", "id": "ID", "id16": "IDInt16", "gamma-index": "GammaIndex",
            "gamma-value": "GammaValue", "matrix": "Matrix", "lut": "LUT", "lut-bytes": "LUTBytes",
            "lut3": "LUT3"}
# Objects handed out as opaque handles: the runner passes them as handle values.
OPAQUE = {"OxCtrlSelfCalTargetV5", "OxCtrlSelfCalResultV5", "OxCtrlSelfCalResultSettingV5"}
RULES = {"first-done": "firstDone", "first-success": "firstSuccess", "first-true": "firstTrue",
         "first-object": "firstObject", "paced": "firstDone"}
FAIL = {"OxError": "oxc::kFailed", "signed char": "0", "OxCtrlCommunicationPass": "-1"}


class TableError(Exception):
    pass


def read_table(path):
    rows = []
    with open(path) as f:
        for number, line in enumerate(f, 1):
            text = line.split("#", 1)[0].strip()
            if not text:
                continue
            cells = [c.strip() for c in text.split("|")]
            if len(cells) != len(COLUMNS):
                raise TableError(f"{path}:{number}: {len(cells)} columns, {len(COLUMNS)} expected")
            row = dict(zip(COLUMNS, cells))
            row["line"] = number
            if not row["name"].startswith("OxCtrl"):
                raise TableError(f"{path}:{number}: {row['name']} is not an OxCtrl name")
            if row["shape"] not in SHAPES:
                raise TableError(f"{path}:{number}: unknown shape {row['shape']}")
            if row["state"] not in ("live", "waiting"):
                raise TableError(f"{path}:{number}: state must be live or waiting")
            if row["symbol"] not in ("plain", "decorated"):
                raise TableError(f"{path}:{number}: symbol must be plain or decorated")
            if row["rule"] and row["rule"] != "hand" and row["rule"] not in RULES:
                raise TableError(f"{path}:{number}: unknown rule {row['rule']}")
            if row["shape"] in V5_SHAPES:
                if row["extra"] not in V5_KINDS or not row["member"] or not row["operation"]:
                    raise TableError(f"{path}:{number}: an accessor names its field, support byte and kind")
                row["fields"] = [f.strip() for f in row["member"].split(",")]
            row["member"] = row["member"] or "Ox" + row["name"][len("OxCtrl"):]
            row["operation"] = row["operation"] or row["member"][2:]
            rows.append(row)
    names = [r["name"] for r in rows]
    dup = {n for n in names if names.count(n) > 1}
    if dup:
        raise TableError(f"{path}: rows named twice: {', '.join(sorted(dup))}")
    return rows


def split_params(text):
    """The parameter list as (type, name) pairs; `void` or blank is empty."""
    text = text.strip()
    if text in ("", "void"):
        return []
    parts, depth, current = [], 0, ""
    for ch in text:
        if ch == "," and depth == 0:
            parts.append(current)
            current = ""
            continue
        depth += ch in "([<"
        depth -= ch in ")]>"
        current += ch
    parts.append(current)
    result = []
    for p in parts:
        p = p.strip()
        m = re.search(r"\(\s*\*\s*(\w+)\s*\)", p)  # pointer to array: T (*name)[N]
        if m:
            result.append((p[:m.start(1)] + p[m.end(1):], m.group(1), p))
            continue
        m = re.match(r"(.*?)(\w+)$", p)
        if not m or not m.group(1).strip():
            raise TableError(f"parameter without a name: {p}")
        result.append((m.group(1).strip(), m.group(2), p))
    return result


def fail_value(result):
    if result in FAIL:
        return FAIL[result]
    if result.endswith("*"):
        return "nullptr"
    return "0"


def key_params(row):
    if row["shape"] == "hand" or row["shape"] in V5_SHAPES:
        return split_params(row["params"])
    return [("const char*", "serial", "const char* serial"),
            ("const char*", "product", "const char* product")] + split_params(row["params"])


def decl(params):
    return ", ".join(p[2] for p in params) or "void"


def demangled(row):
    if row["symbol"] == "plain":
        return row["name"]
    def norm(t):
        t = re.sub(r"\s+", " ", t.strip())
        m = re.match(r"const (\w[\w ]*?)\s*(\*+)$", t)
        if m:
            return f"{m.group(1)} const{m.group(2)}"
        return t.replace(" *", "*")
    types = [norm(p[0]) for p in key_params(row)]
    return f"{row['name']}({', '.join(types)})"


def member_signature(row):
    """(result, params) of the QORAMonitor member, or None for a hand export."""
    shape, params = row["shape"], split_params(row["params"])
    if shape == "pass":
        return row["result"], params
    if shape in ("yesno-b", "yesno-c"):
        return "OxError", params + [("signed char*", "flag", "signed char* flag")]
    if shape == "count":
        return "OxError", params + [(row["result"] + "*", "out", f"{row['result']}* out")]
    if shape in ("support", "range"):
        t = row["extra"] if shape == "support" else range_type(row)
        rest = [p for p in params if p[1] not in ("maximum", "minimum")]
        return "OxError", [("signed char*", "supported", "signed char* supported"),
                           (t + "*", "maximum", f"{t}* maximum"),
                           (t + "*", "minimum", f"{t}* minimum")] + rest
    return None  # hand, handle and accessor rows: declared by hand or no member at all


def range_type(row):
    for t, name, _ in split_params(row["params"]):
        if name == "maximum":
            return t.rstrip("*").strip()
    raise TableError(f"line {row['line']}: a range row names `maximum` and `minimum`")


def wrapper(row):
    name, result, shape = row["name"], row["result"], row["shape"]
    params = key_params(row)
    args = ", ".join(p[1] for p in split_params(row["params"]))
    member = row["member"]
    # A decorated row keeps C++ linkage: its symbol is its signature.
    linkage = 'extern "C" ' if row["symbol"] == "plain" else ""
    lines = [f'{linkage}OXCTRL_API {result} {name}({decl(params)}) {{']
    if shape == "pass":
        fail = fail_value(result)
        lines.append(f"    return oxc::api::Dispatch<{result}>({fail}, serial, product,")
        lines.append(f"        [&](QORAMonitor& m) {{ return m.{member}({args}); }});")
    elif shape in ("yesno-b", "yesno-c"):
        call = ", ".join(x for x in (args, "&flag") if x)
        lines.append("    signed char flag = 0;")
        lines.append("    const OxError rc = oxc::api::Dispatch<OxError>(oxc::kFailed, serial, product,")
        lines.append(f"        [&](QORAMonitor& m) {{ return m.{member}({call}); }});")
        if shape == "yesno-b":
            lines.append("    return oxc::negative(rc) ? 0 : flag;")
        else:
            lines.append("    (void)rc;")
            lines.append("    return flag;")
    elif shape == "count":
        call = ", ".join(x for x in (args, "&value") if x)
        lines.append(f"    {result} value = 0;")
        lines.append("    oxc::api::Dispatch<OxError>(oxc::kFailed, serial, product,")
        lines.append(f"        [&](QORAMonitor& m) {{ return m.{member}({call}); }});")
        lines.append("    return value;")
    elif shape == "support":
        t = row["extra"]
        call = ", ".join(x for x in (f"&supported, static_cast<{t}*>(nullptr), static_cast<{t}*>(nullptr)", args) if x)
        lines.append("    signed char supported = 0;")
        lines.append("    const OxError rc = oxc::api::Dispatch<OxError>(oxc::kFailed, serial, product,")
        lines.append(f"        [&](QORAMonitor& m) {{ return m.{member}({call}); }});")
        lines.append("    return oxc::negative(rc) ? 0 : supported;")
    elif shape == "range":
        rest = ", ".join(p[1] for p in split_params(row["params"]) if p[1] not in ("maximum", "minimum"))
        call = ", ".join(x for x in ("&supported, maximum, minimum", rest) if x)
        lines.append("    signed char supported = 0;")
        lines.append("    const OxError rc = oxc::api::Dispatch<OxError>(oxc::kFailed, serial, product,")
        lines.append(f"        [&](QORAMonitor& m) {{ return m.{member}({call}); }});")
        lines.append("    if (oxc::negative(rc)) return oxc::kFailed;")
        lines.append("    return supported ? rc : oxc::kNotSupported;")
    elif shape == "handle":
        call = ", ".join(x for x in (args, "&object", row["extra"]) if x)
        lines.append(f"    {result} object = nullptr;")
        lines.append("    const OxError rc = oxc::api::Dispatch<OxError>(oxc::kFailed, serial, product,")
        lines.append(f"        [&](QORAMonitor& m) {{ return m.{member}({call}); }});")
        lines.append("    if (!oxc::done(rc)) {")
        lines.append("        delete object;")
        lines.append("        return nullptr;")
        lines.append("    }")
        lines.append("    return object;")
    elif shape in V5_SHAPES:
        handle_type = params[0][0].rstrip("*").strip()
        fields = ", ".join(f"&{handle_type}::Values::{f}" for f in row["fields"])
        verb = "Get" if shape == "v5-get" else "Set"
        lines.append("    try {")
        lines.append(f"        return oxc::v5::{verb}{V5_KINDS[row['extra']]}({args}, qora_oxc::{row['operation']}, {fields});")
        lines.append("    } catch (...) {")
        lines.append("        return oxc::kFailed;")
        lines.append("    }")
    lines.append("}")
    return "\n".join(lines)


def rule_body(row, result, params):
    rule = RULES[row["rule"]]
    args = [p[1] for p in params]
    if row["rule"] == "paced":
        args.append("oxc::dispatch::GetTCWait(product_)")
    if row["extra"] and row["shape"] != "support":
        args.append(row["extra"])
    call = f"o.{row['operation']}({', '.join(args)})"
    head = f"{result} QORAMonitor::{row['member']}({decl(params) if params else ''}) {{"
    return "\n".join([head,
                      f"    return oxc::dispatch::{rule}(interfaces_, [&](QORAMonitorInterface& o) {{",
                      f"        return {call};",
                      "    });",
                      "}"])


def runner_entry(row):
    params = key_params(row)
    lines = [f'    {{"{row["name"]}", {len(params)}, [](oxsim_run::Call& c) {{']
    names = []
    for i, (t, _, _) in enumerate(params):
        t = re.sub(r"\s+", " ", t.strip())
        v = f"a{i}"
        names.append(v)
        if t == "const char*":
            lines.append(f"        const char* {v} = c.text({i});")
        elif t == "unsigned char*":
            lines.append(f"        unsigned char* {v} = c.outBytes({i});")
        elif "(*)" in t:
            # A pointer to an array: a table the export reads (const) or fills; either way the
            # runner's buffer holds the whole array.
            m = re.match(r"(const\s+)?(.*?)\s*\(\*\)\s*\[(\d+)\]$", t)
            if not m:
                raise TableError(f"line {row['line']}: unreadable array parameter {t}")
            elem, n = m.group(2).strip(), m.group(3)
            if m.group(1):
                lines.append(f"        auto {v} = reinterpret_cast<{t}>(c.inArray<{elem}>({i}, {n}));")
            else:
                lines.append(f"        auto {v} = reinterpret_cast<{t}>(c.outBytes({i}, sizeof({elem}) * {n}));")
        elif t == "char*" and row["shape"] in V5_SHAPES:  # a one-byte flag
            lines.append(f"        char* {v} = c.out<char>({i});")
        elif t == "char*":
            lines.append(f"        char* {v} = c.outText({i});")
        elif t.rstrip("*").strip() in OPAQUE:
            lines.append(f"        auto {v} = static_cast<{t}>(c.handle({i}));")
        elif t == "const void*":
            lines.append(f"        const void* {v} = c.inArray<unsigned char>({i});")
        elif t == "void*":
            lines.append(f"        void* {v} = c.handle({i});")
        elif t.endswith("Callback"):
            lines.append(f"        auto {v} = reinterpret_cast<{t}>(c.handle({i}));")
        elif t.startswith("const ") and t.endswith("*"):
            inner = t[len("const "):-1].strip()
            lines.append(f"        const {inner}* {v} = c.inArray<{inner}>({i});")
        elif t.endswith("*"):
            inner = t[:-1].strip()
            lines.append(f"        {inner}* {v} = c.out<{inner}>({i});")
        else:
            lines.append(f"        {t} {v} = c.scalar<{t}>({i});")
    call = f"{row['name']}({', '.join(names)})"
    if row["result"] == "void":
        lines.append(f"        {call};")
        lines.append("        c.noResult();")
    else:
        lines.append(f"        c.result({call});")
    lines.append("    }},")
    return "\n".join(lines)


# Scalars that tell the size of a caller's buffer: the sweep keeps them within its buffers.
SIZE_NAMES = re.compile(r"^(count|size|length|ports|sourceCount|destinationCount|bufferSize)$")


def sweep_entry(row):
    """One row of the sweep table: the export called with every argument taken from the sweep's
    argument source, which knows from the argument's kind what to give (a text, a buffer, null,
    a scalar of the sweep's current extreme)."""
    params = key_params(row)
    keyed = row["shape"] not in ("hand",) and row["shape"] not in V5_SHAPES
    pointers = 0
    args = []
    for i, (t, name, _) in enumerate(params):
        t = re.sub(r"\s+", " ", t.strip())
        is_key = t == "const char*" and name in ("serial", "product") and (keyed or row["shape"] == "hand")
        if is_key:
            args.append(f'a.key({i}, {0 if name == "serial" else 1})')
            pointers |= 1 << i
        elif t.rstrip("*").strip() in OPAQUE:
            args.append(f"a.object<{t.rstrip('*').strip()}>({i})")
            pointers |= 1 << i
        elif t.endswith("Callback"):
            args.append(f"static_cast<{t}>(nullptr)")
        elif t == "void*" and name != "context":
            # A handle the library handed out (a device, a saved state): the sweep has none to
            # give, so it stays null.
            args.append("static_cast<void*>(nullptr)")
        elif "(*)" in t:
            args.append(f"reinterpret_cast<{t}>(a.buffer({i}, {'true' if t.startswith('const ') else 'false'}))")
            pointers |= 1 << i
        elif t.endswith("**"):
            args.append(f"reinterpret_cast<{t}>(a.rows({i}))")
            pointers |= 1 << i
        elif t == "const char*":
            args.append(f"a.text({i})")
            pointers |= 1 << i
        elif t.endswith("*"):
            inner = t[:-1].strip()
            const = inner.startswith("const ") or inner.endswith(" const")
            args.append(f"static_cast<{t}>(a.buffer({i}, {'true' if const else 'false'}))")
            pointers |= 1 << i
        elif SIZE_NAMES.match(name):
            args.append(f"a.size<{t}>({i})")
        else:
            args.append(f"a.scalar<{t}>({i})")
    call = f"{row['name']}({', '.join(args)})"
    body = f"{call}; return 0;" if row["result"] == "void" else f"return oxc_sweep::resultOf({call});"
    kind = "oxc_sweep::Fail::Code" if row["result"] == "OxError" else (
        "oxc_sweep::Fail::None" if row["result"] == "void" else
        "oxc_sweep::Fail::MinusOne" if fail_value(row["result"]) == "-1" else "oxc_sweep::Fail::Zero")
    return (f'    {{"{row["name"]}", {len(params)}, 0x{pointers:x}u, {kind}, '
            f'[](oxc_sweep::Args& {"a" if args else ""}) -> int64_t {{ {body} }}}},')


def write(path, text):
    try:
        with open(path) as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path, "w") as f:
        f.write(text)


def generate(table, outdir):
    rows = read_table(table)
    live = [r for r in rows if r["state"] == "live"]
    os.makedirs(outdir, exist_ok=True)
    banner = "// Generated from the export table by generate_exports.py; do not edit.\n"

    protos = [banner, "#ifndef OXCTRL_EXPORTS_H\n#define OXCTRL_EXPORTS_H\n",
              '#ifdef __cplusplus\nextern "C" {\n#endif\n']
    decorated = []
    for r in live:
        line = f"OXCTRL_API {r['result']} {r['name']}({decl(key_params(r))});"
        (decorated if r["symbol"] == "decorated" else protos).append(line)
    protos.append('#ifdef __cplusplus\n}  // extern "C"\n#endif\n')
    if decorated:
        protos.append("#ifdef __cplusplus\n" + "\n".join(decorated) + "\n#endif\n")
    protos.append("#endif\n")
    write(os.path.join(outdir, "oxctrl_exports.h"), "\n".join(protos))

    wrappers = [banner, '#include "api/Dispatch.h"\n#include "api/SelfCalV5Access.h"\n']
    for r in live:
        if r["shape"] != "hand":
            wrappers.append(wrapper(r) + "\n")
    write(os.path.join(outdir, "oxctrl_wrappers.cpp"), "\n".join(wrappers))

    # One declaration per member and parameter list (a row may name an overload of another
    # row's member); its body comes from the row that names a rule (a support query and its
    # range query share the member).
    members, bodies = [banner], [banner, '#include "core/QORAMonitor.h"\n']
    chosen = {}
    for r in live:
        signature = member_signature(r)
        if signature is None:
            continue
        key = (r["member"], tuple(re.sub(r"\s+", " ", p[0]) for p in signature[1]))
        if key not in chosen or (r["rule"] and not chosen[key]["rule"]):
            chosen[key] = r
    for (member, _), r in chosen.items():
        result, params = member_signature(r)
        members.append(f"{result} {member}({decl(params) if params else ''});")
        if r["rule"] and r["rule"] != "hand":
            bodies.append(rule_body(r, result, params) + "\n")
    write(os.path.join(outdir, "oxctrl_facade_members.inc"), "\n".join(members) + "\n")
    write(os.path.join(outdir, "oxctrl_facade_rules.cpp"), "\n".join(bodies))

    write(os.path.join(outdir, "oxctrl_exports.list"),
          "".join(demangled(r) + "\n" for r in live))

    calls = [banner] + [runner_entry(r) for r in live]
    write(os.path.join(outdir, "oxsim_run_calls.inc"), "\n".join(calls) + "\n")

    sweep = [banner] + [sweep_entry(r) for r in live]
    write(os.path.join(outdir, "oxc_sweep_calls.inc"), "\n".join(sweep) + "\n")
    return 0


def waiting(table):
    rows = read_table(table)
    wait = [r for r in rows if r["state"] == "waiting"]
    live = len(rows) - len(wait)
    print(f"export table: {live} live, {len(wait)} waiting")
    for r in wait:
        print(f"  waiting: {r['name']} ({r['family']}, {r['shape']})")
    return 0


def main(argv):
    try:
        if len(argv) == 3 and argv[1] == "--waiting":
            return waiting(argv[2])
        if len(argv) == 3:
            return generate(argv[1], argv[2])
    except TableError as e:
        print(f"generate_exports: {e}", file=sys.stderr)
        return 1
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
