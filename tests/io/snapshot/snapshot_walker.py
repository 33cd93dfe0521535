#!/usr/bin/env python3
"""An independent reader and writer of debug snapshot files (LZMA-alone container).

walk FILE           prints one JSON object describing the file, exit 1 when it is malformed
craft KIND FILE     writes a crafted file of a kind (see craft())
craft-all FOLDER    writes every kind into FOLDER as KIND.vorsnap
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
            r.take(r.u64())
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
    elif kind == "not-a-snapshot":
        return b"This is a plain text file, not a snapshot.\n" * 20
    elif kind == "lzma-not-a-snapshot":
        raw = b"plain text inside a valid LZMA stream\n" * 10
    else:
        raise SystemExit("unknown kind " + kind)
    return compress(raw)


KINDS = ["terminal-only", "old-two-logs", "zero-item-1e9", "item-size-0", "item-size-1000000001", "log-10000000",
         "log-10000001", "cut-before-end", "dictionary-0", "not-a-snapshot", "lzma-not-a-snapshot"]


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
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main())
