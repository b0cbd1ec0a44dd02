#!/usr/bin/env python3
# The hardware manager's wire records read back with python's struct, from
# the offsets of their layouts (not from the program's structures).
#
#   ham_decode.py KIND=FILE ...
#
# Prints one line a record: "NAME field=value ..." (NAME: the file's name
# without its extension), numbers in decimal,
# names as their text, time stamps as h:m:s:f/day, durations as
# h:m:s:f+days/frames.
import os
import struct
import sys

SPEC = 3880


def pstr(b, at, room):
    n = min(b[at], room - 1)
    return b[at + 1:at + 1 + n].decode("latin-1")


def cpt(b, at):
    h, m, s, f, day = struct.unpack_from(">4Bi", b, at)
    return "%d:%d:%d:%d/%d" % (h, m, s, f, day)


def cpd(b, at):
    f, s, m, h, days = struct.unpack_from(">4BH", b, at)
    (count,) = struct.unpack_from(">I", b, at + 12)
    return "%d:%d:%d:%d+%d/%d" % (h, m, s, f, days, count)


def u32(b, at):
    return struct.unpack_from(">I", b, at)[0]


def s16(b, at):
    return struct.unpack_from(">h", b, at)[0]


def spec(b, at):
    return "%d/%d/%s/%08x" % (u32(b, at), u32(b, at + 112), pstr(b, at + 116, 64), u32(b, at + 260))


def mmove(b):
    dst, src, mode, start_mode, flags = struct.unpack_from(">HHhhI", b, 0)
    out = ["dst=%d" % dst, "src=%d" % src, "mode=%d" % mode, "startMode=%d" % start_mode, "flags=%x" % flags,
           "name=" + pstr(b, 12, 64), "client=%x" % u32(b, 76), "trigger=%x" % u32(b, 80),
           "owner=%x" % u32(b, 84), "ownerName=" + pstr(b, 88, 64), "start=" + cpt(b, 152),
           "duration=" + cpd(b, 160), "emulator=%x" % u32(b, 176), "carried=%x" % u32(b, 180),
           "tuner=" + pstr(b, 184, 64)]
    if len(b) != 248 + (src + dst) * SPEC:
        out.append("length=%d" % len(b))
    for i in range(src):
        out.append("source%d=%s" % (i, spec(b, 248 + i * SPEC)))
    for i in range(dst):
        out.append("destination%d=%s" % (i, spec(b, 248 + (src + i) * SPEC)))
    return out


def control(b):
    move, sub, arg, value = struct.unpack_from(">Ihhf", b, 0)
    return ["move=%d" % move, "sub=%d" % sub, "arg=%d" % arg, "value=%g" % value, "length=%d" % len(b)]


def state(b):
    return ["stamp=" + cpt(b, 0), "move=%x" % u32(b, 8), "code=%d" % s16(b, 12), "total=" + cpd(b, 16),
            "player=%x" % u32(b, 32), "playerName=" + pstr(b, 36, 64), "text=" + pstr(b, 100, 256),
            "first=" + spec(b, 356), "second=" + spec(b, 4236), "pathPlayer=%x" % u32(b, 8116),
            "pathPlayerName=" + pstr(b, 8120, 64), "alias=%d" % s16(b, 8184), "component=%x" % u32(b, 8188),
            "sources=%x,%x" % (u32(b, 8192), u32(b, 8196)), "length=%d" % len(b)]


def container(b):
    comp, cont, slot, sub = struct.unpack_from(">4I", b, 0)
    return ["component=%x" % comp, "container=%x" % cont, "slot=%x" % slot, "sub=%d" % sub,
            "from=" + cpt(b, 44), "until=" + cpt(b, 52), "name=" + pstr(b, 60, 256), "length=%d" % len(b)]


def avmon(b):
    players = struct.unpack_from(">5I", b, 0)
    return ["players=%x,%x,%x,%x" % players[:4], "client=%x" % players[4], "name=" + pstr(b, 20, 64),
            "ip=" + pstr(b, 84, 64), "port=%d" % struct.unpack_from(">H", b, 148)[0],
            "computer=%x" % u32(b, 152), "destination=%x" % u32(b, 156),
            "components=%x,%x,%x,%x" % struct.unpack_from(">4I", b, 160), "length=%d" % len(b)]


KINDS = {"mmove": mmove, "control": control, "state": state, "container": container, "avmon": avmon}

for arg in sys.argv[1:]:
    kind, path = arg.split("=", 1)
    with open(path, "rb") as f:
        data = f.read()
    name = os.path.splitext(os.path.basename(path))[0]
    print(name + " " + " ".join(KINDS[kind](data)))
