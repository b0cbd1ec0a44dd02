#!/usr/bin/env python3
"""The content requests of comreq_test's golden case, encoded from their
offset tables with struct, independently of the C++ records.

usage: comreq_golden.py OUT CLIENT NEW_TIMELINE REQUEST_ID
Writes one line per request, in the order the test sends them:
"<module> <code> <hex bytes>". Every field is big-endian.
"""
import struct
import sys

out, client, timeline, request = sys.argv[1], *[int(a, 0) for a in sys.argv[2:5]]


def pstr(text, size):
    b = bytes([len(text)]) + text.encode("latin-1")
    return b.ljust(size, b"\0")


def cpt(h, m, s, f, day):
    return struct.pack(">BBBBi", h, m, s, f, day)


def cpd(f, s, m, h, days, count):
    return struct.pack(">BBBBH6xI", f, s, m, h, days, count)


def name_record(first, second, address, name, container):
    return (struct.pack(">II", first, second) + address.encode().ljust(500, b"\0") + pstr(name, 64)
            + struct.pack(">I", container))


def spec(material, name, bandwidth):
    b = bytearray(3880)
    struct.pack_into(">III", b, 0, 1, 0x80000200, 0)          # kind, material flags, spec flags
    struct.pack_into(">I", b, 112, material)
    b[116:180] = pstr(name, 64)
    struct.pack_into(">I", b, 180, 0x8C000001)                # container
    struct.pack_into(">III", b, 248, 0x81000002, 0x76696465, 0)  # master, flavour 'vide', track
    b[268:284] = cpd(1, 2, 3, 4, 0x8001, 0x01020304)
    struct.pack_into(">h", b, 304, -2)
    struct.pack_into(">I", b, 3776, bandwidth)
    return bytes(b)


lines = []


def emit(module, code, data):
    lines.append("%s %d %s" % (module, code, data.hex()))


# 14 clip-name check: first word 0, the thing type, the cleaned name.
emit("mcom", 14, name_record(0, 0x636C6970, "", "Newsclip", 0))
# 13 referenced file: location, flavour, address, name (60 + "..."), container.
emit("mcom", 13, name_record(0x81000003, 0x77617665, "smb://host/share/a.wav", "r" * 60 + "...", 0x8C000009))
# 12 add material, two specifications, no answer asked.
emit("mcom", 12, struct.pack(">IIH6x", 0xC1000001, 0x00000011, 2) + spec(0x80000010, "One", 0xFFFFFFFF)
     + spec(0x80000011, "Two", 1500000))
# 2 delete: a clip (bit 0 taken off), then a material.
emit("mcom", 2, struct.pack(">III4x", 0x8100C1, 0x1000, 0x636C6970))
emit("mcom", 2, struct.pack(">III4x", 0x8100A1, 0x20, 0x6D617465))
# 3 synchronise, then attach with an answer asked (flags 4 and bit 31).
emit("mcom", 3, struct.pack(">III4x", 0x8100A1, 0x80000001, 0))
emit("mcom", 3, struct.pack(">III4x", 0x8100A1, 0x80000004, 0xC1000001))
# 15 collect garbage: no payload.
emit("mcom", 15, b"")
# 44 timeline create from part of a source, two tracks, 10 bytes of data.
emit("mcot", 44, struct.pack(">I", timeline) + pstr("Evening", 64) + pstr("Made here", 256)
     + cpd(0, 0, 1, 0, 0, 1500) + struct.pack(">III", 0x80000010, client, 0x81007100)
     + struct.pack(">B3x", 1) + cpt(10, 0, 0, 0, 150000) + cpt(10, 0, 30, 12, 150000)
     + struct.pack(">H2xI", 2, 10) + struct.pack(">II", 0x7201, 0x80007202) + bytes(range(1, 11)))
# 47 timeline delete.
emit("mcot", 47, struct.pack(">II", 0x81007100, client))
# 89 edits to sub-clips.
emit("mcot", 89, struct.pack(">IIII", request, 0x81007100, 0, 0x80000003))

with open(out, "w") as f:
    f.write("".join(line + "\n" for line in lines))
