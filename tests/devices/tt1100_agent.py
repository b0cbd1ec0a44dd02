#!/usr/bin/env python3
# A TT1100 receiver's six tuning variables behind snmpd's pass_persist
# protocol. The values live in a JSON file (argv[1]) the test reads;
# a second file (argv[2]), when present, holds values that every read
# answers instead, as a receiver that did not take a setting would.
import json
import os
import sys

BASE = ".1.3.6.1.4.1.1773.1.3."
NAMES = {
    BASE + "1.1.3.2": "lnb",
    BASE + "1.1.4.2": "frequency",
    BASE + "1.1.5.2": "symbolRate",
    BASE + "1.1.6.2": "innerCode",
    BASE + "1.1.11.2": "invert",
    BASE + "8.2.1.1.4.3.1": "service",
}
state_file, override_file = sys.argv[1], sys.argv[2]


def load(path):
    try:
        with open(path) as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


def save(values):
    tmp = state_file + ".tmp"
    with open(tmp, "w") as f:
        json.dump(values, f)
    os.replace(tmp, state_file)


def out(*lines):
    sys.stdout.write("".join(line + "\n" for line in lines))
    sys.stdout.flush()


values = {name: 1 for name in NAMES.values()}
values.update(load(state_file))
save(values)
for line in iter(sys.stdin.readline, ""):
    cmd = line.strip()
    if cmd == "PING":
        out("PONG")
    elif cmd == "get":
        oid = sys.stdin.readline().strip()
        name = NAMES.get(oid)
        if name is None:
            out("NONE")
        else:
            shown = dict(values)
            shown.update(load(override_file))
            out(oid, "integer", str(shown[name]))
    elif cmd == "getnext":
        sys.stdin.readline()
        out("NONE")
    elif cmd == "set":
        oid = sys.stdin.readline().strip()
        typed = sys.stdin.readline().split()
        name = NAMES.get(oid)
        if name is None or len(typed) != 2 or typed[0] != "integer":
            out("not-writable")
        else:
            values[name] = int(typed[1])
            save(values)
            out("DONE")
