#!/usr/bin/env python3
"""A stand-in of the sibling playout product against a real server: it logs
on as a station and announces files it has put into a container, as the
product does after a recording, with create-clip records (104, 484 or 488
bytes) and the short form (101, 208 bytes); each is answered with 103
(1234 registered, 0 not).

usage: playout_peer.py PORT ADMIN_CLIENT_KEY VOLUME

Prints one line per check ("ok ..." or "FAIL ...") and ends with status 1
when any failed.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'app'))
from admit_peer import Station, check, pstr, failures, USER_GUEST  # noqa: E402

CONT_FILE, ANSWER, CREATE = 101, 103, 104
REGISTERED = 1234


def create(name, volume, file_name, bin_name='', kind='', flags=0, duration=None, category=None):
    m = bytearray(484)
    m[0:64] = pstr(name, 64)
    m[68:132] = pstr(volume, 64)
    m[216:280] = pstr(file_name, 64)
    m[280:344] = pstr(bin_name, 64)
    struct.pack_into('>I', m, 344, flags)
    m[384:484] = pstr(kind, 100)
    if duration is not None:
        m += struct.pack('>I', duration)
    elif category is not None:
        m += bytes(168)
        m[584:648] = pstr(category, 64)
        m[651] = 1
    return bytes(m)


def answer(station, mtype, payload):
    station.send(mtype, payload)
    _, data = station.wait([ANSWER])
    return struct.unpack_from('>I', data, 0)[0] if len(data) >= 4 else None


def main():
    port, admin_key, volume = int(sys.argv[1]), bytes.fromhex(sys.argv[2]), sys.argv[3]

    product = Station(port, 'Playout')
    check(product.register() and product.prove('Administrator', admin_key) == 1, 'the product proves')
    check(product.client('Administrator', 1) != 0, 'the product logs on')

    got = answer(product, CREATE, create('Evening news', volume, 'take.wav', 'Arrivals', 'promo', 0x3))
    check(got in (0, REGISTERED), 'a create of 484 bytes is answered', got)
    got = answer(product, CREATE, create('Late', volume.upper(), 'late.wav', duration=250))
    check(got in (0, REGISTERED), 'a create of 488 bytes with a duration is answered', got)
    short = pstr('short.wav', 68) + pstr(volume, 140)
    got = answer(product, CONT_FILE, short)
    check(len(short) == 208 and got in (0, REGISTERED), 'the short form is answered', got)

    got = answer(product, CREATE, create('Escape', volume, '../outside.wav'))
    check(got == 0, 'a file name of more than one component is refused', got)
    got = answer(product, CREATE, create('Lost', 'Nowhere', 'take.wav'))
    check(got == 0, 'an unknown container is refused', got)
    got = answer(product, CREATE, create('Memo', volume, 'memo.wav', category='a memo'))
    check(got == 0, 'a create with categories (652 bytes) is not taken', got)

    guest = Station(port, 'Guest')
    check(guest.register() and guest.client('Guest', USER_GUEST) != 0, 'a guest logs on')
    got = answer(guest, CREATE, create('Guest clip', volume, 'guest.wav'))
    check(got == 0, "the guest's create is refused", got)

    print('%d failed' % len(failures))
    sys.exit(1 if failures else 0)


if __name__ == '__main__':
    main()
