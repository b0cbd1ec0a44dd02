#!/usr/bin/env python3
"""An AMP video server channel on loopback TCP, written from the protocol's
byte tables, its state set by the test through stdin.

Prints its port first, then "crat <text>" for a channel opening and
"cmd <hex>" for every CMDS command (the 9-pin style bytes). Replies are
hex text: the ACK 10 01, the NAK 11 12 and an error byte, or the reply's
bytes (a short reply: 7n, the command's CMD-2, n data bytes; a long one:
82, CMD-2, a 16-bit length and the data). Answers:
  00 11      device type 12 11 20 40
  A0 2C      device name (long): its length byte and text
  61 20 <n>  status bytes 0 .. n-1
  60 0B      command latency 05
  61 0C      position: the time code (frames first, BCD)
  A0 1C      storage remaining (BCD)
  A0 26      clip count (16 bits)
  A2 14/15   the first / next clip name (long): 00, its length, its text
  A2 17      a clip's duration (BCD)
  others     the ACK
Lines on stdin, each answered "ok" once in effect:
  clip NAME HH:MM:SS:FF  a clip the server holds
  status B0 B1 ...       status bytes (hex)
  nakonce CMD2           refuse the next command with this CMD-2 (hex)
"""
import select
import socket
import sys


def out(line):
    print(line, flush=True)


def bcd(v):
    return ((v // 10) << 4) | (v % 10)


def tc_bytes(t):
    h, m, s, f = t
    return [bcd(f), bcd(s), bcd(m), bcd(h)]


def short(cmd2, data):
    return bytes([0x70 | len(data), cmd2]) + bytes(data)


def long(cmd2, data):
    return bytes([0x82, cmd2, len(data) >> 8, len(data) & 0xFF]) + bytes(data)


class Server:
    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        out(str(self.listener.getsockname()[1]))
        self.conn = None
        self.buf = b""
        self.clips = []
        self.status = [0] * 16
        self.status[3] = 0x80    # auto mode
        self.naks = set()
        self.next = 0

    def answer(self, b):
        cmd1, cmd2 = b[0] >> 4, b[1]
        data = b[4:] if (b[0] & 0x0F) in (0x2, 0xE, 0xC) and cmd1 == 0xA else b[2:]
        if cmd2 in self.naks:
            self.naks.discard(cmd2)
            return bytes([0x11, 0x12, 0x01])
        if cmd1 == 0 and cmd2 == 0x11:
            return bytes([0x12, 0x11, 0x20, 0x40])
        if cmd1 == 0xA and cmd2 == 0x2C:
            name = b"SIMAMP1"
            return long(cmd2, [len(name)] + list(name))
        if cmd1 == 6 and cmd2 == 0x20:
            return short(cmd2, self.status[: data[0] & 0x0F])
        if cmd1 == 6 and cmd2 == 0x0B:
            return short(cmd2, [5])
        if cmd1 == 6 and cmd2 == 0x0C:
            return short(cmd2, tc_bytes([0, 0, 1, 0]))
        if cmd1 == 0xA and cmd2 == 0x1C:
            return short(cmd2, tc_bytes([1, 0, 0, 0]))
        if cmd1 == 0xA and cmd2 == 0x26:
            return short(cmd2, [len(self.clips) >> 8, len(self.clips) & 0xFF])
        if cmd1 == 0xA and cmd2 in (0x14, 0x15):
            self.next = 0 if cmd2 == 0x14 else self.next + 1
            name = self.clips[self.next][0].encode() if self.next < len(self.clips) else b""
            return long(cmd2, [0, len(name)] + list(name))
        if cmd1 == 0xA and cmd2 == 0x17:
            n = (data[0] << 8) | data[1]
            name = bytes(data[2:2 + n]).decode()
            for c, t in self.clips:
                if c == name:
                    return short(cmd2, tc_bytes(t))
            return short(cmd2, [0, 0, 0, 0])
        return bytes([0x10, 0x01])

    def line_input(self):
        try:
            chunk = self.conn.recv(4096)
        except OSError:
            chunk = b""
        if not chunk:
            self.conn.close()
            self.conn = None
            return
        self.buf += chunk
        while b"\n" in self.buf:
            line, self.buf = self.buf.split(b"\n", 1)
            text = line.decode()
            if text.startswith("CRAT"):
                out("crat " + text[4:])
                reply = bytes([0x10, 0x01])
            elif text.startswith("CMDS"):
                b = bytes.fromhex(text[8:])
                out("cmd " + " ".join("%02X" % x for x in b))
                reply = self.answer(b)
            else:
                continue
            try:
                self.conn.sendall(reply.hex().upper().encode())
            except OSError:
                return

    def control(self, line):
        w = line.split()
        if not w:
            return
        if w[0] == "clip":
            self.clips.append((w[1], [int(x) for x in w[2].split(":")]))
        elif w[0] == "status":
            for i, x in enumerate(w[1:]):
                self.status[i] = int(x, 16)
        elif w[0] == "nakonce":
            self.naks.add(int(w[1], 16))
        out("ok")


def main():
    srv = Server()
    while True:
        socks = [sys.stdin, srv.conn if srv.conn else srv.listener]
        ready, _, _ = select.select(socks, [], [])
        if sys.stdin in ready:
            line = sys.stdin.readline()
            if not line:
                return
            srv.control(line)
        if srv.conn is None and srv.listener in ready:
            srv.conn, _ = srv.listener.accept()
        elif srv.conn is not None and srv.conn in ready:
            srv.line_input()


if __name__ == "__main__":
    main()
