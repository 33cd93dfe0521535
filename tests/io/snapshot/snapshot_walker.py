#!/usr/bin/env python3
"""An independent reader and writer of debug snapshot files (LZMA-alone container).

walk FILE           prints one JSON object describing the file, exit 1 when it is malformed
craft KIND FILE     writes a crafted file of a kind (see craft())
craft-all FOLDER    writes every kind into FOLDER as KIND.vorsnap
craft-beyond-total FOLDER
                    writes files whose sections pass a load's total bound together and prints
                    their names and data sizes, one a line
craft-declared FOLDER
                    writes a file per counted field and declared size (see declared()) into FOLDER
                    as FIELD-SIZE-HEADER.vorsnap and prints their names, one a line
craft-trace COUNT FILE ADDRESS...
                    writes a file holding nothing but a trace of COUNT instructions in one block
                    (see write_long_trace())
"""
import json
import lzma
import struct
import sys

FILE_TAG = 0xC6F2A1254ABCDBCD
TRACE_TAG = 0xCB43CDDD93231053
COUNTER_TAG = 0xCBC123CDA32102AB
FIFO_TAG = 0xC4745ABF29951334
SETUP_TAG = 0xCFBD1334CABC62AD
LOG_TAG = 0xCFBD1254CABC62AD
TERMINAL_LOG_TAG = 0xCFBD1254CABC62AE
TARGET_DATA_TAG = 0xCFABCD125462ABCD
END_TAG = 0


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ValueError("stream ends inside a field at %d" % self.pos)
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def u64(self):
        return struct.unpack("<Q", self.take(8))[0]


def trace_counts(body):
    """The block and instruction counts of a trace section's body (its four chunked arrays: block
    ends, halt reasons, addresses, time stamps); None for each when the body does not parse, as a
    file crafted to lie about a count may not."""
    r = Reader(body)
    counts = []
    try:
        for _ in range(4):
            tag, length, count, record = r.u64(), r.u64(), r.u64(), r.u32()
            if tag != CHUNK_TAG or length != 12 + count * record:
                raise ValueError("chunk header mismatch")
            r.take(count * record)
            counts.append(count)
    except ValueError:
        return {"blocks": None, "instructions": None}
    if r.pos != len(body):
        return {"blocks": None, "instructions": None}
    return {"blocks": counts[0], "instructions": counts[2]}


def walk(data):
    r = Reader(data)
    if r.u64() != FILE_TAG:
        raise ValueError("no file tag")
    out = {"info": r.take(r.u32()).decode("utf-8", "replace"), "sections": [], "items": [],
           "logs": {}, "fifos": [], "counters": []}
    while True:
        tag = r.u64()
        if tag == END_TAG:
            out["sections"].append("end")
            break
        if tag == TRACE_TAG:
            out["sections"].append("trace")
            out.setdefault("traces", []).append(trace_counts(r.take(r.u64())))
        elif tag == COUNTER_TAG:
            length = r.u64()
            body = Reader(r.take(length))
            total, regions = body.u64(), body.u32()
            counts = 0
            for _ in range(regions):
                n = body.u64()
                body.u64()
                counts += sum(struct.unpack("<%dQ" % n, body.take(8 * n)))
            if body.pos != length:
                raise ValueError("counter section length mismatch")
            out["sections"].append("counters")
            out["counters"].append({"total": total, "regions": regions, "sum": counts})
        elif tag == FIFO_TAG:
            length = r.u64()
            body = Reader(r.take(length))
            size, written, element = body.u64(), body.u64(), body.u64()
            body.u32()
            body.u32()
            held = min(size, written)
            if length != held + 32:
                raise ValueError("FIFO section length mismatch")
            out["sections"].append("fifo")
            out["fifos"].append({"size": size, "written": written, "element": element,
                                 "data": body.take(held).hex()})
        elif tag == SETUP_TAG:
            long_length, length = r.u64(), r.u32()
            if long_length != length:
                raise ValueError("setup lengths differ")
            out["sections"].append("setup")
            out["setup"] = r.take(length).decode("utf-8", "replace")
        elif tag in (LOG_TAG, TERMINAL_LOG_TAG):
            name = "terminal" if tag == TERMINAL_LOG_TAG else ("console" if "console" not in out["logs"] else "terminal")
            out["sections"].append("log:" + name)
            out["logs"][name] = r.take(r.u32()).decode("utf-8", "replace")
        elif tag == TARGET_DATA_TAG:
            size, count = r.u64(), r.u32()
            start = r.pos
            for _ in range(count):
                flags, addr, n = r.u64(), r.u64(), r.u64()
                out["items"].append({"flags": flags, "addr": addr, "size": n, "data": r.take(n).hex()})
            if size != 4 + (r.pos - start):
                raise ValueError("target data size %d does not match its items" % size)
            out["sections"].append("target")
        else:
            raise ValueError("unknown tag %#x at %d" % (tag, r.pos - 8))
    if r.pos != len(data):
        raise ValueError("%d bytes after the end tag" % (len(data) - r.pos))
    return out


