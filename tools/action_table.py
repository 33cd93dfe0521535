#!/usr/bin/env python3
"""Builds the user-action table from the design document's tables.

Usage: tools/action_table.py DOCUMENT.md

Reads the command tables (one Markdown row per command), the lists of GUI-only rows, the
system-variable links, the rows without script entry and the quoted description texts,
checks the totals, and writes:
  tests/commands/golden/user_actions.tsv  the reviewed golden dump of every row
  tests/commands/golden/help.golden.txt   the command help with every command linked
  commands/actions/UserActionTable.cpp    the C++ table (made once, then kept as code)
The golden files are what the tests compare the C++ table and the help against.
"""
import re
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
FLAG_LETTERS = "CMQRSEU"


def read_rows(text):
    rows = {}
    # Command tables: | Id | Flags | Shortcut | `object` | "prototype" | labels |
    table_row = re.compile(r'^\| (\d+) \| ([CMQRSEU-]+) \| ([^|]*)\| `(\w+)` \| "(.*)" \| ([^|]*)\|$')
    for line in text.splitlines():
        m = table_row.match(line)
        if not m:
            continue
        rid = int(m.group(1))
        assert rid not in rows, rid
        rows[rid] = dict(flags=m.group(2).replace("-", ""), shortcut=m.group(3).strip(),
                         object=m.group(4), prototype=m.group(5), labels=m.group(6).strip())
    # GUI-only ranges: "- 59 to 64, ..., flags R: 59 `actionX`; 60 `actionY` (Key); ..."
    range_line = re.compile(r'^- (\d+)(?: to (\d+))?, .*?flags ([CMQRSEU]+): (.*)$')
    entry = re.compile(r'(\d+) `(\w+)`(?: \(([^)]*(?:\+\)|[^)]*))\))?')
    for line in text.splitlines():
        m = range_line.match(line)
        if not m:
            continue
        first, last = int(m.group(1)), int(m.group(2) or m.group(1))
        flags = m.group(3)
        items = m.group(4).rstrip(".").split("; ")
        seen = []
        for item in items:
            e = re.match(r'^(\d+) `(\w+)`(?: \((.*)\))?$', item.strip())
            assert e, item
            rid = int(e.group(1))
            assert rid not in rows, rid
            rows[rid] = dict(flags=flags, shortcut=(e.group(3) or "").strip(), object=e.group(2),
                             prototype="", labels="")
            seen.append(rid)
        assert seen == list(range(first, last + 1)), (first, last, seen)
    return rows


def read_sysvars(text):
    links = {}
    for m in re.finditer(r'^\| (\d+) \| `[\w.]+` \| (\d+) \| `(VAR_\w+)` \|$', text, re.M):
        links[int(m.group(1))] = int(m.group(2))
    return links


def read_no_entry(text):
    m = re.search(r'prototype but no entry \(ids ([\d, ]+)\)', text)
    return [int(x) for x in m.group(1).split(", ")]


def read_pairs(text, heading, count):
    start = text.index(heading)
    pairs = []
    for m in re.finditer(r'^\| (\d+) \| `([\w.]+)` \| `([\w.]+)` \|$', text[start:], re.M):
        if int(m.group(1)) != len(pairs):
            break
        pairs.append((m.group(2), m.group(3)))
        if len(pairs) == count:
            break
    return pairs


def read_quoted_texts(text):
    texts = {}
    for m in re.finditer(r'^\| (\d+) \| "([^"]*)" \| "([^"]*)" \|$', text, re.M):
        texts[int(m.group(1))] = (m.group(2), m.group(3))
    return texts


def command_name(prototype):
    if not prototype:
        return ""
    if "(" not in prototype:
        return prototype.strip().split(" ")[0]
    i = prototype.index("(") - 1
    while i > 0 and prototype[i].isspace():
        i -= 1
    if i <= 0:
        return ""
    s = prototype.rfind(" ", 0, i + 1) + 1
    if s >= i:
        return ""
    return prototype[s:i + 1]


def split_words(name):
    return re.findall(r'[A-Z]+(?![a-z])|[A-Z]?[a-z]+|\d+', name)


