#!/usr/bin/env python3
"""Writes tests/data/db/items_xiws.ntme: a native record file as a
little-endian host writes it ('XIWS'), of the items table of
queryjob_fixture.h (header, A and B u32, T and U 31-character texts), with
two records. Values with the top bit set catch half-swapped words."""
import struct
import sys

FIELDS = [  # type, offset, size, flags, id, name
    (22, 0, 24, 0x20D, b"NULL", b"Record"),
    (2, 25, 4, 0x4, b"A   ", b"A"),
    (2, 30, 4, 0x0, b"B   ", b"B"),
    (9, 35, 32, 0x4, b"T   ", b"T"),
    (9, 68, 32, 0x0, b"U   ", b"U"),
]
SIZE = 101
RECORDS = [  # id, a, b, t, u
    (0x00A1B2C3, 0x01020304, 0x80000001, b"little", b"endian"),
    (0x80000007, 7, 0xFFFFFFFE, b"second", b""),
]


def fourcc(b):
    return struct.unpack(">I", b)[0]


def main(path):
    out = bytearray()
    out += struct.pack("<III", fourcc(b"SWIX"), 0x2, 0)
    out += struct.pack("<III", fourcc(b"FIEL"), 72, len(FIELDS))
    for ftype, offset, size, flags, fid, name in FIELDS:
        pname = bytes([len(name)]) + name
        out += struct.pack("<HHIIII", ftype, 0, offset, size, flags | 0x40000000, fourcc(fid))
        out += struct.pack("<IIII", 0, 0, 0, 0) + pname.ljust(36, b"\0")
    out += struct.pack("<III", fourcc(b"DATA"), 0, len(RECORDS))
    for rid, a, b, t, u in RECORDS:
        r = bytearray(SIZE)
        struct.pack_into("<II", r, 0, rid, 0)
        r[24] = 1
        struct.pack_into("<I", r, 25, a)
        r[29] = 1
        struct.pack_into("<I", r, 30, b)
        r[34] = 1
        r[35:35 + len(t) + 1] = bytes([len(t)]) + t
        r[67] = 1
        if u:
            r[68:68 + len(u) + 1] = bytes([len(u)]) + u
            r[100] = 1
        out += r
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tests/data/db/items_xiws.ntme")
