#!/usr/bin/env python3
"""Writes the C sources of a large embedded program for the program-model open benchmark.

usage: gen_large_program.py [--firmware] OUTPUT_DIR [UNITS] [FUNCTIONS_PER_UNIT]

Each unit has its own struct and enum types, global variables, static and global
functions that call into other units, and uses static inline helpers from a shared
header, so that the debug information holds many units, types, functions and
inlined instances. main.c holds main, which calls one function of every unit.

--firmware writes the shape of real microcontroller firmware instead: many small
units that each include a large device header (peripheral register blocks, driver
configuration records) and call its always-inline driver helpers, which nest
INLINE_DEPTH levels deep; compiled at -O2, every unit's debug information holds
many types and deep trees of inlined instances. Each unit also has functions that
nothing calls, so that a link with --gc-sections leaves their debug entries at 0,
where the code of a program linked at 0 starts (flash at 0, as on many Cortex-M).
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


def plain_header(units):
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


def plain_unit(u, units, functions):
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


PERIPHERALS = 48
PERIPHERAL_REGISTERS = 24
INLINE_DEPTH = 6
HELPERS_PER_LEVEL = 6
UNIT_RECORDS = 24


def firmware_header(units):
    lines = ["#pragma once", "#include <stdint.h>", ""]
    for p in range(PERIPHERALS):
        lines.append("typedef struct {")
        for r in range(PERIPHERAL_REGISTERS):
            lines.append(f"    volatile uint32_t R{r};")
        lines.append(f"}} PERIPH{p}_Type;")
        lines.append(f"#define PERIPH{p} ((PERIPH{p}_Type *)0x{0x40000000 + p * 0x400:08x}u)")
        lines.append(f"typedef enum {{ P{p}_MODE_OFF, P{p}_MODE_ON, P{p}_MODE_LOW_POWER, P{p}_MODE_FAULT = 9 }} P{p}_Mode;")
        lines.append(f"typedef struct {{ P{p}_Mode mode; uint32_t baud; uint16_t pins[4]; uint8_t prio; "
                     f"struct {{ uint8_t en : 1; uint8_t dma : 1; uint8_t irq : 6; }} flags; }} P{p}_Config;")
    lines.append("")
    # Level INLINE_DEPTH - 1 touches registers only; each level above calls the next,
    # so that a call of a top-level helper inlines a chain INLINE_DEPTH deep.
    for level in reversed(range(INLINE_DEPTH)):
        for k in range(HELPERS_PER_LEVEL):
            p = (level * HELPERS_PER_LEVEL + k) % PERIPHERALS
            lines.append("static inline __attribute__((always_inline)) uint32_t "
                         f"drv{level}_{k}(P{p}_Config *cfg, uint32_t value)")
            lines.append("{")
            lines.append(f"    PERIPH{p}_Type *regs = PERIPH{p};")
            lines.append(f"    uint32_t status = regs->R{k % PERIPHERAL_REGISTERS} ^ value;")
            lines.append("    if (status & cfg->pins[value & 3u]) {")
            lines.append(f"        uint32_t masked = status & 0x{0xFF << (k % 24):08x}u;")
            if level + 1 < INLINE_DEPTH:
                callee = (k + 1) % HELPERS_PER_LEVEL
                callee_p = ((level + 1) * HELPERS_PER_LEVEL + callee) % PERIPHERALS
                lines.append(f"        masked += drv{level + 1}_{callee}((P{callee_p}_Config *)cfg, masked >> 1);")
            lines.append(f"        regs->R{(k + 1) % PERIPHERAL_REGISTERS} = masked;")
            lines.append("        status ^= masked;")
            lines.append("    }")
            lines.append("    cfg->flags.irq = status & 0x3fu;")
            lines.append("    return status + cfg->baud;")
            lines.append("}")
    for u in range(units):
        lines.append(f"uint32_t unit{u}_entry(uint32_t seed);")
    lines.append("")
    return "\n".join(lines)


def firmware_unit(u, units, functions):
    out = ['#include "large_program.h"', ""]
    for t in range(4):
        p = (u + t) % PERIPHERALS
        out.append(f"P{p}_Config g_u{u}_cfg{t} = {{ P{p}_MODE_ON, {115200 + t}u, {{ 1, 2, 4, 8 }}, {t} }};")
    out.append(f"volatile uint32_t g_u{u}_ticks;")
    # Every unit sees the whole device, as a unit that includes a vendor header and
    # keeps a board description does: the debug information repeats the register
    # blocks in each unit (cheap to compile, large in .debug_info).
    out.append(f"struct u{u}_board {{")
    for p in range(PERIPHERALS):
        out.append(f"    PERIPH{p}_Type *periph{p}; P{p}_Config *config{p};")
    out.append(f"}} g_u{u}_board = {{ PERIPH0 }};")
    for t in range(UNIT_RECORDS):
        out.append(f"struct u{u}_state{t} {{ uint32_t id; int16_t level[{t % 5 + 2}]; uint8_t flags; "
                   f"struct u{u}_state{t} *next; float gain; P{(u + t) % PERIPHERALS}_Mode mode; }} g_u{u}_state{t};")
    out.append("")
    for f in range(functions):
        static = "static " if f % 3 == 1 else ""
        out.append(f"{static}uint32_t __attribute__((noinline)) u{u}_task{f}(uint32_t event)")
        out.append("{")
        out.append("    uint32_t acc = event;")
        for c in range(3):
            k = (u + f + c) % HELPERS_PER_LEVEL
            p = k % PERIPHERALS
            out.append(f"    acc += drv0_{k}((P{p}_Config *)&g_u{u}_cfg{(f + c) % 4}, acc + {c}u);")
        out.append(f"    g_u{u}_ticks += acc;")
        if f > 0:
            out.append("    if (acc & 1u)")
            out.append(f"        acc ^= u{u}_task{f - 1}(acc >> 1);")
        out.append("    return acc;")
        out.append("}")
        out.append("")
    # Nothing calls these: --gc-sections drops their code and leaves their entries at 0.
    for f in range(2):
        k = (u + f) % HELPERS_PER_LEVEL
        out.append(f"uint32_t u{u}_unused{f}(uint32_t event)")
        out.append("{")
        out.append(f"    return drv0_{k}((P{k % PERIPHERALS}_Config *)&g_u{u}_cfg{f}, event);")
        out.append("}")
        out.append("")
    out.append(f"uint32_t unit{u}_entry(uint32_t seed)")
    out.append("{")
    out.append(f"    uint32_t value = u{u}_task{functions - 1}(seed);")
    if u + 1 < units:
        out.append("    if (value == 0x12345678u)")
        out.append(f"        value += unit{u + 1}_entry(value);")
    out.append("    return value;")
    out.append("}")
    out.append("")
    return "\n".join(out)


def main():
    args = sys.argv[1:]
    firmware = "--firmware" in args
    args = [a for a in args if a != "--firmware"]
    if not args:
        sys.stderr.write(__doc__)
        return 2
    output = args[0]
    units = int(args[1]) if len(args) > 1 else 300
    functions = int(args[2]) if len(args) > 2 else 20
    os.makedirs(output, exist_ok=True)
    if firmware:
        header, unit = firmware_header, firmware_unit
    else:
        header, unit = plain_header, plain_unit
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
