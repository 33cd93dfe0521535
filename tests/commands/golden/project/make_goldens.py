#!/usr/bin/env python3
"""Writes the golden project files of the generator tests from the documented layout:
header, one section per event handler, the settings blocks of OnProjectLoad and the shared
_SetupTarget function. Run from this folder; the tests compare the generator's output with the
files byte for byte."""

FRAME_TOP = "/" + "*" * 69
FRAME_BOTTOM = "*" * 70
DATE = "7 Mar 2026 09:05"
VERSION = "V3.22e"

BANNER = [
    "Telvo project file",
    "Project script run by the Telvo debugger",
    "Settings are kept as commands in OnProjectLoad",
]
RULES = [
    "Operators have no precedence: an expression is evaluated",
    "strictly from left to right (1 + 2 * 3 gives 9), so write",
    "parentheses where the order matters: 1 + (2 * 3).",
    "&& and || always evaluate both of their sides.",
    "An int reads back as an unsigned 32-bit value (-1 reads",
    "as 4294967295): test results with == or !=, not with < 0.",
]

NAMES = ["OnProjectLoad", "OnStartupComplete", "TargetReset", "BeforeTargetReset", "AfterTargetReset",
         "DebugStart", "TargetConnect", "BeforeTargetConnect", "AfterTargetConnect", "TargetDownload",
         "BeforeTargetDownload", "AfterTargetDownload", "BeforeTargetDisconnect", "AfterTargetDisconnect",
         "AfterTargetHalt", "BeforeTargetResume", "OnSnapshotLoad", "OnSnapshotSave", "OnError"]

EVENT = ["*   Event handler routine. Optional."]
INITS = ["*   Event handler routine. Optional.",
         "*   The default implementation initializes SP and PC to reset values."]
INNER = [
    ["*   Project load routine. Required."],
    ["*   Called when program execution has reached/passed", "*   the startup completion point. Optional."],
    ["*   Replaces the default target device reset routine. Optional.", "*", "* Notes",
     "*   This example demonstrates the usage when",
     "*   debugging an application in RAM on a Cortex-M target device."],
    EVENT, INITS,
    ["*   Replaces the default debug session startup routine. Optional."],
    ["*   Replaces the default target IF connection routine. Optional."],
    EVENT, EVENT,
    ["*   Replaces the default program download routine. Optional."],
    EVENT, INITS, EVENT, EVENT, EVENT, EVENT,
    ["*   Called upon loading a snapshot. Optional.", "*", "* Additional information",
     "*   This function is used to restore the target state in cases",
     "*   where values cannot simply be written to the target.",
     "*   Typical use: GPIO clock needs to be enabled, before", "*   GPIO is configured."],
    ["*   Called upon saving a snapshot. Optional.", "*", "* Additional information",
     "*   This function is usually used to save values of the target",
     "*   state which can either not be trivially read,",
     "*   or need to be restored in a specific way or order.",
     "*   Typically use: Memory Mapped Registers,", "*   such as PLL and GPIO configuration."],
    ["*   Called when an error ocurred. Optional."],
]

DOWNLOAD = [
    "//", "//  unsigned int SP;", "//  unsigned int PC;", "//  unsigned int VectorTableAddr;", "//",
    "//  VectorTableAddr = Elf.GetBaseAddr();", "//  //", "//  // Set up initial stack pointer", "//  //",
    "//  if (VectorTableAddr != 0xFFFFFFFF) {", "//    SP = Target.ReadU32(VectorTableAddr);",
    '//    Target.SetReg("SP", SP);', "//  } else {",
    '//    Util.Error("Project file error: failed to set initial SP", 1);', "//  }", "//  //",
    "//  // Set up entry point PC", "//  //", "//  PC = Elf.GetEntryPointPC();", "//",
    "//  if (PC != 0xFFFFFFFF) {", '//    Target.SetReg("PC", PC);',
    "//  } else if (VectorTableAddr != 0xFFFFFFFF) {", "//    PC = Target.ReadU32(VectorTableAddr + 4);",
    '//    Target.SetReg("PC", PC);', "//  } else {",
    '//    Util.Error("Project file error: failed to set entry point PC", 1);', "//  }",
]
assert len(DOWNLOAD) == 28
RESET = DOWNLOAD[:12] + DOWNLOAD[14:]  # without lines 13 and 14
assert len(RESET) == 26


