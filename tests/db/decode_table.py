#!/usr/bin/env python3
"""Decodes a table folder's files with struct, from their documented layouts.

Usage: decode_table.py FOLDER TABLE INDEXFIELD
Prints one JSON object: the descriptor, the preferences, the data file's
header and slots (header words and the first u32 field), the free list, and
the index's header record, block descriptors and entries (u32 keys).
"""
import json
import struct
import sys

HEADER = ">HHI36x"          # version, byte order, flags, reserved
TAG = ">4sII"               # tag, element size, count


def header(b):
    v, order, flags = struct.unpack_from(HEADER, b, 0)
    return {"version": v, "byteOrder": order, "flags": flags}


def tags(b, at):
    out = {}
    while at + 12 <= len(b):
        tag, size, count = struct.unpack_from(TAG, b, at)
        at += 12
        out[tag.decode()] = (size, count, at)
        at += size * count
    return out


def pstr(raw):
    return raw[1:1 + raw[0]].decode("latin-1")


def main():
    folder, table, field = sys.argv[1:4]
    base = f"{folder}/{table}"
    out = {}

    des = open(base + ".des", "rb").read()
    out["desHeader"] = header(des)
    t = tags(des, 44)
    size, count, at = t["desc"]
    tid, tflags, recsize, nfields, _, slot, name = struct.unpack_from(">4sIIHHI64s", des, at)
    out["desc"] = {"size": size, "id": tid.decode(), "flags": tflags, "recordSize": recsize,
                   "fieldCount": nfields, "slot": slot, "name": pstr(name)}
    size, count, at = t["fiel"]
    fields = []
    for i in range(count):
        ftype, _, off, fsize, fflags, fid, _, _, _, _, fname = struct.unpack_from(">HHIIII4I36s", des, at + i * size)
        fields.append({"type": ftype, "offset": off, "size": fsize, "flags": fflags,
                       "id": struct.pack(">I", fid).decode(), "name": pstr(fname)})
    out["fields"] = fields

    prf = open(base + ".prf", "rb").read()
    size, count, at = tags(prf, 44)["pref"]
    (wdelay, udelay, mem, cache, block, listall) = struct.unpack_from(">IIIIIB", prf, at)
    (f80, f100, enc) = struct.unpack_from(">BBB", prf, at + 492)
    (usealt, nofree) = struct.unpack_from(">BB", prf, at + 1220)
    (keep,) = struct.unpack_from(">I", prf, at + 1288)
    (wback,) = struct.unpack_from(">I", prf, at + 1304)
    out["prefs"] = {"size": size, "writeDelay": wdelay, "unloadDelay": udelay, "memory": mem,
                    "cache": cache, "block": block, "listAll": listall, "flag80": f80, "flag100": f100,
                    "encipher": enc, "useAlt": usealt, "noFreeList": nofree, "keepOpen": keep,
                    "writeBack": wback}

    dat = open(base + ".dat", "rb").read()
    out["datHeader"] = header(dat)
    slots = []
    for at in range(44, len(dat) - recsize + 1, recsize):
        rid, rflags = struct.unpack_from(">II", dat, at)
        value, = struct.unpack_from(">I", dat, at + 25)
        slots.append({"id": rid, "flags": rflags, "filled": dat[at + 24], "value": value})
    out["slots"] = slots

    dele = open(base + ".del", "rb").read()
    out["free"] = list(struct.unpack(f">{len(dele) // 4}I", dele))

    idx = open(f"{folder}/{field}-Main.idx", "rb").read()
    out["idxHeader"] = header(idx)
    t = tags(idx, 44)
    size, count, at = t["idxm"]
    entry, unload, write, n, nblocks = struct.unpack_from(">IIIII", idx, at + 84)
    ftype, _, foff, fsize = struct.unpack_from(">HHII", idx, at + 12)
    flags, = struct.unpack_from(">I", idx, at + 632)
    entries, = struct.unpack_from(">I", idx, at + 676)
    out["index"] = {"keyType": ftype, "keyOffset": foff, "keySize": fsize, "entrySize": entry,
                    "unloadDelay": unload, "writeDelay": write, "perBlock": n, "blocks": nblocks,
                    "flags": flags, "entries": entries}
    size, count, at = t["idxb"]
    data = open(f"{folder}/{field}-1.idx", "rb").read()
    blocks = []
    for i in range(count):
        num, dirty, unl, busy, cnt = struct.unpack_from(">IBBBxxxxxI", idx, at + i * size)
        keys = [list(struct.unpack_from(">II", data, (num * n + k) * entry)) for k in range(cnt)]
        last = list(struct.unpack_from(">II", idx, at + i * size + 28)) if cnt else None
        blocks.append({"number": num, "dirty": dirty, "count": cnt, "entries": keys, "last": last})
    out["blocks"] = blocks
    print(json.dumps(out, sort_keys=True))


if __name__ == "__main__":
    main()
