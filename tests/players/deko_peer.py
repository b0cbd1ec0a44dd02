# deko_peer.py -- a character generator for the tests: listens on a free
# loopback port (printed as "PORT n"), takes one connection and prints
# "HEARD <hex>" for each command block it receives, a block ending with
# "\\" CR LF. Each block is answered "*" CR LF unless stdin said otherwise
# for the next one: "R <text>" answers <text>, "S" answers nothing.
import os
import select
import socket
import sys

lst = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
lst.bind(("127.0.0.1", 0))
lst.listen(1)
print("PORT %d" % lst.getsockname()[1], flush=True)
conn, _ = lst.accept()
pending = b""
answers = []
stdin_buf = b""
while True:
    r, _, _ = select.select([conn, sys.stdin], [], [], 30)
    if not r:
        break
    if sys.stdin in r:
        chunk = os.read(sys.stdin.fileno(), 4096)
        if not chunk:
            break
        stdin_buf += chunk
        while b"\n" in stdin_buf:
            line, stdin_buf = stdin_buf.split(b"\n", 1)
            answers.append(line.decode())
    if conn in r:
        data = conn.recv(4096)
        if not data:
            break
        pending += data
        while b"\\\\\r\n" in pending:
            block, pending = pending.split(b"\\\\\r\n", 1)
            block += b"\\\\\r\n"
            print("HEARD " + block.hex(), flush=True)
            answer = answers.pop(0) if answers else "R *"
            if answer.startswith("R "):
                conn.sendall(answer[2:].encode() + b"\r\n")
