#!/usr/bin/env python3
# Playlist commands ('mevm' code 4) and event status messages (code 12)
# read back with python's struct from the wire layout (not from the
# program's structures), in this machine's byte order: the sender's, as
# every 'mevm' message travels.
#
#   plst_decode.py NAME=FILE ...
#
# Prints one line a message: "NAME size=N ..." then, for a command, the
# playlist, n and each command as kind:a:b:c; for a status the six words
# (the status signed) and the extra byte.
import struct
import sys


def decode(b):
    if len(b) == 28:
        handle, plst, proj, item, clip, status = struct.unpack_from("=IIIIIi", b, 0)
        return "size=28 handle=%d plst=%d proj=%d item=%d clip=%d status=%d extra=%d pad=%s" % (
            handle, plst, proj, item, clip, status, b[24], b[25:28].hex())
    plst, n = struct.unpack_from("=II", b, 0)
    out = ["size=%d" % len(b), "plst=%d" % plst, "n=%d" % n]
    for k in range(n):
        out.append("%d:%d:%d:%d" % struct.unpack_from("=IIII", b, 8 + 16 * k))
    return " ".join(out)


for arg in sys.argv[1:]:
    name, path = arg.split("=", 1)
    with open(path, "rb") as f:
        print(name, decode(f.read()))
