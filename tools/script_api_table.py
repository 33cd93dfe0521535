#!/usr/bin/env python3
"""Builds the script API table: how each script-callable command turns the 64-bit argument
words of a project-script call into the texts its command handler parses.

Usage: tools/script_api_table.py

Reads the reviewed dump of the user-action table (tests/commands/golden/user_actions.tsv),
takes every row that has a script entry, derives one conversion code per parameter from its
declared C type, applies the commands whose arguments are formatted differently (addresses,
hexadecimal values, enumeration names) and writes commands/script/ScriptApiTable.cpp.
Made once, then kept as code; rerun it after a prototype changes and review the diff.

Conversion codes (one letter per parameter; the declared width trims the word first):
  s string (UTF-8 text in the script heap)   d signed decimal     u unsigned decimal
  a address (two digits per address byte)    x fewest hex digits  8 hex, 8 digits
  m hex with the address's digit count       k "1" or "0"         t low 8 bits, decimal
  R reset mode   C connect mode   P trace-point operation   T access type   W access size
  B breakpoint type (low 8 bits)  c colour key   f font key   v untyped (integer or string)
"""
import re
import subprocess
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
GOLDEN = ROOT / "tests/commands/golden/user_actions.tsv"
OUT = ROOT / "commands/script/ScriptApiTable.cpp"

# Declared type -> (conversion, width in bytes; 0 for a string).
TYPE_CODES = {
    "const char*": ("s", 0), "unsigned char*": ("s", 0), "int": ("d", 4),
    "unsigned int": ("u", 4), "unsigned char": ("u", 1), "__int8": ("x", 1),
    "__int16": ("x", 2), "__int32": ("x", 4), "__int64": ("x", 8),
}

DATA_BP = "aaTWx8"
# Commands whose arguments are formatted other than by their declared type.
OVERRIDES = {
    "File.Load": "sa", "Edit.SysVar": "dv", "Edit.Color": "cs", "Edit.Font": "fs",
    "Debug.SetNextPC": "a", "Debug.SetResetMode": "R", "Debug.SetConnectMode": "C",
    "Debug.ReadIntoInstCache": "ax", "Snapshot.SaveU32": "xx", "Snapshot.LoadU32": "x",
    "Snapshot.ReadU32": "x", "Util.LogHex": "sx", "Project.AddQLTSearchRange": "ax",
    "Project.SetTraceFile": "suk", "Project.DisableSessionSave": "x", "Show.Memory": "a",
    "Trace.SetPoint": "Ps", "Break.SetOnSrcEx": "sB", "Break.SetEx": "aB", "Break.SetType": "st",
    "Break.Set": "a", "Break.Clear": "a", "Break.Enable": "a", "Break.Disable": "a",
    "Break.SetCmdOnAddr": "as", "Break.SetOnData": DATA_BP, "Break.ClearOnData": DATA_BP,
    "Break.EnableOnData": DATA_BP, "Break.DisableOnData": DATA_BP, "Break.EditOnData": DATA_BP,
    "Break.SetOnSymbol": "sTWxm", "Break.ClearOnSymbol": "sTWxm", "Break.EnableOnSymbol": "sTWxm",
    "Break.DisableOnSymbol": "sTWxm", "Break.EditOnSymbol": "sTWx8", "Target.SetReg": "sx",
    "Target.FillMemory": "axx", "Target.SaveMemory": "sax", "Target.LoadMemory": "sa",
    "Target.AddMemorySegment": "sax", "Export.Trace": "su",
    "Target.WriteU64": "ax", "Target.WriteU32": "ax", "Target.WriteU16": "ax",
    "Target.WriteU8": "ax", "Target.ReadU64": "a", "Target.ReadU32": "a", "Target.ReadU16": "a",
    "Target.ReadU8": "a", "Target.ReadMemory": "xx", "Target.SetAccessWidth": "u", "Elf.SetConfig": "u",
}

# Entries whose tag is not "VAPI::" + group + name + "Gen".
TAGS = {
    "Find.SourceFile": "VAPI::FindSrcFileGen", "Find.Function": "VAPI::FindFuncGen",
    "Debug.SetNextStatement": "VAPI::DebugSetNextStmntGen",
    "Project.SetDisassemblyPlugin": "VAPI::ProjectSetDasmPluginGen",
    "Break.SetCmdOnAddr": "VAPI::BreakSetCommandOnAddrGen",
    "Export.Disassembly": "VAPI::ExportDasmGen", "Profile.ExportCSV": "VAPI::ExportCodeProfileCSVGen",
}


def parse(prototype):
    name = re.search(r"int\s+([\w.]+)\s*\(", prototype).group(1)
    inner = prototype[prototype.index("(") + 1:prototype.rindex(")")]
    params = [p.strip() for p in inner.split(",") if p.strip() and p.strip() != "void"]
    types = [re.sub(r"\s+", " ", p.rsplit(" ", 1)[0]).replace(" *", "*") for p in params]
    return name, types


def main():
    rows = []
    for line in GOLDEN.read_text().splitlines():
        cols = line.split("\t")
        if line.startswith("#") or len(cols) < 8 or cols[7] != "1":
            continue
        rid, prototype = int(cols[0]), cols[4]
        name, types = parse(prototype)
        codes = "".join(TYPE_CODES[t][0] for t in types)
        widths = "".join(str(TYPE_CODES[t][1]) for t in types)
        codes = OVERRIDES.get(name, codes)
        assert len(codes) == len(types), (name, codes, types)
        tag = TAGS.get(name, "VAPI::" + name.replace(".", "") + "Gen")
        rows.append((rid, tag, codes, widths, name))
    assert len(rows) == 216, len(rows)
    assert set(OVERRIDES) | set(TAGS) <= {r[4] for r in rows}
    out = ["// The script API table, one row per script-callable command in id order. Made by",
           "// tools/script_api_table.py from the reviewed user-action dump, then kept as code.",
           "",
           '#include "commands/script/ScriptApiTable.h"',
           "",
           "// Fields: action id, entry tag, conversion per parameter, declared width per parameter.",
           "const SCRIPT_API_ROW ScriptApi_Rows[SCRIPT_API_ROW_COUNT] = {"]
    for rid, tag, codes, widths, name in rows:
        out.append(f'    {{{rid}, "{tag}", "{codes}", "{widths}"}}, // {name}')
    out.append("};")
    OUT.write_text("\n".join(out) + "\n")
    subprocess.run(["clang-format", "-i", str(OUT)], check=True)


if __name__ == "__main__":
    main()
