#!/usr/bin/env python3
"""A Hi-Tech playout automation's end of its playlist link, for the
scheduler's tests.

Usage: hitech_peer.py LISTS CLIP...

Listens on a free loopback port (printed first: "port N"), takes one
connection and answers the link's lines: the version, a configuration
of LISTS playlists, the clips named on the command line (numbered from
101, each on disk), and every playlist ("PDW:") and track ("TDW:") it
is sent, each printed as the line came; "END:" is printed too. Lines end
in CR LF from the link and in CR from here.
"""
import socket
import sys


def main():
    lists, clips = int(sys.argv[1]), sys.argv[2:]
    ear = socket.socket()
    ear.bind(('127.0.0.1', 0))
    ear.listen(1)
    print('port %d' % ear.getsockname()[1], flush=True)
    conn, _ = ear.accept()
    print('connected', flush=True)
    buf = b''
    while True:
        chunk = conn.recv(4096)
        if not chunk:
            print('gone', flush=True)
            return
        buf += chunk
        while b'\r\n' in buf:
            line, buf = buf.split(b'\r\n', 1)
            text = line.decode('latin-1')
            key = text[:4]
            if key == 'SVR:':
                answer = 'SVR:V4.1'
            elif key == 'SCR:':
                answer = 'SCR:1,%d' % lists
            elif key == 'CHR:':
                answer = 'CHR:%d' % len(clips)
            elif key == 'CDR:':
                left = int(text[4:] or 0)
                i = len(clips) - left
                answer = 'CDR:%d,x,%d,x,CD,x,x,x,x,%s' % (101 + i, left - 1, clips[i]) if 0 <= i < len(clips) else None
            elif key in ('PDW:', 'TDW:'):
                print(text, flush=True)
                answer = key
            else:
                print(text, flush=True)
                answer = None
            if answer:
                conn.sendall(answer.encode('latin-1') + b'\r')


if __name__ == '__main__':
    main()
