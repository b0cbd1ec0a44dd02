#!/usr/bin/env python3
"""The project requests of projreq_test's golden case, encoded from the
record's offset table with struct, independently of the C++ code.

Writes one line per request: "<code> <hex bytes>". Words are big-endian.
"""
import struct
import sys


def fourcc(s):
    return struct.unpack(">I", s.encode())[0]


def request(project=0, bin=0, thing=0, kind=0, linked=0, name=b"", display=0):
    name = name[:63]
    return (struct.pack(">IIIIB", project, bin, thing, kind, linked) + bytes([len(name)]) +
            name.ljust(63, b"\0") + bytes(3) + struct.pack(">I", display))


CLIP, MARK = fourcc("clip"), fourcc("mark")
rows = [
    (52, request(bin=0x1234)),
    (54, request(bin=11, thing=0x501, kind=CLIP, linked=1, display=0x80000102)),
    (56, request(bin=11, thing=0x501)),
    (66, request(project=7, thing=0x501, kind=CLIP, linked=1, name=b"Rushes", display=0x300)),
    (67, request(project=7, bin=12, thing=0x502, kind=MARK)),
    (88, request(project=7, bin=11, thing=0x66, kind=0x44, name=b"From template", display=5)),
    (100, request(bin=0x77, name=b"q" * 70)),
    (104, request(project=7, thing=0x901)),
]
for code, data in rows:
    assert len(data) == 88
    sys.stdout.write("%d %s\n" % (code, data.hex()))
