#!/usr/bin/env python3
"""Prints, for every y_ file of a JSONTestSuite folder, its name and python's reading of it in
a canonical form the JSON reader's tests compare with: n, t, f, d:<%.17g>, s:<utf-8 hex>,
[...], {key=value,...} with keys sorted by their bytes; of a repeated member name the first
value is kept, as the reader does."""
import json
import os
import sys


def first_wins(pairs):
    d = {}
    for k, v in pairs:
        if k not in d:
            d[k] = v
    return d


def canon(v):
    if v is None:
        return "n"
    if v is True:
        return "t"
    if v is False:
        return "f"
    if isinstance(v, (int, float)):
        return "d:%.17g" % float(v)
    if isinstance(v, str):
        return "s:" + v.encode("utf-8", "surrogatepass").hex()
    if isinstance(v, list):
        return "[" + ",".join(canon(x) for x in v) + "]"
    items = sorted(v.items(), key=lambda kv: kv[0].encode("utf-8", "surrogatepass"))
    return "{" + ",".join(canon(k) + "=" + canon(x) for k, x in items) + "}"


folder = sys.argv[1]
for name in sorted(os.listdir(folder)):
    if not name.startswith("y_"):
        continue
    with open(os.path.join(folder, name), "rb") as f:
        text = f.read().decode("utf-8")
    print(name + "\t" + canon(json.loads(text, object_pairs_hook=first_wins)))