def lines(items):
    return "".join(item + "\n" for item in items)


def header(file_name):
    text = FRAME_TOP + "\n"
    for banner in BANNER:
        left = (68 - len(banner)) // 2
        text += "*" + " " * left + banner.ljust(68 - left) + "*\n"
        assert len("*" + " " * left + banner.ljust(68 - left) + "*") == 70
    text += FRAME_BOTTOM + "\n\n"
    text += "File          : " + file_name + "\n"
    text += "Created       : " + DATE + "\n"
    text += "Telvo Version : " + VERSION + "\n\n"
    text += "Script rules  : " + RULES[0] + "\n"
    for rule in RULES[1:]:
        text += " " * 16 + rule + "\n"
    return text + "*/\n"


def doc_block(hid):
    indent = 6 if NAMES[hid] in ("TargetReset", "AfterTargetDownload") else 7
    closing = "**" if NAMES[hid] == "AfterTargetReset" else "*"
    return (FRAME_TOP + "\n" + lines(["*", "*" + " " * indent + NAMES[hid], "*", "* Function description"])
            + lines(INNER[hid]) + lines([closing, FRAME_BOTTOM, "*/"]))


def load_body(cmds):
    program = next((i for i, c in enumerate(cmds) if c.startswith("File.Open ")), -1)
    body = "  //\n  // Dialog-generated settings\n  //\n"
    body += "".join("  " + c + "\n" for i, c in enumerate(cmds) if i != program)
    body += "  //\n  // User settings\n  //\n"
    if program >= 0:
        body += "  " + cmds[program]
    return body


def generate(cmds, plugin_bodies):
    text = header("") + "\n"
    used = {}
    for hid, name in enumerate(NAMES):
        head = "void " + name + " (void) {\n"
        section = doc_block(hid)
        if hid == 0:
            section += head + load_body(cmds) + "\n}\n"
        elif hid in plugin_bodies:
            body = plugin_bodies[hid]
            used[hid] = body
            if body:
                section += head + body + "\n}\n"
            else:
                section += "//" + head + "//}\n"
        else:
            body = lines(RESET) if hid == 2 else lines(DOWNLOAD) if hid == 11 else ""
            used[hid] = body
            section += "//" + head + body + "//}\n"
        text += section + ("\n" if hid != 18 else "")
    if used.get(4) and used.get(4) == used.get(11):
        body = used[4]
        text = text.replace(body, "  _SetupTarget();")
        text += ("\n" + FRAME_TOP + "\n"
                 + lines(["*", "*       _SetupTarget", "*", "* Function description", "*   Setup the target.",
                          "*   Called by AfterTargetReset() and AfterTargetDownload().", "*",
                          "*   Auto-generated function. May be overridden by Telvo.", "*", FRAME_BOTTOM, "*/"])
                 + "void _SetupTarget(void) {\n" + body + "\n}")
    return text


FIVE = [
    'File.Open ("$(ProjectDir)/app.elf");',
    'Project.SetDevice ("STM32F407VG");',
    'Project.SetHostIF ("USB", "123456");',
    'Project.SetTargetIF ("SWD");',
    'Project.SetTIFSpeed ("4 MHz");',
]
SETUP_BODY = '  Util.Log ("setup");'

for name, text in [
    ("generated_empty.vorproj", generate([], {})),
    ("generated_five.vorproj", generate(FIVE, {})),
    ("generated_plugin.vorproj", generate([], {4: SETUP_BODY, 11: SETUP_BODY, 15: ""})),
]:
    with open(name, "w", newline="\n") as out:
        out.write(text)
