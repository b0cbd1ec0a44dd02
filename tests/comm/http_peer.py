#!/usr/bin/env python3
# Peers of the HTTP tests.
#   http_peer.py serve        an HTTP server on a loopback port (printed first);
#                             it prints each request's bytes as hex, one line
#                             each, and answers by path
#   http_peer.py get URL      python's http.client against our host: status, body
#   http_peer.py smtp PORT    smtplib against our host: NOOP and QUIT replies
#   http_peer.py raw PORT HEX sends the bytes, prints what comes back as hex
#   http_peer.py raws PORT HEX...  the same for each HEX, one connection each
import http.client, smtplib, socket, socketserver, sys, threading, time


class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        head = b""
        while b"\r\n\r\n" not in head:
            b = self.rfile.read(1)
            if not b:
                return
            head += b
        length = 0
        for line in head.split(b"\r\n"):
            if line.lower().startswith(b"content-length:"):
                length = int(line.split(b":", 1)[1])
        body = self.rfile.read(length) if length else b""
        print((head + body).hex(), flush=True)
        path = head.split(b" ")[1].decode()
        w = self.wfile
        if path == "/len10":
            w.write(b"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789")
            w.flush()
            time.sleep(5)   # the client must not wait for the close
        elif path == "/chunked":
            w.write(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n")
        elif path == "/split":
            data = (b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                    b"5\r\nhello\r\n1a\r\nabcdefghijklmnopqrstuvwxyz\r\n3;x=y\r\n123\r\n0\r\n\r\n")
            for i in range(len(data)):
                w.write(data[i:i + 1])
                w.flush()
                time.sleep(0.002)
        elif path == "/short":
            w.write(b"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n01234")
        elif path == "/nofinal":
            w.write(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n")
        elif path == "/big":
            body = bytes(i % 251 for i in range(50000))
            w.write(b"HTTP/1.1 200 OK\r\nContent-Length: 50000\r\n\r\n" + body)
        else:
            w.write(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")


def main():
    what = sys.argv[1]
    if what == "serve":
        socketserver.ThreadingTCPServer.allow_reuse_address = True
        srv = socketserver.ThreadingTCPServer(("127.0.0.1", 0), Handler)
        srv.daemon_threads = True
        print(srv.server_address[1], flush=True)
        threading.Thread(target=srv.serve_forever, daemon=True).start()
        sys.stdin.read()   # until the test closes our input
    elif what == "get":
        port, path = int(sys.argv[2]), sys.argv[3]
        c = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
        c.request("GET", path, headers={"Host": "x"})
        r = c.getresponse()
        print(r.status, r.reason, r.getheader("Content-type"), r.read().decode(), sep="|", flush=True)
    elif what == "smtp":
        s = smtplib.SMTP("127.0.0.1", int(sys.argv[2]), timeout=10)
        print(s.noop(), flush=True)
        print(s.docmd("QUIT"), flush=True)
        try:
            s.noop()
            print("open", flush=True)
        except smtplib.SMTPServerDisconnected:
            print("closed", flush=True)
    elif what == "raw":
        print(exchange(int(sys.argv[2]), sys.argv[3], float(sys.argv[4]) if len(sys.argv) > 4 else 3), flush=True)
    elif what == "raws":
        for request in sys.argv[3:]:
            print(exchange(int(sys.argv[2]), request, 3), flush=True)


def exchange(port, request, wait):
    s = socket.create_connection(("127.0.0.1", port), timeout=10)
    s.sendall(bytes.fromhex(request))
    got = b""
    s.settimeout(wait)
    try:
        while True:
            b = s.recv(65536)
            if not b:
                break
            got += b
    except socket.timeout:
        pass
    s.close()
    return got.hex()


main()