def header(info=b"crafted"):
    return struct.pack("<QI", FILE_TAG, len(info)) + info


def log(text, tag=LOG_TAG, length=None):
    return struct.pack("<QI", tag, len(text) if length is None else length) + text


def items(entries, declared_size=None):
    body = b"".join(struct.pack("<QQQ", f, a, len(d) if s is None else s) + d for f, a, s, d in entries)
    return struct.pack("<QQI", TARGET_DATA_TAG, declared_size if declared_size is not None else 4 + len(body),
                       len(entries)) + body


END = struct.pack("<Q", END_TAG)
CHUNK_TAG = 0xFA347236356DEBAA


def chunk(records, record_length, count=None):
    """A chunked array section: tag, U64 length, U64 count, U32 record length, the records."""
    count = len(records) // record_length if count is None else count
    return struct.pack("<QQQI", CHUNK_TAG, 12 + count * record_length, count, record_length) + records


def trace(addresses, count=None, length=None):
    """A trace section of one block holding the addresses (newest first), halted by a breakpoint."""
    n = len(addresses)
    body = chunk(struct.pack("<Q", n), 8) + chunk(struct.pack("<i", 2), 4) + \
        chunk(struct.pack("<%dQ" % n, *addresses), 8, count) + chunk(b"", 16)
    declared = len(body) + (0 if count is None else (count - n) * 8)
    return struct.pack("<QQ", TRACE_TAG, declared if length is None else length) + body


def counters(total, regions, counts=None, length=None):
    """A counter section: regions of (start, [values]); counts overrides the first region's count."""
    body = b""
    declared = 12
    for i, (start, values) in enumerate(regions):
        n = len(values) if (counts is None or i > 0) else counts
        body += struct.pack("<QQ", n, start) + struct.pack("<%dQ" % len(values), *values)
        declared += 16 + 8 * n
    return struct.pack("<QQQI", COUNTER_TAG, declared if length is None else length, total, len(regions)) + body


def fifo(data, element=8, size=None, written=None):
    size = len(data) if size is None else size
    written = len(data) if written is None else written
    held = min(size, written)
    return struct.pack("<QQQQQII", FIFO_TAG, held + 32, size, written, element, 0, 4) + data


def setup(text, length=None):
    n = len(text) if length is None else length
    return struct.pack("<QQI", SETUP_TAG, n, n) + text


# The counted fields of a file and how each declares a size: (field, unit in bytes, U32 field).
FIELDS = [("info", 1, True), ("trace-length", 1, False), ("trace-addresses", 8, False),
          ("counters-length", 1, False), ("counters-count", 8, False), ("power-size", 1, False),
          ("data-size", 1, False), ("setup", 1, True), ("console", 1, True), ("terminal", 1, True),
          ("target-size", 1, False), ("target-item", 1, False)]
SIZES = {"zero": None, "one-beyond": None, "1GiB": 1 << 30, "4GiB": 1 << 32}


def declared(size, actual, unit, u32):
    """The value a field declares: 0, one unit beyond the data, or 1 GiB or 4 GiB of bytes."""
    if size == "zero":
        return 0
    if size == "one-beyond":
        return actual + 1
    value = SIZES[size] // unit
    return min(value, 0xFFFFFFFF) if u32 else value


