#!/usr/bin/env python3
"""Independent reckoning of the sensor calibration matrices with numpy.

Reads one JSON request on stdin and prints the expected record as a JSON list of numbers."""
import json
import sys

import numpy as np


def cols(a, b, c, k):
    return np.column_stack([np.array(a) - k, np.array(b) - k, np.array(c) - k])


def user_proof(p, cur):
    p = [np.array(v, dtype=float) for v in p]
    ra, ga, ba, ka, wa, rb, gb, bb, kb, wb = p
    a_inv = np.linalg.inv(cols(rb, gb, bb, kb))
    b = cols(ra, ga, ba, ka)
    ratio = (np.linalg.inv(b) @ (wa - ka)) / (a_inv @ (wb - kb))
    a_prime = np.diag(ratio) @ a_inv
    cur = np.array(cur, dtype=float)
    m = a_prime @ np.linalg.inv(cur[6:15].reshape(3, 3))
    # A calibration must be a finite matrix of full rank: one that flattens the colours onto a
    # plane (or holds no numbers at all) calibrates nothing.
    if not np.all(np.isfinite(m)) or np.linalg.matrix_rank(m) < 3:
        return None
    g = a_prime @ cur[0:3]
    gains = [0.0 if cur[i] < 1e-15 else kb[i] * g[i] / cur[i] for i in range(3)]
    return gains + list(ka) + list(m.flatten()) + list(b.flatten())


def linear(rgbk, gray):
    r, g, b, k = [np.array(v, dtype=float) for v in rgbk]
    a_inv = np.linalg.inv(cols(r, g, b, k))
    s1 = np.array(gray[:9], dtype=float)
    s2 = np.array(gray[9:], dtype=float)
    factors = np.maximum((a_inv @ (s1 - k).T).T / s2, 1e-9)
    # The caller's tables run from the darkest level up.
    return list(s2[::-1].flatten()) + list(factors[::-1].flatten())


def rescale(cur, k):
    cur = np.array(cur, dtype=float)
    return list(cur[0:3]) + list(cur[3:6] * k) + list(cur[6:15] / k) + list(cur[15:24] * k)


req = json.load(sys.stdin)
with np.errstate(all="ignore"):
    if req["kind"] == "userproof":
        out = user_proof(req["patches"], req["current"])
    elif req["kind"] == "linear":
        out = linear(req["rgbk"], req["gray"])
    else:
        out = rescale(req["current"], req["factor"])
print("degenerate" if out is None else json.dumps([float(v) for v in out]))
