#pragma once

// gdb-multiarch's view of a program's call stacks: one QEMU of its own (halted at reset), one batch
// gdb that sets a breakpoint at each given address, continues once per expected stop and prints
// `bt` there, followed by optional commands per stop. The frames of every stop are parsed into
// function names and source lines; the raw text is kept for failure messages. RAII: QEMU is gone
// when the constructor returns.

#include "common/ChildProcess.h"
#include "common/GdbOracle.h"

#include <QString>
#include <QStringList>

#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

struct GDB_FRAME
{
    std::string Func; // "<signal handler called>" for an exception entry
    int Line = 0;     // 0 when gdb names none
    bool operator==(const GDB_FRAME &other) const = default;
};

inline std::ostream &operator<<(std::ostream &out, const GDB_FRAME &frame)
{
    return out << frame.Func << ":" << frame.Line;
}

// The part of gdb's output between two marker texts (the first `from`, the next `to` after it);
// empty when `from` is missing, up to the end when `to` is.
inline std::string GdbTextBetween(const std::string &text, const std::string &from, const std::string &to)
{
    const size_t begin = text.find(from);
    if (begin == std::string::npos)
        return {};
    const size_t end = text.find(to, begin);
    return text.substr(begin + from.size(),
                       end == std::string::npos ? std::string::npos : end - begin - from.size());
}

// "name = value" lines of `info args`, `info locals` and `print`, in order.
inline std::vector<std::pair<std::string, std::string>> GdbParseAssignments(const std::string &text)
{
    static const std::regex assignment(R"(^([A-Za-z_][A-Za-z0-9_]*) = (.*?)\s*$)");
    std::vector<std::pair<std::string, std::string>> values;
    std::istringstream lines(text);
    std::string line;
    std::smatch match;
    while (std::getline(lines, line))
        if (std::regex_match(line, match, assignment))
            values.emplace_back(match[1].str(), match[2].str());
    return values;
}

// Register lines of `info registers` ("r4             0x20003fd0          536887248"): name and value.
inline std::map<std::string, U64> GdbParseRegisters(const std::string &text)
{
    static const std::regex registerLine(R"(^([a-z][a-z0-9]*)\s+(0x[0-9a-fA-F]+)\s.*$)");
    std::map<std::string, U64> values;
    std::istringstream lines(text);
    std::string line;
    std::smatch match;
    while (std::getline(lines, line))
        if (std::regex_match(line, match, registerLine))
            values[match[1].str()] = std::stoull(match[2].str(), nullptr, 16);
    return values;
}

struct GDB_STOP
{
    U64 Address = 0;               // the breakpoint address gdb reported the stop at
    std::vector<GDB_FRAME> Frames; // `bt`, innermost first
    std::string Text;              // everything gdb printed for this stop
};

// One entry per `bt` frame line that `frameLine` matches (its first group the frame number), made
// by `entry` from the match, innermost first; numbering gaps end the list.
template <class ENTRY, class MAKE_ENTRY>
std::vector<ENTRY> GdbParseFrameLines(const std::string &text, const std::regex &frameLine, MAKE_ENTRY entry)
{
    std::vector<ENTRY> entries;
    std::istringstream lines(text);
    std::string line;
    std::smatch match;
    while (std::getline(lines, line))
        if (std::regex_match(line, match, frameLine) && std::stoul(match[1].str()) == entries.size())
            entries.push_back(entry(match));
    return entries;
}

// The frames of `bt` output lines ("#1  0x000001ac in outer (seed=5) at unwind.c:66",
// "#2  inline11 (x=62) at unwind.c:74", "#2  <signal handler called>").
inline std::vector<GDB_FRAME> GdbParseBacktrace(const std::string &text)
{
    static const std::regex frameLine(
        R"(^#([0-9]+)\s+(?:0x[0-9a-fA-F]+ in )?(<signal handler called>|[A-Za-z_][A-Za-z0-9_.]*|\?\?)(.*?)(?: at [^ ]*:([0-9]+))?\s*$)");
    return GdbParseFrameLines<GDB_FRAME>(text, frameLine, [](const std::smatch &match) {
        return GDB_FRAME{match[2].str(), match[4].matched ? std::stoi(match[4].str()) : 0};
    });
}

// The address `bt` prints for each frame ("#3  0x00000100 in ?? ()"), innermost first; 0 for a
// frame printed without one (the innermost, an inlined one).
inline std::vector<U64> GdbParseFrameAddresses(const std::string &text)
{
    static const std::regex frameLine(R"(^#([0-9]+)\s+(?:(0x[0-9a-fA-F]+) in )?.*$)");
    return GdbParseFrameLines<U64>(text, frameLine, [](const std::smatch &match) {
        return match[2].matched ? U64(std::stoull(match[2].str(), nullptr, 16)) : U64(0);
    });
}

// What `info frame` says of one frame: the caller's PC ("saved pc"), whether the frame is an
// inlined instance, and where it saved its caller's registers ("lr at 0x203fffe4").
struct GDB_FRAME_INFO
{
    U64 SavedPC = 0;
    bool Inlined = false;
    std::map<std::string, U64> SavedAt;
};

