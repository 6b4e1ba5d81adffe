#!/usr/bin/env python3
"""Writes a minimal DNG seed: a 64 x 48 16-bit RGGB mosaic in the first directory and, in the second,
a thumbnail of the given bytes: a JPEG ("jpeg") or 8-bit RGB samples ("bitmap") of WIDTH x HEIGHT.

Usage: make_dng_seed.py jpeg|bitmap SOURCE WIDTH HEIGHT TARGET"""

import struct, sys

def tiff(ifds):
    """ifds: list of (entries, blob); entries: list of (tag, type, values), the blob's offset goes
    into values given as the string 'blob'."""
    sizes = {1: 1, 2: 1, 3: 2, 4: 4, 5: 8, 10: 8}
    fmt = {1: 'B', 2: 'B', 3: 'H', 4: 'I'}
    out = bytearray(b'II*\0\0\0\0\0')
    blob_offsets = []
    for _, blob in ifds:
        blob_offsets.append(len(out))
        out += blob
        if len(out) % 2:
            out += b'\0'
    struct.pack_into('<I', out, 4, len(out))
    for index, (entries, blob) in enumerate(ifds):
        start = len(out)
        extra_at = start + 2 + 12 * len(entries) + 4
        extra = bytearray()
        table = bytearray(struct.pack('<H', len(entries)))
        for tag, kind, values in sorted(entries):
            if values == 'blob':
                values = [blob_offsets[index]]
            if kind == 2:
                data = values.encode() + b'\0'
                count = len(data)
            elif kind in (5, 10):
                data = b''.join(struct.pack('<ii' if kind == 10 else '<II', int(v * 10000), 10000) for v in values)
                count = len(values)
            else:
                data = b''.join(struct.pack('<' + fmt[kind], v) for v in values)
                count = len(values)
            if len(data) <= 4:
                field = data.ljust(4, b'\0')
            else:
                field = struct.pack('<I', extra_at + len(extra))
                extra += data
                if len(extra) % 2:
                    extra += b'\0'
            table += struct.pack('<HHI', tag, kind, count) + field
        last = index == len(ifds) - 1
        table += struct.pack('<I', 0 if last else extra_at + len(extra))
        out += table + extra
    return bytes(out)

def dng(preview, preview_size, jpeg):
    width, height = 64, 48  # LibRaw takes nothing smaller than 22 x 22
    mosaic = b''.join(struct.pack('<H', 8000 + 100 * ((x + y) % 7)) for y in range(height) for x in range(width))
    raw = [(254, 4, [0]), (256, 4, [width]), (257, 4, [height]), (258, 3, [16]), (259, 3, [1]),
           (262, 3, [32803]), (271, 2, 'Ketro'), (272, 2, 'Synthetic'), (273, 4, 'blob'), (274, 3, [1]),
           (277, 3, [1]), (278, 4, [height]), (279, 4, [len(mosaic)]), (284, 3, [1]),
           (33421, 3, [2, 2]), (33422, 1, [0, 1, 1, 2]), (50706, 1, [1, 4, 0, 0]), (50707, 1, [1, 1, 0, 0]),
           (50708, 2, 'Ketro Synthetic'), (50721, 10, [1, 0, 0, 0, 1, 0, 0, 0, 1]), (50728, 5, [1, 1, 1])]
    w, h = preview_size
    thumb = [(254, 4, [1]), (256, 4, [w]), (257, 4, [h]), (258, 3, [8, 8, 8]), (259, 3, [7 if jpeg else 1]),
             (262, 3, [6 if jpeg else 2]), (273, 4, 'blob'), (277, 3, [3]), (278, 4, [h]),
             (279, 4, [len(preview)]), (284, 3, [1])]
    return tiff([(raw, mosaic), (thumb, preview)])

kind, source, width, height, target = sys.argv[1:6]
data = open(source, 'rb').read()
open(target, 'wb').write(dng(data, (int(width), int(height)), kind == 'jpeg'))
