#!/usr/bin/env python3
"""Decodes a stored (big-endian) query block as the layout says.

Usage: query_check.py FILE. Prints the header as
"flags size values limit keys", then one line per key
"type offset size flags id keytype value1hex value2hex" where the values
are the key's bytes in each value area (4 for 'NULL', else its size).
"""
import struct
import sys


def main(path):
    b = open(path, 'rb').read()
    flags, size, v, limit, n, _ = struct.unpack_from('>IIIIHH', b, 0)
    if size != len(b) or 20 + 24 * n + 2 * v != size:
        return ['bad sizes']
    out = ['%x %d %d %d %d' % (flags, size, v, limit, n)]
    area1 = 20 + 24 * n
    area2 = area1 + v
    for i in range(n):
        ftype, _, off, fsize, kflags, fid, ktype, _ = struct.unpack_from('>HHIIIIHH', b, 20 + 24 * i)
        vs = 4 if fid == 0x4E554C4C else fsize
        out.append('%d %d %d %x %s %d %s %s' % (ftype, off, fsize, kflags, struct.pack('>I', fid).decode('latin-1'),
                                                ktype, b[area1 + off:area1 + off + vs].hex(),
                                                b[area2 + off:area2 + off + vs].hex()))
    return out


if __name__ == '__main__':
    print('\n'.join(main(sys.argv[1])))
