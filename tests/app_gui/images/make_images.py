#!/usr/bin/env python3
"""Writes the small PNG files of the resource-bitmap tests (plain zlib, no imaging library)."""
import os
import struct
import zlib


def png(width, height, rgb):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    rows = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


here = os.path.dirname(os.path.abspath(__file__))
for name, size in {"pic.png": (2, 3), "pic_2x.png": (4, 6), "both.png": (1, 2), "both@2x.png": (2, 4),
                   "both_2x.png": (7, 7), "solo.png": (5, 5), "dotted.v2/plain": (1, 1),
                   "dotted.v2/plain@2x": (2, 2)}.items():
    with open(os.path.join(here, name), "wb") as out:
        out.write(png(size[0], size[1], (200, 30, 60)))
with open(os.path.join(here, "empty.png"), "wb") as out:
    pass
