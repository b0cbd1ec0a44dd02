#!/usr/bin/env python3
"""Reads a DNE-1000 project tree (argv[1]) from the editors' layouts and
prints one "key value" line per field: LogEvent.Mng, the first clip file,
ClipList000, and the thumbnails' sizes as ffprobe reads them."""
import os
import struct
import subprocess
import sys

tree = sys.argv[1]


def cstr(b, at):
    n = b[at]
    return b[at + 1:at + 1 + n].decode('latin-1'), at + 1 + n


def out(key, value):
    print(key, value)


log = open(os.path.join(tree, 'Log', 'LogEvent.Mng'), 'rb').read()
ver, at = cstr(log, 0)
out('log.version', ver)
c16, c32, zero, one = struct.unpack_from('<HIHH', log, 8)
out('log.count', '%d %d %d %d' % (c16, c32, zero, one))
out('log.zeros', int(log[18:66] == bytes(48)))
names = []
at = 66
while at < len(log):
    s, at = cstr(log, at)
    names.append(s)
out('log.names', ','.join(names))
out('log.size', len(log))

clip_path = os.path.join(tree, 'Log', 'Clip_0000000000')
if os.path.exists(clip_path):
    b = open(clip_path, 'rb').read()
    fields = []
    at = 0
    for _ in range(4):
        s, at = cstr(b, at)
        fields.append(s)
    out('clip.version', fields[0])
    out('clip.reel', fields[1])
    out('clip.label', fields[2].replace(' ', '_'))
    out('clip.empty', len(fields[3]))
    m1, m2, m3, two, z = struct.unpack_from('<IIIHI', b, at)
    out('clip.fixed', '%x %x %x %d %d' % (m1, m2, m3, two, z))
    at += 18
    name, at = cstr(b, at)
    out('clip.name', name)
    start, end, length, hundred, z2 = struct.unpack_from('<IIIIH', b, at)
    out('clip.times', '%d %d %d %d %d' % (start, end, length, hundred, z2))
    at += 18
    note, at = cstr(b, at)
    out('clip.note', note)
    out('clip.trailer', b[at:].hex())

cl = open(os.path.join(tree, 'ClipList000'), 'rb').read()
ver, at = cstr(cl, 0)
out('list.version', ver)
path, at = cstr(cl, at)
out('list.path', path.replace(' ', '_'))
out('list.count', struct.unpack_from('<I', cl, at)[0])
out('list.tail', '%d %d' % (len(cl) - at - 4, int(cl[at + 4:] == bytes(len(cl) - at - 4))))

clips = os.path.join(tree, 'Log', 'Clip')
for f in sorted(os.listdir(clips)):
    r = subprocess.run(['ffprobe', '-v', 'error', '-show_entries', 'stream=width,height', '-of', 'csv=p=0',
                        os.path.join(clips, f)], capture_output=True, text=True)
    out('thumb.' + f, r.stdout.strip().replace(',', 'x'))
