// The fixed grammar of probe command strings (RADAZIRU_ExecCommand and script files). Nothing outside
// it is accepted, and nothing is ever forwarded to a server's or QEMU's own command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorta {

enum class CommandKind
{
    SetQLTAddr,         // SetQLTAddr 0x20000400
    SetQLTSearchRanges, // SetQLTSearchRanges 0x20000000 0x10000, 0x20010000 0x8000
    ReadIntoTraceCache, // ReadIntoTraceCache 0x08000100 0x40
    TraceSampleAdjust,  // TraceSampleAdjust TD = 2000 | TD0 = 2000 TD1 = 1500
    PortWidth,          // PortWidth=4
    TraceSetEnableTimestamps,
    SelectTraceSource,
    ScriptFile, // ScriptFile=<path to end of line>
    Device,     // device=<name to end of line>
    HideDeviceSelection,
    SupplyPower,
    DisableAutoUpdateFW,
    SuppressControlPanel,
    SuppressBGThread,
    SuppressEmuUSBDialog,
    QemuInstructionTrace, // QemuInstructionTrace = 1: the QEMU probe traces from its execution log
};

struct ProbeCommand
{
    CommandKind kind = CommandKind::SetQLTAddr;
    std::vector<uint64_t> numbers; // the numeric arguments in order (pairs for search ranges)
    std::string text;              // the literal value of ScriptFile and device
};

constexpr size_t kMaxCommandLength = 1023;
constexpr size_t kMaxQltSearchRanges = 50;

// Parses one command line. 0, or -1 with a one-line reason in *error.
int command_parse(const std::string &line, ProbeCommand *command, std::string *error);

// Splits a script file's text into the commands to run: one per line, blank lines and lines starting
// with '#' skipped. A document that begins with '<' is a settings document: nothing to run. A line
// that does not parse, or a nested ScriptFile, fails the whole script with its line number.
int command_parseScript(const std::string &text, std::vector<ProbeCommand> *commands, std::string *error);

} // namespace vorta
