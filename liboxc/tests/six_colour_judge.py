#!/usr/bin/env python3
"""Independent judge of the six-colour sector matrices.

Each input line: n hue saturation previousHue previousSaturation nextHue nextSaturation and the
nine values of the master matrix (row by row). Each output line: the eighteen values of
master x S1 (towards the previous colour) and master x S2 (towards the next), row by row.
Colours: 0 red, 1 yellow, 2 green, 3 cyan, 4 blue, 5 magenta; a sector matrix maps the wedge
between two neighbouring colours onto the adjusted wedge and keeps white.
"""
import sys

import numpy as np

ELEMENTS = np.array([[1, 0, 0], [1, 1, 0], [0, 1, 0], [0, 1, 1], [0, 0, 1], [1, 0, 1]], dtype=float)
LUMA = np.array([0.299, 0.587, 0.114])


def adjusted(n, hue, saturation):
    t = hue / 100.0
    neighbour = ELEMENTS[(n + 1) % 6] if hue >= 0 else ELEMENTS[(n + 5) % 6]
    v = (1 - abs(t)) * ELEMENTS[n] + abs(t) * neighbour
    u = saturation / 100.0
    return (1 + u) * v - u * (LUMA @ v)


def sector(n, m, an, am):
    white = np.ones(3)
    target = np.column_stack([an, am, white])
    source = np.column_stack([ELEMENTS[n], ELEMENTS[m], white])
    return target @ np.linalg.inv(source)


for line in sys.stdin:
    fields = line.split()
    if not fields:
        continue
    n, hue, sat, hp, sp, hq, sq = (int(x) for x in fields[:7])
    master = np.array([float(x) for x in fields[7:16]]).reshape(3, 3)
    p, q = (n + 5) % 6, (n + 1) % 6
    an = adjusted(n, hue, sat)
    s1 = master @ sector(n, p, an, adjusted(p, hp, sp))
    s2 = master @ sector(n, q, an, adjusted(q, hq, sq))
    print(" ".join(repr(float(x)) for x in np.concatenate([s1.ravel(), s2.ravel()])))