def session(lie=None, size=None):
    """A small session with every section; `lie` makes one counted field declare `size`."""
    def d(field, actual):
        if field != lie:
            return None
        _, unit, u32 = next(f for f in FIELDS if f[0] == field)
        return declared(size, actual, unit, u32)

    info = b"crafted session"
    n = d("info", len(info))
    raw = struct.pack("<QI", FILE_TAG, len(info) if n is None else n) + info
    addresses = [0x08000104, 0x08000102, 0x08000100]
    raw += trace(addresses, count=d("trace-addresses", len(addresses)),
                 length=d("trace-length", len(trace(addresses)) - 16))
    values = [5, 0, 7, 1]
    raw += counters(13, [(0x08000100, values)], counts=d("counters-count", len(values)),
                    length=d("counters-length", 12 + 16 + 32))
    raw += counters(0, [])
    power = struct.pack("<4Q", 11, 12, 13, 14)
    n = d("power-size", len(power))
    raw += fifo(power) if n is None else fifo(power, size=n, written=n)
    text = b"g_counter;g_state"
    raw += setup(text, d("setup", len(text)))
    data = struct.pack("<4Q", 21, 22, 23, 24)
    n = d("data-size", len(data))
    raw += fifo(data) if n is None else fifo(data, size=n, written=n)
    console = b"console line"
    raw += log(console, LOG_TAG, d("console", len(console)))
    terminal = b"terminal line"
    raw += log(terminal, TERMINAL_LOG_TAG, d("terminal", len(terminal)))
    memory = bytes(range(16))
    item_size = d("target-item", len(memory))
    entries = [(1, 0x20000000, item_size, memory), (4, 0, None, struct.pack("<Q", 0x1234))]
    body_size = 4 + sum(24 + (len(e[3]) if e[2] is None else e[2]) for e in entries)
    raw += items(entries, d("target-size", body_size) if lie == "target-size" else body_size)
    return raw + END


def damaged_after_info():
    """A file whose header and info text are sound, with a trace other than session()'s, and a
    target data section that is damaged (an item of size 0)."""
    return struct.pack("<QI", FILE_TAG, 7) + b"damaged" + trace([0x08000200, 0x08000202]) + \
        counters(99, [(0x08000200, [9, 9])]) + counters(0, []) + log(b"other console", LOG_TAG) + \
        items([(1, 0x20000000, None, b"\xEE" * 16), (1, 0x20000100, 0, b"")]) + END


def compress(raw, dict_size=1 << 20):
    return lzma.compress(raw, format=lzma.FORMAT_ALONE,
                         filters=[{"id": lzma.FILTER_LZMA1, "preset": 0, "dict_size": dict_size}])


def known_size(stream, size):
    # The container writes the uncompressed size into bytes 5..12 of the header.
    return stream[:5] + struct.pack("<Q", size) + stream[13:]


def craft(kind):
    if kind == "terminal-only":
        raw = header() + log(b"terminal line 1\nterminal line 2", TERMINAL_LOG_TAG) + items([]) + END
    elif kind == "old-two-logs":
        raw = header() + log(b"console text") + log(b"terminal text") + items([]) + END
    elif kind == "zero-item-1e9":
        # Declares 1e9 bytes of data that the stream holds only in part.
        raw = header() + struct.pack("<QQIQQQ", TARGET_DATA_TAG, 4 + 24 + 10**9, 1, 1, 0x20000000, 10**9) + \
            bytes(1 << 20)
    elif kind == "item-size-0":
        raw = header() + items([(1, 0x20000000, 0, b"")]) + END
    elif kind == "item-size-1000000001":
        raw = header() + struct.pack("<QQIQQQ", TARGET_DATA_TAG, 28, 1, 1, 0x20000000, 1000000001) + END
    elif kind == "log-10000000":
        raw = header() + log(b"x" * 10000000) + items([]) + END
    elif kind == "log-10000001":
        raw = header() + log(b"x" * 10000001) + items([]) + END
    elif kind == "cut-before-end":
        raw = header() + items([(1, 0x20000000, None, b"\x01\x02\x03\x04")])
    elif kind == "dictionary-0":
        stream = bytearray(compress(header() + items([]) + END))
        stream[1:5] = struct.pack("<I", 0)
        return bytes(stream)
    elif kind == "session":
        raw = session()
    elif kind == "damaged-after-info":
        raw = damaged_after_info()
    elif kind == "not-a-snapshot":
        return b"This is a plain text file, not a snapshot.\n" * 20
    elif kind == "lzma-not-a-snapshot":
        raw = b"plain text inside a valid LZMA stream\n" * 10
    else:
        raise SystemExit("unknown kind " + kind)
    return compress(raw)


KINDS = ["terminal-only", "old-two-logs", "zero-item-1e9", "item-size-0", "item-size-1000000001", "log-10000000",
         "log-10000001", "cut-before-end", "dictionary-0", "not-a-snapshot", "lzma-not-a-snapshot", "session",
         "damaged-after-info"]


