#!/usr/bin/env python3
"""A newsroom system (NCS) of the tests, driven line by line on stdin.

Texts are hexadecimal UTF-8; on the wire they are UCS-2 big-endian. Each
command prints one line:
  listen              two listening sockets on loopback; "ports LOWER UPPER"
  accept N            accept on listener N (0 lower, 1 upper); "sock ID"
  connect PORT        connect to the device; "sock ID"
  send ID HEX...      send each text as its own TCP segment, a pause between;
                      "sent"
  raw ID HEX          send bytes as they are; "sent"
  recv ID SECONDS     the next message (up to "</mos>"), after checking the
                      bytes are UCS-2 big-endian and the message well-formed:
                      "msg HEX", "bad WHY", or "none" after SECONDS
  piece ID SECONDS    the bytes that arrive next (one read): "piece HEX" or
                      "none"
  quiet ID SECONDS    "quiet" when nothing arrives in SECONDS, else "data"
  shut ID             shut the socket's sending side; "shut"
  eof ID SECONDS      "eof" when the device ends the connection within
                      SECONDS, "data" when bytes come first, "reset", or
                      "none"
"""
import socket
import subprocess
import sys
import time
import xml.dom.minidom

listeners = []
socks = {}
pending = {}


def out(line):
    print(line, flush=True)


def check(data):
    try:
        text = data.decode("utf-16-be")
    except UnicodeDecodeError as e:
        return None, "not UCS-2: %s" % e
    if any(0xD800 <= ord(ch) <= 0xDFFF for ch in text):
        return None, "lone surrogate"
    try:
        xml.dom.minidom.parseString(text.encode("utf-8"))
    except Exception as e:  # noqa: BLE001
        return None, "not well-formed: %s" % e
    for tool in (["iconv", "-f", "UCS-2BE", "-t", "UTF-8"], ["xmllint", "--noout", "-"]):
        try:
            feed = data if tool[0] == "iconv" else text.encode("utf-8")
            r = subprocess.run(tool, input=feed, capture_output=True, timeout=20)
            if r.returncode != 0:
                return None, "%s refused it" % tool[0]
        except FileNotFoundError:
            pass
    return text, None


def next_bytes(k, seconds):
    """"data" when bytes wait or arrive within seconds (kept), "end" when
    the device ends the connection, "none" after seconds; a reset raises."""
    if pending[k]:
        return "data"
    socks[k].settimeout(seconds)
    try:
        b = socks[k].recv(65536)
    except socket.timeout:
        return "none"
    pending[k] += b
    return "data" if b else "end"


def recv_message(k, seconds):
    s = socks[k]
    end = "</mos>".encode("utf-16-be")
    deadline = time.time() + seconds
    while True:
        buf = pending.get(k, b"")
        at = buf.find(end)
        while at >= 0 and at % 2:
            at = buf.find(end, at + 1)
        if at >= 0:
            data, pending[k] = buf[:at + len(end)], buf[at + len(end):]
            text, why = check(data)
            return "bad " + why if why else "msg " + text.encode("utf-8").hex()
        left = deadline - time.time()
        if left <= 0:
            return "none"
        s.settimeout(left)
        try:
            b = s.recv(65536)
        except socket.timeout:
            return "none"
        if not b:
            return "none"
        pending[k] = buf + b


def new_sock(s):
    k = len(socks)
    socks[k] = s
    pending[k] = b""
    return k


for line in sys.stdin:
    w = line.split()
    if not w:
        continue
    cmd = w[0]
    if cmd == "listen":
        for _ in range(2):
            ls = socket.socket()
            ls.bind(("127.0.0.1", 0))
            ls.listen(4)
            listeners.append(ls)
        out("ports %d %d" % (listeners[0].getsockname()[1], listeners[1].getsockname()[1]))
    elif cmd == "accept":
        ls = listeners[int(w[1])]
        ls.settimeout(30)
        try:
            s, _ = ls.accept()
            out("sock %d" % new_sock(s))
        except socket.timeout:
            out("none")
    elif cmd == "connect":
        s = socket.create_connection(("127.0.0.1", int(w[1])))
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        out("sock %d" % new_sock(s))
    elif cmd == "send":
        s = socks[int(w[1])]
        for i, h in enumerate(w[2:]):
            if i:
                time.sleep(0.05)
            s.sendall(bytes.fromhex(h).decode("utf-8").encode("utf-16-be"))
        out("sent")
    elif cmd == "raw":
        socks[int(w[1])].sendall(bytes.fromhex(w[2]))
        out("sent")
    elif cmd == "recv":
        out(recv_message(int(w[1]), float(w[2])))
    elif cmd == "piece":
        k = int(w[1])
        if pending[k]:
            b, pending[k] = pending[k], b""
            out("piece " + b.hex())
            continue
        socks[k].settimeout(float(w[2]))
        try:
            b = socks[k].recv(65536)
            out("piece " + b.hex() if b else "none")
        except socket.timeout:
            out("none")
    elif cmd == "shut":
        socks[int(w[1])].shutdown(socket.SHUT_WR)
        out("shut")
    elif cmd == "eof":
        try:
            r = next_bytes(int(w[1]), float(w[2]))
        except ConnectionResetError:
            r = "reset"
        out("eof" if r == "end" else r)
    elif cmd == "quiet":
        out("data" if next_bytes(int(w[1]), float(w[2])) == "data" else "quiet")
