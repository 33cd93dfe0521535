#!/usr/bin/env python3
"""Writes the C sources of a large embedded program for the program-model open benchmark.

usage: gen_large_program.py OUTPUT_DIR [UNITS] [FUNCTIONS_PER_UNIT]

Each unit has its own struct and enum types, global variables, static and global
functions that call into other units, and uses static inline helpers from a shared
header, so that the debug information holds many units, types, functions and
inlined instances. main.c holds main, which calls one function of every unit.
"""
import os
import sys


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as existing:
            if existing.read() == text:
                return
    except OSError:
        pass
    with open(path, "w", encoding="utf-8") as output:
        output.write(text)


def header(units):
    lines = ["#pragma once", "#include <stdint.h>", ""]
    for h in range(8):
        lines.append(f"static inline uint32_t mix{h}(uint32_t a, uint32_t b)")
        lines.append("{")
        lines.append(f"    return (a << {h + 1}) ^ (b >> {h + 2}) ^ 0x{h * 0x1111 + 0x9E37:08x}u;")
        lines.append("}")
    for u in range(units):
        lines.append(f"uint32_t unit{u}_entry(uint32_t seed);")
    lines.append("")
    return "\n".join(lines)


def unit(u, units, functions):
    out = ['#include "large_program.h"', ""]
    for t in range(4):
        out.append(f"typedef enum {{ U{u}_E{t}_A, U{u}_E{t}_B, U{u}_E{t}_C = {t + 5} }} u{u}_enum{t};")
        out.append(f"struct u{u}_record{t} {{")
        out.append(f"    uint32_t id; int16_t offset; u{u}_enum{t} kind; uint8_t bytes[{t + 3}];")
        out.append(f"    struct {{ uint16_t lo : 7; uint16_t hi : 9; }} bits; float gain;")
        out.append("};")
        out.append(f"struct u{u}_record{t} g_u{u}_record{t} = {{ {t}, -{t}, U{u}_E{t}_B }};")
    out.append(f"volatile uint32_t g_u{u}_counter;")
    out.append("")
    for f in range(functions):
        static = "static " if f % 3 == 1 else ""
        out.append(f"{static}uint32_t __attribute__((noinline)) u{u}_f{f}(uint32_t x, struct u{u}_record{f % 4} *r)")
        out.append("{")
        out.append(f"    uint32_t acc = mix{f % 8}(x, r->id);")
        out.append(f"    for (uint32_t i = 0; i < (x & 7u); ++i)")
        out.append(f"        acc += mix{(f + 3) % 8}(acc, i) + r->bytes[i % {f % 4 + 3}];")
        out.append(f"    r->bits.lo = acc & 0x7f;")
        out.append(f"    g_u{u}_counter += acc;")
        if f > 0:
            out.append(f"    if (acc & 1u)")
            out.append(f"        acc ^= u{u}_f{f - 1}(acc >> 1, (struct u{u}_record{(f - 1) % 4} *)&g_u{u}_record{(f - 1) % 4});")
        out.append("    return acc;")
        out.append("}")
        out.append("")
    out.append(f"uint32_t unit{u}_entry(uint32_t seed)")
    out.append("{")
    out.append(f"    uint32_t value = u{u}_f{functions - 1}(seed, &g_u{u}_record{(functions - 1) % 4});")
    if u + 1 < units:
        out.append(f"    if (value == 0x12345678u)")
        out.append(f"        value += unit{u + 1}_entry(value);")
    out.append("    return value;")
    out.append("}")
    out.append("")
    return "\n".join(out)


def main():
    if len(sys.argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    output = sys.argv[1]
    units = int(sys.argv[2]) if len(sys.argv) > 2 else 300
    functions = int(sys.argv[3]) if len(sys.argv) > 3 else 20
    os.makedirs(output, exist_ok=True)
    write_if_changed(os.path.join(output, "large_program.h"), header(units))
    for u in range(units):
        write_if_changed(os.path.join(output, f"unit{u:04d}.c"), unit(u, units, functions))
    calls = "\n".join(f"    total += unit{u}_entry(total);" for u in range(units))
    write_if_changed(
        os.path.join(output, "main.c"),
        '#include "large_program.h"\n\nvolatile uint32_t g_total;\n\nint main(void)\n{\n'
        f"    uint32_t total = 1;\n{calls}\n    g_total = total;\n    for (;;)\n        ;\n}}\n"
        "\nvoid Reset_Handler(void)\n{\n    main();\n}\n",
    )
    return 0


if __name__ == "__main__":
    sys.exit(main())
