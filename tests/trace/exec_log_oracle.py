#!/usr/bin/env python3
"""Execution counts of a Cortex-M program from QEMU's execution log, for the code-profile tests.

Runs the program on mps2-an385 with one translation block per instruction and the CPU state logged
before each one, up to the first fetch of the stop function (QEMU is stopped there, so the program
need not end), and prints:
  PC <addr> <fetches> <not executed>       every fetched address (hex)
  FUNC <start> <size> <hits> <name>        every function symbol of `nm -S` (hits inside its range)
  LINE <func start> <hits> <file>:<line>   hits per line of every function (file name without folder)
  COV <start> <end> <covered> <partial>    covered and partly covered lines of every function
The line of an instruction, for the line hits and the coverage counts, is the line-table row in effect at its address as
llvm-dwarfdump lists the table: the greatest row address at or below it in its sequence, and of the
rows at that address the last statement row (the last row when none is a statement): rows before it
at the same address cover no byte.
A conditional instruction (one inside an IT block, a conditional branch, CBZ/CBNZ) counts as not
executed when its condition fails: inside an IT block by the IT state and the flags of the logged
XPSR, a conditional branch by the flags, CBZ/CBNZ by the logged register.
"""
import codecs
import collections
import os
import re
import subprocess
import sys
import tempfile

# The trace fixture's QEMU runner and log reader.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "targets",
                                "trace"))
import exec_log_pcs  # noqa: E402

CONDITIONS = ["eq", "ne", "cs", "cc", "mi", "pl", "vs", "vc", "hi", "ls", "ge", "lt", "gt", "le"]
ALIASES = {"hs": "cs", "lo": "cc"}
COND_RE = re.compile(r"^([a-z]+?)(eq|ne|cs|hs|cc|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le)(\.[nw])?$")
SUFFIX_MNEMONICS = {"b", "bl", "bx", "blx", "mov", "movs", "add", "adds", "sub", "subs", "lsl", "lsls", "lsr",
                    "asr", "ldr", "str", "cmp", "orr", "and", "eor", "mvn", "rsb", "pop", "push", "mul", "ldrb",
                    "strb", "ldrh", "strh", "movw", "movt", "neg", "tst", "orrs", "ands", "eors", "asrs", "lsrs",
                    "muls", "rsbs", "mvns", "ubfx", "sbfx", "uxtb", "uxth", "sxtb", "sxth"}


def tool(name):
    return "arm-none-eabi-" + name


def condition_holds(cond, flags):
    n, z, c, v = (flags >> 3) & 1, (flags >> 2) & 1, (flags >> 1) & 1, flags & 1
    return {
        "eq": z == 1, "ne": z == 0, "cs": c == 1, "cc": c == 0, "mi": n == 1, "pl": n == 0,
        "vs": v == 1, "vc": v == 0, "hi": c == 1 and z == 0, "ls": c == 0 or z == 1,
        "ge": n == v, "lt": n != v, "gt": z == 0 and n == v, "le": z == 1 or n != v,
    }[cond]


def disassembly(elf):
    """address -> (mnemonic, operands) of every instruction; data words are left out."""
    out = subprocess.run([tool("objdump"), "-d", elf], check=True, capture_output=True, text=True).stdout
    insts = {}
    for line in out.splitlines():
        m = re.match(r"^\s*([0-9a-f]+):\s+([0-9a-f]{4}(?: [0-9a-f]{4})?|[0-9a-f]{8})\s+(\S+)\s*(.*)$", line)
        if not m or m.group(3).startswith("."):
            continue
        insts[int(m.group(1), 16)] = (m.group(3), m.group(4))
    return insts


def instruction_condition(mnemonic):
    """The condition of a conditional instruction's mnemonic, None otherwise (IT itself is not)."""
    if mnemonic.startswith("it") and len(mnemonic) <= 4 and set(mnemonic[2:]) <= {"t", "e"}:
        return None
    m = COND_RE.match(mnemonic)
    if not m or m.group(1) not in SUFFIX_MNEMONICS:
        return None
    return ALIASES.get(m.group(2), m.group(2))


