#pragma once

// The published call stack as gdb's backtrace names its frames: function names ("??" without
// one, "<signal handler called>" for an exception entry the core plug-in unwound) and source
// lines, up to main (gdb stops there), to compare with GdbParseBacktrace's frames; and each
// frame's return-address text as gdb's `info frame` places the return address.

#include "common/GdbBacktrace.h"

#include "views/breakpoints/CallStack.h"

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

inline std::vector<GDB_FRAME> CallStack_FramesAsGdb()
{
    const QList<CCallFrame> frames = CCallStack::GetInstance()->GetFrames();
    std::vector<GDB_FRAME> result;
    for (qsizetype i = 0; i < frames.size(); ++i) {
        const CCallFrame &frame = frames[i];
        GDB_FRAME named;
        if (frame.IsPluginUnwound)
            named.Func = "<signal handler called>";
        else if (!frame.Func)
            named.Func = "??";
        else
            named.Func = frame.GetFuncName().toStdString();
        if (!frame.IsPluginUnwound)
            named.Line = frame.GetSrcLoc(i > 0 ? &frames[i - 1] : nullptr).Line;
        result.push_back(named);
        if (named.Func == "main")
            break;
    }
    return result;
}

// A frame's return-address text (the form with "0x") as gdb's `info frame` tells it: "<inline>",
// "[slot]: saved PC", or, for an address still in its register, the register's name and ": saved
// PC" (gdb and this debugger name registers differently: only the form is compared). `FormOnly`:
// the numbers depend on when an interrupt came (where it stopped the code, whether the FPU
// context was stacked), which differs between two QEMUs: only the form is compared.
struct GDB_RET_ADDR
{
    std::string Text;
    bool InRegister = false;
    bool FormOnly = false;
    bool Matches(const std::string &ours) const
    {
        static const std::regex inMemory(R"(^\[0x[0-9A-F]{8}\]: 0x[0-9A-F]{8}$)");
        static const std::regex inRegister(R"(^[^\[].*: 0x[0-9A-F]{8}$)");
        if (Text == "<inline>")
            return ours == Text;
        if (FormOnly)
            return std::regex_match(ours, InRegister ? inRegister : inMemory);
        if (!InRegister)
            return ours == Text;
        return std::regex_match(ours, inRegister) &&
               ours.compare(ours.size() - Text.size(), Text.size(), Text) == 0;
    }
};

inline std::ostream &operator<<(std::ostream &out, const GDB_RET_ADDR &expected)
{
    return out << (expected.InRegister ? "<register>" : "") << expected.Text
               << (expected.FormOnly ? " (form only)" : "");
}

// Where gdb says frame `level`'s return address is saved: the slot of the PC, or of the
// return-address register (lr, ra); an exception entry stacks the PC right after lr. A frame that
// left the register alone keeps it where an inner frame saved it. 0: still in the register.
inline U64 GdbReturnAddressSlot(const std::vector<GDB_FRAME_INFO> &infos,
                                const std::vector<GDB_FRAME> &frames, size_t level)
{
    const auto &saved = infos[level].SavedAt;
    if (saved.count("pc"))
        return saved.at("pc");
    const bool exceptionEntry = level < frames.size() && frames[level].Func == "<signal handler called>";
    for (size_t inner = level + 1; inner-- > 0;)
        for (const char *reg : {"lr", "ra"})
            if (infos[inner].SavedAt.count(reg))
                return infos[inner].SavedAt.at(reg) + (inner == level && exceptionEntry ? 4 : 0);
    return 0;
}

// The expected return-address texts of a stop whose gdb commands included
// `frame apply all -q info frame`, innermost first (32-bit targets: eight digits).
inline std::vector<GDB_RET_ADDR> GdbReturnAddresses(const GDB_STOP &stop)
{
    const auto hex = [](U64 value) {
        char text[24];
        std::snprintf(text, sizeof(text), "0x%08llX", static_cast<unsigned long long>(value));
        return std::string(text);
    };
    const std::vector<GDB_FRAME_INFO> infos = GdbParseFrameInfos(stop.Text);
    // Up to the frame an exception interrupted (one beyond the exception entry), the numbers
    // depend on the moment of the interrupt.
    size_t timed = 0;
    for (size_t level = 0; level < stop.Frames.size(); ++level)
        if (stop.Frames[level].Func == "<signal handler called>")
            timed = level + 2;
    std::vector<GDB_RET_ADDR> expected;
    for (size_t level = 0; level < infos.size(); ++level) {
        if (infos[level].Inlined) {
            expected.push_back({"<inline>"});
            continue;
        }
        const U64 slot = GdbReturnAddressSlot(infos, stop.Frames, level);
        const std::string address = ": " + hex(infos[level].SavedPC);
        GDB_RET_ADDR entry =
            slot ? GDB_RET_ADDR{"[" + hex(slot) + "]" + address} : GDB_RET_ADDR{address, true};
        entry.FormOnly = level < timed;
        expected.push_back(entry);
    }
    return expected;
}
