#!/usr/bin/env python3
"""The wire bytes of a PAL DV description, field by field from the
record's offset table, as hex on one line. An encoder of its own: it
shares nothing with the C++ converter it checks."""
import binascii
import struct

def fourcc(s):
    return s.encode('latin-1')

name = b'\x08Camera 1'.ljust(64, b'\0')
# duration (CPD): frames, seconds, minutes, hours, u16 days, 6 reserved, u32 frame count
duration = struct.pack('>BBBBH6sI', 5, 4, 3, 2, 0x0102, b'\xA1\xA2\xA3\xA4\xA5\xA6', 0x80000001)
sound_params = b'\x01\x02\x03'.ljust(102, b'\0')
codec_data = b'\xDE\xAD\xBE\xEF'.ljust(1000, b'\0')

record = b''.join([
    struct.pack('>H', 1276),                 # 0 size
    name,                                    # 2 name
    b'\0\0',                                 # 66 reserved
    struct.pack('>I', 0xCAFEF00D),           # 68 owner reference
    fourcc('muxd'), fourcc('dv25'), fourcc('sd50'),   # 72 base kind, data type, subtype
    struct.pack('>I', 0x8000000D),           # 84 stream flags
    duration,                                # 88 duration
    struct.pack('>Q', (1 << 32) + 2),        # 104 sample count
    struct.pack('>Q', 0x0000000112345678),   # 112 data size
    struct.pack('>I', 144000),               # 120 sample size
    fourcc('dvca'),                          # 124 sound compression
    struct.pack('>I', 0),                    # 128 audio flags
    struct.pack('>HH', 2, 16),               # 132 channels, 134 bits
    struct.pack('>I', 0xBB800000),           # 136 rate 48000 Hz, 16.16
    struct.pack('>II', 1920, 7680),          # 140 frames, 144 bytes per sample
    struct.pack('>H', 3),                    # 148 sound parameter length
    sound_params,                            # 150
    fourcc('dvcp'),                          # 252 video codec
    struct.pack('>II', 0, 144000),           # 256 pixel code, 260 frame size
    struct.pack('>f', 25.0),                 # 264 frame rate
    struct.pack('>HHHH', 720, 576, 32, 4),   # 268 width, height, pixel kind, codec data length
    codec_data,                              # 276
])
assert len(record) == 1276
print(binascii.hexlify(record).decode())