def write_beyond_total(folder):
    """Two files whose data is all there and whose every section is within its own bound, but
    whose sections together pass a load's total bound: both sample rings at their largest (512 MiB
    each, zeros) and an empty target data section. One with the container's header recording the
    stream's size, one without. Compressed piece by piece, so no piece of the data is held whole."""
    ring = 512 << 20
    piece = bytes(1 << 20)
    comp = lzma.LZMACompressor(format=lzma.FORMAT_ALONE,
                               filters=[{"id": lzma.FILTER_LZMA1, "preset": 0, "dict_size": 1 << 20}])
    out = []
    raw_size = 0

    def put(raw):
        nonlocal raw_size
        raw_size += len(raw)
        out.append(comp.compress(raw))

    put(header(b"beyond the total bound"))
    for _ in range(2):
        put(struct.pack("<QQQQQII", FIFO_TAG, ring + 32, ring, ring, 8, 0, 4))
        for _ in range(ring // len(piece)):
            put(piece)
    put(items([]) + END)
    out.append(comp.flush())
    stream = b"".join(out)
    for header_kind, data in (("known", known_size(stream, raw_size)), ("unknown", stream)):
        name = "beyond-total-%s" % header_kind
        with open("%s/%s.vorsnap" % (folder, name), "wb") as f:
            f.write(data)
        print("%s %d" % (name, raw_size))


def write_long_trace(path, count, starts):
    """A file holding only a trace section: `count` instructions in one block halted by a
    breakpoint, newest first. Instruction i (from the newest) is at starts[(i // 1000) % k] +
    2 * (i % 64): runs of a thousand in each function in turn, looping over 64 halfwords. The
    addresses repeat every 1000 * k instructions, so one period is built and written again and
    again, compressed piece by piece: the file never stands whole in memory."""
    period_insts = 1000 * len(starts)
    period = struct.pack("<%dQ" % period_insts,
                         *(starts[(i // 1000) % len(starts)] + 2 * (i % 64) for i in range(period_insts)))
    comp = lzma.LZMACompressor(format=lzma.FORMAT_ALONE,
                               filters=[{"id": lzma.FILTER_LZMA1, "preset": 0, "dict_size": 1 << 20}])
    head = chunk(struct.pack("<Q", count), 8) + chunk(struct.pack("<i", 2), 4)
    addresses_head = struct.pack("<QQQI", CHUNK_TAG, 12 + count * 8, count, 8)
    tail = chunk(b"", 16)
    length = len(head) + len(addresses_head) + count * 8 + len(tail)
    with open(path, "wb") as f:
        f.write(comp.compress(header(b"crafted long trace") + struct.pack("<QQ", TRACE_TAG, length) + head +
                              addresses_head))
        whole, rest = divmod(count, period_insts)
        for _ in range(whole):
            f.write(comp.compress(period))
        f.write(comp.compress(period[:8 * rest]))
        f.write(comp.compress(tail + END))
        f.write(comp.flush())


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "walk":
        with open(sys.argv[2], "rb") as f:
            stream = f.read()
        try:
            data = lzma.decompress(stream, format=lzma.FORMAT_ALONE)
            print(json.dumps(walk(data)))
        except (ValueError, lzma.LZMAError, struct.error) as e:
            print(json.dumps({"error": str(e)}))
            return 1
        return 0
    if len(sys.argv) == 4 and sys.argv[1] == "craft":
        with open(sys.argv[3], "wb") as f:
            f.write(craft(sys.argv[2]))
        return 0
    if len(sys.argv) == 3 and sys.argv[1] == "craft-all":
        for kind in KINDS:
            with open("%s/%s.vorsnap" % (sys.argv[2], kind), "wb") as f:
                f.write(craft(kind))
        return 0
    if len(sys.argv) == 3 and sys.argv[1] == "craft-declared":
        for field, _, _ in FIELDS:
            for size in SIZES:
                raw = session(field, size)
                # The container's header may record the size or leave it unknown.
                for header, stream in (("known", known_size(compress(raw), len(raw))), ("unknown", compress(raw))):
                    name = "%s-%s-%s" % (field, size, header)
                    with open("%s/%s.vorsnap" % (sys.argv[2], name), "wb") as f:
                        f.write(stream)
                    print(name)
        return 0
    if len(sys.argv) >= 5 and sys.argv[1] == "craft-trace":
        write_long_trace(sys.argv[3], int(sys.argv[2], 0), [int(a, 0) for a in sys.argv[4:]])
        return 0
    if len(sys.argv) == 3 and sys.argv[1] == "craft-beyond-total":
        write_beyond_total(sys.argv[2])
        return 0
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main())
