#!/usr/bin/env python3
"""Encodes the property requests of thingprop_test.cpp with struct, from the
request's table alone, and prints one "name hex" line per request. A request
is in the sender's byte order (this machine's, little-endian):
  0 client id, 4 job id, 8 option, 12 thing id (clone: source id), 16 thing
  type (clone: source type), 20 index, 24 property id (clone: target id),
  28 value type (clone: target type), 32 zero, 36 name (length-prefixed,
  256), 292 zero (320), 612 value size, 616 zero, 620 value."""
import struct

HEAD = "<8I4x256s320xI4x"
assert struct.calcsize(HEAD) == 620


def code(s):
    return struct.unpack(">I", s.encode("latin-1"))[0]


def pstr(s):
    b = s.encode("latin-1")
    return bytes([len(b)]) + b


def request(job, option=0, thing=0, thing_type=0, index=0, prop=0, value_type=0, name="", value=b""):
    return struct.pack(HEAD, 0, job, option, thing, thing_type, index, prop, value_type, pstr(name),
                       len(value)) + value


CASES = [
    ("get_by_id", request(1, thing=0x1234, thing_type=code("clip"), prop=code("TITL"))),
    ("get_by_name", request(2, option=1, thing=0x1234, thing_type=code("clip"), name="Rating")),
    ("get_by_index", request(3, thing=0x80000001, thing_type=code("mate"), index=0x80000007)),
    ("set_strg", request(4, option=0x400, thing=0x1234, thing_type=code("clip"), prop=code("TITL"),
                         value_type=code("STRG"), value=pstr("Hello World"))),
    ("clone", request(5, thing=0x1234, thing_type=code("clip"), prop=0x5678, value_type=code("clip"))),
]

for name, data in CASES:
    print(name, data.hex())
