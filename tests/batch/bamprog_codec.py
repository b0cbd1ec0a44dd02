#!/usr/bin/env python3
# Script progress reports (event 3352, 492 bytes, big-endian) read and
# written with python's struct from the record's layout (not from the
# program's offsets).
#
#   bamprog_codec.py read=FILE   prints "read key=.. script=.. command=..
#                                object=.. text=.. words=a,b,.."
#   bamprog_codec.py write=FILE  writes the golden record, prints "write ok"
import struct
import sys

SIZE = 492


def pstr(b, at):
    return b[at + 1:at + 1 + b[at]].decode("latin-1")


def put(b, at, s, room):
    s = s.encode("latin-1")[:room - 1]
    b[at] = len(s)
    b[at + 1:at + 1 + len(s)] = s


def golden():
    b = bytearray(SIZE)
    struct.pack_into(">I", b, 0, 0x01020304)
    put(b, 4, "Nightly", 64)
    put(b, 68, "Delay", 64)
    put(b, 132, "Opening", 64)
    put(b, 196, "Half way", 256)
    struct.pack_into(">10I", b, 452, 4, 2, 0x636C6970, 2, 4, 3, 10, 50, 100, 19)
    return bytes(b)


for arg in sys.argv[1:]:
    key, path = arg.split("=", 1)
    if key == "write":
        with open(path, "wb") as fh:
            fh.write(golden())
        print("write ok")
        continue
    with open(path, "rb") as fh:
        b = fh.read()
    words = struct.unpack_from(">10I", b, 452)
    print("read key=%08x script=%s command=%s object=%s text=%s words=%s size=%d" % (
        struct.unpack_from(">I", b, 0)[0], pstr(b, 4), pstr(b, 68), pstr(b, 132), pstr(b, 196),
        ",".join(str(w) for w in words), len(b)))
