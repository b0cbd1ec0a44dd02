#!/usr/bin/env python3
"""A TCP relay on loopback that keeps every byte it carries.

usage: tcp_capture.py LISTEN_PORT TARGET_PORT CAPTURE_FILE

Prints "ready" once listening; relays each connection to 127.0.0.1 at the
target port and appends what passes either way to the capture file. Ends
on SIGTERM.
"""
import selectors
import socket
import sys


def main():
    listen_port, target_port, capture = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    srv = socket.socket()
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", listen_port))
    srv.listen(8)
    sel = selectors.DefaultSelector()
    sel.register(srv, selectors.EVENT_READ)
    peer = {}
    out = open(capture, "ab", buffering=0)
    print("ready", flush=True)
    while True:
        for key, _ in sel.select():
            s = key.fileobj
            if s is srv:
                a, _ = srv.accept()
                try:
                    b = socket.create_connection(("127.0.0.1", target_port))
                except OSError:
                    a.close()
                    continue
                peer[a], peer[b] = b, a
                sel.register(a, selectors.EVENT_READ)
                sel.register(b, selectors.EVENT_READ)
                continue
            try:
                data = s.recv(65536)
            except OSError:
                data = b""
            other = peer.get(s)
            if not data or other is None:
                for x in (s, other):
                    if x is not None and x in peer:
                        sel.unregister(x)
                        peer.pop(x, None)
                        x.close()
                continue
            out.write(data)
            other.sendall(data)


if __name__ == "__main__":
    main()
