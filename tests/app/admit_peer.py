#!/usr/bin/env python3
"""Stations made by hand against a real server: what a pipe gets before
and after a logon, what the guest and an editor may read and write, and
which events the server relays.

usage: admit_peer.py PORT ADMIN_CLIENT_KEY EDITOR_NAME EDITOR_CLIENT_KEY

The client keys (hex) are what the password stretching gives; the rest of
the logon proof is made here with hashlib and hmac. Prints one line per
check ("ok ..." or "FAIL ...") and ends with status 1 when any failed.
"""
import hashlib
import hmac
import os
import socket
import struct
import sys
import time

MAGIC = 0x4D774166                  # 'MwAf'
HEADER = 44
F_EMPTY, F_RLE, F_HUFFMAN, F_ENCIPHERED = 0x1, 0x80, 0x400, 0x100

APPL_REGISTER, APPL_ANSWER, CLIENT_REGISTER, CLIENT_ANSWER = 3301, 3302, 3303, 3304
IMC_SEND, IMC_RETURN, IMC_REPLY, EVENT = 3306, 3307, 3308, 3309
AUTH_START, AUTH_CHALLENGE, AUTH_PROOF, AUTH_RESULT = 3314, 3315, 3316, 3317
EVENT_CONFIG_CHANGED, EVENT_CLIENT_GONE = 3303, 3322
MACM, EXT_REGISTER = 0x6D61636D, 3353
USER_GUEST = 2


def fourcc(s):
    return struct.unpack('>I', s.encode('latin-1'))[0]


OPEN, OPENED, TRANS, DONE, PART, LIST, TABLES = (fourcc(x) for x in (
    'ntm1', 'ntm2', 'ntm7', 'ntm8', 'ntm9', 'ntm?', 'ntm@'))
KIND_MODIFY, KIND_QUERY = 2, 4
QUERY_RAW, QUERY_ALL = 0x1, 0x4
CURS_RAW = 0x1
VERSION = 5
ACCESS, RESOURCES = fourcc('KLDA'), fourcc('KLDR')

failures = []


def check(ok, what, detail=''):
    print(('ok ' if ok else 'FAIL ') + what + ('' if ok else ': ' + str(detail)), flush=True)
    if not ok:
        failures.append(what)


def pstr(text, size):
    b = text.encode('latin-1')
    return bytes([len(b)]) + b + bytes(size - 1 - len(b))


def unpack_runs(block):
    """A run-length packed message: 'RLEC', unpacked and packed sizes, then
    items of a type (1 a run of one byte, 2 bytes as they are) and a count."""
    assert block[:4] == b'RLEC', block[:4]
    unpacked, packed = struct.unpack_from('>II', block, 4)
    out, p, end = bytearray(), 12, 12 + packed
    while p < end:
        kind, n = block[p], block[p + 1]
        p += 2
        if kind == 1:
            out += bytes([block[p]]) * n
            p += 1
        else:
            out += block[p:p + n]
            p += n
    assert len(out) == unpacked, (len(out), unpacked)
    return bytes(out)


