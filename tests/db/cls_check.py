#!/usr/bin/env python3
"""Decodes one message of the remote database protocol with struct, as the
layouts say: cls_check.py trans|curs|cont FILE; one line of its fields."""
import struct
import sys


def main():
    kind, path = sys.argv[1], sys.argv[2]
    m = open(path, 'rb').read()
    if kind == 'trans':
        (flags, base, table, cursor, _res, k, length, count, result, flag, seq, r40,
         r44) = struct.unpack_from('>IIIIHHIIIB3xIII', m, 0)
        assert len(m) == 48 + length, (len(m), length)
        print(f'flags {flags:#x} base {base:#x} table {table:#x} cursor {cursor} kind {k} '
              f'length {length} count {count} result {result} flag {flag} seq {seq} reply {r40} {r44}')
    elif kind == 'curs':
        flags, base, table, cursor = struct.unpack_from('>IIII', m, 0)
        (version,) = struct.unpack_from('>H', m, 28)
        assert len(m) == 100, len(m)
        print(f'flags {flags:#x} base {base:#x} table {table:#x} cursor {cursor} version {version}')
    elif kind == 'cont':
        record, field, table, base, length = struct.unpack_from('>IIIII', m, 0)
        used = struct.unpack_from('>I', m, 20 + 4)[0]
        owner = struct.unpack_from('>I', m, 20 + 48)[0]
        dtype = struct.unpack_from('>I', m, 20 + 56)[0]
        data = m[116:]
        assert len(data) == length, (len(data), length)
        print(f'record {record} field {field:#x} table {table:#x} base {base:#x} length {length} '
              f'used {used} owner {owner} type {dtype:#x} data {data!r}')
    elif kind == 'opened':
        flags, base, table, cursor = struct.unpack_from('>IIII', m, 0)
        dtable, dflags, size, nfields, _r, slot = struct.unpack_from('>IIIHHI', m, 16)
        name = m[36:36 + 64]
        assert len(m) == 100 + 72 * nfields and slot == 0, (len(m), nfields, slot)
        fields = []
        for i in range(nfields):
            ftype, _r, off, fsize, fflags, fid = struct.unpack_from('>HHIIII', m, 100 + 72 * i)
            fields.append(f'{fid.to_bytes(4, "big").decode("latin-1")}:{ftype}@{off}+{fsize}')
        print(f'flags {flags:#x} cursor {cursor} table {dtable:#x} size {size} '
              f'name {name[1:1 + name[0]].decode("latin-1")} fields {" ".join(fields)}')
    elif kind == 'tables':
        assert len(m) % 72 == 0, len(m)
        rows = []
        for at in range(0, len(m), 72):
            base, table = struct.unpack_from('>II', m, at)
            name = m[at + 8:at + 72]
            rows.append(f'{base:#x}/{table:#x}/{name[1:1 + name[0]].decode("latin-1")}')
        print(' '.join(sorted(rows)))


main()
