#!/usr/bin/env python3
"""Writes a trefoil knot as a tube of triangles, an OBJ file on standard output: a shape
with no symmetry a turn would hide, for the README's model pictures."""
import math

SEGMENTS, SIDES, RADIUS = 240, 16, 0.42


def centre(t):
    return (math.sin(t) + 2 * math.sin(2 * t), math.cos(t) - 2 * math.cos(2 * t), -math.sin(3 * t))


def sub(a, b):
    return tuple(x - y for x, y in zip(a, b))


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def unit(a):
    n = math.sqrt(sum(x * x for x in a))
    return tuple(x / n for x in a)


for i in range(SEGMENTS):
    t = 2 * math.pi * i / SEGMENTS
    p, q = centre(t), centre(t + 1e-3)
    tangent = unit(sub(q, p))
    normal = unit(cross(tangent, (0.3, 0.5, 0.81)))
    binormal = cross(tangent, normal)
    for j in range(SIDES):
        a = 2 * math.pi * j / SIDES
        v = [p[k] + RADIUS * (math.cos(a) * normal[k] + math.sin(a) * binormal[k]) for k in range(3)]
        print("v %.5f %.5f %.5f" % tuple(v))
for i in range(SEGMENTS):
    for j in range(SIDES):
        a = i * SIDES + j + 1
        b = i * SIDES + (j + 1) % SIDES + 1
        c = ((i + 1) % SEGMENTS) * SIDES + (j + 1) % SIDES + 1
        d = ((i + 1) % SEGMENTS) * SIDES + j + 1
        print("f %d %d %d" % (a, b, c))
        print("f %d %d %d" % (a, c, d))
