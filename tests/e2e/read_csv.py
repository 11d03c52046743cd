#!/usr/bin/env python3
"""Reads a recording with Python's csv module and prints it in a neutral form
for the recording test: the largest gap between rows, then one line per row
"mode|levels|outputs|AC0|...|AC7" with the numbers as %.3f ("" when empty).
Exits non-zero, with the reason, when the file is not what its dialect
promises."""
import csv
import datetime
import sys

path, dialect = sys.argv[1], sys.argv[2]
raw = open(path, "rb").read()
bom = raw.startswith(b"\xef\xbb\xbf")
if bom != (dialect == "excel"):
    sys.exit("BOM %s in dialect %s" % (bom, dialect))
text = raw.decode("utf-8-sig")
sep = ";" if dialect == "excel" else ","
rows = list(csv.reader(text.splitlines(), delimiter=sep))
lines = ["RB%d" % i for i in range(8)] + ["RC%d" % i for i in range(6)] + ["RD%d" % i for i in range(8)]
# The spreadsheet dialect gives the time's offset a column of its own.
header = ["data i godzina"] + (["strefa czasowa"] if dialect == "excel" else []) + ["czas od początku [s]", "zakres"]
for n in lines:
    header += [n, n + " kierunek (1 = wyjście)"]
header += ["AC%d" % k for k in range(8)]
if rows[0] != header:
    sys.exit("header %r" % rows[0])


def number(field):
    if dialect == "excel":
        if "." in field:
            sys.exit("decimal point in %r" % field)
        field = field.replace(",", ".")
    return float(field)


out = []
last = None
gap = 0.0
for r in rows[1:]:
    if len(r) != len(header):
        sys.exit("row of %d fields" % len(r))
    when = datetime.datetime.fromisoformat(r[0])
    if dialect == "excel":
        # Local time without an offset, then "UTC+01:00".
        offset = datetime.datetime.strptime(r[1][4:], "%H:%M")
        if when.utcoffset() is not None or len(r[0].split(".")[1]) != 3 or \
                not r[1].startswith(("UTC+", "UTC-")) or offset.minute % 15:
            sys.exit("time %r %r" % (r[0], r[1]))
        del r[1]
    elif when.utcoffset() is None or len(r[0].split(".")[1]) != 3 + 6:
        sys.exit("time %r" % r[0])
    seconds = number(r[1])
    if last is not None:
        gap = max(gap, seconds - last)
    last = seconds
    levels = "".join(r[3 + 2 * i] or "-" for i in range(22))
    outputs = "".join(r[4 + 2 * i] or "-" for i in range(22))
    values = ["%.3f" % number(v) if v else "" for v in r[47:55]]
    mode = r[2].replace(",", ".")
    out.append("|".join([mode, levels, outputs] + values))
print("gap %.3f" % gap)
print("\n".join(out))
