#!/usr/bin/env python3
"""A 9-pin VTR on a pseudo-terminal, written from the protocol's byte
tables, its state set by the test through stdin.

Prints the slave's path first, then "cmd <hex>" for every command frame
it takes (polls included). Answers:
  00 11          device type: 12 11 and the two type bytes
  61 20 <n>      status sense: 7<n> 20 and status bytes 0 .. n-1
  61 0C <which>  time sense: 74 04 and the time code as BCD (frames,
                 seconds, minutes, hours), or 78 04 with the user bits
                 after it when they are set
  anything else  the ACK 10 01
Lines on stdin, each answered "ok" once in effect:
  tc HH:MM:SS:FF        the time code
  status B0 B1 B2 B3 B4 status bytes 0-4 (hex)
  type B0 B1            the device type bytes (hex)
  ub U0 U1 U2 U3        user bits (hex); "ub" alone: none
  silent 0|1            stop answering (frames are still printed)
  badsum 0|1            every time reply goes out with a wrong checksum
  reopen                drop the line and offer a new one: prints its path
"""
import os
import select
import sys
import tty


def out(line):
    print(line, flush=True)


def hexs(b):
    return " ".join("%02X" % x for x in b)


def frame(cmd1, cmd2, data):
    body = bytes([(cmd1 << 4) | len(data), cmd2]) + bytes(data)
    return body + bytes([sum(body) & 0xFF])


def bcd(v):
    return ((v // 10) << 4) | (v % 10)


class Deck:
    def __init__(self):
        self.tc = [0, 0, 0, 0]          # hours, minutes, seconds, frames
        self.status = [0] * 16
        self.type = [0x20, 0x25]
        self.ub = None
        self.silent = False
        self.badsum = False
        self.open_line()

    def open_line(self):
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        out(os.ttyname(self.slave))
        self.buf = b""

    def reopen(self):
        os.close(self.master)
        os.close(self.slave)
        self.open_line()

    def answer(self, cmd1, cmd2, data):
        if cmd1 == 0 and cmd2 == 0x11:
            return frame(1, 0x11, self.type)
        if cmd1 == 6 and cmd2 == 0x20 and len(data) == 1:
            return frame(7, 0x20, self.status[: data[0] & 0x0F])
        if cmd1 == 6 and cmd2 == 0x0C:
            h, m, s, f = self.tc
            tc = [bcd(f), bcd(s), bcd(m), bcd(h)]
            reply = frame(7, 0x04, tc + self.ub) if self.ub else frame(7, 0x04, tc)
            if self.badsum:
                reply = reply[:-1] + bytes([(reply[-1] + 1) & 0xFF])
            return reply
        return frame(1, 0x01, [])

    def line_input(self):
        try:
            chunk = os.read(self.master, 4096)
        except OSError:
            return
        self.buf += chunk
        while len(self.buf) >= 3:
            n = 3 + (self.buf[0] & 0x0F)
            if len(self.buf) < n:
                break
            f, self.buf = self.buf[:n], self.buf[n:]
            out("cmd " + hexs(f))
            if self.silent or sum(f[:-1]) & 0xFF != f[-1]:
                continue
            os.write(self.master, self.answer(f[0] >> 4, f[1], list(f[2:-1])))

    def control(self, line):
        words = line.split()
        if not words:
            return
        what, args = words[0], words[1:]
        if what == "tc":
            self.tc = [int(x) for x in args[0].split(":")]
        elif what == "status":
            for i, x in enumerate(args):
                self.status[i] = int(x, 16)
        elif what == "type":
            self.type = [int(x, 16) for x in args]
        elif what == "ub":
            self.ub = [int(x, 16) for x in args] or None
        elif what == "silent":
            self.silent = args[0] == "1"
        elif what == "badsum":
            self.badsum = args[0] == "1"
        elif what == "reopen":
            self.reopen()
        out("ok")


def main():
    deck = Deck()
    while True:
        ready, _, _ = select.select([deck.master, sys.stdin], [], [])
        if sys.stdin in ready:
            line = sys.stdin.readline()
            if not line:
                return
            deck.control(line)
            continue   # a reopened line has a new descriptor (maybe the old number): select again
        if deck.master in ready:
            deck.line_input()


if __name__ == "__main__":
    main()
