#!/usr/bin/env python3
"""QEMU execution logs as PC lists, for the trace tests and the trace benchmark.

  exec_log_pcs.py convert LOG            prints the executed PCs of LOG, oldest first, one hex per line
  exec_log_pcs.py record ELF COUNT LOG   runs ELF on mps2-an385 with one instruction per translation
                                         block and -icount shift=0 (deterministic: one instruction per
                                         nanosecond) until LOG holds at least COUNT executed
                                         instructions, then stops QEMU; prints the PCs like convert
                                         (the first COUNT), or nothing with --quiet

Of the log's lines only "Trace" lines count: the PC is the second bracketed field. A "Trace" line
directly followed by "Stopped execution of TB chain before" with the same host pointer was not
executed (an interrupt came first; QEMU logs the instruction again when it runs it), and is dropped.
Under -icount an instruction that touches I/O without being the last of its translation block makes
QEMU abandon the block and run it again from its start: the block's "Trace" line is followed by
"cpu_io_recompile: rewound execution of TB to <pc>" (the block's PC, hexadecimal) and the block is
logged anew when it reruns, so a "Trace" line directly followed by that line with its own PC is
dropped as well.
"""
import os
import re
import signal
import subprocess
import sys
import time

TRACE_RE = re.compile(rb"^Trace \d+: (0x[0-9a-f]+) \[[0-9a-f]+/([0-9a-f]+)/")
STOPPED_PREFIX = b"Stopped execution of TB chain before "
REWOUND_PREFIX = b"cpu_io_recompile: rewound execution of TB to "


LR_RE = re.compile(rb"R14=([0-9a-f]+)")


def records_from_lines(lines):
    """(pc, lr) of each executed instruction of an iterable of log lines (bytes), oldest first;
    lr is the link register before the instruction ran (from a "cpu" dump), None without one."""
    records = []
    pending = None  # [host pointer, pc, lr] of the last Trace line, not yet known to be executed
    for line in lines:
        if line.startswith(b"Trace "):
            if pending is not None:
                records.append((pending[1], pending[2]))
            m = TRACE_RE.match(line)
            pending = [m.group(1), int(m.group(2), 16), None] if m else None
        elif line.startswith(STOPPED_PREFIX):
            host = line[len(STOPPED_PREFIX):].split(b" ", 1)[0]
            if pending is not None and host == pending[0]:
                pending = None
        elif line.startswith(REWOUND_PREFIX):
            pc = line[len(REWOUND_PREFIX):].split()[0] if line[len(REWOUND_PREFIX):].split() else b""
            if pending is not None and re.fullmatch(rb"[0-9a-fA-F]+", pc) and int(pc, 16) == pending[1]:
                pending = None
        elif pending is not None and pending[2] is None and b"R14=" in line:
            m = LR_RE.search(line)
            pending[2] = int(m.group(1), 16) if m else None
    if pending is not None:
        records.append((pending[1], pending[2]))
    return records


def pcs_from_lines(lines):
    """The executed PCs of an iterable of log lines (bytes), oldest first."""
    return [pc for pc, _ in records_from_lines(lines)]


def pcs_from_log(path):
    with open(path, "rb") as f:
        return pcs_from_lines(f)


def follow_qemu(args, log, done, overlap, timeout, what, may_end=False):
    """Runs qemu-system-arm with ARGS (which log to LOG) and reads LOG as it grows until DONE(bytes)
    is true for the new bytes (the last OVERLAP bytes read before come first); then QEMU is killed.
    A QEMU that ends by itself is an error unless MAY_END; WHAT says what was awaited."""
    qemu = subprocess.Popen(["qemu-system-arm"] + args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    offset = 0
    tail = b""
    deadline = time.monotonic() + timeout
    try:
        while True:
            if qemu.poll() is not None:
                if may_end:
                    return
                raise RuntimeError("qemu-system-arm ended early: " + qemu.stderr.read().decode(errors="replace"))
            if time.monotonic() > deadline:
                raise RuntimeError("qemu-system-arm %s in %.0f s" % (what, timeout))
            time.sleep(0.05)
            if not os.path.exists(log):
                continue
            with open(log, "rb") as f:
                f.seek(offset)
                chunk = f.read()
            offset += len(chunk)
            data = tail + chunk
            if done(data):
                return
            tail = data[-overlap:] if overlap else b""
    finally:
        if qemu.poll() is None:
            qemu.send_signal(signal.SIGKILL)
        qemu.wait(timeout=10)


def record(elf, count, log, timeout=300.0):
    """Runs ELF until LOG holds COUNT executed instructions (plus a margin for dropped lines)."""
    run_until(elf, count, log, timeout)
    return check_count(pcs_from_log(log), count)


def run_until(elf, count, log, timeout=300.0, items="exec,nochain"):
    """Runs ELF with QEMU's log ITEMS into LOG until it holds COUNT instructions and a margin."""
    if os.path.exists(log):
        os.remove(log)
    wanted = count + 1000
    seen = [0]

    def enough(data):
        seen[0] += data.count(b"\nTrace ")
        return seen[0] >= wanted

    follow_qemu(["-M", "mps2-an385", "-nographic", "-monitor", "none", "-serial", "none", "-icount", "shift=0",
                 "-singlestep", "-d", items, "-D", log, "-kernel", elf],
                log, enough, len(b"\nTrace ") - 1, timeout, "wrote fewer than %d instructions" % wanted)


def check_count(pcs, count):
    """The first COUNT of the executed instructions PCS."""
    if len(pcs) < count:
        raise RuntimeError("the log holds %d executed instructions, fewer than %d" % (len(pcs), count))
    return pcs[:count]


def main(argv):
    quiet = "--quiet" in argv
    argv = [a for a in argv if a != "--quiet"]
    if len(argv) == 3 and argv[1] == "convert":
        pcs = pcs_from_log(argv[2])
    elif len(argv) == 5 and argv[1] == "record":
        pcs = record(argv[2], int(argv[3]), argv[4])
    else:
        sys.stderr.write(__doc__)
        return 2
    if not quiet:
        sys.stdout.write("".join("%x\n" % pc for pc in pcs))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
