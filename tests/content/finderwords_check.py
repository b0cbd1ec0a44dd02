#!/usr/bin/env python3
"""The outside check of the word index's keys. Reads lines "language byte
letter key" (language 0 western, 1 Cyrillic; numbers in hex; letter 1 when
our table calls the byte a letter) and derives each letter's key from
Python's own code pages: decode ('cp1252' or 'mac_cyrillic'), drop the
marks of the canonical decomposition, lower-case, encode back. Prints one
line per letter where the two keys differ, or where a byte Python calls a
letter is not one of ours (or the other way round), except the rows we differ on purpose (EXPECTED).
Exit 1 on any such line."""
import sys
import unicodedata

CODECS = {0: "cp1252", 1: "mac_cyrillic"}

# (language, byte): our key where Python's differs on purpose.
EXPECTED = {
    # Ligatures and letters without a decomposition fold to a plain letter.
    (0, 0xC6): 0x61, (0, 0xE6): 0x61,   # AE, ae -> a
    (0, 0xD0): 0x64, (0, 0xF0): 0x64,   # Eth -> d
    (0, 0xD8): 0x6F, (0, 0xF8): 0x6F,   # O with stroke -> o
    (0, 0xDE): 0x70, (0, 0xFE): 0x70,   # Thorn -> p
    (0, 0xDF): 0x73,                    # sharp s -> s
    # Multiplication and division signs count as the letter x.
    (0, 0xD7): 0x78, (0, 0xF7): 0x78,
    # The Cyrillic table's own case pairs: Dje kept, dje to the byte after
    # it, Yi (with its diaeresis kept) to 0xBB.
    (1, 0xAB): 0xAB, (1, 0xAC): 0xAD, (1, 0xBA): 0xBB, (1, 0xBB): 0xBB,
}
# Where the letter tests differ on purpose: the western table's letters
# start at 0xC0 (and take the signs at 0xD7 and 0xF7); the Cyrillic one has
# no Ghe with upturn, Byelorussian I, micro sign or f with hook.
LETTER_TEST = {(0, b) for b in (0x83, 0x88, 0x8A, 0x8C, 0x8E, 0x9A, 0x9C, 0x9E, 0x9F, 0xAA, 0xB5, 0xBA, 0xD7, 0xF7)} | \
    {(1, b) for b in (0xA2, 0xA7, 0xB4, 0xB5, 0xB6, 0xC4)}


def python_key(language, byte):
    codec = CODECS[language]
    ch = bytes([byte]).decode(codec)
    base = unicodedata.normalize("NFD", ch)
    base = "".join(c for c in base if not unicodedata.combining(c)) or ch
    low = base.lower()
    try:
        out = low.encode(codec)
    except UnicodeEncodeError:
        return None
    return out[0] if len(out) == 1 else None


def python_letter(language, byte):
    try:
        return bytes([byte]).decode(CODECS[language]).isalpha()
    except UnicodeDecodeError:
        return False


def main():
    bad = []
    for line in open(sys.argv[1]):
        language, byte, letter, key = (int(x, 16) for x in line.split())
        want = EXPECTED.get((language, byte))
        if letter and want is None and python_key(language, byte) != key:
            bad.append("%d %02X: ours %02X, python %s" % (language, byte, key, python_key(language, byte)))
        elif letter and want is not None and want != key:
            bad.append("%d %02X: ours %02X, expected %02X" % (language, byte, key, want))
        if python_letter(language, byte) != bool(letter) and (language, byte) not in LETTER_TEST:
            bad.append("%d %02X: a letter to %s only" % (language, byte, "us" if letter else "python"))
    for b in bad:
        print(b)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
