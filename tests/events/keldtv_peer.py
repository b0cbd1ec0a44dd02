#!/usr/bin/env python3
"""A playout system's end of the playout link, for the scheduler's tests.

Listens on a free loopback port (printed first: "port N"), takes one
connection at a time and prints every whole message it gets as
"got TYPE HEX". A station key (type 1) is answered with the station
settings record (type 2): the key upper-cased as its name and table id
0x50 at offset 36; the key "NOPE" gets a record of another name. A line
"close" on stdin closes the connection.
"""
import select
import socket
import struct
import sys

MAGIC = 0x4D774166                  # 'MwAf'
HEADER = 44
F_EMPTY = 0x1
STATION, STATION_INFO = 1, 2
STATION_RECORD, TABLE_AT, TABLE = 2308, 36, 0x50


def packet(mtype, data=b''):
    flags = 0 if data else F_EMPTY
    return struct.pack('>8sIHHIIIIIII', bytes(8), 0, HEADER + len(data), 0, MAGIC, mtype, flags,
                       len(data), len(data), 1, 1) + data


def station_record(name):
    rec = bytearray(STATION_RECORD)
    rec[0] = len(name)
    rec[1:1 + len(name)] = name
    struct.pack_into('>I', rec, TABLE_AT, TABLE)
    return bytes(rec)


def serve(conn):
    buf, parts = b'', {}
    while True:
        ready, _, _ = select.select([conn, sys.stdin], [], [])
        if sys.stdin in ready:
            line = sys.stdin.readline()
            if not line or line.strip() == 'close':
                conn.close()
                print('closed', flush=True)
                return
        if conn not in ready:
            continue
        chunk = conn.recv(65536)
        if not chunk:
            print('gone', flush=True)
            return
        buf += chunk
        while len(buf) >= HEADER and len(buf) >= HEADER + struct.unpack_from('>I', buf, 32)[0]:
            (_, _, _, _, magic, mtype, flags, total, length, count, number) = struct.unpack_from(
                '>8sIHHIIIIIII', buf, 0)
            data, buf = buf[HEADER:HEADER + length], buf[HEADER + length:]
            if magic != MAGIC:
                print('bad magic', flush=True)
                return
            if count > 1:
                parts[mtype] = parts.get(mtype, b'') + data
                if number < count:
                    continue
                data = parts.pop(mtype)
            print('got %d %s' % (mtype, data.hex()), flush=True)
            if mtype == STATION and data:
                key = data[1:1 + data[0]]
                name = b'OTHER' if key == b'NOPE' else key.upper()
                conn.sendall(packet(STATION_INFO, station_record(name)))


def main():
    ear = socket.socket()
    ear.bind(('127.0.0.1', 0))
    ear.listen(2)
    print('port %d' % ear.getsockname()[1], flush=True)
    while True:
        conn, _ = ear.accept()
        print('connected', flush=True)
        serve(conn)


if __name__ == '__main__':
    main()
