#!/usr/bin/env python3
"""Seeded property cases for the LZMA codec, with Python's lzma module as the reference.

make DIR SEED COUNT: writes case-N.raw and case-N.lzma (LZMA-alone, random lc/lp/pb/dictionary).
check DIR COUNT: decodes ours-N.lzma with lzma and compares with case-N.raw; prints one line per
mismatch and "checked N" at the end; exits 1 on any mismatch.
"""
import lzma
import os
import random
import sys


def make_buffer(rng):
    kind = rng.randrange(4)
    size = rng.choice([0, 1, 2, 3, 17, 300, 4096, rng.randrange(1, 200000)])
    if kind == 0:
        return rng.randbytes(size)
    if kind == 1:
        words = [b"step", b"frame", b"0x2000", b"bump", b"\n", b" ", b"trace", b"r0"]
        out = bytearray()
        while len(out) < size:
            out += rng.choice(words)
        return bytes(out[:size])
    if kind == 2:
        return bytes([rng.randrange(256)]) * size
    period = rng.randrange(1, 900)
    unit = rng.randbytes(period)
    return (unit * (size // period + 1))[:size]


def make(folder, seed, count):
    rng = random.Random(seed)
    for i in range(count):
        lc = rng.randrange(5)
        lp = rng.randrange(5 - lc)
        pb = rng.randrange(5)
        dict_size = rng.choice([4096, 65536, 1 << 20])
        data = make_buffer(rng)
        filters = [{"id": lzma.FILTER_LZMA1, "lc": lc, "lp": lp, "pb": pb, "dict_size": dict_size}]
        packed = lzma.compress(data, format=lzma.FORMAT_ALONE, filters=filters)
        with open(os.path.join(folder, f"case-{i}.raw"), "wb") as f:
            f.write(data)
        with open(os.path.join(folder, f"case-{i}.lzma"), "wb") as f:
            f.write(packed)


def check(folder, count):
    bad = 0
    for i in range(count):
        with open(os.path.join(folder, f"case-{i}.raw"), "rb") as f:
            data = f.read()
        with open(os.path.join(folder, f"ours-{i}.lzma"), "rb") as f:
            packed = f.read()
        try:
            if lzma.decompress(packed, format=lzma.FORMAT_ALONE) != data:
                print(f"case {i}: decoded bytes differ")
                bad += 1
        except lzma.LZMAError as e:
            print(f"case {i}: {e}")
            bad += 1
    print(f"checked {count}")
    return 1 if bad else 0


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    else:
        sys.exit(check(sys.argv[2], int(sys.argv[3])))
