#!/usr/bin/env python3
"""Reads a value-point track stream ('levl' file) with struct, from the
chunk table alone, independently of the C++ code.

Every chunk: a 12-byte big-endian head (tag, size of the data, count),
then the data: "RVPv" u16 version, "RVPc" u16 track count, then per track
"RVPi" u32 id, "RVPp" f32 min, f32 max, 3 x u16 colour, 2 reserved bytes,
"RVPa" count x (u32 frame, f32 value). Data is big-endian; a version above
255 marks little-endian data.

Prints one line per chunk: "<tag> <count> <decoded data>", floats with
repr of their single-precision value, and "end <bytes left>".
"""
import struct
import sys


def main(path):
    data = open(path, "rb").read()
    at = 0
    order = ">"

    def chunk(want):
        nonlocal at
        tag, size, count = struct.unpack_from(">4sII", data, at)
        at += 12
        if tag.decode() != want:
            raise SystemExit("expected %s, found %r" % (want, tag))
        body = data[at:at + size]
        if len(body) != size:
            raise SystemExit("%s cut short" % want)
        at += size
        return count, body

    count, body = chunk("RVPv")
    version = struct.unpack(">H", body)[0]
    if version > 255:
        order = "<"
        version = struct.unpack("<H", body)[0]
    print("RVPv %d %d" % (count, version))
    count, body = chunk("RVPc")
    tracks = struct.unpack(order + "H", body)[0]
    print("RVPc %d %d" % (count, tracks))
    for _ in range(tracks):
        count, body = chunk("RVPi")
        print("RVPi %d %d" % (count, struct.unpack(order + "I", body)[0]))
        count, body = chunk("RVPp")
        lo, hi, r, g, b = struct.unpack(order + "ffHHH", body[:14])
        print("RVPp %d %r %r %d %d %d %s" % (count, lo, hi, r, g, b, body[14:].hex()))
        count, body = chunk("RVPa")
        points = [struct.unpack_from(order + "If", body, 8 * i) for i in range(count)]
        if len(body) != 8 * count:
            raise SystemExit("RVPa size %d for %d points" % (len(body), count))
        print("RVPa %d %s" % (count, " ".join("%d:%r" % p for p in points)))
    print("end %d" % (len(data) - at))


if __name__ == "__main__":
    main(sys.argv[1])
