#!/usr/bin/env python3
"""The marker requests of markerobj_test's golden case, encoded from the
request's offset table with struct, independently of the C++ code.

Writes one line per request: "<code> <hex bytes>". Words are big-endian.
"""
import struct


def pstr(b, size=64):
    b = b[:63]
    return (bytes([len(b)]) + b).ljust(size, b"\0")


def request(mask, creator, ident, clip, context, tc, kind, source, rating, flags, remark, text=b""):
    body = (struct.pack(">I", mask) + pstr(creator) + struct.pack(">II", ident, clip) +
            struct.pack(">III", *context) + bytes(tc) + struct.pack(">II", kind, source) +
            bytes([rating, 0, 0, 0]) + struct.pack(">I", flags) + pstr(remark) +
            struct.pack(">I", len(text) + 1 if text else 0))
    assert len(body) == 176
    return body + (text + b"\0" if text else b"")


rows = [
    # An add of a sub-clip marker from an object: every field, the creator,
    # the clip's context, rating and flags apart, the long remark cut.
    (73, request(0xFFFFFFFF, b"Ann", 0x10000005, 0x1234, (250, 0x80000001, 90000), (1, 2, 3, 4), 4, 0x7001, 3,
                 0x100, b"r" * 70)),
    # A quick add: rating held to 5, no creator for a sub-clip marker, the
    # description behind the record.
    (96, request(0xFFFFFFFF, b"", 0, 0x1234, (0, 0, 0), (10, 0, 0, 0), 4, 0x7001, 5, 0, b"Goal",
                 "Zweite H\u00e4lfte".encode("cp1252"))),
]
for code, b in rows:
    print(code, b.hex())
