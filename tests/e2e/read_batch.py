#!/usr/bin/env python3
"""Reads a batch's folder with Python's csv and json modules: seria.csv in
the spreadsheet dialect (BOM, ';', decimal comma) and every NUMER_*.json with
its report beside it. Prints one line per CSV row, "serial|verdict|faulty|AC0",
then one per JSON file in name order, "serial|verdict|faulty|lines|channels".
Exits non-zero, with the reason, when a file is not what it promises."""
import csv
import datetime
import glob
import json
import os
import re
import sys

folder = sys.argv[1]
raw = open(os.path.join(folder, "seria.csv"), "rb").read()
if not raw.startswith(b"\xef\xbb\xbf"):
    sys.exit("no BOM")
if not raw.endswith(b"\r\n"):
    sys.exit("the last row is not whole")
rows = list(csv.reader(raw.decode("utf-8-sig").splitlines(), delimiter=";"))
header = ["numer karty", "początek testu", "strefa czasowa", "czas testu [s]", "wynik", "uszkodzone"]
header += ["AC%d [V]" % k for k in range(8)] + ["wersja programu", "port"]
if rows[0] != header:
    sys.exit("header %r" % rows[0])
for row in rows[1:]:
    if len(row) != len(header):
        sys.exit("row %r" % row)
    # A local date-time the spreadsheet takes for one, and its offset apart.
    datetime.datetime.strptime(row[1], "%Y-%m-%dT%H:%M:%S.%f")
    if not re.fullmatch(r"UTC[+-]\d\d:\d\d", row[2]):
        sys.exit("offset %r" % row[2])
    float(row[3].replace(",", "."))
    print("|".join([row[0], row[4], row[5], row[6]]))
for path in sorted(glob.glob(os.path.join(folder, "*.json"))):
    record = json.load(open(path, encoding="utf-8"))
    report = path[:-5] + ".txt"
    if not os.path.exists(report):
        sys.exit("no report beside " + path)
    if ("Numer karty: %s\n" % record["serial"]) not in open(report, encoding="utf-8").read():
        sys.exit("report without the number: " + report)
    if not os.path.basename(path).startswith(record["serial"] + "_"):
        sys.exit("name " + path)
    for key in ("start", "duration_s", "version", "com"):
        if key not in record:
            sys.exit("no %s in %s" % (key, path))
    print("|".join([record["serial"], record["verdict"], " ".join(record["faulty"]),
                    str(len(record["lines"])), str(len(record["channels"]))]))
