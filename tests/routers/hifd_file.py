#!/usr/bin/env python3
"""Reads a control-surface settings export ('HIFD' file) with struct,
independently of the C++ code.

Records: a 12-byte big-endian head (tag, size of one item, count), then
size x count bytes. 'hifd' (72): u8 byte order, u8 version, 2 zero bytes,
u32 creator, 64 bytes length-prefixed name. 'hife' (3004): u16 kind first.
'hiff': 24-byte links (six u32). 'hifg': 60-byte properties (u32 id, three
i32, u32 flags, 40 reserved bytes).

Prints "key rest" lines: "record<n> tag size count" for each record, then
its decoded fields, and "end <bytes left>".
"""
import struct
import sys


def main(path):
    data = open(path, "rb").read()
    at = 0
    n = 0
    links = props = panels = 0
    while len(data) - at >= 12:
        tag, size, count = struct.unpack_from(">4sII", data, at)
        at += 12
        body = data[at:at + size * count]
        at += size * count
        tag = tag.decode("latin-1")
        print("record%d %s %d %d" % (n, tag, size, count))
        n += 1
        if tag == "hifd":
            order, version, z0, z1, creator, nlen = struct.unpack_from(">BBBBIB", body, 0)
            name = body[9:9 + nlen].decode("latin-1")
            print("header %d %d %d %s %s %d" % (order, version, z0 + z1, struct.pack(">I", creator).decode("latin-1"),
                                                name, sum(body[9 + nlen:])))
        elif tag == "hife":
            print("panel%d %d" % (panels, struct.unpack_from(">H", body, 0)[0]))
            panels += 1
        elif tag == "hiff":
            for i in range(size // 24):
                print("link%d %s" % (links, " ".join("%08x" % v for v in struct.unpack_from(">6I", body, i * 24))))
                links += 1
        elif tag == "hifg":
            for i in range(size // 60):
                pid, lo, hi, dz, flags = struct.unpack_from(">IiiiI", body, i * 60)
                reserved = sum(body[i * 60 + 20:i * 60 + 60])
                print("prop%d %08x %d %d %d %d %d" % (props, pid, lo, hi, dz, flags, reserved))
                props += 1
    print("end %d" % (len(data) - at))


if __name__ == "__main__":
    main(sys.argv[1])
