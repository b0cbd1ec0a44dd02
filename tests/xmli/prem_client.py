#!/usr/bin/env python3
"""A PREM-XML peer of the gateway tests. Connects to 127.0.0.1:PORT, then
follows its standard input, one command a line:
  send HEX   sends the bytes at once (no delay); prints "sent"
  recv N     reads until N more bursts have ended ("</prem>" LF NUL);
             prints "got HEX" with every byte read for them
  close      closes the connection; prints "closed"
A read that takes longer than 45 seconds prints "timeout HEX"."""
import socket
import sys

END = b"</prem>\n\0"


def main():
    s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    s.settimeout(45)
    pending = b""
    for line in sys.stdin:
        cmd, _, arg = line.strip().partition(" ")
        if cmd == "send":
            s.sendall(bytes.fromhex(arg))
            print("sent", flush=True)
        elif cmd == "recv":
            want, got = int(arg), b""
            try:
                while True:
                    at, ends = 0, 0
                    while ends < want:
                        i = pending.find(END, at)
                        if i < 0:
                            break
                        at, ends = i + len(END), ends + 1
                    if ends == want:
                        got, pending = pending[:at], pending[at:]
                        break
                    b = s.recv(65536)
                    if not b:
                        raise socket.timeout()
                    pending += b
                print("got " + got.hex(), flush=True)
            except socket.timeout:
                print("timeout " + pending.hex(), flush=True)
        elif cmd == "close":
            s.close()
            print("closed", flush=True)


main()
