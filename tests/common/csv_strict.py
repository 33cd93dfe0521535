#!/usr/bin/env python3
"""Reads a CSV file as UTF-8 with Python's csv module in strict mode and prints its rows as JSON.

Usage: csv_strict.py FILE
Prints {"rows": [[cell, ...], ...], "cr": true when any CR byte is in the file}; a file that is
no valid UTF-8 or no strict CSV ends with an exception and a non-zero exit status.
"""
import csv
import io
import json
import sys

with open(sys.argv[1], "rb") as f:
    data = f.read()
text = data.decode("utf-8", errors="strict")
rows = list(csv.reader(io.StringIO(text, newline=""), strict=True))
print(json.dumps({"rows": rows, "cr": b"\r" in data}))
