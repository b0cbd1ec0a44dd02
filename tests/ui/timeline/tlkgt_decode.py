#!/usr/bin/env python3
# Reads a timeline's view settings block (hex, the first argument) the way
# a station of either byte order must: every number least significant
# byte first. Prints one line an entry: its place, then its tag and values.
import struct
import sys

data = bytes.fromhex(sys.argv[1])
at, n = 0, 0
while at + 4 <= len(data):
    tag = struct.unpack_from('<I', data, at)[0].to_bytes(4, 'big').decode('latin-1')
    at += 4
    if tag in ('kgt0', 'kgt1', 'kgt9', 'kgt;'):
        values = struct.unpack_from('<h', data, at)
        at += 2
    elif tag == 'kgt7':
        values = struct.unpack_from('<IBBBBI', data, at)
        at += 12
    else:
        h, m, s, f, day = struct.unpack_from('<BBBBi', data, at)
        values = (day, h, m, s, f)
        at += 8
    print(n, tag, ' '.join(str(v) for v in values))
    n += 1
print('size', len(data))
