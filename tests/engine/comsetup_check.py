#!/usr/bin/env python3
"""Decodes a "COM Setup" record (1556 bytes, big-endian) with struct, from
the record's table alone, and prints one name=value line per field; the
gaps between fields are checked to be zero. Exit 1 when the file is not a
record."""
import struct
import sys

LAYOUT = ">BB2x456sI64sIIBBBBI40xIIBB2xI456s68s68s68sI272sIBBB3s2xI4x"
NAMES = ("option0 option1 graphics_adr graphics_container preview container material_wait track_materials "
         "component_matching full_description auto_garbage xml_first_scan mirror maintenance delete_unreferenced "
         "marker_creator default_container archive_adr archive_bin reject_script retrieve_script "
         "archive_project archive_props destination trim_option clip_creator small_parts finder language").split()
GAPS = ((2, 4), (544, 584), (594, 596), (1546, 1548), (1552, 1556))


def pstr(b):
    return b[1:1 + b[0]].decode("latin-1")


def item(b):
    ident, name = struct.unpack(">I64s", b)
    return "%d:%s" % (ident, pstr(name))


def address(b):
    # The stored address: kind at 454, port at 172, host text at 108.
    kind, = struct.unpack_from(">H", b, 454)
    port, = struct.unpack_from(">h", b, 172)
    return "kind %d port %d host %s" % (kind, port, pstr(b[108:172]))


def main():
    data = open(sys.argv[1], "rb").read()
    if len(data) != struct.calcsize(LAYOUT):
        print("size=%d" % len(data))
        return 1
    fields = dict(zip(NAMES, struct.unpack(LAYOUT, data)))
    fields["graphics_adr"] = address(fields["graphics_adr"])
    fields["archive_adr"] = "zero" if not any(fields["archive_adr"]) else "set"
    fields["preview"] = pstr(fields["preview"])
    for k in ("archive_bin", "reject_script", "retrieve_script"):
        fields[k] = item(fields[k])
    props = fields["archive_props"]
    fields["archive_props"] = ",".join(item(props[i:i + 68]) for i in range(0, 272, 68))
    fields["finder"] = ",".join(str(b) for b in fields["finder"])
    for name in NAMES:
        print("%s=%s" % (name, fields[name]))
    print("gaps=%s" % ("zero" if all(not any(data[a:b]) for a, b in GAPS) else "set"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
