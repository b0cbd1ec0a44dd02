#!/usr/bin/env python3
"""The timeline requests of tljobs_test's golden case, encoded from their
offset tables with struct, independently of the C++ records.

usage: tlreq_golden.py OUT CLIENT OBJECT TIMELINE FIRST_JOB
Writes one line per request, in the order the test sends them:
"<code> <hex bytes>". Every field is big-endian.
"""
import struct
import sys

out, client, obj, timeline, job = sys.argv[1], *[int(a, 0) for a in sys.argv[2:6]]


def cpt(h, m, s, f, day):
    return struct.pack(">BBBBi", h, m, s, f, day)


def cpd(f, s, m, h, days, count):
    return struct.pack(">BBBBH6xI", f, s, m, h, days, count)


def ids(*v):
    return b"".join(struct.pack(">I", x) for x in v)


START = cpt(10, 20, 30, 4, 150000)
END = cpt(11, 0, 0, 0, 150001)
D1 = cpd(1, 2, 3, 4, 0x8001, 0x01020304)
D2 = cpd(24, 59, 59, 23, 2, 0x80000000)
D3 = cpd(0, 0, 0, 0, 0, 250)

lines = []


def emit(code, data):
    lines.append("%d %s" % (code, data.hex()))


# 35 content modify: header 24, one 152-byte entry.
entry = (struct.pack(">II", 0x81020304, 0x1FF) + b"\x03abc".ljust(64, b"\0")
         + struct.pack(">IIff", 0x80000001, 0x7201, 1.5, -2.25) + START + D1
         + struct.pack(">B3x", 1) + D2 + struct.pack(">B3x", 0) + D3)
assert len(entry) == 152
emit(35, struct.pack(">IB3xIIII", timeline, 1, 1, client, job + 0, obj) + entry)
# 25 content edit.
emit(25, struct.pack(">IH2xIBB2x", timeline, 2, 7, 1, 1) + D1 + struct.pack(">III", client, job + 1, obj)
     + ids(0xA1B2C3D4, 5))
# 23 content move.
emit(23, struct.pack(">I", timeline) + D2 + struct.pack(">BBHIII", 1, 0, 1, client, job + 2, obj) + ids(0x7401))
# 29 paste: five bytes of data, then the track ids.
clip = bytes([1, 2, 3, 4, 5])
emit(29, struct.pack(">I16xII", timeline, len(clip), 2) + D3 + struct.pack(">B3xIII", 1, client, job + 3, obj)
     + clip + ids(0x7201, 0x80007202))
# 20 clip add: two routing entries, one track.
emit(20, struct.pack(">II", timeline, 0xC1C2C3C4) + D1 + START + END
     + struct.pack(">BBBxfHHIII", 1, 0, 1, 29.97, 2, 1, client, job + 4, obj)
     + struct.pack(">IIIB3x", 0x11, 0xC001, 0, 0) + struct.pack(">IIIB3x", 0x80000022, 0xC002, 0xC003, 1)
     + ids(0x7201))
# 27 track edit.
emit(27, struct.pack(">I", timeline) + START + END + struct.pack(">H2xIBB2xIII", 2, 3, 1, 0, client, job + 5, obj)
     + ids(0x7201, 0x7202))
# 31 tracks create.
emit(31, struct.pack(">IIH2xIII", timeline, 1, 2, client, job + 6, obj) + ids(0xC001, 0xC002))
# 33 tracks delete.
emit(33, struct.pack(">H2xIII", 1, client, job + 7, obj) + ids(0x7202))
# 37 undo and 39 redo of the delete.
emit(37, struct.pack(">III", job + 7, obj, client))
emit(39, struct.pack(">III", job + 7, obj, client))
# 41 track flags.
emit(41, struct.pack(">II", 0x7201, 0x80000005))
# 16 dispose, the newest job first as the object closes.
for k in range(7, -1, -1):
    emit(16, struct.pack(">II20x", job + k, obj))

with open(out, "w") as f:
    f.write("\n".join(lines) + "\n")
