#!/usr/bin/env python3
"""An Ethernet I/O box on the Telnet com-port option, on loopback TCP.

  telnet   prints the port it listens on, takes one connection, then
           prints "got" and the hex of every 7-byte frame it reads (the
           14-byte greeting as two frames) and writes to the line the
           bytes of every hex line it reads on stdin.
"""
import select
import socket
import sys


def telnet():
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    print(server.getsockname()[1], flush=True)
    conn, _ = server.accept()
    pending = b""
    while True:
        ready, _, _ = select.select([conn, sys.stdin], [], [])
        if sys.stdin in ready:
            line = sys.stdin.readline()
            if not line:
                return
            conn.sendall(bytes.fromhex(line.strip()))
        if conn in ready:
            chunk = conn.recv(4096)
            if not chunk:
                return
            pending += chunk
            while len(pending) >= 7:
                print("got " + pending[:7].hex(), flush=True)
                pending = pending[7:]


if __name__ == "__main__":
    {"telnet": telnet}[sys.argv[1]]()
