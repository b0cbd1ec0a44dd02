#!/usr/bin/env python3
"""Prints the items of an RSS 2.0, RSS 1.0 or Atom file as read by the
standard library: one line per item with a title, fields joined by '|':
title, guid, date text, enclosure URLs (distinct, in order, joined by ' ')."""
import sys
import xml.etree.ElementTree as ET

def local(tag):
    return tag.rsplit('}', 1)[-1].lower()

def item_line(item):
    title = guid = date = None
    urls = []
    for c in item:
        name = local(c.tag)
        text = (c.text or '')
        if name == 'title':
            title = text
        elif name in ('guid', 'id'):
            guid = text
        elif name in ('pdate', 'pubdate', 'date', 'published', 'updated'):
            date = text
        elif name in ('enclosure', 'content') and len(c) == 0 and not text and c.get('url'):
            if c.get('url') not in urls:
                urls.append(c.get('url'))
    if title is None:
        return None
    return '|'.join([title, guid or '', date or '', ' '.join(urls)])

root = ET.parse(sys.argv[1]).getroot()
channel = next((e for e in root.iter() if local(e.tag) == 'channel'), None)
if channel is None and local(root.tag) == 'feed':
    channel = root
items = [c for c in channel if local(c.tag) in ('item', 'entry')]
if not items:
    items = [c for c in root if local(c.tag) == 'item']
for it in items:
    line = item_line(it)
    if line is not None:
        sys.stdout.buffer.write(line.encode('cp1252', 'xmlcharrefreplace') + b'\n')