VERBS = {
    "Add": "Adds", "Attach": "Attaches", "Break": "Breaks", "Clear": "Clears", "Close": "Closes",
    "Collapse": "Collapses", "Config": "Configures", "Connect": "Connects", "Copy": "Copies",
    "Cut": "Cuts", "Define": "Defines", "Disable": "Disables", "Disconnect": "Disconnects",
    "Display": "Displays", "Dock": "Docks", "Download": "Downloads", "Edit": "Edits",
    "Enable": "Enables", "Erase": "Erases", "Exclude": "Excludes", "Exec": "Executes",
    "Exit": "Exits", "Expand": "Expands", "Export": "Exports", "File": "Opens", "Fill": "Fills",
    "Find": "Finds", "Get": "Gets", "Go": "Goes", "Goto": "Goes to", "Group": "Groups",
    "Halt": "Halts", "Include": "Includes", "Load": "Loads", "Locate": "Locates", "Lock": "Locks",
    "Log": "Logs", "Move": "Moves", "New": "Creates a new", "Open": "Opens", "Paste": "Pastes",
    "Power": "Powers", "Read": "Reads", "Refresh": "Refreshes", "Reload": "Reloads",
    "Relocate": "Relocates", "Remove": "Removes", "Reset": "Resets", "Run": "Runs", "Save": "Saves",
    "Select": "Selects", "Set": "Sets", "Show": "Shows", "Sleep": "Sleeps", "Sort": "Sorts",
    "Start": "Starts", "Step": "Steps", "Stop": "Stops", "Toggle": "Toggles", "Undock": "Undocks",
    "Wait": "Waits", "Write": "Writes", "Zoom": "Zooms", "Is": "Tells whether", "Insert": "Inserts",
    "Quick": "Quick-watches", "Error": "Reports", "Continue": "Continues", "Ex": "Sets",
}


WORDS = {
    "Src": "source", "Dasm": "disassembly", "Asm": "disassembly", "BP": "breakpoint",
    "WP": "data breakpoint", "TP": "tracepoint", "VC": "vector catch", "CP": "code profile",
    "I": "instruction", "Inst": "instruction", "Insts": "instructions", "Instr": "instruction",
    "Mem": "memory", "Sym": "symbol", "Addr": "address", "TIF": "target interface",
    "IF": "interface", "Func": "function", "Funcs": "functions", "Reg": "register",
    "Obsv": "observation", "Win": "window", "Stmnt": "statement", "Proj": "project",
    "Cmd": "command", "Param": "parameter", "Disp": "display", "Wnd": "window", "Ref": "reference",
    "Refs": "references", "Enc": "encodings", "Config": "Config", "Sync": "synchronisation",
}


def word_text(word):
    mapped = WORDS.get(word)
    if mapped and mapped != word:
        return mapped
    return word if word.isupper() and len(word) > 1 else word.lower()


def texts_for(rid, row, quoted):
    if rid in quoted:
        return quoted[rid]
    name = command_name(row["prototype"])
    if name:
        group, _, member = name.partition(".")
        words = split_words(member)
        context = group.lower()
    else:
        words = split_words(row["object"][len("action"):])
        context = ""
    words = [w for w in words if w != "I" or len(words) == 1]
    if row["object"].startswith("actionITrace"):
        words = ["Trace"] + words[1:] if words and words[0] == "Trace" else words
    phrase = " ".join(word_text(w) for w in words)
    tooltip = phrase[:1].upper() + phrase[1:]
    first = words[0] if words else ""
    rest = " ".join(word_text(w) for w in words[1:])
    if first in VERBS:
        sentence = VERBS[first] + (" " + rest if rest else "")
    else:
        sentence = "Runs " + phrase
    if context and context not in sentence.lower():
        sentence = context[:1].upper() + context[1:] + ": " + sentence[:1].lower() + sentence[1:]
    return sentence, tooltip


