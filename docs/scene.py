#!/usr/bin/env python3
"""Draws docs/scene-depth.png: a box standing on a floor in front of a wall, as a depth map
(bright is near). Its sharp steps, where the box stands before the wall and the floor, hide
from one eye a strip of what lies behind each side, which is what the quality checker's
figures are about. Writes a binary PGM to standard output; pipe it through pnmtopng."""
import sys

W, H = 640, 400
HORIZON = 0.45  # where the floor meets the wall, as a share of the height
NEAR_FLOOR = 200  # the floor's depth at the picture's bottom edge; 30 where it meets the wall
BOX = (0.34, 0.66, 0.38, 0.80)  # the front face: left, right, top, bottom, as shares
TOP = 0.08  # the height of the box's top face above its front face


def floor(y):
    return 30 + (NEAR_FLOOR - 30) * (y / H - HORIZON) / (1 - HORIZON)


def depth(x, y):
    left, right, top, bottom = (BOX[0] * W, BOX[1] * W, BOX[2] * H, BOX[3] * H)
    front = floor(bottom)  # the box stands on the floor
    if left <= x < right and top <= y < bottom:
        return front
    if left <= x < right and top - TOP * H <= y < top:
        # The top face, seen from a little above: farther towards its back edge.
        return front - 40 * (top - y) / (TOP * H)
    if y >= HORIZON * H:
        return floor(y)
    return 0


out = sys.stdout.buffer
out.write(b"P5\n%d %d\n255\n" % (W, H))
out.write(bytes(int(round(depth(x, y))) for y in range(H) for x in range(W)))
