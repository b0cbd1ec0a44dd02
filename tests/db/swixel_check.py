#!/usr/bin/env python3
"""Checks the engine's record byte order against the stored layout.

Usage: swixel_check.py DIR. DIR holds desc.txt (first line: record size and
count; then one line per field: type offset size flags), native.bin (the
records as the engine keeps them in memory, little-endian) and stored.bin
(the same records after the outward conversion). Every number of every
field must read the same from both, native little-endian and stored
big-endian; every other byte must be unchanged. Prints "ok" or the first
difference.
"""
import struct
import sys

# (offset, struct code) of the numbers of each field type, as stored.
U32 = [(0, 'I')]
LAYOUT = {
    1: U32, 2: U32, 3: U32, 5: U32, 7: U32, 17: U32, 18: U32, 21: U32,
    4: [(0, 'H')], 6: [(0, 'H')],
    8: [], 9: [], 10: [], 11: [], 12: [], 16: [], 15: [],
    13: [(100, 'H'), (102, 'H'), (172, 'h'), (240, 'I'), (244, 'I'), (248, 'I'), (252, 'I'), (454, 'H')],
    14: [(0, 'h'), (2, 'i')],                       # the test's byte-order hook
    19: [(4, 'i')],
    20: [(4, 'H'), (12, 'I')],
    22: [(0, 'I'), (4, 'I'), (12, 'i'), (20, 'i')],
    23: [(0, 'I'), (4, 'I'), (16, 'Q'), (24, 'I'), (36, 'i'), (44, 'i'), (48, 'I'), (52, 'I'), (56, 'I')],
    24: [(4, 'i'), (12, 'i'), (16, 'I')],
    25: [(0, 'I'), (4, 'I'), (8, 'I')],
    26: [(0, 'Q')],
}
RELATION_ID = 0x800000


def main(folder):
    with open(folder + '/desc.txt') as f:
        size, count = (int(x) for x in f.readline().split())
        fields = [tuple(int(x) for x in line.split()) for line in f if line.strip()]
    native = open(folder + '/native.bin', 'rb').read()
    stored = open(folder + '/stored.bin', 'rb').read()
    if len(native) != size * count or len(stored) != size * count:
        return 'sizes differ'
    for r in range(count):
        base = r * size
        covered = set()
        for ftype, off, fsize, flags in fields:
            slots = list(LAYOUT[ftype])
            if flags & RELATION_ID:
                slots.append((-4, 'I'))
            for rel, code in slots:
                at = base + off + rel
                n = struct.calcsize(code)
                a = struct.unpack_from('<' + code, native, at)[0]
                b = struct.unpack_from('>' + code, stored, at)[0]
                if a != b:
                    return 'record %d type %d offset %d: %r != %r' % (r, ftype, off + rel, a, b)
                covered.update(range(at, at + n))
        for i in range(base, base + size):
            if i not in covered and native[i] != stored[i]:
                return 'record %d byte %d changed' % (r, i - base)
    return 'ok'


if __name__ == '__main__':
    print(main(sys.argv[1]))
