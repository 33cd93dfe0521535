#!/usr/bin/env python3
"""The call nesting of a QEMU run, rebuilt from its execution log alone.

  call_nesting_oracle.py ELF COUNT [SKIP]

Runs ELF on mps2-an385 with -d exec,cpu,nochain -singlestep -icount shift=0 until COUNT + SKIP
instructions ran, drops the first SKIP and prints, oldest first:

  FUNC start end name        every function of readelf's symbol table (FUNC, size > 0), [start, end)
  HANDLER address            every handler of the vector table at the lowest code address
  P pc function level        per executed instruction: the start of the function holding pc (-1
                             outside every function) and its call level relative to the outermost
                             level of the run

Levels: bl/blx that transfers control and leaves LR at its return address (or is followed by an
exception entry) is a call; bx lr and pop/ldm/ldr with pc that transfer control are returns; an
arrival at a vector-table handler with LR = 0xFFFFFFFx is an exception entry. Instruction lengths
and mnemonics come from arm-none-eabi-objdump, symbols from arm-none-eabi-readelf.
"""
import bisect
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "targets", "trace"))
import exec_log_pcs  # noqa: E402

OBJDUMP_RE = re.compile(r"^\s*([0-9a-f]+):\s+((?:[0-9a-f]{4,8} ?)+)\s+(\S+)\s*(.*)$")
EXC_RETURN_MASK = 0xFFFFFFF0


def functions(elf):
    out = subprocess.run(["arm-none-eabi-readelf", "-sW", elf], check=True, capture_output=True, text=True).stdout
    by_start = {}
    for line in out.splitlines():
        fields = line.split()
        if len(fields) < 8 or not fields[0].endswith(":") or fields[3] != "FUNC" or fields[6] in ("UND", "ABS"):
            continue
        start = int(fields[1], 16) & ~1
        size = int(fields[2])
        if size > 0 and start not in by_start:
            by_start[start] = (start + size, fields[7])
    starts = sorted(by_start)
    table = []
    for i, start in enumerate(starts):
        end, name = by_start[start]
        if i + 1 < len(starts):
            end = min(end, max(start, starts[i + 1]))
        table.append((start, end, name))
    return table


def instructions(elf):
    out = subprocess.run(["arm-none-eabi-objdump", "-d", elf], check=True, capture_output=True, text=True).stdout
    insts = {}
    for line in out.splitlines():
        m = OBJDUMP_RE.match(line)
        if m:
            length = sum(len(word) // 2 for word in m.group(2).split())
            insts[int(m.group(1), 16)] = (length, m.group(3), m.group(4))
    return insts


def vector_handlers(elf, funcs):
    """The handler entries of the vector table at the lowest address of the loaded code."""
    out = subprocess.run(["arm-none-eabi-objcopy", "-O", "binary", "--only-section=.vectors", elf, "/dev/stdout"],
                         capture_output=True).stdout
    if not out:
        out = subprocess.run(["arm-none-eabi-objcopy", "-O", "binary", "--only-section=.isr_vector", elf,
                              "/dev/stdout"], capture_output=True).stdout
    starts = {start for start, _, _ in funcs}
    handlers = set()
    for i in range(4, len(out) - 3, 4):
        value = int.from_bytes(out[i:i + 4], "little")
        if value & 1 and (value & ~1) in starts:
            handlers.add(value & ~1)
    return handlers


def is_return(mnemonic, operands):
    mnemonic = mnemonic.split(".")[0]
    if mnemonic.startswith("bx") and operands.strip() == "lr":
        return True
    if mnemonic.startswith("pop") or mnemonic.startswith("ldm"):
        return re.search(r"\bpc\b", operands) is not None
    if mnemonic.startswith("ldr"):
        return operands.startswith("pc,")
    return False


def is_call(mnemonic):
    return mnemonic.split(".")[0] in ("bl", "blx")


def main(argv):
    if len(argv) not in (3, 4):
        sys.stderr.write(__doc__)
        return 2
    elf, count = argv[1], int(argv[2])
    skip = int(argv[3]) if len(argv) == 4 else 0
    funcs = functions(elf)
    insts = instructions(elf)
    handlers = vector_handlers(elf, funcs)
    with tempfile.TemporaryDirectory() as folder:
        log = os.path.join(folder, "exec.log")
        exec_log_pcs.run_until(elf, count + skip, log, items="exec,cpu,nochain")
        with open(log, "rb") as f:
            records = exec_log_pcs.records_from_lines(f)
    if len(records) < count + skip:
        raise RuntimeError("the log holds %d executed instructions" % len(records))
    records = records[:count + skip]

    depths = []
    depth = 0
    for i, (pc, _) in enumerate(records):
        depths.append(depth)
        if i + 1 == len(records):
            break
        next_pc, next_lr = records[i + 1]
        length, mnemonic, operands = insts.get(pc, (2, "", ""))
        moved = next_pc != pc + length
        entry = moved and next_pc in handlers and next_lr is not None and (next_lr & EXC_RETURN_MASK) == EXC_RETURN_MASK
        if moved and is_call(mnemonic) and (entry or next_lr == ((pc + length) | 1)):
            depth += 1
        elif moved and is_return(mnemonic, operands):
            depth -= 1
        if entry:
            depth += 1

    starts = [start for start, _, _ in funcs]
    lines = ["FUNC %x %x %s" % f for f in funcs]
    lines += ["HANDLER %x" % h for h in sorted(handlers)]
    kept = depths[skip:]
    lowest = min(kept)
    for (pc, _), level in zip(records[skip:], kept):
        k = bisect.bisect_right(starts, pc) - 1
        function = funcs[k][0] if k >= 0 and pc < funcs[k][1] else -1
        lines.append("P %x %s %d" % (pc, "%x" % function if function >= 0 else "-1", level - lowest))
    sys.stdout.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
