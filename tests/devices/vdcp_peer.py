#!/usr/bin/env python3
"""A VDCP disk server on a pseudo-terminal, written from the protocol's
byte tables, its state set by the test through stdin.

Prints the slave's path first, then "cmd <CMD-1 CMD-2 data> <checksum>"
in hex for every command frame it takes (polls included). Frames are STX,
byte count, CMD-1, CMD-2, data, checksum (the two's complement of the sum
from CMD-1 on). Answers (a sense reply carries CMD-2 | 0x80):
  3X.05 <map>    port status: map 07, byte 1, the selected port, byte 2,
                 bytes 3a 3b 3c
  3X.06 <which>  position: 01 and the time code (frames first, BCD)
  3X.08          device type: its text
  3X.10 <map>    system status: 01, storage remaining (BCD) and four zeros
  3X.01 <port>   open port: 01
  3X.11, 3X.02   ID list: 00 00 and every ID (length-prefixed under
                 type B, else 8 characters each)
  3X.14 <ID>     the ID's duration (BCD)
  1X, 2X         the ACK 04; play, still, stop and continue move the
                 port's byte 1; a select sets the port; a cue of a held ID
                 raises cue/init and done, of another ID the ID-not-found
                 error bit; a record preparation holds the ID with its
                 duration and comes up
Lines on stdin, each answered "ok" once in effect:
  type TEXT             the device type
  status B1 PORT B2 B3A B3B B3C [N]  (hex; N: the next N status replies
                        go out with a wrong checksum, set at once)
  tc HH:MM:SS:FF        the position
  remain HH:MM:SS:FF    storage remaining
  clip NAME HH:MM:SS:FF an ID the server holds ("-": the empty ID)
  nak CMD2              refuse every 1X/2X command with this CMD-2 (hex)
  nocue 0|1             cues are acknowledged but never come up
  quiet CMD2            never answer sense requests with this CMD-2 (hex)
  badsum N              the next N status replies go out with a wrong checksum
"""
import os
import select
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


def frame(cmd1, cmd2, data):
    body = bytes([cmd1, cmd2]) + bytes(data)
    return bytes([0x02, len(body)]) + body + bytes([(-sum(body)) & 0xFF])


ACK = bytes([0x04])


class Server:
    def __init__(self):
        self.type = "VDCP-SIM"
        self.b1, self.port, self.b2, self.b3 = 0x01, 0, 0, [0, 0, 0]
        self.tc = [0, 0, 0, 0]
        self.remain = [0, 30, 0, 0]
        self.clips = {}
        self.naks = set()
        self.quiet = set()
        self.nocue = False
        self.badsum = 0
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        out(os.ttyname(self.slave))
        self.buf = b""

    def sense(self, cmd1, cmd2, data):
        reply = lambda d: frame(cmd1, cmd2 | 0x80, d)
        if cmd2 in self.quiet:
            return None
        if cmd2 == 0x05:
            r = reply([0x07, self.b1, self.port, self.b2] + self.b3)
            if self.badsum:
                self.badsum -= 1
                r = r[:-1] + bytes([(r[-1] + 1) & 0xFF])
            return r
        if cmd2 == 0x06:
            return reply([0x01] + tc_bytes(self.tc))
        if cmd2 == 0x08:
            return reply(list(self.type.encode()))
        if cmd2 == 0x10:
            return reply([0x01] + tc_bytes(self.remain) + [0, 0, 0, 0])
        if cmd2 == 0x01:
            return reply([0x01])
        if cmd2 in (0x11, 0x02):
            ids = []
            for name in self.clips:
                b = list(name.encode())
                ids += [len(b)] + b if cmd1 >> 4 == 0xB else (b + [0x20] * 8)[:8]
            return reply([0, 0] + ids)
        if cmd2 == 0x14 and data:
            name = bytes(data[1:1 + data[0]]).decode()
            return reply(tc_bytes(self.clips.get(name, [0, 0, 0, 0])))
        return reply([])

    def preset(self, cmd1, cmd2, data):
        if cmd2 in self.naks:
            return bytes([0x05, 0x01])
        if cmd1 >> 4 == 1:
            self.b1 = {0x00: 0x01, 0x01: 0x04, 0x04: 0x08, 0x06: 0x04}.get(cmd2, self.b1)
        elif cmd2 == 0x22 and data:
            self.port = data[0]
        elif cmd2 == 0x23 and data:
            n = data[0]
            name = bytes(data[1:1 + n]).decode()
            f, sec, m, h = [((b >> 4) * 10 + (b & 15)) for b in data[1 + n:5 + n]]
            self.clips[name] = [h, m, sec, f]
            self.b1 = 0x82
        elif cmd2 in (0x24, 0x25) and data:
            name = bytes(data[1:1 + data[0]]).decode()
            if name not in self.clips:
                self.b3[1] |= 0x02
            elif not self.nocue:
                self.b1 = 0x82
        return ACK

    def answer(self, cmd1, cmd2, data):
        if cmd1 >> 4 in (0x3, 0xB):
            return self.sense(cmd1, cmd2, data)
        return self.preset(cmd1, cmd2, data)

    def line_input(self):
        try:
            self.buf += os.read(self.master, 4096)
        except OSError:
            return
        while self.buf:
            if self.buf[0] != 0x02:
                self.buf = self.buf[1:]
                continue
            if len(self.buf) < 2 or len(self.buf) < 3 + self.buf[1]:
                break
            n = 3 + self.buf[1]
            f, self.buf = self.buf[:n], self.buf[n:]
            body = f[2:-1]
            out("cmd " + hexs(body) + " " + "%02X" % f[-1])
            if (sum(body) + f[-1]) & 0xFF:
                continue
            reply = self.answer(body[0], body[1], list(body[2:]))
            if reply:
                os.write(self.master, reply)

    def control(self, line):
        w = line.split()
        if not w:
            return
        what, args = w[0], w[1:]
        if what == "type":
            self.type = line.split(" ", 1)[1].rstrip("\n")
        elif what == "status":
            v = [int(x, 16) for x in args]
            self.b1, self.port, self.b2, self.b3 = v[0], v[1], v[2], v[3:6]
            if len(v) > 6:
                self.badsum = v[6]
        elif what == "tc":
            self.tc = [int(x) for x in args[0].split(":")]
        elif what == "remain":
            self.remain = [int(x) for x in args[0].split(":")]
        elif what == "clip":
            self.clips["" if args[0] == "-" else args[0]] = [int(x) for x in args[1].split(":")]
        elif what == "nak":
            self.naks.add(int(args[0], 16))
        elif what == "nocue":
            self.nocue = args[0] == "1"
        elif what == "quiet":
            self.quiet.add(int(args[0], 16))
        elif what == "badsum":
            self.badsum = int(args[0])
        out("ok")


def main():
    srv = Server()
    while True:
        ready, _, _ = select.select([srv.master, sys.stdin], [], [])
        if sys.stdin in ready:
            line = sys.stdin.readline()
            if not line:
                return
            srv.control(line)
        if srv.master in ready:
            srv.line_input()


if __name__ == "__main__":
    main()
