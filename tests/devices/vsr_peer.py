#!/usr/bin/env python3
"""A slot-server chassis on a pseudo-terminal, written from the chassis's
wire tables, its state set by the test through stdin. With the argument
"tcp" it listens on a loopback TCP port instead and takes one connection.

Prints the slave's path (or the port) first, then "cmd <cmd1 [cmd2] data> <checksum>" in
hex for every frame it takes (polls included). Frames are 02, byte count,
60, cmd1, cmd2 (only when cmd1's high nibble is not 6), data, checksum (the
two's complement of the sum from the byte count on); replies the same
without cmd2, a macro's answer the ACK 04 (or NAK 05 01).

Requests (cmd1 6X): 61 'stat' (F0: 'msta'), 6E 'slts', 6B 'ipad', 6A 'disk',
68 'ssta', 66 'cltc', 6D 'vsta'/'vttc', 64 'clst', 65 'cnfo', 63 'date'.
Macros (any other cmd1, cmd2 its number): acknowledged, running, and
reported finished by the next 'stat' (one a reply) with its code's result.
A few move the slot's state: 23 and 21 play, 2D cue, 20 stop or pause,
2B record (a new clip), 41 names a clip, 06 deletes one.

Lines on stdin, each answered "ok" once in effect (numbers in hex unless
said):
  status S0 S1          status bytes 0 and 1
  boards B1 .. B5       board types of slots 1 to 5
  state SLOT S          a slot's state byte (slot 1-5)
  vtr CODE              the VTR's status code (slot 6)
  tc SLOT HH:MM:SS:FF   a slot's position ("none": four FF bytes; slot 6: the VTR)
  loaded SLOT ID        the clip id loaded on a slot
  clip ID NAME HH:MM:SS:FF   a clip the chassis holds (NAME "-": no name)
  clstlie N             every 'clst' reply promises N more ids than it carries
  disk COUNT SIZE USED  (decimal) clip count, disk size and used, megabytes
  result CODE R [N]     macros of the code finish with result R (the next N only)
  hold CODE             macros of the code never finish
  nak CODE              macros of the code are refused
  runcount N            (decimal) 'stat' reports N running (-1: the real count)
  msta [NN ..]          'msta' answers these numbers ("-": the real ones)
  mute 0|1              answer nothing
  date HH:MM:SS:FF DD MM YYYY   (decimal) the chassis clock
"""
import os
import select
import socket
import sys
import tty


def out(line):
    print(line, flush=True)


def hexs(b):
    return " ".join("%02X" % x for x in b)


