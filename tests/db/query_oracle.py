#!/usr/bin/env python3
"""Answers queries on a table with sqlite3, as the query oracle of the db tests.

argv[1]: the records, one per line: id a b t u (t and u lower-case words).
argv[2]: the queries, one per line: JOIN then fields separated by ' | ', each
  FIELD OR k1 ; k2 ... with a key as TYPE V1 V2 (V2 '-' when unused).
Prints one line per query: the ids that fit, ascending, space-separated.
"""
import sqlite3
import sys

INT_OPS = {4: "{c} = {a}", 5: "{c} <> {a}", 6: "{c} < {a}", 7: "{c} > {a}", 8: "{c} <= {a}",
           9: "{c} >= {a}", 1: "({c} >= {a} AND {c} <= {b})", 2: "({c} < {a} OR {c} > {b})"}


def text_key(col, ktype, v):
    esc = v.replace("'", "''")
    return {4: f"{col} = '{esc}'", 5: f"{col} <> '{esc}'", 11: f"substr({col}, 1, {len(v)}) = '{esc}'",
            12: f"instr({col}, '{esc}') > 0", 13: f"instr({col}, '{esc}') = 0",
            14: f"substr({col}, -{len(v)}) = '{esc}'"}[ktype]


def main():
    db = sqlite3.connect(":memory:")
    db.execute("CREATE TABLE r (id INTEGER, a INTEGER, b INTEGER, t TEXT, u TEXT)")
    with open(sys.argv[1]) as f:
        rows = [line.split() for line in f if line.strip()]
    db.executemany("INSERT INTO r VALUES (?, ?, ?, ?, ?)", [(int(i), int(a), int(b), t, u) for i, a, b, t, u in rows])
    out = []
    with open(sys.argv[2]) as f:
        for line in f:
            line = line.rstrip("\n")
            if not line:
                continue
            join, rest = line.split(" ", 1)
            terms = []
            for field in rest.split(" | "):
                col, orflag, keys = field.split(" ", 2)
                parts = []
                for key in keys.split(" ; "):
                    ktype, v1, v2 = key.split(" ")
                    ktype = int(ktype)
                    if col in ("a", "b"):
                        parts.append(INT_OPS[ktype].format(c=col, a=v1, b=v2))
                    else:
                        parts.append(text_key(col, ktype, v1))
                terms.append("(" + (" OR " if orflag == "1" else " AND ").join(parts) + ")")
            where = (" OR " if join == "or" else " AND ").join(terms)
            ids = [str(r[0]) for r in db.execute(f"SELECT id FROM r WHERE {where} ORDER BY id")]
            out.append(" ".join(ids))
    print("\n".join(out))


if __name__ == "__main__":
    main()