def main():
    doc = Path(sys.argv[1]).read_text(encoding="utf-8")
    start = doc.index("**Data model**", doc.index("408 user actions"))
    end = doc.index("**Interfaces**", start)
    section = doc[start:end]
    rows = read_rows(section)
    assert sorted(rows) == list(range(408)), sorted(set(range(408)) - set(rows))
    sysvars = read_sysvars(section)
    no_entry = read_no_entry(section)
    legacy = read_pairs(section, "Legacy command names", 34)
    quoted = read_quoted_texts(section)
    assert len(legacy) == 34, len(legacy)
    aliases = [("Ctrl++", "Ctrl+="), ("Alt++", "Alt+="), ("+", "=")]
    assert '{"Ctrl++", "Ctrl+="}, {"Alt++", "Alt+="}, {"+", "="}' in section

    protos = [r for r in range(408) if rows[r]["prototype"]]
    assert len(protos) == 224, len(protos)
    counts = {f: sum(f in rows[r]["flags"] for r in range(408)) for f in FLAG_LETTERS}
    assert counts == dict(C=250, M=119, Q=2, R=394, S=16, E=62, U=1), counts
    assert len(no_entry) == 8 and all(rows[r]["prototype"] for r in no_entry)

    golden = ROOT / "tests/commands/golden"
    golden.mkdir(parents=True, exist_ok=True)
    lines = ["# id\tflags\tshortcut\tobject\tprototype\targ labels\tsysvar\thas entry"]
    for r in range(408):
        row = rows[r]
        flags = "".join(f for f in FLAG_LETTERS if f in row["flags"]) or "-"
        has_entry = 1 if row["prototype"] and r not in no_entry else 0
        lines.append("\t".join([str(r), flags, row["shortcut"], row["object"], row["prototype"],
                                row["labels"], str(sysvars.get(r, 115)), str(has_entry)]))
    lines.append("\t".join(["408", "R", "", "", "", "", "0", "0"]))
    for i, (a, b) in enumerate(legacy):
        lines.append("legacy\t%d\t%s\t%s" % (i, a, b))
    for i, (a, b) in enumerate(aliases):
        lines.append("alias\t%d\t%s\t%s" % (i, a, b))
    (golden / "user_actions.tsv").write_text("\n".join(lines) + "\n")

    # The help with every row linked.
    def pad(text, width):
        return text + " " * max(0, width - len(text))
    help_rows = {}
    for r in range(408):
        row = rows[r]
        name = command_name(row["prototype"])
        if "C" not in row["flags"] or not name:
            continue
        description, _ = texts_for(r, row, quoted)
        help_rows[name] = pad(pad(pad(name, 29) + row["labels"], 56) + row["shortcut"].strip(), 76) + \
            description.strip()
    rule = "-" * 150
    header = pad(pad(pad("Command", 29) + "Arguments", 56) + "Hotkey", 76) + "Description"
    help_lines = [rule, "", header, rule] + [help_rows[n] for n in sorted(help_rows)]
    (golden / "help.golden.txt").write_text("\n".join(help_lines) + "\n")

    def c_text(text):
        return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'
    out = ["// The rows of the user-action table, in id order. Made once by tools/action_table.py",
           "// from the design tables, then kept as code; tests/commands/golden/user_actions.tsv",
           "// is the reviewed dump the tests compare it with.",
           "",
           '#include "commands/actions/UserActionTable.h"',
           "",
           "// Fields: id, flags C M Q R S E U, entry, shortcut, prototype, argument labels,",
           "// description, tool tip, object name, QAction, system variable.",
           "USER_ACTION ActionTable_Rows[ACTION_COUNT + 1] = {"]
    for r in range(408):
        row = rows[r]
        flags = ", ".join("1" if f in row["flags"] else "0" for f in FLAG_LETTERS)
        entry = "ACTION_DefaultScriptEntry" if row["prototype"] and r not in no_entry else "nullptr"
        description, tooltip = texts_for(r, row, quoted)
        out.append("    {%d, %s, %s, %s, %s, %s, %s, %s, %s, nullptr, %d}," % (
            r, flags, entry, c_text(row["shortcut"]), c_text(row["prototype"]), c_text(row["labels"]),
            c_text(description), c_text(tooltip), c_text(row["object"]), sysvars.get(r, 115)))
    out.append('    {408, 0, 0, 0, 1, 0, 0, 0, nullptr, "", "", "", "", "", "", nullptr, 0},')
    out.append("};")
    out.append("")
    out.append("const ACTION_NAME_PAIR ActionTable_LegacyNames[ACTION_LEGACY_NAME_COUNT] = {")
    for a, b in legacy:
        out.append("    {%s, %s}," % (c_text(a), c_text(b)))
    out.append("};")
    out.append("")
    out.append("const ACTION_NAME_PAIR ActionTable_ShortcutAliases[ACTION_SHORTCUT_ALIAS_COUNT] = {")
    for a, b in aliases:
        out.append("    {%s, %s}," % (c_text(a), c_text(b)))
    out.append("};")
    table = ROOT / "commands/actions/UserActionTable.cpp"
    table.write_text("\n".join(out) + "\n")
    subprocess.run(["clang-format", "-i", str(table)], check=True)


if __name__ == "__main__":
    main()
