#!/usr/bin/env python3
"""A TCP relay on loopback that cuts its first connection once.

usage: tcp_cut.py LISTEN_PORT TARGET_PORT CUT_BYTES COUNT_FILE

Prints "ready" once listening; relays each connection to 127.0.0.1 at the
target port. The first connection to carry CUT_BYTES from its client side
has both of its sockets closed; after that cut everything is relayed
whole. After every read the total of client bytes carried so far is
written to COUNT_FILE. Ends on SIGTERM.
"""
import selectors
import socket
import sys


def main():
    listen_port, target_port = int(sys.argv[1]), int(sys.argv[2])
    cut_bytes, count_file = int(sys.argv[3]), sys.argv[4]
    srv = socket.socket()
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", listen_port))
    srv.listen(8)
    sel = selectors.DefaultSelector()
    sel.register(srv, selectors.EVENT_READ)
    peer, carried = {}, {}
    cut, total = False, 0
    print("ready", flush=True)

    def drop(s):
        for x in (s, peer.get(s)):
            if x is None:
                continue
            try:
                sel.unregister(x)
            except (KeyError, ValueError):
                pass
            x.close()
            peer.pop(x, None)
            carried.pop(x, None)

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
                carried[a] = 0
                sel.register(a, selectors.EVENT_READ)
                sel.register(b, selectors.EVENT_READ)
                continue
            try:
                data = s.recv(65536)
            except OSError:
                data = b""
            if not data:
                drop(s)
                continue
            if s in carried:
                total += len(data)
                carried[s] += len(data)
                with open(count_file, "w") as f:
                    f.write(str(total))
                if not cut and carried[s] >= cut_bytes:
                    cut = True
                    drop(s)
                    continue
            try:
                peer[s].sendall(data)
            except OSError:
                drop(s)


if __name__ == "__main__":
    main()
