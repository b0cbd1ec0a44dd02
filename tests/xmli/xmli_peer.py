#!/usr/bin/env python3
"""A client of the XML interface's transports, driven line by line on stdin.

Payloads are hexadecimal. Each command prints one line:
  tcp PORT [HOST]   connect a raw TCP socket; "connected" or "refused"
  send HEX          send bytes on it; "sent"
  recv              read one reply document (up to its closing root tag);
                    "reply <hex>", or "eof" when the peer closed first
  eof               wait for the peer to close; "eof" (or "data" when bytes
                    came first, "reset" for a reset)
  close             close it; "closed"
  shut              shut its sending side (the far end reads an end);
                    "shut"
  rest              read to the end of the stream; "rest <hex>" (or
                    "reset <hex>" when it was reset)
  fill N            send "<KELDXMLInterface>" then N bytes "a"; "sent"
  tags N            send "<KELDXMLInterface>" then about N bytes in pieces
                    of 64 KB, each an element "<b>aaa...</b>" ending in
                    ">", the root left open; "sent"
  pad N             send a select request holding N/100 elements "x" of
                    100 bytes "a" each; "sent"
  http PORT METHOD [HEX]
                    one HTTP request (body HEX); "<status>|<reason>|<content
                    type>|<body hex>"
  httpfill PORT N   a POST of "<KELDXMLInterface>" and N bytes "a"; as http,
                    or "closed" when the connection ends first
  local PATH TYPE HEX
                    bind a datagram socket beside PATH, send an event
                    'KELD' 'XMLI' whose packet is TYPE (4 characters) and
                    the bytes, and wait for the answer; "answer <hex>"
"""
import http.client
import os
import socket
import struct
import sys

END = b"</KELDXMLInterface>"
sock = None
buffered = b""


def out(line):
    print(line, flush=True)


def recv_doc():
    global buffered
    while True:
        at = buffered.find(END)
        if at >= 0:
            doc, buffered = buffered[:at + len(END)], buffered[at + len(END):]
            buffered = buffered.lstrip(b"\r\n\t ")
            return doc
        b = sock.recv(65536)
        if not b:
            return None
        buffered += b


def local(path, kind, payload):
    me = os.path.join(os.path.dirname(path), "peer-%d" % os.getpid())
    if os.path.exists(me):
        os.unlink(me)
    s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
    s.bind(me)
    try:
        s.sendto(b"KELDXMLI" + kind.encode() + payload, path)
        data = s.recv(1 << 20)
        head = data[:8]
        out("answer %s %s" % (head.decode(), data[8:].hex()))
    finally:
        s.close()
        os.unlink(me)


for line in sys.stdin:
    words = line.split()
    if not words:
        continue
    cmd = words[0]
    if cmd == "tcp":
        host = words[2] if len(words) > 2 else "127.0.0.1"
        sock = socket.socket()
        buffered = b""
        try:
            sock.connect((host, int(words[1])))
            out("connected")
        except OSError:
            out("refused")
    elif cmd == "send":
        try:
            sock.sendall(bytes.fromhex(words[1]))
        except OSError:
            pass
        out("sent")
    elif cmd == "recv":
        try:
            doc = recv_doc()
        except ConnectionResetError:
            doc = None
        out("eof" if doc is None else "reply " + doc.hex())
    elif cmd == "eof":
        try:
            b = buffered or sock.recv(65536)
            out("data" if b else "eof")
        except ConnectionResetError:
            out("reset")
    elif cmd == "close":
        sock.close()
        out("closed")
    elif cmd == "shut":
        sock.shutdown(socket.SHUT_WR)
        out("shut")
    elif cmd == "rest":
        got, how = buffered, "rest"
        try:
            while True:
                b = sock.recv(65536)
                if not b:
                    break
                got += b
        except ConnectionResetError:
            how = "reset"
        out(how + " " + got.hex())
    elif cmd == "tags":
        piece = b"<b>" + b"a" * (65536 - 7) + b"</b>"
        try:
            sock.sendall(b"<KELDXMLInterface>")
            for _ in range(int(words[1]) // len(piece)):
                sock.sendall(piece)
        except OSError:
            pass
        out("sent")
    elif cmd in ("fill", "pad"):
        n = int(words[1])
        if cmd == "fill":
            data = b"<KELDXMLInterface>" + b"a" * n
        else:
            data = (b"<KELDXMLInterface><database><select>" + (b"<x>" + b"a" * 100 + b"</x>") * (n // 100) +
                    b"</select></database></KELDXMLInterface>\n")
        try:
            sock.sendall(data)
        except OSError:
            pass
        out("sent")
    elif cmd in ("http", "httpfill"):
        c = http.client.HTTPConnection("127.0.0.1", int(words[1]), timeout=60)
        if cmd == "http":
            method, body = words[2], bytes.fromhex(words[3]) if len(words) > 3 else None
        else:
            method, body = "POST", b"<KELDXMLInterface>" + b"a" * int(words[2])
        try:
            c.request(method, "/", body=body)
            r = c.getresponse()
            data = r.read()
            out("%d|%s|%s|%s" % (r.status, r.reason, r.getheader("Content-type"), data.hex()))
        except (OSError, http.client.HTTPException):
            out("closed")
        c.close()
    elif cmd == "local":
        local(words[1], words[2], bytes.fromhex(words[3]) if len(words) > 3 else b"")
