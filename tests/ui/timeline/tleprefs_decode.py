#!/usr/bin/env python3
# Reads the timeline editor's preference blob (hex, the first argument) as
# its layout says: 704 bytes, big-endian, strings a length byte and up to
# 63 characters in 64 bytes. Prints one line a field: its name and value,
# then the count of non-zero reserved bytes.
import struct
import sys

data = bytes.fromhex(sys.argv[1])
assert len(data) == 704, len(data)
fields = [
    ('lastProject', 0, '>I'), ('lastPane', 12, '>I'), ('destination', 16, '>I'), ('editTab', 84, '>h'),
    ('voiceName', 86, 's'), ('voiceSource', 150, 's'), ('voiceDestination', 214, 's'),
    ('voiceDuration', 280, '>I'), ('playerSlider', 284, '>h'), ('recorderSlider', 286, '>h'),
    ('liveName', 488, 's'), ('liveSource', 552, 's'), ('liveDestination', 616, 's'),
    ('liveSourceId', 680, '>I'), ('liveDestinationId', 684, '>I'), ('liveTitles', 688, '>I'),
    ('liveVideo', 692, '>I'), ('liveAudio', 696, '>I'),
    ('livePlayback', 700, 'B'), ('liveRecording', 701, 'B'), ('liveOneClip', 702, 'B'),
    ('liveNoOutEvents', 703, 'B'),
]
used = set()
for name, at, kind in fields:
    if kind == 's':
        n = data[at]
        value = data[at + 1:at + 1 + n].decode('latin-1')
        width = 64
    else:
        value = struct.unpack_from(kind, data, at)[0]
        width = struct.calcsize(kind)
    used.update(range(at, at + width))
    print(name, value)
print('reserved', sum(1 for i, b in enumerate(data) if i not in used and b))
