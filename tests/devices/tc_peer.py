#!/usr/bin/env python3
"""A time-code reader at the far end of a reader's line, on a new pty.

  poll   prints the slave's path, then answers every "L" it reads with
         "V" and the next time code, from 10:00:00:00 one frame (of 25)
         at a time.
"""
import os
import sys
import tty


def poll():
    master, slave = os.openpty()
    tty.setraw(slave)
    print(os.ttyname(slave), flush=True)
    frame = 10 * 3600 * 25
    while True:
        try:
            chunk = os.read(master, 4096)
        except OSError:
            continue
        for byte in chunk:
            if byte != ord("L"):
                continue
            s, f = divmod(frame, 25)
            h, rest = divmod(s, 3600)
            m, s = divmod(rest, 60)
            os.write(master, b"V%02d:%02d:%02d:%02d" % (h, m, s, f))
            frame += 1


if __name__ == "__main__":
    {"poll": poll}[sys.argv[1]]()