def bcd(v):
    return ((v // 10) << 4) | (v % 10)


def tc_bytes(t):
    h, m, s, f = t
    return [bcd(f), bcd(s), bcd(m), bcd(h)]


def tc_of(text):
    if text == "none":
        return None
    return [int(x) for x in text.split(":")]


def frame(cmd1, data):
    body = bytes([len(data) + 2, 0x60, cmd1]) + bytes(data)
    return bytes([0x02]) + body + bytes([(-sum(body)) & 0xFF])


def be(v):
    return [(v >> 24) & 0xFF, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF]


def bcd_digits(v, n):
    return [bcd((v // (100 ** (n - 1 - i))) % 100) for i in range(n)]


ACK = bytes([0x04])


class Chassis:
    def __init__(self):
        self.s0, self.s1 = 0x01, 0x00
        self.boards = [0x53, 0x51, 0x53, 0x50, 0xFF]
        self.states = [0x01] * 5
        self.vtr = 0x00
        self.tcs = [[0, 0, 0, 0] for _ in range(6)]
        self.loaded = [0xFFFFFFFF] * 5
        self.clips = {}
        self.order = []
        self.lie = 0
        self.disk = (0, 0, 0)
        self.results, self.hold, self.naks = {}, set(), set()
        self.running = []       # [number, code]
        self.runcount = -1
        self.msta = None
        self.mute = False
        self.date = ([12, 30, 15, 10], 29, 12, 2026)
        self.listener = None
        if sys.argv[1:2] == ["tcp"]:
            self.listener = socket.socket()
            self.listener.bind(("127.0.0.1", 0))
            self.listener.listen(1)
            self.master = -1
            out(str(self.listener.getsockname()[1]))
        else:
            self.master, self.slave = os.openpty()
            tty.setraw(self.slave)
            out(os.ttyname(self.slave))
        self.buf = b""

    def add_clip(self, cid, name, tc, code=0):
        if cid not in self.clips:
            self.order.append(cid)
        self.clips[cid] = [name, tc, code]

    def stat(self):
        finished, result = 0xFF, 0
        for i, (number, code) in enumerate(self.running):
            if code not in self.hold:
                finished, result = number, 0
                r = self.results.get(code)
                if r and r[1] != 0:
                    result = r[0]
                    r[1] -= 1
                del self.running[i]
                break
        count = len(self.running) if self.runcount < 0 else self.runcount
        return [self.s0, self.s1, finished, result, count, 0, 0] + self.states + [0, 0, 0]

    def request(self, cmd1, data):
        if cmd1 == 0x61:
            if data[:1] == [0xF0]:
                nums = [n for n, _ in self.running] if self.msta is None else self.msta
                return frame(cmd1, [0xF0] + nums)
            return frame(cmd1, self.stat())
        if cmd1 == 0x6E:
            b = [0, 0, 0x01, 0x23]
            for t in self.boards:
                b += [t, 0, 0]
            return frame(cmd1, b[:17])
        if cmd1 == 0x6B:
            return frame(cmd1, [1, 2, 3, 4, 5, 6, 192, 168, 1, 20] + be(0xC0A80101) + be(0xFFFFFF00))
        if cmd1 == 0x6A:
            n, size, used = self.disk
            return frame(cmd1, [0x40] + bcd_digits(n, 2) + bcd_digits(size, 3) + bcd_digits(used, 3) + [0, 0, 0])
        if cmd1 == 0x68 and data:
            s = data[0]
            return frame(cmd1, [s] + be(self.loaded[s - 1]) + [0] * 10)
        if cmd1 == 0x66 and data:
            s = data[0]
            t = self.tcs[s - 1]
            return frame(cmd1, [s] + ([0xFF] * 4 if t is None else tc_bytes(t)))
        if cmd1 == 0x6D and data:
            if data[0] == 0x00:
                return frame(cmd1, [0x00, self.vtr])
            t = self.tcs[5]
            return frame(cmd1, [0x10] + ([0xFF] * 4 if t is None else tc_bytes(t)))
        if cmd1 == 0x64 and len(data) >= 4:
            start = ((data[1] >> 4) * 10 + (data[1] & 15)) * 100 + (data[2] >> 4) * 10 + (data[2] & 15)
            ids = self.order[start - 1:start - 1 + 10]
            count = len(ids) + (self.lie if ids else 0)
            b = [0x00] + data[1:3] + [bcd(count)]
            for cid in ids:
                b += be(cid)
            return frame(cmd1, b)
        if cmd1 == 0x65 and len(data) >= 5:
            cid = (data[1] << 24) | (data[2] << 16) | (data[3] << 8) | data[4]
            name, tc, code = self.clips.get(cid, ["", [0, 0, 0, 0], 0])
            n = list(name.encode())[:55]
            return frame(cmd1, [0x60, 0, 0, 0, 0, 0, code] + tc_bytes(tc) + n + [0] * (55 - len(n)))
        if cmd1 == 0x63:
            tc, day, month, year = self.date
            return frame(cmd1, [0] + tc_bytes(tc) + [bcd(day), bcd(month), bcd(year % 100), bcd(year // 100)])
        return frame(cmd1, [])

    def macro(self, code, number, data):
        if code in self.naks:
            return bytes([0x05, 0x01])
        self.running.append([number, code])
        slot = None
        if code in (0x20, 0x21, 0x30) and data:
            slot = data[0]
        elif code in (0x23, 0x25, 0x2B, 0x2D, 0x2F) and len(data) >= 5:
            slot = data[4]
        if slot is not None and 1 <= slot <= 5:
            i = slot - 1
            if code == 0x20:
                self.states[i] = 0x01 if data[1:2] == [0x01] else 0x08
            elif code in (0x21, 0x23, 0x25, 0x2F):
                self.states[i] = 0x04
            elif code == 0x2D:
                self.states[i] = 0x08
            elif code == 0x2B:
                self.states[i] = 0x40
            if code in (0x23, 0x25, 0x2B, 0x2D, 0x2F):
                self.loaded[i] = (data[0] << 24) | (data[1] << 16) | (data[2] << 8) | data[3]
            if code == 0x2B:
                self.add_clip(self.loaded[i], "", [0, 0, 10, 0], 8)
        if code == 0x41 and len(data) >= 4:
            cid = (data[0] << 24) | (data[1] << 16) | (data[2] << 8) | data[3]
            name = bytes(data[4:]).split(b"\0")[0].decode()
            if cid in self.clips:
                self.clips[cid][0] = name
        if code == 0x06 and len(data) >= 4:
            cid = (data[0] << 24) | (data[1] << 16) | (data[2] << 8) | data[3]
            self.clips.pop(cid, None)
            if cid in self.order:
                self.order.remove(cid)
        return ACK

    def line_input(self):
        try:
            got = os.read(self.master, 4096)
        except OSError:
            return
        if not got and self.listener:   # the connection closed: take the next
            os.close(self.master)
            self.master = -1
            return
        self.buf += got
        while self.buf:
            if self.buf[0] != 0x02:
                self.buf = self.buf[1:]
                continue
            if len(self.buf) < 2 or len(self.buf) < 3 + self.buf[1]:
                break
            n = 3 + self.buf[1]
            f, self.buf = self.buf[:n], self.buf[n:]
            body = list(f[3:-1])
            out("cmd " + hexs(body) + " " + "%02X" % f[-1])
            if (sum(f[1:]) & 0xFF) or self.mute or not body:
                continue
            if body[0] >> 4 == 6:
                reply = self.request(body[0], body[1:])
            else:
                reply = self.macro(body[0], body[1] if len(body) > 1 else 0, body[2:])
            os.write(self.master, reply)

    def control(self, line):
        w = line.split()
        if not w:
            return
        what, args = w[0], w[1:]
        h = lambda x: int(x, 16)
        if what == "status":
            self.s0, self.s1 = h(args[0]), h(args[1])
        elif what == "boards":
            self.boards = [h(x) for x in args]
        elif what == "state":
            self.states[int(args[0]) - 1] = h(args[1])
        elif what == "vtr":
            self.vtr = h(args[0])
        elif what == "tc":
            self.tcs[int(args[0]) - 1] = tc_of(args[1])
        elif what == "loaded":
            self.loaded[int(args[0]) - 1] = h(args[1])
        elif what == "clip":
            self.add_clip(h(args[0]), "" if args[1] == "-" else args[1], tc_of(args[2]))
        elif what == "clstlie":
            self.lie = int(args[0])
        elif what == "disk":
            self.disk = tuple(int(x) for x in args[:3])
        elif what == "result":
            self.results[h(args[0])] = [h(args[1]), int(args[2]) if len(args) > 2 else -1]
        elif what == "hold":
            self.hold.add(h(args[0]))
        elif what == "nak":
            self.naks.add(h(args[0]))
        elif what == "runcount":
            self.runcount = int(args[0])
        elif what == "msta":
            self.msta = None if args[:1] == ["-"] else [h(x) for x in args]
        elif what == "mute":
            self.mute = args[0] == "1"
        elif what == "date":
            self.date = (tc_of(args[0]), int(args[1]), int(args[2]), int(args[3]))
        out("ok")


def main():
    c = Chassis()
    while True:
        waits = [sys.stdin] + ([c.master] if c.master >= 0 else [c.listener])
        ready, _, _ = select.select(waits, [], [])
        if sys.stdin in ready:
            line = sys.stdin.readline()
            if not line:
                return
            c.control(line)
        if c.listener in ready:
            conn, _ = c.listener.accept()
            c.master = os.dup(conn.fileno())
            conn.close()
            c.buf = b""
        elif c.master >= 0 and c.master in ready:
            c.line_input()


if __name__ == "__main__":
    main()
