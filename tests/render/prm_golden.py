#!/usr/bin/env python3
"""The render manager's records of prmrec_test's golden case, encoded from
the layouts' offset tables with struct, independently of the C++ code.

Writes one line per record: "<name> <hex bytes>". Numbers are big-endian,
except the poster frame record, which goes in its writer's order with its
mark (1) and is written here as a little-endian station writes it.
"""
import struct
import sys

JOB = 10516
SETUP = 11548


def put(b, at, fmt, *values):
    struct.pack_into(fmt, b, at, *values)


def text(b, at, s):
    b[at:at + len(s)] = s


def pstr(b, at, s):
    b[at] = len(s)
    text(b, at + 1, s)


def job(kind):
    b = bytearray(JOB)
    put(b, 0, ">IIh", 0x80000001, 0x00010002, kind)
    text(b, 10, b"[f=out.mov][v=Renders]")
    text(b, 516, b"[f=in.mov][v=Media]")
    return b


def job1():
    b = job(1)
    put(b, 1016, ">IIIIH", 6, 0x10001, 250, 0x00012345, 16)
    text(b, 1034, bytes(range(0xF0, 0x100)))
    put(b, 9036, ">I", 1)
    return b


def job7():
    b = job(7)
    put(b, 1016, ">HHHH", 1, 2, 0x0304, 0xFFFE)
    # The poster frame: mark, a word, four floats.
    put(b, 1032, "<hxxIxxxxffff", 1, 0x00C0FFEE, 0.5, 1.25, -2.0, 100.0)
    return b


def job8():
    b = job(8)
    text(b, 1024, b"x" * 255)
    return b


def setup():
    b = bytearray(SETUP)
    put(b, 0, ">I", 0x00000077)
    put(b, 68, ">H", 500)
    text(b, 70, b"[f=watch][v=Transcoder]")
    text(b, 570, b"[f=back][v=Transcoder]")
    put(b, 5070, ">H", 16)
    text(b, 5072, bytes(range(1, 17)))
    put(b, 10072, ">III", 30, 0x00010000, 0x808)
    # The playout product's address: interval, retries, host, port, first ip, kind.
    a = 10084
    put(b, a + 100, ">HH", 15, 1)
    pstr(b, a + 108, b"playout")
    put(b, a + 172, ">h", 9002)
    put(b, a + 240, ">I", 0x0A000001)
    put(b, a + 454, ">H", 4)
    put(b, 10540, ">III", 0x11111111, 0x22222222, 13)
    pstr(b, 10552, b"avi")
    put(b, 10560, ">HH", 720, 576)
    pstr(b, 10564, b"_lo")
    text(b, 10628, b"transcode --in %i")
    put(b, 10884, ">II", 3, 0x00ABCDEF)
    return b


for name, data in (("job1", job1()), ("job7", job7()), ("job8", job8()), ("setup", setup())):
    sys.stdout.write("%s %s\n" % (name, data.hex()))
