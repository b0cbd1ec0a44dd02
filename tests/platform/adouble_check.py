#!/usr/bin/env python3
"""Reads and writes the two published layouts from outside our code.

  adouble_check.py entries COMPANION
      prints the magic, version and one line "id offset length" per entry
      of an AppleDouble file, then entry 2's bytes as a resource file: one
      line "type id size" per resource
  adouble_check.py names COMPANION
      one line "type id name" per resource of entry 2 that has a name
  adouble_check.py finfo COMPANION
      entry 9's type and creator, as text
  adouble_check.py write-snd COMPANION ID NAME DATA_HEX
      writes an AppleDouble file whose Finder information says 'sfil' and
      'snd2' and whose resource stream holds one 'snd ' resource with that
      id and name and a 'STR ' 128 holding "x" (the resource stream first,
      as other writers may order the entries)
"""
import struct
import sys


def resources(b, with_names=False):
    if not b:
        return []
    data_off, map_off, data_len, map_len = struct.unpack(">IIII", b[:16])
    type_off, name_off = struct.unpack(">HH", b[map_off + 24 : map_off + 28])
    tl = map_off + type_off
    (ntypes,) = struct.unpack(">H", b[tl : tl + 2])
    out = []
    for t in range((ntypes + 1) & 0xFFFF):
        rtype, count, ref = struct.unpack(">4sHH", b[tl + 2 + 8 * t : tl + 10 + 8 * t])
        for r in range(count + 1):
            at = tl + ref + 12 * r
            rid, noff, attrs = struct.unpack(">hHB", b[at : at + 5])
            doff = int.from_bytes(b[at + 5 : at + 8], "big")
            (size,) = struct.unpack(">I", b[data_off + doff : data_off + doff + 4])
            if not with_names:
                out.append((rtype.decode("latin-1"), rid, size))
            elif noff != 0xFFFF:
                at = map_off + name_off + noff
                out.append((rtype.decode("latin-1"), rid, b[at + 1 : at + 1 + b[at]].decode("latin-1")))
    return out


def entry(path, wanted):
    b = open(path, "rb").read()
    (n,) = struct.unpack(">H", b[24:26])
    for i in range(n):
        eid, off, length = struct.unpack(">III", b[26 + 12 * i : 38 + 12 * i])
        if eid == wanted:
            return b[off : off + length]
    return b""


def entries(path):
    b = open(path, "rb").read()
    magic, version = struct.unpack(">II", b[:8])
    (n,) = struct.unpack(">H", b[24:26])
    print("%08x %08x" % (magic, version))
    fork = b""
    for i in range(n):
        eid, off, length = struct.unpack(">III", b[26 + 12 * i : 38 + 12 * i])
        print(eid, off, length)
        if eid == 2:
            fork = b[off : off + length]
    for rtype, rid, size in resources(fork):
        print(repr(rtype), rid, size)


def write_snd(path, rid, name, data):
    res = [(b"snd ", int(rid), name.encode("latin-1"), data), (b"STR ", 128, b"", b"\x01x")]
    body = b""
    offsets = []
    for _, _, _, d in res:
        offsets.append(len(body))
        body += struct.pack(">I", len(d)) + d
    names = b""
    name_offs = []
    for _, _, n, _ in res:
        if n:
            name_offs.append(len(names))
            names += bytes([len(n)]) + n
        else:
            name_offs.append(0xFFFF)
    # two types, one reference each
    type_list = struct.pack(">H", 1)
    refs = b""
    for i, (t, rid_, _, _) in enumerate(res):
        type_list += struct.pack(">4sHH", t, 0, 2 + 8 * 2 + 12 * i)
        refs += struct.pack(">hHB", rid_, name_offs[i], 0) + offsets[i].to_bytes(3, "big") + b"\0\0\0\0"
    map_body = type_list + refs
    data_off = 256
    map_off = data_off + len(body)
    map_len = 28 + len(map_body) + len(names)
    header = struct.pack(">IIII", data_off, map_off, len(body), map_len)
    rmap = header + b"\0" * 8 + struct.pack(">HH", 28, 28 + len(map_body)) + map_body + names
    fork = header + b"\0" * 240 + body + rmap
    finder = b"sfilsnd2" + b"\0" * 24
    head = struct.pack(">II16sH", 0x00051607, 0x00020000, b"", 2)
    first = len(head) + 24
    head += struct.pack(">III", 2, first, len(fork)) + struct.pack(">III", 9, first + len(fork), len(finder))
    with open(path, "wb") as f:
        f.write(head + fork + finder)


if __name__ == "__main__":
    if sys.argv[1] == "entries":
        entries(sys.argv[2])
    elif sys.argv[1] == "names":
        for rtype, rid, name in resources(entry(sys.argv[2], 2), True):
            print(repr(rtype), rid, name)
    elif sys.argv[1] == "finfo":
        print(entry(sys.argv[2], 9)[:8].decode("latin-1"))
    else:
        write_snd(sys.argv[2], sys.argv[3], sys.argv[4], bytes.fromhex(sys.argv[5]))
