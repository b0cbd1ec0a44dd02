#!/usr/bin/env python3
# Script trigger records (event 3329) in their big-endian wire order, read
# back with python's struct from the record's layout (not from the
# program's offsets).
#
#   bamtrig_decode.py NAME=FILE ...
#
# Prints one line a record: "NAME size=.. first=.. kind=.. target=..
# tkind=.. event=.. client=.. n=.. user=.. time=h:m:s:f/day name=..
# ids=a,b,.. zero=yes|no", the kinds as their four characters; zero tells
# whether every byte no field covers is 0.
import struct
import sys

HEADER = 324


def cc(v):
    return struct.pack(">I", v).decode("latin-1") if v else "0"


def decode(b):
    first, kind, target, tkind, event, client, n, user = struct.unpack_from(">8I", b, 0)
    h, m, s, f, day = struct.unpack_from(">4Bi", b, 44)
    name = b[61:61 + b[60]].decode("latin-1")
    ids = struct.unpack_from(">%dI" % n, b, HEADER) if len(b) >= HEADER + 4 * n else ()
    gaps = [(32, 44), (52, 60), (61 + b[60], 316), (316, 324)]
    zero = all(not any(b[a:e]) for a, e in gaps)
    return "size=%d first=%d kind=%s target=%d tkind=%s event=%d client=%d n=%d user=%d time=%d:%d:%d:%d/%d " \
           "name=%s ids=%s zero=%s" % (len(b), first, cc(kind), target, cc(tkind), event, client, n, user, h, m, s,
                                       f, day, name, ",".join(str(i) for i in ids), "yes" if zero else "no")


for arg in sys.argv[1:]:
    key, path = arg.split("=", 1)
    with open(path, "rb") as fh:
        print(key, decode(fh.read()))
