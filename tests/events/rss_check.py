#!/usr/bin/env python3
"""Reads a feed file the way a subscriber does and prints what it found,
one "key value" pair a line: xmllint's verdict, then feedparser's view
(bozo flag, entry count, and per entry its id, title, enclosure url and
type)."""
import subprocess
import sys

import feedparser

path = sys.argv[1]
lint = subprocess.run(["xmllint", "--noout", path], capture_output=True, text=True)
print("xmllint", lint.returncode, lint.stderr.strip().replace("\n", " | "))
feed = feedparser.parse(path)
print("bozo", int(bool(feed.bozo)), str(feed.get("bozo_exception", "")).replace("\n", " "))
print("title", feed.feed.get("title", ""))
print("entries", len(feed.entries))
for i, e in enumerate(feed.entries):
    encl = e.get("enclosures", [])
    url = encl[0].get("href", "") if encl else "-"
    kind = encl[0].get("type", "") if encl else "-"
    print("entry%d" % i, "%s|%s|%s|%s" % (e.get("id", ""), e.get("title", ""), url, kind))
