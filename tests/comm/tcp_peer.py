#!/usr/bin/env python3
"""Socket peers for the TCP transport tests.

Servers print their port on the first line, then one line per outcome.
  serve echo        accept one call, echo until the caller ends; print "eof"
                    for an orderly end, "reset" for a reset
  serve close [N]   accept one call, send N bytes (byte i is i * 7 mod 256)
                    and close it
  serve slow N      small receive buffer; wait for "go" on stdin, then read N
                    bytes and print "got <count> <sum of each byte times its
                    place, from 1, mod 2^32>"
  connect PORT      connect, send "x", wait for an answer; print "data",
                    "eof" or "reset"
"""
import socket
import sys


def out(line):
    print(line, flush=True)


def outcome(conn):
    try:
        while True:
            b = conn.recv(65536)
            if not b:
                return "eof"
            conn.sendall(b)
    except ConnectionResetError:
        return "reset"


def serve(mode, arg):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    if mode == "slow":
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1)
    s.bind(("127.0.0.1", 0))
    s.listen(1)
    out(s.getsockname()[1])
    conn, _ = s.accept()
    if mode == "echo":
        out(outcome(conn))
    elif mode == "close":
        conn.sendall(bytes((i * 7) & 0xFF for i in range(int(arg))))
        conn.close()
        out("closed")
    elif mode == "slow":
        sys.stdin.readline()
        want, got, total = int(arg), 0, 0
        while got < want:
            b = conn.recv(65536)
            if not b:
                break
            total = (total + sum((got + i + 1) * v for i, v in enumerate(b))) & 0xFFFFFFFF
            got += len(b)
        out("got %d %d" % (got, total))
    conn.close()


def connect(port):
    try:
        # A refusing listener may reset the connection before the first send.
        c = socket.create_connection(("127.0.0.1", port), timeout=30)
        c.sendall(b"x")
        b = c.recv(16)
        out("data" if b else "eof")
    except (ConnectionResetError, BrokenPipeError):
        out("reset")


if __name__ == "__main__":
    if sys.argv[1] == "serve":
        serve(sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else "0")
    else:
        connect(int(sys.argv[2]))
