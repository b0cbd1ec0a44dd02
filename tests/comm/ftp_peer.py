#!/usr/bin/env python3
"""FTP peers for the FTP tests, printing one line per result.

  server ROOT            pyftpdlib on a free loopback port (user keld,
                         password secret, home ROOT); prints the port
  raw PORT LINE...       sends each line, prints each reply's first line;
                         the word READ reads one more reply
  fakelist               a server of its own that answers one LIST with
                         three lines, the last without its line end
  session PORT DIR       an ftplib session against our server: login,
                         directories, uploads and downloads passive and
                         active, listings; DIR holds up.bin to send
"""
import os
import sys


def reexec_for(module):
    # pyftpdlib comes from Debian: run under the system interpreter when
    # the one on the path lacks it.
    try:
        __import__(module)
    except ImportError:
        if os.path.exists("/usr/bin/python3") and sys.executable != "/usr/bin/python3":
            os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
        raise


def out(*words):
    print(" ".join(str(w) for w in words), flush=True)


def server(root):
    reexec_for("pyftpdlib")
    import logging
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer
    logging.disable(logging.CRITICAL)
    auth = DummyAuthorizer()
    auth.add_user("keld", "secret", root, perm="elradfmwMT")
    FTPHandler.authorizer = auth
    FTPHandler.banner = "pyftpdlib ready"
    srv = FTPServer(("127.0.0.1", 0), FTPHandler)
    out(srv.socket.getsockname()[1])
    srv.serve_forever(timeout=0.2)


def raw(port, lines):
    import ftplib
    f = ftplib.FTP()
    f.connect("127.0.0.1", port, timeout=20)
    out(f.getwelcome().splitlines()[0])
    for line in lines:
        try:
            r = f.getresp() if line == "READ" else f.sendcmd(line)
        except ftplib.Error as e:
            r = str(e)
        except (EOFError, OSError):
            out("EOF")
            break
        out(r.splitlines()[0])


def fetch(f, name):
    # The first reply too: 125 when the server waited for our connection,
    # 150 when it made the connection itself.
    got = bytearray()
    conn = f.transfercmd("RETR " + name)
    first = f.lastresp
    while True:
        b = conn.recv(65536)
        if not b:
            break
        got.extend(b)
    conn.close()
    return first, f.voidresp().split()[0], got


def session(port, folder):
    import ftplib
    f = ftplib.FTP()
    f.connect("127.0.0.1", port, timeout=20)
    out("login", f.login("keld", "secret").split()[0])
    out("pwd", f.pwd())
    out("mkd", f.mkd("sub"))
    out("cwd", f.cwd("sub").split()[0])
    with open(os.path.join(folder, "up.bin"), "rb") as src:
        out("stor", f.storbinary("STOR up.bin", src).split()[0])
    first, last, got = fetch(f, "up.bin")
    out("retr", first, last, len(got))
    with open(os.path.join(folder, "pasv.bin"), "wb") as dst:
        dst.write(got)
    f.set_pasv(False)
    with open(os.path.join(folder, "up.bin"), "rb") as src:
        out("stor-active", f.storbinary("STOR act.bin", src).split()[0])
    first, last, got = fetch(f, "act.bin")
    out("retr-active", first, last, len(got))
    with open(os.path.join(folder, "active.bin"), "wb") as dst:
        dst.write(got)
    f.set_pasv(True)
    out("nlst", ",".join(sorted(f.nlst())))
    lines = []
    f.retrlines("LIST", lines.append)
    out("list", len(lines), lines[0].split()[-1] if lines else "")
    out("dele", f.delete("act.bin").split()[0])
    try:
        f.cwd("../..")
        out("escape", "allowed")
    except ftplib.error_perm as e:
        out("escape", str(e).split()[0])
    out("quit", f.quit().split()[0])


def fakelist():
    import socket
    ls = socket.socket()
    ls.bind(("127.0.0.1", 0))
    ls.listen(1)
    out(ls.getsockname()[1])
    c, _ = ls.accept()
    f = c.makefile("rb")
    c.sendall(b"220-first line\r\n220 ready\r\n")
    data = None
    for raw in f:
        cmd = raw.decode().strip().split(" ")[0].upper()
        if cmd == "PASV":
            data = socket.socket()
            data.bind(("127.0.0.1", 0))
            data.listen(1)
            p = data.getsockname()[1]
            c.sendall(b"227 Entering Passive Mode (127,0,0,1,%d,%d)\r\n" % (p >> 8, p & 255))
        elif cmd == "LIST":
            d, _ = data.accept()
            c.sendall(b"150 Here it comes\r\n")
            d.sendall(b"one\r\ntwo\nlast")
            d.close()
            c.sendall(b"226 Done\r\n")
        elif cmd == "QUIT":
            c.sendall(b"221 Bye\r\n")
            break
        else:
            c.sendall(b"230 OK\r\n" if cmd == "PASS" else b"200 OK\r\n")
    c.close()


if __name__ == "__main__":
    what = sys.argv[1]
    if what == "server":
        server(sys.argv[2])
    elif what == "raw":
        raw(int(sys.argv[2]), sys.argv[3:])
    elif what == "fakelist":
        fakelist()
    elif what == "session":
        session(int(sys.argv[2]), sys.argv[3])
