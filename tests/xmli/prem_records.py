#!/usr/bin/env python3
"""Decodes the object service's records with struct, from their published
layouts (big-endian), and prints one line per field: record.field=value.
The input holds, in order: header, object, property, link, event status,
open, server block. Every zero gap must be zero, and packing the decoded
fields again must give the same bytes."""
import struct
import sys


def pstr(b):
    return b[1:1 + b[0]].decode('latin-1')


def code(v):
    return struct.pack('>I', v).decode('latin-1')


LAYOUTS = [
    # name, format, field names ('_' marks a gap that must be zero)
    ('header', '>I B 3s', ['ref', 'event', '_']),
    ('object', '>I I I 256s B 64s 16s 3s 4s H 2x 4s I 4s H 2x 4s I I I I I 4s I H 2x I I I I',
     ['type', 'parent', 'id', 'key', 'keyed', 'name', 'number', '_',
      'dur.tc', 'dur.days', 'dur.res', 'dur.count',
      'max.tc', 'max.days', 'max.res', 'max.count',
      'flags', 'mask', 'in', 'out', 'date.tc', 'date.day', 'kind',
      'bintype', 'parentbin', 'project', 'value']),
    ('property', '>I I I 64s I I I I', ['id', 'type', 'prop', 'name', 'flavor', '_', 'size', 'slot']),
    ('link', '>I I I I I 8s I B 64s B 2s',
     ['item', 'container', 'itemid', 'containerid', 'position', '_', 'ref', 'flag', 'slug', 'channel', '_']),
    ('status', '>256s 256s 256s I H B B', ['rundown', 'story', 'itemkey', 'item', 'status', 'channel', '_']),
    ('open', '>H 70s', ['status', 'name']),
    ('server', '>64s B 3s 456s 16s', ['name', 'remote', '_', 'address', '_']),
]
TEXTS = {'key', 'name', 'number', 'slug', 'rundown', 'story', 'itemkey'}
CODES = {'type', 'parent', 'prop', 'flavor', 'item', 'container', 'bintype'}


def main():
    data = open(sys.argv[1], 'rb').read()
    at = 0
    for rec, fmt, names in LAYOUTS:
        size = struct.calcsize(fmt)
        chunk = data[at:at + size]
        values = struct.unpack(fmt, chunk)
        assert len(values) == len(names), rec
        assert struct.pack(fmt, *values) == chunk, rec + ': gaps not zero'
        for name, v in zip(names, values):
            if name == '_':
                assert not v or (isinstance(v, bytes) and v.count(0) == len(v)), rec + ': gap not zero'
                continue
            if rec == 'status' and name == 'item':
                out = str(v)
            elif name in TEXTS:
                out = pstr(v)
            elif name in CODES:
                out = code(v)
            elif name == 'address':
                out = '%s:%d' % (pstr(v[108:172]), struct.unpack('>h', v[172:174])[0])
            elif isinstance(v, bytes):
                out = v.hex()
            else:
                out = str(v)
            print('%s.%s=%s' % (rec, name, out))
        at += size
    assert at == len(data), 'trailing bytes'
    print('size=%d' % at)


main()