class Station:
    """One connection to the server: typed messages in packets."""

    def __init__(self, port, name):
        self.name = name
        self.sock = socket.create_connection(('127.0.0.1', port), timeout=30)
        self.buf = b''
        self.parts = {}
        self.seen = []              # every whole message: (type, data)
        self.cursor = 0

    def send(self, mtype, data=b''):
        flags = 0 if data else F_EMPTY
        head = struct.pack('>8sIHHIIIIIII', bytes(8), 0, HEADER + len(data), 0, MAGIC, mtype, flags,
                           len(data), len(data), 1, 1)
        self.sock.sendall(head + data)

    def _read(self, deadline):
        while len(self.buf) < HEADER or len(self.buf) < HEADER + struct.unpack_from('>I', self.buf, 32)[0]:
            self.sock.settimeout(max(0.01, deadline - time.monotonic()))
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ConnectionError(self.name + ': closed by the server')
            self.buf += chunk
        (_, _, _, _, magic, mtype, flags, total, length, count, number) = struct.unpack_from(
            '>8sIHHIIIIIII', self.buf, 0)
        data, self.buf = self.buf[HEADER:HEADER + length], self.buf[HEADER + length:]
        assert magic == MAGIC, hex(magic)
        assert not flags & (F_HUFFMAN | F_ENCIPHERED), hex(flags)
        if count > 1:
            self.parts[mtype] = self.parts.get(mtype, b'') + data
            if number < count:
                return None
            data = self.parts.pop(mtype)
        if flags & F_RLE:
            data = unpack_runs(data)
        self.seen.append((mtype, data))
        return mtype, data

    def wait(self, types, seconds=30):
        """The next message of one of the types; others are kept in seen."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            try:
                m = self._read(deadline)
            except socket.timeout:
                break
            if m and m[0] in types:
                return m
        raise TimeoutError('%s: no message of %s' % (self.name, types))

    # ---- the access manager ----
    def register(self):
        info = bytes(12) + pstr(self.name, 64) + pstr('127.0.0.1', 36) + struct.pack('>I', 0x7F000001) + \
            bytes(12) + struct.pack('>IIHH', 2, 0, 0, 0)
        self.send(APPL_REGISTER, info)
        _, answer = self.wait([APPL_ANSWER])
        return len(answer) == 196 and struct.unpack_from('>I', answer, 192)[0] == 42

    def prove(self, name, client_key):
        nonce = os.urandom(32)
        self.send(AUTH_START, pstr(name, 64) + nonce)
        _, ch = self.wait([AUTH_CHALLENGE])
        salt, server_nonce = ch[:16], ch[16:48]
        n = name.encode('latin-1')
        digest = hashlib.sha256(bytes([len(n)]) + n + nonce + server_nonce + salt).digest()
        stored = hashlib.sha256(client_key).digest()
        sig = hmac.new(stored, digest, hashlib.sha256).digest()
        self.send(AUTH_PROOF, bytes(a ^ b for a, b in zip(client_key, sig)))
        _, result = self.wait([AUTH_RESULT])
        return struct.unpack_from('>I', result, 0)[0]

    def client(self, name, user):
        info = bytearray(1576)
        info[0:64] = pstr(name, 64)
        struct.pack_into('>II', info, 64, user, 0xFFFFFFFF)
        self.send(CLIENT_REGISTER, bytes(info))
        _, answer = self.wait([CLIENT_ANSWER])
        return struct.unpack_from('>I', answer, 0)[0]

    def event(self, code, payload):
        self.send(EVENT, struct.pack('>IHI', code, 1, 0) + payload)

    def bus(self, module, code, payload):
        # links, module, code, zero, unique id, application, reply hook and
        # reference, size, server, pipe, order mark 1
        head = struct.pack('>IIIIIIIIIIIIH2s', 0, 0, module, code, 0, 0, 0, 0, 0, len(payload), 0, 0, 1, bytes(2))
        self.send(IMC_SEND, head + payload)
        return self.wait([IMC_RETURN, IMC_REPLY])[0]

    # ---- the remote database ----
    def tables(self):
        self.send(LIST, struct.pack('>I', 0))
        _, data = self.wait([TABLES])
        return {struct.unpack_from('>II', data, at) for at in range(0, len(data), 72)}

    def open(self, base, table):
        """The raw record size of a new cursor, or 0 when refused."""
        self.cursor += 1
        req = bytearray(100)
        struct.pack_into('>IIII', req, 0, CURS_RAW, base, table, self.cursor)
        struct.pack_into('>H', req, 28, VERSION)
        self.send(OPEN, bytes(req))
        _, data = self.wait([OPENED])
        return struct.unpack_from('>I', data, 24)[0] if data else 0

    def trans(self, kind, base, table, payload, count):
        self.send(TRANS, struct.pack('>IIIIHHIIIB3xIII', CURS_RAW, base, table, self.cursor, 0, kind,
                                     len(payload), count, 0, 0, 0, 0, 0) + payload)
        records = b''
        while True:
            mtype, data = self.wait([PART, DONE])
            if mtype == DONE:
                return struct.unpack_from('>I', data, 28)[0], records
            records += data[48:]

    def query(self, base, table, limit=0):
        """The result and the raw records of a query for every record."""
        q = struct.pack('>IIIIHH', QUERY_RAW | QUERY_ALL, 20, 0, limit, 0, 0)
        return self.trans(KIND_QUERY, base, table, q, 0)

    def fetch(self, base, table, limit=0):
        return self.query(base, table, limit)[1]

    def modify(self, base, table, record):
        return self.trans(KIND_MODIFY, base, table, record, 1)[0]


def events_of(station, code):
    return [d[10:] for t, d in station.seen if t == EVENT and struct.unpack_from('>I', d, 0)[0] == code]


def main():
    port = int(sys.argv[1])
    admin_key, editor_name, editor_key = bytes.fromhex(sys.argv[2]), sys.argv[3], bytes.fromhex(sys.argv[4])
    user, keys = (ACCESS, fourcc('USER')), (ACCESS, fourcc('PKEY'))

    # A registered station that never logs on.
    off = Station(port, 'Stranger')
    check(off.register(), 'a stranger registers its application')
    check(off.tables() == set(), 'logged off: no table is listed')
    check(off.open(*user) == 0, 'logged off: the users cannot be opened')
    result, rows = off.query(*user)
    check(result == 0 and rows == b'', 'logged off: no user record is read', (result, len(rows)))
    check(off.open(RESOURCES, fourcc('LOCA')) > 0, 'logged off: the logon reads the locations')
    check(off.bus(MACM, EXT_REGISTER, bytes(65)) == IMC_RETURN, 'logged off: a bus request comes back unserved')

    # The Administrator sees the same requests answered.
    admin = Station(port, 'Admin')
    check(admin.register() and admin.prove('Administrator', admin_key) == 1, 'the Administrator proves')
    check(admin.client('Administrator', 1) != 0, 'the Administrator logs on')
    listed = admin.tables()
    check(user in listed and (ACCESS, fourcc('GRUP')) in listed, 'the Administrator lists the access base')
    check(keys not in listed, 'the key table is listed to nobody')
    size = admin.open(*user)
    rows = admin.fetch(*user)
    check(size > 0 and len(rows) >= 2 * size, 'the Administrator reads the users', (size, len(rows)))
    check(admin.open(*keys) == 0, 'the key table opens for nobody')
    check(admin.bus(MACM, EXT_REGISTER, bytes(65)) == IMC_REPLY, 'logged on: the bus answers')

    # A resource table with a record, for the writes.
    table = None
    for t in ('FLAV', 'LOCA', 'COMP', 'PROP', 'DEST'):
        size = admin.open(RESOURCES, fourcc(t))
        rows = admin.fetch(RESOURCES, fourcc(t), 1) if size else b''
        if len(rows) >= size > 0:
            table, record = fourcc(t), rows[:size]
            break
    if table is None:
        check(False, 'a resource table holds a record')
        sys.exit(1)

    # The guest reads as the guest's words say and writes nothing.
    guest = Station(port, 'Guest')
    check(guest.register() and guest.client('Guest', USER_GUEST) != 0, 'a guest logs on')
    seen = guest.tables()
    check(user not in seen and (ACCESS, fourcc('AXES')) not in seen and keys not in seen,
          'the guest lists no users, accesses or keys', sorted(seen))
    check((ACCESS, fourcc('SMES')) in seen and (RESOURCES, table) in seen,
          'the guest lists the system messages and the resources')
    check(guest.open(*user) == 0, 'the guest cannot open the users')
    check(guest.open(RESOURCES, table) > 0 and guest.modify(RESOURCES, table, record) == 0,
          "the guest's write to a resource is refused")

    # An editor, whose group may change resources, writes; not the accounts.
    editor = Station(port, 'Editor')
    check(editor.register() and editor.prove(editor_name, editor_key) > 2, 'the editor proves')
    check(editor.client('Administrator', 1) == 0, 'a client for a user the pipe did not prove is refused')
    editor_id = editor.prove(editor_name, editor_key)
    check(editor.client(editor_name, editor_id) != 0, 'the editor logs on')
    check(editor.open(RESOURCES, table) > 0 and editor.modify(RESOURCES, table, record) != 0,
          "the editor's write to a resource is accepted")
    groups = (ACCESS, fourcc('GRUP'))
    gsize = editor.open(*groups)
    grow = editor.fetch(*groups, 1)[:gsize] if gsize else b''
    check(grow != b'' and editor.modify(*groups, grow) == 0,
          'the editor reads the groups but changes none')

    # Events: a logged-off pipe's forgeries reach nobody; a logged-on
    # station's arrive; the logged-off pipe hears none.
    off.event(EVENT_CLIENT_GONE, b'forged')
    off.event(EVENT_CONFIG_CHANGED, b'forged')
    off.tables()                    # the server has read both by now
    admin.event(EVENT_CLIENT_GONE, b'forged by a user')
    admin.tables()
    editor.event(EVENT_CONFIG_CHANGED, b'genuine')
    _, first = admin.wait([EVENT])
    check(first[10:] == b'genuine', "the first event the Administrator hears is the editor's", first)
    check(events_of(admin, EVENT_CLIENT_GONE) == [], 'no forged "client gone" arrives')
    guest.tables()
    check(events_of(guest, EVENT_CONFIG_CHANGED) == [b'genuine'], "the guest hears the editor's event only",
          events_of(guest, EVENT_CONFIG_CHANGED))
    off.tables()
    check(not [t for t, _ in off.seen if t == EVENT], 'the logged-off pipe hears no event')

    print('%d failed' % len(failures))
    sys.exit(1 if failures else 0)


if __name__ == '__main__':
    main()
