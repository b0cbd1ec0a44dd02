#!/usr/bin/env python3
"""The file transfer manager's messages packed with struct, from their
layouts alone: each message's sample in the order of a little-endian
sender (marker 1) and as a big-endian sender writes it, where only the
converted numbers change order. One JSON object per line:
{"code": n, "le": hex, "be": hex}."""
import json
import struct


def code(last):
    return 0x66636C00 | last


def pstr(text, size):
    b = text.encode('latin-1')
    return bytes([len(b)]) + b + bytes(size - 1 - len(b))


def cstr(text, size):
    b = text.encode('latin-1')
    return b + bytes(size - len(b))


# A field: (struct format, value, converted). Numbers with top bits set
# and distinct bytes so that a half-swap or a shifted offset shows.
def n(fmt, value, conv=True):
    return (fmt, value, conv)


def raw(data):
    return ('%ds' % len(data), data, False)


def adr_bytes(order):
    # A CLS_ADR: resolved, three AppleTalk texts, look-up words, reserved,
    # host, port, canonical name, four IPv4 words, their texts, serial
    # names, kind.
    f = [n('B', 1, False), raw(pstr('=', 33)), raw(pstr('', 33)), raw(pstr('*', 33)),
         n('H', 0x8F15), n('H', 0x0102), raw(bytes(4)), raw(pstr('10.1.2.3', 64)),
         n('h', 3900), raw(pstr('peer.example', 66)),
         n('I', 0x0A010203), n('I', 0x80000001), n('I', 0xCAFEF00D), n('I', 0x01020304),
         raw(pstr('10.1.2.3', 33) * 4), raw(pstr('', 33)), raw(pstr('', 33)), n('H', 2)]
    return pack(f, order)


def agent_adr(order):
    return pstr('Station B', 64) + adr_bytes(order)


def pack(fields, order):
    out = b''
    for fmt, value, conv in fields:
        o = order if conv else '<'
        out += struct.pack(o + fmt, value)
    return out


def messages(order):
    """(code, bytes) in the given order ('<' or '>')."""
    m = []
    m.append((code(ord('s')), [n('H', 1), n('H', 2), raw(pstr('Station A', 64)), n('I', 0x7F000001)]))
    m.append((code(ord('t')), [n('H', 1), n('H', 2), raw(pstr('Station B', 64)),
                               raw(cstr('[v=Data][l=FTM Drop Folder]', 500))]))
    m.append((code(ord('u')), [n('H', 1), n('H', 0), n('I', 0x80000007), n('I', 0x00000003),
                               raw(cstr('[v=Data][f=a.mov]', 500)), raw(cstr('[v=Media][f=b.mov]', 500))]))
    m.append((code(ord('v')), [n('H', 1), n('H', 0), n('I', 0x80000007), n('I', 1), n('I', 0x02000003),
                               n('I', 0), n('I', 0xFF000000)]))
    transfer = [n('H', 1), n('H', 0), n('I', 0x80000007), n('I', 0xA5A50001), n('I', 0xC0A80102),
                n('I', 0x00010002), n('I', 0x3), n('I', 10000),
                raw(cstr('[v=Data][f=a.mov]', 500)), raw(cstr('[v=Media][f=b.mov]', 500))]
    m.append((code(ord('w')), transfer + [('520s', agent_adr(order), False)]))
    m.append((code(ord('x')), [n('H', 1), n('H', 0), n('I', 0x80000007), n('I', 0xA5A50001),
                               n('B', 0, False), raw(pstr('FTM could not process transfer request!', 67))]))
    open_req = [n('H', 1), n('H', 2), n('I', 0x01020304), n('I', 0x1), n('Q', 0x0000000180000002),
                raw(cstr('[v=Media][f=b.mov]', 500)), raw(pstr('Station A', 64)), n('I', 0xC0A80102)]
    m.append((code(ord('y')), open_req))
    m.append((code(ord('z')), open_req))
    tail = bytes(range(256)) * 4
    open_rep = [n('H', 1), n('B', 1, False), raw(pstr('', 65)), n('Q', 0x0000000100000400),
                n('H', 1024), raw(tail), n('H', 0, False)]
    m.append((code(ord('{')), open_rep))
    m.append((code(0x7C), open_rep))
    data = bytes((i * 7 + 3) & 0xFF for i in range(122880))
    block = [raw(bytes([9, 9, 9, 9, 8, 8, 8, 8])), n('H', 1), n('H', 0, False), n('I', 0x80000011),
             n('I', 22, False), n('B', 1, False), n('B', 1, False), n('H', 0, False),
             n('Q', 0x00000001000F0000), n('I', 122880), n('I', 0, False), raw(data)]
    m.append((code(ord('}')), block))
    m.append((code(ord('~')), block))
    block_rep = [n('H', 1), n('H', 0), n('I', 0x80000011), n('B', 1, False), raw(bytes(3))]
    m.append((code(0x7F), block_rep))
    m.append((code(0x80), block_rep))
    m.append((code(0x82), [n('H', 1), n('B', 0, False), n('B', 0, False), n('I', 0x80000007),
                           n('I', 0xA5A50001), raw(pstr('Source file not found!', 64))]))
    m.append((code(0x83), [n('H', 1), n('H', 2), raw(pstr('Client C', 64)), raw(pstr('packager', 256)),
                           n('I', 0xC0A80103), n('I', 0x80000042)]))
    m.append((code(0x84), [n('H', 1), n('H', 2)]))
    m.append((code(0x85), transfer + [('520s', agent_adr(order), False)]))
    return [(c, pack(f, order)) for c, f in m]


def main():
    for (c, le), (_, be) in zip(messages('<'), messages('>')):
        print(json.dumps({'code': c, 'le': le.hex(), 'be': be.hex()}))


if __name__ == '__main__':
    main()
