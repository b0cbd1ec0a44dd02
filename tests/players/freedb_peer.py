# freedb_peer.py -- a CDDB server for the CD database tests: listens on a
# free loopback port (printed as "PORT n") and serves one connection after
# another in the way argv[1] names. Every line it hears is printed as
# "HEARD <hex>"; a query whose disc id does not agree with the id the
# public protocol computes from its offsets and length is answered 202 and
# printed as "BADID".
#
# Modes: exact, inexact, nomatch, notitle, crcat (a category holding CR),
# badtrack (a read naming a track past the disc), refuse (sign-on 432),
# sites (a list naming this host again), siteslost (lost after its 210).
import socket
import sys

mode = sys.argv[1]
lst = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
lst.bind(("127.0.0.1", 0))
lst.listen(4)
print("PORT %d" % lst.getsockname()[1], flush=True)


def disc_id(offsets, seconds):
    def digits(n):
        return sum(int(c) for c in str(n)) if n > 0 else 0
    total = sum(digits(o // 75) for o in offsets)
    return ((total % 255) << 24) | ((seconds - offsets[0] // 75) << 8) | len(offsets)


ENTRY = [
    "# xmcd", "#", "# Track frame offsets:", "DISCID=0f02ce03", "DTITLE=Ignored / Here",
    "DYEAR=1999", "DGENRE=Rock", "TTITLE0=First", "TTITLE1=Second", "TTITLE2=Thi", "TTITLE2=rd",
    "EXTD=line one", "EXTD=line two", "EXTD=line three", "EXTT0=about the first", "EXTT1=", "EXTT2=",
    "PLAYORDER=", ".",
]


def answer_query(words):
    n = int(words[3])
    offsets = [int(w) for w in words[4:4 + n]]
    seconds = int(words[4 + n])
    if "%08x" % disc_id(offsets, seconds) != words[2]:
        print("BADID", flush=True)
        return ["202 No match found"]
    if mode == "exact" or mode == "badtrack":
        return ["200 rock 0f02ce03 The Artist / The Title"]
    if mode == "notitle":
        return ["200 misc 0f02ce03 Just One Name"]
    if mode == "crcat":
        return ["200 ro\rck 0f02ce03 The Artist / The Title"]
    if mode == "inexact":
        return ["211 Found inexact matches, list follows (until terminating `.')",
                "rock 11111111 First Artist / One", "jazz 0f02ce03 Second Artist / Two", "."]
    return ["202 No match found"]


def serve(conn):
    conn.sendall(b"432 No connections allowed: permission denied\r\n" if mode == "refuse"
                 else b"201 test CDDBP server v1.5PL0 ready\r\n")
    pending = b""
    while True:
        data = conn.recv(4096)
        if not data:
            return
        pending += data
        while b"\n" in pending:
            raw, pending = pending.split(b"\n", 1)
            print("HEARD " + raw.hex(), flush=True)
            words = raw.decode("latin-1").rstrip("\r").split(" ")
            out = []
            if words[:2] == ["cddb", "hello"]:
                out = ["200 Hello and welcome"]
            elif words == ["sites"]:
                out = ["210 OK, site information follows (until terminating `.')",
                       "mirror.one.test 8880 N000.00 W000.00 First Mirror, Somewhere",
                       "127.0.0.1 8880 N001.00 W001.00 This Host Again",
                       "mirror.two.test 888 S010.30 E020.15 Second Mirror"]
                if mode == "siteslost":
                    conn.sendall(("\r\n".join(out[:2]) + "\r\n").encode())
                    return
                out.append(".")
            elif words[:2] == ["cddb", "query"]:
                out = answer_query(words)
            elif words[:2] == ["cddb", "read"]:
                entry = list(ENTRY)
                if mode == "badtrack":
                    entry.insert(10, "TTITLE3=Past the end")
                out = ["210 %s %s CD database entry follows" % (words[2], words[3])] + entry
            elif words == ["quit"]:
                conn.sendall(b"230 Goodbye\r\n")
                return
            else:
                out = ["500 Unrecognized command"]
            conn.sendall(("\r\n".join(out) + "\r\n").encode("latin-1"))


while True:
    c, _ = lst.accept()
    try:
        serve(c)
    finally:
        c.close()