def conditional_addresses(insts):
    """The addresses of conditional instructions: every instruction an IT instruction covers (one
    per letter after its "i"), conditional branches and CBZ/CBNZ."""
    conditional = set()
    covered = 0
    for address in sorted(insts):
        mnemonic = insts[address][0]
        if covered > 0:
            conditional.add(address)
            covered -= 1
        elif re.match(r"^it[te]{0,3}$", mnemonic):
            covered = len(mnemonic) - 1
        elif mnemonic.startswith("cbz") or mnemonic.startswith("cbnz"):
            conditional.add(address)
        else:
            m = COND_RE.match(mnemonic)
            if m and m.group(1) == "b":
                conditional.add(address)
    return conditional


def run_log(elf, log, stop, timeout=120.0):
    """Runs ELF until the log shows the stop address fetched (or the program ends by itself): a
    program that never ends is stopped there."""
    marker = b"/%08x/" % stop
    exec_log_pcs.follow_qemu(["-M", "mps2-an385", "-nographic", "-monitor", "none", "-serial", "none",
                              "-semihosting", "-icount", "shift=0", "-singlestep", "-d", "exec,cpu,nochain", "-D",
                              log, "-kernel", elf],
                             log, lambda data: marker in data, len(marker) - 1, timeout,
                             "did not reach %x" % stop, may_end=True)


def symbols(elf):
    out = subprocess.run([tool("nm"), "-S", "-n", "-C", elf], check=True, capture_output=True, text=True).stdout
    funcs = []
    for line in out.splitlines():
        parts = line.split(None, 3)
        if len(parts) == 4 and parts[2] in "tTwW":
            funcs.append((int(parts[0], 16), int(parts[1], 16), parts[3]))
    return funcs


def line_rows(elf):
    """address -> line key of the row in effect there, for every row address of the line tables."""
    out = subprocess.run(["llvm-dwarfdump", "--debug-line", elf], check=True, capture_output=True,
                         text=True).stdout
    table = None
    files = {}
    pending = None
    sequences = []  # [(start, end, {address: [(line key, is_stmt)...]})]
    rows = collections.OrderedDict()
    for line in out.splitlines():
        m = re.match(r"^debug_line\[(0x[0-9a-f]+)\]", line)
        if m:
            table, files, rows = m.group(1), {}, collections.OrderedDict()
            continue
        m = re.match(r"^file_names\[\s*(\d+)\]:", line)
        if m:
            pending = int(m.group(1))
            files[pending] = ["", ""]
            continue
        m = re.match(r'^\s+name: "(.*)"$', line)
        if m and pending is not None:
            # llvm-dwarfdump writes bytes outside ASCII as octal escapes of their UTF-8 form.
            files[pending][0] = codecs.decode(m.group(1), "unicode_escape").encode("latin-1").decode("utf-8")
            continue
        m = re.match(r"^\s+dir_index: (\d+)$", line)
        if m and pending is not None:
            files[pending][1] = m.group(1)
            continue
        m = re.match(r"^0x([0-9a-f]{16})\s+(\d+)\s+(\d+)\s+(\d+)\s+(.*)$", line)
        if not m:
            continue
        address, number, file_index, flags = int(m.group(1), 16), int(m.group(2)), int(m.group(4)), m.group(5)
        if "end_sequence" in flags:
            if rows:
                sequences.append((min(rows), address, rows))
            rows = collections.OrderedDict()
            continue
        name, folder = files.get(file_index, ["?", "?"])
        rows.setdefault(address, []).append(((table, folder, name, number), "is_stmt" in flags))
    return sequences


def row_line(sequences, address):
    """The line key of the row in effect at the address; None outside every sequence."""
    for start, end, rows in sequences:
        if start <= address < end:
            at = max(a for a in rows if a <= address)
            statements = [key for key, stmt in rows[at] if stmt]
            key = statements[-1] if statements else rows[at][-1][0]
            return key if key[3] != 0 else None
    return None


