# qrcp_peer.py -- a server port speaking the remote-control protocol, for
# the tests: listens on a free loopback port (printed as "PORT n"), takes
# connections one after another ("CONNECTED" for each) and prints
# "HEARD <hex>" for each command frame it receives (start byte to CR) and
# "ACK" for each acknowledgement byte 0xCA outside a frame.
#
# Each command is answered in the frame's own mode: with start byte 0xC9
# first the acknowledgement 0xCA, then 0xC9, the port address when the
# command had one, the reply, its checksum (two hex digits) and CR; with
# 0xC8 the same without acknowledgement and checksum. The reply is the
# first matching one-shot rule, else the persistent rule, else the table
# below. Lines on stdin:
#   R <prefix>|<reply>   one-shot rule; reply "-" answers nothing, "HOLD"
#                        answers when "GO" comes
#   D <prefix>|<reply>   persistent rule
#   L <reply>            a line of the clip listing ("DIR F" answers them
#                        in order, then "DATA EB"; "DIR B" starts again)
#   RAW <hex>            bytes sent at once
#   SPLIT                replies go out one byte per write from now on
#   GO                   the held reply goes out
import os
import select
import socket
import sys
import time

DEFAULTS = {
    "STS PRO": "DATA Test Server",
    "STS VER": "DATA 5.1",
    "STS STA": "DATA 625 F2",
    "REQ NOR": "DATA P07",
    "VOL SPA": "DATA 1000 250 12",
    "SPA COM": "DATA 1:00:00:00",
    "STS VID": "DATA idle",
    "DIR B": "DATA",
    "DIR S": "DATA EB",
    "INE": "DATA 1.0.0",
    "IMO": "DATA 1.0.0",
    "IDE": "DATA 1.0.0",
    "GET CAT": "DATA news",
    "GET DUR": "DATA 00:00:10:00",
    "NSC CLI": "DATA",
    "GET TIM": "DATA 10:00:00:00",
    "CRE 0 COM": "OK",
    "CRE": "DATA F123",
    "TMR": "DATA 00:00:10:00",
}

lst = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
lst.bind(("127.0.0.1", 0))
lst.listen(4)
print("PORT %d" % lst.getsockname()[1], flush=True)
conn = None
frame = None
once = []
persistent = []
listing = []
cursor = 0
split = False
held = None
stdin_buf = b""


def rule_for(text):
    for i, (prefix, reply) in enumerate(once):
        if text.startswith(prefix):
            del once[i]
            return reply
    for prefix, reply in reversed(persistent):
        if text.startswith(prefix):
            return reply
    global cursor
    if text.startswith("DIR B"):
        cursor = 0
    if text.startswith("DIR F"):
        if cursor < len(listing):
            cursor += 1
            return listing[cursor - 1]
        return "DATA EB"
    best = ""
    for prefix in DEFAULTS:
        if text.startswith(prefix) and len(prefix) > len(best):
            best = prefix
    return DEFAULTS[best] if best else "OK"


def send(data):
    if conn is None:
        return
    if split:
        for b in data:
            conn.sendall(bytes([b]))
            time.sleep(0.002)
    else:
        conn.sendall(data)


def answer(start, body):
    global held
    address = b""
    if len(body) >= 3 and body[:1] == b"P" and body[1:3].isdigit():
        address, body = body[:3], body[3:]
    if start == 0xC9:
        body = body[:-2]
    reply = rule_for(body.decode("latin-1"))
    if reply == "-":
        return
    text = reply.encode("latin-1")
    if start == 0xC9:
        out = bytes([0xCA, 0xC9]) + address + text + ("%02X" % (sum(text) % 256)).encode() + b"\r"
    else:
        out = bytes([0xC8]) + address + text + b"\r"
    if reply == "HOLD":
        held = (start, address)
        return
    send(out)


def release_held(reply_text):
    global held
    start, address = held
    held = None
    text = reply_text.encode("latin-1")
    if start == 0xC9:
        out = bytes([0xCA, 0xC9]) + address + text + ("%02X" % (sum(text) % 256)).encode() + b"\r"
    else:
        out = bytes([0xC8]) + address + text + b"\r"
    send(out)


while True:
    ins = [lst, sys.stdin] + ([conn] if conn else [])
    r, _, _ = select.select(ins, [], [], 60)
    if not r:
        break
    if lst in r:
        if conn:
            conn.close()
        conn, _ = lst.accept()
        frame = None
        print("CONNECTED", flush=True)
    if sys.stdin in r:
        chunk = os.read(sys.stdin.fileno(), 4096)
        if not chunk:
            break
        stdin_buf += chunk
        while b"\n" in stdin_buf:
            line, stdin_buf = stdin_buf.split(b"\n", 1)
            line = line.decode("latin-1")
            if line.startswith("R ") or line.startswith("D "):
                prefix, reply = line[2:].split("|", 1)
                (once if line[0] == "R" else persistent).append((prefix, reply))
            elif line.startswith("L "):
                listing.append(line[2:])
            elif line.startswith("RAW "):
                send(bytes.fromhex(line[4:]))
            elif line == "SPLIT":
                split = True
            elif line == "GO" and held:
                release_held("OK")
            print("DONE", flush=True)
    if conn and conn in r:
        try:
            data = conn.recv(4096)
        except OSError:
            data = b""
        if not data:
            conn.close()
            conn = None
            continue
        for b in data:
            if b in (0xC8, 0xC9):
                frame = bytearray([b])
            elif frame is not None:
                frame.append(b)
                if b == 13:
                    print("HEARD " + bytes(frame).hex(), flush=True)
                    answer(frame[0], bytes(frame[1:-1]))
                    frame = None
            elif b == 0xCA:
                print("ACK", flush=True)