// The frames of `frame apply all -q info frame`, innermost first; numbering gaps end the list.
inline std::vector<GDB_FRAME_INFO> GdbParseFrameInfos(const std::string &text)
{
    static const std::regex level(R"(^Stack level ([0-9]+), frame at .*$)");
    static const std::regex savedPC(R"(saved pc = (0x[0-9a-fA-F]+))");
    static const std::regex savedAt(R"(([A-Za-z_][A-Za-z0-9_]*) at (0x[0-9a-fA-F]+))");
    std::vector<GDB_FRAME_INFO> infos;
    bool inList = false; // within the current frame's "Saved registers:" lines
    std::istringstream lines(text);
    std::string line;
    std::smatch match;
    while (std::getline(lines, line)) {
        if (std::regex_match(line, match, level)) {
            if (std::stoul(match[1].str()) != infos.size())
                break;
            infos.emplace_back();
            inList = false;
            continue;
        }
        if (infos.empty())
            continue;
        GDB_FRAME_INFO &info = infos.back();
        if (std::regex_search(line, match, savedPC))
            info.SavedPC = std::stoull(match[1].str(), nullptr, 16);
        if (line.find("inlined into frame") != std::string::npos)
            info.Inlined = true;
        if (line.rfind(" Saved registers:", 0) == 0) {
            inList = true;
            continue;
        }
        if (inList && line.rfind("  ", 0) == 0)
            for (auto at = std::sregex_iterator(line.begin(), line.end(), savedAt);
                 at != std::sregex_iterator(); ++at)
                info.SavedAt[(*at)[1].str()] = std::stoull((*at)[2].str(), nullptr, 16);
        else
            inList = false;
    }
    return infos;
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

class CGdbBacktraces
{
public:
    // `stopCommands` run after `bt` at every stop; `setupCommands` before gdb attaches.
    CGdbBacktraces(const QString &elf, const QString &qemuBinary, const QStringList &machine,
                   const std::vector<U64> &breakpoints, const QStringList &stopCommands = {},
                   const QStringList &setupCommands = {})
        : CGdbBacktraces(elf, qemuBinary, machine, AddressLocations(breakpoints), stopCommands, setupCommands)
    {}
    // Breakpoints at gdb locations ("*0x1f0", "func" after its prologue).
    CGdbBacktraces(const QString &elf, const QString &qemuBinary, const QStringList &machine,
                   const QStringList &breakpoints, const QStringList &stopCommands = {},
                   const QStringList &setupCommands = {})
    {
        CHaltedQemu qemu(qemuBinary, machine, elf);
        if (!qemu.WaitListening()) {
            Error = qemuBinary.toStdString() + " did not start";
            return;
        }
        std::vector<std::string> argv = {"gdb-multiarch", "-q", "-batch", "-nx"};
        const auto command = [&argv](const QString &text) {
            argv.push_back("-ex");
            argv.push_back(text.toStdString());
        };
        command(QStringLiteral("set confirm off"));
        command(QStringLiteral("set pagination off"));
        command(QStringLiteral("set width 0"));
        for (const QString &setup : setupCommands)
            command(setup);
        for (const std::string &attach : telvo_test::GdbAttachCommands(qemu.Port()))
            command(QString::fromStdString(attach));
        for (const QString &location : breakpoints)
            command(QStringLiteral("break %1").arg(location));
        for (qsizetype i = 0; i < breakpoints.size(); ++i) {
            command(QStringLiteral("continue"));
            command(QStringLiteral("echo @@stop\\n"));
            command(QStringLiteral("print/x $pc"));
            command(QStringLiteral("bt"));
            for (const QString &extra : stopCommands)
                command(extra);
        }
        command(QStringLiteral("echo @@end\\n"));
        argv.push_back(elf.toStdString());
        const telvo_test::ChildResult gdb = telvo_test::runChild(argv, 120000);
        Text = gdb.out + gdb.err;
        if (!gdb.started || gdb.timedOut) {
            Error = "gdb-multiarch did not run to the end:\n" + Text;
            return;
        }
        size_t at = Text.find("@@stop\n");
        while (at != std::string::npos) {
            const size_t next = Text.find("@@stop\n", at + 1);
            GDB_STOP stop;
            stop.Text = Text.substr(at + 7, next == std::string::npos ? std::string::npos : next - at - 7);
            const size_t printed = stop.Text.find("= 0x");
            if (printed != std::string::npos)
                stop.Address = std::stoull(stop.Text.substr(printed + 2), nullptr, 16);
            stop.Frames = GdbParseBacktrace(stop.Text);
            Stops.push_back(stop);
            at = next;
        }
        if (Stops.size() != size_t(breakpoints.size()))
            Error = "gdb stopped " + std::to_string(Stops.size()) + " times instead of " +
                    std::to_string(breakpoints.size()) + ":\n" + Text;
    }

    static QStringList AddressLocations(const std::vector<U64> &addresses)
    {
        QStringList locations;
        for (U64 address : addresses)
            locations << QStringLiteral("*0x%1").arg(address, 0, 16);
        return locations;
    }

    std::vector<GDB_STOP> Stops;
    std::string Text;
    std::string Error; // empty when every stop was reached
};