def main():
    elf, stop_function = sys.argv[1], sys.argv[2]
    insts = disassembly(elf)
    funcs = symbols(elf)
    stop = next(start for start, _size, name in funcs if name == stop_function)
    fetches = collections.Counter()
    skipped = collections.Counter()
    with tempfile.TemporaryDirectory() as folder:
        log = os.path.join(folder, "exec.log")
        run_log(elf, log, stop)
        lines = open(log, encoding="latin-1").read().splitlines()
    stopped = exec_log_pcs.STOPPED_PREFIX.decode()
    rewound = exec_log_pcs.REWOUND_PREFIX.decode()

    def settle(record):
        """Counts an instruction known to have run: [host, pc, registers, xpsr]."""
        _host, pc, regs, xpsr = record
        if xpsr is None:
            return
        fetches[pc] += 1
        mnemonic, operands = insts.get(pc, ("", ""))
        it_state = ((xpsr >> 8) & 0xFC) | ((xpsr >> 25) & 0x3)
        flags = xpsr >> 28
        executed = True
        if it_state & 0xF:
            # Inside an IT block: IT[7:4] is this instruction's condition (14: always).
            cond = it_state >> 4
            executed = cond >= len(CONDITIONS) or condition_holds(CONDITIONS[cond], flags)
        elif mnemonic.startswith("cbz") or mnemonic.startswith("cbnz"):
            value = regs[int(operands.split(",")[0].strip()[1:])]
            executed = (value == 0) == mnemonic.startswith("cbz")
        elif instruction_condition(mnemonic):
            executed = condition_holds(instruction_condition(mnemonic), flags)
        if not executed:
            skipped[pc] += 1

    # A "Trace" line runs only once the next "Trace" line comes: a block cut off before it ran
    # ("Stopped execution of TB chain before" its host pointer) or abandoned at an I/O access
    # ("cpu_io_recompile: rewound execution of TB to" its PC) is logged again when it runs, and
    # the register dump between them belongs to the pending block.
    pending = None
    for line in lines:
        if line.startswith("Trace "):
            if pending is not None:
                settle(pending)
            pending = None
            m = exec_log_pcs.TRACE_RE.match(line.encode("latin-1"))
            if not m:
                continue
            pc = int(m.group(2), 16)
            if pc == stop:
                break
            pending = [m.group(1).decode(), pc, {}, None]
        elif pending is None:
            continue
        elif line.startswith(stopped):
            if line[len(stopped):].split(" ", 1)[0] == pending[0]:
                pending = None
        elif line.startswith(rewound):
            words = line[len(rewound):].split()
            if words and re.fullmatch(r"[0-9a-fA-F]+", words[0]) and int(words[0], 16) == pending[1]:
                pending = None
        elif line.startswith("R"):
            for name, value in re.findall(r"R(\d\d)=([0-9a-f]{8})", line):
                pending[2][int(name)] = int(value, 16)
        elif line.startswith("XPSR="):
            pending[3] = int(line[5:13], 16)
    else:
        if pending is not None:
            settle(pending)

    for address in sorted(fetches):
        print("PC %x %d %d" % (address, fetches[address], skipped[address]))
    for start, size, name in funcs:
        hits = sum(n for a, n in fetches.items() if start <= a < start + size)
        print("FUNC %x %x %d %s" % (start, size, hits, name))
    code = [a for a in insts]
    conditional = conditional_addresses(insts)
    sequences = line_rows(elf)
    for start, size, name in funcs:
        per_line = collections.Counter()
        for address, hits in fetches.items():
            key = row_line(sequences, address) if start <= address < start + size else None
            if key:
                per_line["%s:%d" % (os.path.basename(key[2]), key[3])] += hits
        for text, hits in sorted(per_line.items()):
            print("LINE %x %d %s" % (start, hits, text))
    for start, size, name in funcs:
        tallies = collections.OrderedDict()
        previous = None
        for address in sorted(a for a in code if start <= a < start + size):
            key = row_line(sequences, address) or previous
            if key is None:
                continue
            previous = key
            f, n = fetches[address], skipped[address]
            state = 0 if f == 0 else (1 if n >= f else (2 if n == 0 else 3))
            covered = state == 3 or (state == 2 and address not in conditional)
            tally = tallies.setdefault(key, [0, 0, False, False])
            tally[0] += 1
            tally[1] += covered
            tally[2] |= f > 0
            tally[3] |= not covered
        full = sum(1 for t in tallies.values() if t[1] > 0 and t[1] == t[0])
        partial = sum(1 for t in tallies.values() if t[2] and t[3])
        print("COV %x %x %d %d" % (start, start + size, full, partial))


if __name__ == "__main__":
    main()
