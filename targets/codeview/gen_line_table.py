#!/usr/bin/env python3
"""Writes a Thumb assembler file whose line table no compiler would emit on purpose.

    gen_line_table.py OUT.s SOURCE.c [--many]

SOURCE.c gets one text line per line number used, so that a debugger can show the text:
  - line 10 has three address blocks, interleaved with lines 11 and 12;
  - line 20 shares its only address with line 21 (two rows at one address);
  - line 30's two blocks lie further apart than the longest instruction;
  - a literal word sits between two blocks of line 40.
With --many a second function follows whose line 50 starts at 256 addresses and line 60 at 257,
each interleaved with another line (51 and 61), for the limit of addresses one line may resolve to.
"""
import sys

out_path, source_path = sys.argv[1], sys.argv[2]
many = "--many" in sys.argv[3:]

lines = {}
body = []


def loc(line, text):
    lines[line] = text
    body.append(f"\t.loc 1 {line} 0")


def inst(text):
    body.append(f"\t{text}")


body.append("\t.global gen_lines")
body.append("\t.type gen_lines, %function")
body.append("\t.thumb_func")
body.append("gen_lines:")
loc(10, "int x = first_part();")
inst("movs r0, #1")
inst("adds r0, r0, #2")
loc(11, "int y = x + 1;")
inst("adds r1, r0, #1")
loc(10, "int x = first_part();")
inst("adds r0, r0, #3")
loc(12, "y = y * 2;")
inst("lsls r1, r1, #1")
loc(10, "int x = first_part();")
inst("subs r0, r0, #1")
loc(20, "shared_a();")
loc(21, "shared_b();")
inst("nop")
inst("nop")
loc(30, "far_apart();")
inst("movs r2, #0")
loc(31, "padding();")
for _ in range(8):
    inst("adds r2, r2, #1")
loc(30, "far_apart();")
inst("movs r3, r2")
loc(40, "split_by_data();")
inst("ldr r0, 1f")
inst("b 2f")
inst(".p2align 2")
body.append("1:\t.word 0x12345678")
body.append("2:")
loc(40, "split_by_data();")
inst("adds r0, r0, #4")
loc(41, "return;")
inst("bx lr")
body.append("\t.size gen_lines, .-gen_lines")

if many:
    body.append("\t.global gen_many")
    body.append("\t.type gen_many, %function")
    body.append("\t.thumb_func")
    body.append("gen_many:")
    for line, count in ((50, 256), (60, 257)):
        for _ in range(count):
            loc(line, f"many_starts_{count}();")
            inst("adds r0, r0, #1")
            loc(line + 1, "between();")
            inst("adds r1, r1, #1")
    loc(70, "return;")
    inst("bx lr")
    body.append("\t.size gen_many, .-gen_many")

with open(out_path, "w", encoding="ascii") as out:
    out.write("\t.syntax unified\n\t.cpu cortex-m3\n\t.thumb\n\t.text\n")
    out.write(f'\t.file 1 "{source_path}"\n')
    out.write("\n".join(body) + "\n")

with open(source_path, "w", encoding="ascii") as source:
    for number in range(1, max(lines) + 1):
        source.write(lines.get(number, f"/* line {number} */") + "\n")
