#!/usr/bin/env python3
"""A small model of the project-script expression rules, for a differential test of the
interpreter.

Rules modelled: an expression is an operand followed by pairs of a binary operator and an
operand, combined strictly from left to right (no precedence; only parentheses group). An
operand is an optional unary operator ("++", "--", "!", "~", "-", "+", tried in this order)
and a primary: "(" expression ")", a hexadecimal literal ("0x" and hex digits) or a decimal
literal. Binary operators are tried in the order >= <= && || == != << >> * / + - > < & | ^.
Values are signed 64-bit; +, -, * and the quotient wrap modulo 2^64, comparisons are signed,
shift counts are taken modulo 64, ">>" is arithmetic, "/" truncates toward zero and a
division by zero is the error "division by zero". Both sides of && and || are evaluated.

Usage: pscript_model.py SEED COUNT
Prints COUNT lines "expression<TAB>value" or "expression<TAB>!error".
"""
import random
import sys

MASK = (1 << 64) - 1
BINARY = [">=", "<=", "&&", "||", "==", "!=", "<<", ">>", "*", "/", "+", "-", ">", "<", "&", "|", "^"]
UNARY = ["++", "--", "!", "~", "-", "+"]
HEX = "0123456789abcdefABCDEF"


def s64(v):
    v &= MASK
    return v - (1 << 64) if v >> 63 else v


class ScriptError(Exception):
    pass


class Parser:
    def __init__(self, text):
        self.text = text
        self.i = 0

    def skip(self):
        while self.i < len(self.text) and self.text[self.i] in " \t\r\n":
            self.i += 1

    def match(self, word):
        self.skip()
        if self.text.startswith(word, self.i):
            self.i += len(word)
            return True
        return False

    def at(self, k=0):
        j = self.i + k
        return self.text[j] if j < len(self.text) else ""

    def expression(self):
        value = self.operand()
        while True:
            op = next((o for o in BINARY if self.match(o)), None)
            if op is None:
                return value
            value = combine(op, value, self.operand())

    def operand(self):
        unary = next((o for o in UNARY if self.match(o)), None)
        v = self.primary()
        if unary == "++":
            return s64(v + 1)
        if unary == "--":
            return s64(v - 1)
        if unary == "!":
            return 1 if v == 0 else 0
        if unary == "~":
            return s64(~v)
        if unary == "-":
            return s64(-v)
        return v

    def primary(self):
        self.skip()
        if self.at() == "(":
            self.i += 1
            v = self.expression()
            if not self.match(")"):
                raise ScriptError("Expected a ')'")
            return v
        if self.at() == "0" and self.at(1) == "x" and self.at(2) != "" and self.at(2) in HEX:
            self.i += 2
            start = self.i
            while self.at() != "" and self.at() in HEX:
                self.i += 1
            return s64(int(self.text[start:self.i], 16))
        if self.at().isdigit():
            start = self.i
            while self.at().isdigit():
                self.i += 1
            return s64(int(self.text[start:self.i]))
        raise ScriptError("expected a value or an identifier")


def combine(op, a, b):
    if op == ">=":
        return int(a >= b)
    if op == "<=":
        return int(a <= b)
    if op == "&&":
        return int(a != 0 and b != 0)
    if op == "||":
        return int(a != 0 or b != 0)
    if op == "==":
        return int(a == b)
    if op == "!=":
        return int(a != b)
    if op == "<<":
        return s64(a << (b & 63))
    if op == ">>":
        return a >> (b & 63)
    if op == "*":
        return s64(a * b)
    if op == "/":
        if b == 0:
            raise ScriptError("division by zero")
        q = abs(a) // abs(b)
        return s64(q if (a < 0) == (b < 0) else -q)
    if op == "+":
        return s64(a + b)
    if op == "-":
        return s64(a - b)
    if op == ">":
        return int(a > b)
    if op == "<":
        return int(a < b)
    if op == "&":
        return s64(a & b)
    if op == "|":
        return s64(a | b)
    return s64(a ^ b)


def literal(rng):
    kind = rng.randrange(6)
    if kind == 0:
        return "0"
    if kind == 1:
        return str(rng.randrange(1, 20))
    if kind == 2:
        return rng.choice(["9223372036854775807", "9223372036854775808", "18446744073709551615", "4294967295", "64"])
    if kind == 3:
        return "0x%X" % rng.getrandbits(64)
    if kind == 4:
        return "0x%x" % rng.randrange(1, 256)
    return str(rng.randrange(0, 1 << 40))


def generate(rng, depth):
    gap = lambda: rng.choice(["", " ", "  "])
    parts = []
    for n in range(rng.randrange(1, 5)):
        if n:
            parts.append(gap() + rng.choice(BINARY) + gap())
        if rng.random() < 0.3:
            parts.append(rng.choice(UNARY))
        if depth < 3 and rng.random() < 0.3:
            parts.append("(" + gap() + generate(rng, depth + 1) + gap() + ")")
        else:
            parts.append(literal(rng))
    return "".join(parts)


def main():
    rng = random.Random(int(sys.argv[1]))
    for _ in range(int(sys.argv[2])):
        text = generate(rng, 0)
        try:
            parser = Parser(text)
            value = parser.expression()
            parser.skip()
            if parser.i != len(text):
                raise ScriptError("Expected a ';'")
            print("%s\t%d" % (text, value))
        except ScriptError as error:
            print("%s\t!%s" % (text, error))


if __name__ == "__main__":
    main()
