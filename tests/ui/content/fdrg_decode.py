#!/usr/bin/env python3
"""Reads an array of 608-byte dropped-thing records (big-endian) and prints
one line a record: its index, type, id, owner, display attribute, extra
word, name, the file specification's volume, folder, name and path, the
'BOOL' byte and the last byte."""
import struct
import sys

RECORD = struct.Struct('>4sIIII64shi256s260sBB')
assert RECORD.size == 608

data = open(sys.argv[1], 'rb').read()
if len(data) % RECORD.size:
    sys.exit('not whole records')
for i in range(len(data) // RECORD.size):
    (kind, ident, owner, attr, extra, name, vref, parent, spec_name, path, flag,
     last) = RECORD.unpack_from(data, i * RECORD.size)
    text = name[1:1 + name[0]].decode('latin-1')
    spec = spec_name[1:1 + spec_name[0]].decode('latin-1')
    where = path.split(b'\0')[0].decode('latin-1')
    print(f'{i} {kind.decode("latin-1")}|{ident}|{owner}|{attr:#x}|{extra}|{text}|{vref}|{parent}|{spec}|{where}|{flag}|{last}')
