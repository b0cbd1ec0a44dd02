#!/usr/bin/env python3
"""Devices at the far end of the serial protocol engine, written from the
framings' byte tables alone.

  vtr    a 9-pin VTR on a new pty: prints the slave's path, then for each
         command frame "cmd <hex>" (or "bad <hex>" when its checksum is
         wrong, answered with the NAK 11 12 04 27). A status sense
         (cmd1 6, cmd2 0x20, data n) is answered with cmd1 7, cmd2 0x20 and
         the n bytes 1..n; anything else with the ACK 10 01 11.
  vdcp   a VDCP server on a new pty: prints the slave's path, then
         "cmd <hex>" for each frame; the first is refused with the
         checksum NAK 05 04, the others acknowledged with 04.
  amp    an AMP server on a loopback TCP port: prints the port, then
         "frame <verb> <body>" for each line whose four-digit length is
         its body's ("bad <line>" otherwise). CRAT and CMDS are answered
         with the ACK 1001; a CMDS status sense with 7<n>20 and n bytes
         1..n; STOP ends the run.
"""
import os
import socket
import sys
import tty


def out(line):
    print(line, flush=True)


def hexs(b):
    return " ".join("%02X" % x for x in b)


def vtr_frame(cmd1, cmd2, data):
    body = bytes([(cmd1 << 4) | len(data), cmd2]) + bytes(data)
    return body + bytes([sum(body) & 0xFF])


def new_pty():
    master, slave = os.openpty()
    tty.setraw(slave)
    out(os.ttyname(slave))
    return master, slave   # the slave stays open: the line never hangs up


def read_some(fd):
    try:
        return os.read(fd, 4096)
    except OSError:
        return b""


def vtr():
    master, _ = new_pty()
    buf = b""
    while True:
        chunk = read_some(master)
        if not chunk:
            continue
        buf += chunk
        while len(buf) >= 3:
            count = buf[0] & 0x0F
            n = 3 + count
            if len(buf) < n:
                break
            frame, buf = buf[:n], buf[n:]
            if sum(frame[:-1]) & 0xFF != frame[-1]:
                out("bad " + hexs(frame))
                os.write(master, vtr_frame(1, 0x12, [0x04]))
                continue
            out("cmd " + hexs(frame))
            cmd1, cmd2 = frame[0] >> 4, frame[1]
            if cmd1 == 6 and cmd2 == 0x20 and count == 1:
                os.write(master, vtr_frame(7, 0x20, list(range(1, frame[2] + 1))))
            else:
                os.write(master, vtr_frame(1, 0x01, []))


def vdcp():
    master, _ = new_pty()
    buf = b""
    first = True
    while True:
        chunk = read_some(master)
        if not chunk:
            continue
        buf += chunk
        while buf:
            if buf[0] != 0x02:
                buf = buf[1:]
                continue
            if len(buf) < 2 or len(buf) < buf[1] + 3:
                break
            n = buf[1] + 3
            frame, buf = buf[:n], buf[n:]
            ok = (sum(frame[2:]) & 0xFF) == 0
            out(("cmd " if ok else "bad ") + hexs(frame))
            os.write(master, b"\x05\x04" if first or not ok else b"\x04")
            first = False


def amp():
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", 0))
    s.listen(1)
    out(s.getsockname()[1])
    conn, _ = s.accept()
    f = conn.makefile("rb")
    for raw in f:
        line = raw.rstrip(b"\n").decode("latin-1")
        verb, length, body = line[:4], line[4:8], line[8:]
        if not length.isdigit() or int(length) != len(body):
            out("bad " + line)
            continue
        out("frame %s %s" % (verb, body))
        if verb == "STOP":
            break
        reply = "1001"
        if verb == "CMDS":
            cmd = bytes.fromhex(body)
            if cmd[0] >> 4 == 6 and cmd[1] == 0x20 and cmd[0] & 0x0F == 1:
                n = cmd[2]
                reply = "7%X20" % n + "".join("%02X" % i for i in range(1, n + 1))
        conn.sendall((reply + "\n").encode())
    conn.close()


if __name__ == "__main__":
    {"vtr": vtr, "vdcp": vdcp, "amp": amp}[sys.argv[1]]()
