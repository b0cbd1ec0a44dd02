#!/usr/bin/env python3
"""Decodes a container file with struct, from its documented layout.

Usage: decode_container.py FILE
Prints one JSON object: the file header and every block in file order
(its 96-byte header and its data in use, as Latin-1 text).
"""
import json
import struct
import sys

HEADER = ">HHI36x"                       # version, byte order, flags, reserved
BLOCK = ">II8xQII8s8sII4s36s"            # flags, length, position, block size,
                                         # changed, created, record id, type, name


def main():
    b = open(sys.argv[1], "rb").read()
    version, order, flags = struct.unpack_from(HEADER, b, 0)
    out = {"header": {"version": version, "byteOrder": order, "flags": flags}, "blocks": []}
    at = 44
    while at + 96 <= len(b):
        fields = struct.unpack_from(BLOCK, b, at)
        bflags, length, pos, bsize, _res, changed, created, rid, _res2, dtype, name = fields
        data = b[at + 96:at + 96 + min(length, bsize)]
        out["blocks"].append({"at": at, "flags": bflags, "length": length, "position": pos,
                              "blockSize": bsize, "recordId": rid, "type": dtype.decode("latin-1"),
                              "name": name[1:1 + name[0]].decode("latin-1"), "data": data.decode("latin-1")})
        at += 96 + bsize
    out["end"] = at
    print(json.dumps(out, sort_keys=True))


if __name__ == "__main__":
    main()
