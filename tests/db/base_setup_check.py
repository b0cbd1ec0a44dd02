#!/usr/bin/env python3
"""Reads and writes the 2108-byte "Base Setup" record, big-endian, from its
documented layout, independently of the engine.

  base_setup_check.py decode FILE   prints one "name value" line per field
  base_setup_check.py encode FILE   writes a record of fixed sample values

Layout: backup folder (CP_FSSPEC: i16 volume, i32 parent directory,
256-byte name, 260-byte path), 202 reserved, u8 copy into folder, 3
reserved, the schedule (CPS: start CPT, end CPT, u32 exceptions, 7 x 24
ranges of two 4-byte times), u16 last slot, 2 reserved, last backup CPT,
u8 scheduled, 3 reserved. A CPT is 4 time bytes and a signed day.
"""
import struct
import sys

CPT = 'BBBBi'
FORMAT = '>hi256s260s202sB3x' + CPT + CPT + 'I' + '1344s' + 'H2x' + CPT + 'B3x'
assert struct.calcsize(FORMAT) == 2108, struct.calcsize(FORMAT)

SAMPLE = {
    'volume': -2, 'parent': 0x01020304, 'name': b'\x06Backup', 'path': b'/srv/backups',
    'copy': 0, 'start_day': -1, 'end_day': 2147483647, 'exceptions': 0x21,
    'range_sunday_0': bytes([10, 0, 0, 0, 11, 0, 0, 0]), 'last_slot': 0x0102,
    'last_time': (23, 59, 58, 24), 'last_day': 160000, 'scheduled': 1,
}


def decode(path):
    data = open(path, 'rb').read()
    if len(data) != 2108:
        print('size', len(data))
        return
    f = struct.unpack(FORMAT, data)
    print('volume', f[0])
    print('parent', f[1])
    print('name', f[2][1:1 + f[2][0]].decode('latin-1'))
    print('path', f[3].split(b'\0')[0].decode('latin-1'))
    print('reserved_zero', int(f[4] == bytes(202)))
    print('copy', f[5])
    print('start_day', f[10])
    print('end_day', f[15])
    print('exceptions', f[16])
    print('range_sunday_0', f[17][0:8].hex())
    print('last_slot', f[18])
    print('last_time', '%d:%d:%d:%d' % f[19:23])
    print('last_day', f[23])
    print('scheduled', f[24])


def encode(path):
    s = SAMPLE
    ranges = bytearray(b'\xff' * 1344)
    ranges[0:8] = s['range_sunday_0']
    data = struct.pack(FORMAT, s['volume'], s['parent'], s['name'], s['path'], bytes(202), s['copy'],
                       0xFF, 0xFF, 0xFF, 0xFF, s['start_day'], 0xFF, 0xFF, 0xFF, 0xFF, s['end_day'],
                       s['exceptions'], bytes(ranges), s['last_slot'], *s['last_time'], s['last_day'],
                       s['scheduled'])
    open(path, 'wb').write(data)
    print('ok')


if __name__ == '__main__':
    {'decode': decode, 'encode': encode}[sys.argv[1]](sys.argv[2])
