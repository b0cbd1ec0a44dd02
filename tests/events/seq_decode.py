#!/usr/bin/env python3
# The sequence requests ('mevm' codes 14 to 19) read back with python's
# struct, from the offsets of the request's layout (not from the program's
# structures).
#
#   seq_decode.py NAME=FILE ...
#
# Prints one line a request: "NAME field=value ...", words in decimal
# (signed where -1 means something), names as their text, the float
# argument with one decimal, the time stamp as h:m:s:f/day, the duration
# as h:m:s:f+days/frames, then each appended specification's kind and
# name.
import os
import struct
import sys

MSG = 272
SPEC = 3880


def pstr(b, at, room):
    n = min(b[at], room - 1)
    return b[at + 1:at + 1 + n].decode("latin-1")


def s32(b, at):
    return struct.unpack_from(">i", b, at)[0]


def decode(b):
    words = " ".join("w%d=%d" % (at, s32(b, at)) for at in range(0, 44, 4))
    (arg,) = struct.unpack_from(">f", b, 52)
    f, s, m, h, days = struct.unpack_from(">4BH", b, 248)
    (count,) = struct.unpack_from(">I", b, 260)
    th, tm, ts, tf, tday = struct.unpack_from(">4Bi", b, 264)
    out = "%s arg=%.1f name=%s user=%s machine=%s dur=%d:%d:%d:%d+%d/%d time=%d:%d:%d:%d/%d" % (
        words, arg, pstr(b, 56, 64), pstr(b, 120, 64), pstr(b, 184, 64), h, m, s, f, days, count,
        th, tm, ts, tf, tday)
    specs = (len(b) - MSG) // SPEC
    for i in range(specs):
        at = MSG + i * SPEC
        out += " spec=%d:%s" % (struct.unpack_from(">I", b, at)[0], pstr(b, at + 116, 144))
    if (len(b) - MSG) % SPEC:
        out += " trailing=%d" % ((len(b) - MSG) % SPEC)
    return out


for arg in sys.argv[1:]:
    name, path = arg.split("=", 1)
    with open(path, "rb") as f:
        print(name, decode(f.read()))
