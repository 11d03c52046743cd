#!/usr/bin/env python3
"""Reads a spreadsheet saved as flat OpenDocument (.fods) and compares its
first sheet with the cells expected (a .cells file of csv_sample: one row a
line, fields split by a tab, numbers in point form, "\\n" for a line break).
A field that is a number must be a number cell of that value, a local
date-time ("2026-12-15T19:05:01.123") a date cell of that instant, anything
else a text cell of that text; an empty field an empty cell. Every row must
have as many cells as the header. Exits non-zero with what differs."""
import datetime
import re
import sys
import xml.etree.ElementTree as ET

T = "urn:oasis:names:tc:opendocument:xmlns:table:1.0"
O = "urn:oasis:names:tc:opendocument:xmlns:office:1.0"
X = "urn:oasis:names:tc:opendocument:xmlns:text:1.0"

fods, expected_path = sys.argv[1], sys.argv[2]
expected = [line.rstrip("\n").split("\t") for line in open(expected_path, encoding="utf-8")]

sheet = next(ET.parse(fods).iter("{%s}table" % T))
rows = []
for row in sheet.iter("{%s}table-row" % T):
    cells = []
    for c in row.findall("{%s}table-cell" % T):
        kind = c.get("{%s}value-type" % O)
        value = c.get("{%s}value" % O) or c.get("{%s}date-value" % O)
        text = "\\n".join("".join(p.itertext()) for p in c.findall("{%s}p" % X))
        cells += [(kind, value, text)] * int(c.get("{%s}number-columns-repeated" % T, "1"))
    # The sheet pads a row with empty cells to its last used column.
    while cells and cells[-1][0] is None:
        cells.pop()
    rows.append(cells)
while rows and not rows[-1]:
    rows.pop()

faults = []
if len(rows) != len(expected):
    faults.append("%d rows, expected %d" % (len(rows), len(expected)))
width = len(expected[0])
for r, (got, want) in enumerate(zip(rows, expected), 1):
    if len(want) != width:
        faults.append("row %d of the expected cells has %d fields" % (r, len(want)))
    # Empty cells at the end of a row are not there to count.
    if len(got) > width:
        faults.append("row %d: %d cells, the header %d" % (r, len(got), width))
    got = got + [(None, None, "")] * (width - len(got))
    for col, ((kind, value, text), field) in enumerate(zip(got, want), 1):
        where = "row %d column %d (%r)" % (r, col, field)
        if field == "":
            ok = kind is None
        elif re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}", field):
            # The sheet keeps the instant; its file says it to the display's
            # precision, at least a hundredth of a second.
            want_t = datetime.datetime.fromisoformat(field)
            ok = kind == "date" and value is not None and \
                abs((datetime.datetime.fromisoformat(value) - want_t).total_seconds()) < 0.01
        elif re.fullmatch(r"-?\d+(\.\d+)?", field) and r > 1:
            ok = kind == "float" and value is not None and abs(float(value) - float(field)) < 1e-9
        else:
            ok = kind == "string" and text == field
        if not ok:
            faults.append("%s: got %s %r %r" % (where, kind, value, text))
if faults:
    sys.exit("%s:\n  %s" % (fods, "\n  ".join(faults[:20])))
print("%s: %d rows of %d cells as expected" % (fods, len(rows), width))
