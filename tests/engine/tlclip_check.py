#!/usr/bin/env python3
"""Decodes a timeline clipboard block (big-endian) with struct, from its
layout alone, and prints one line for the header and one per entry. Exit 1
when the entries do not fill the block exactly as its count says."""
import struct
import sys

HEADER = ">I4BiB3x4BH6xIB3x"          # count, CPT, present, CPD, present: 36 bytes
# Each field and its fill byte, the record header first (24 bytes + 1).
TLTM = ">IIQQB" + "IB" * 4 + "fB" + "32sB"     # 83 bytes
TLTC = ">IIQQB" + "IB" * 2 + "4BH6xIB" * 3 + "64sB" + "IB" * 2 + "fB"   # 166 bytes


def pstr(b):
    return b[1:1 + b[0]].decode("latin-1")


def main(path):
    data = open(path, "rb").read()
    if struct.calcsize(HEADER) != 36 or struct.calcsize(TLTM) != 83 or struct.calcsize(TLTC) != 166:
        print("layout sizes wrong")
        return 1
    h = struct.unpack_from(HEADER, data, 0)
    count = h[0]
    start = "%02d:%02d:%02d:%02d day %d" % (h[1], h[2], h[3], h[4], h[5])
    print("count %d start %s present %d duration %d present %d" % (count, start, h[6], h[12], h[13]))
    at = 36
    for _ in range(count):
        if at + 4 > len(data):
            print("cut entry")
            return 1
        code = data[at:at + 4].decode("latin-1")
        at += 4
        if code == "TLTM":
            f = struct.unpack_from(TLTM, data, at)
            print("TLTM id %d flags %x clip %d component %d offset %g" % (f[0], f[1], f[5], f[11], f[13]))
            at += 83
        elif code == "TLTC":
            f = struct.unpack_from(TLTC, data, at)
            # CPDs: 4 time bytes, days, frame count, fill byte -> 7 values each
            offs, dura = f[9 + 5], f[9 + 7 + 5]
            name, group, rate = f[30], f[34], f[36]
            print("TLTC id %d flags %x track %d source %d start %d duration %d name %s group %d rate %g"
                  % (f[0], f[1], f[5], f[7], offs, dura, pstr(name), group, rate))
            at += 166
        else:
            print("unknown entry %r" % code)
            return 1
    if at != len(data):
        print("%d bytes after the entries" % (len(data) - at))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
