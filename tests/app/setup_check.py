#!/usr/bin/env python3
"""Checks a "KELD Setup" record's bytes with struct, as a peer reading the
big-endian file would. Usage: setup_check.py FILE defaults|short100"""
import struct
import sys


def pstr(b, off, size=33):
    n = b[off]
    assert n < size, f"entity at {off}: length {n}"
    return b[off + 1:off + 1 + n]


def main():
    path, case = sys.argv[1], sys.argv[2]
    b = open(path, "rb").read()
    assert len(b) == 1840, len(b)
    (port,) = struct.unpack_from(">H", b, 172)
    (kind,) = struct.unpack_from(">H", b, 454)
    (transports,) = struct.unpack_from(">I", b, 456)
    (at_pipes,) = struct.unpack_from(">H", b, 526)
    (tcp_pipes, srv_port) = struct.unpack_from(">HH", b, 562)
    keepalive = b[757]
    (compression,) = struct.unpack_from(">H", b, 762)
    assert pstr(b, 34) == b"KELD_HOST", pstr(b, 34)
    assert pstr(b, 493) == b"KELD_HOST", pstr(b, 493)
    assert (port, kind) == (8039, 4), (port, kind)
    assert (transports, at_pipes, tcp_pipes, srv_port) == (2, 20, 20, 8039)
    assert (keepalive, compression) == (60, 1), (keepalive, compression)
    if case == "defaults":
        assert len(pstr(b, 460)) > 0, "no computer name"
        # the address record's own defaults
        assert pstr(b, 1) == b"=" and pstr(b, 67) == b"*"
        assert struct.unpack_from(">HH", b, 100) == (15, 1)
        assert b[108:172] == bytes(64), "a host name"
    elif case == "short100":
        # the file's first 100 bytes, with the entity type forced over them
        assert b[0:34] == bytes([0xA5]) * 34, b[0:34]
        assert b[67:100] == bytes([0xA5]) * 33
        assert struct.unpack_from(">HH", b, 100) == (15, 1)
        assert b[104:172] == bytes(68)
    else:
        raise SystemExit(f"unknown case {case}")


if __name__ == "__main__":
    main()
