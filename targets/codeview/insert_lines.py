#!/usr/bin/env python3
"""Writes a copy of a C source with comment lines inserted above one statement, as an edit before
a rebuild would: the statement keeps its text and moves down.

    insert_lines.py IN.c OUT.c STATEMENT [COUNT]

STATEMENT is the start of the statement's line with its indentation removed; the first line that
starts with it gets COUNT (default 2) comment lines above it. A source without such a line is an
error, so a renamed statement cannot silently build an unmoved copy.
"""
import sys

if len(sys.argv) not in (4, 5):
    sys.exit(__doc__)
in_path, out_path, statement = sys.argv[1], sys.argv[2], sys.argv[3]
count = int(sys.argv[4]) if len(sys.argv) == 5 else 2

with open(in_path, encoding="utf-8") as source:
    lines = source.readlines()

for index, line in enumerate(lines):
    if line.strip().startswith(statement):
        indent = line[: len(line) - len(line.lstrip())]
        inserted = [f"{indent}/* inserted line {n + 1} of {count} */\n" for n in range(count)]
        lines[index:index] = inserted
        break
else:
    sys.exit(f"{in_path}: no line starts with '{statement}'")

with open(out_path, "w", encoding="utf-8") as out:
    out.writelines(lines)
