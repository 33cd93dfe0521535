#pragma once

// gdb-multiarch as the oracle of target state: a QEMU board started halted under its gdbstub,
// and a batch gdb run that stops the program where the test wants it and prints registers and
// memory. A test compares what the engine read with what gdb printed on a second QEMU of the
// same board and program, stopped at the same place.

#include "common/ChildProcess.h"
#include "common/GdbRemote.h"
#include "foundation/Types.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// A loopback port nobody listens on now; 0 when none could be had.
inline quint16 FreeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    quint16 port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

// Whether the loopback listener on `port` is a socket of process `pid`. A port chosen free can
// be taken by another test's emulator before this one binds it; a probe that reaches that
// emulator must not pass for this one's, or two gdbs meet on one gdbstub and one is turned away.
inline bool ListenerOwnedBy(pid_t pid, quint16 port)
{
    constexpr const char *kListenState = "0A";
    char wantedPort[8];
    std::snprintf(wantedPort, sizeof(wantedPort), ":%04X", unsigned(port));
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line); // the column titles
    std::string inode;
    while (inode.empty() && std::getline(table, line)) {
        // "sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ..."
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, node;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
            node;
        if (state == kListenState && local.size() > 5 && local.compare(local.size() - 5, 5, wantedPort) == 0)
            inode = node;
    }
    if (inode.empty())
        return false;
    const std::string wanted = "socket:[" + inode + "]";
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR *fds = ::opendir(folder.c_str());
    if (!fds)
        return false;
    bool owned = false;
    while (const dirent *fd = ::readdir(fds)) {
        char target[64];
        const std::string link = folder + "/" + fd->d_name;
        const ssize_t length = ::readlink(link.c_str(), target, sizeof(target) - 1);
        if (length > 0 && wanted.compare(0, std::string::npos, target, size_t(length)) == 0) {
            owned = true;
            break;
        }
    }
    ::closedir(fds);
    return owned;
}

// The address of a function symbol in a little-endian ELF32 (Thumb bit cleared), or 0.
inline U64 ElfFunctionAddress(const QByteArray &file, const char *name)
{
    auto at = [&](qsizetype offset, int size) -> U64 {
        U64 value = 0;
        if (offset >= 0 && offset + size <= file.size())
            std::memcpy(&value, file.constData() + offset, static_cast<size_t>(size));
        return value;
    };
    if (file.size() < 52 || !file.startsWith("\x7f"
                                             "ELF\x01\x01"))
        return 0;
    const U64 shoff = at(32, 4);
    const U64 shnum = at(48, 2);
    for (U64 i = 0; i < shnum; i++) {
        const qsizetype section = static_cast<qsizetype>(shoff + i * 40);
        if (at(section + 4, 4) != 2) // SHT_SYMTAB
            continue;
        const U64 strings = at(static_cast<qsizetype>(shoff + at(section + 24, 4) * 40) + 16, 4);
        const U64 symbols = at(section + 16, 4);
        const U64 count = at(section + 20, 4) / 16;
        for (U64 s = 0; s < count; s++) {
            const qsizetype symbol = static_cast<qsizetype>(symbols + s * 16);
            const qsizetype nameAt = static_cast<qsizetype>(strings + at(symbol, 4));
            if (nameAt < file.size() && std::strcmp(file.constData() + nameAt, name) == 0)
                return at(symbol + 4, 4) & ~U64{1};
        }
    }
    return 0;
}

// A QEMU board halted before its first instruction with its gdbstub on a loopback port; killed
// with the object. Started through the tests' own child runner, not QProcess, so tests that run
// beside the engine's threads can use it under the thread sanitizer.
class CHaltedQemu
{
public:
    // `extra` goes to QEMU after the fixed arguments (a QMP socket, for instance).
    CHaltedQemu(const QString &binary, const QStringList &machine, const QString &elf,
                const QStringList &extra = QStringList())
    {
        m_Program = telvo_test::findProgram(binary.toStdString());
        if (m_Program.empty())
            return;
        m_Args = {m_Program};
        for (const QString &arg : machine)
            m_Args.push_back(arg.toStdString());
        for (const char *arg :
             {"-S", "-nodefaults", "-display", "none", "-monitor", "none", "-serial", "null"})
            m_Args.emplace_back(arg);
        m_Args.insert(m_Args.end(), {"-kernel", elf.toStdString()});
        for (const QString &arg : extra)
            m_Args.push_back(arg.toStdString());
        Start();
    }
    ~CHaltedQemu() { Stop(); }
    CHaltedQemu(const CHaltedQemu &) = delete;
    CHaltedQemu &operator=(const CHaltedQemu &) = delete;

    // True once the gdbstub accepts connections. QEMU keeps a target halted by -S halted when a
    // client comes and goes, so probing the port does not disturb it.
    bool WaitListening(int limitMs = 10000)
    {
        if (m_Child.pid <= 0)
            return false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (std::chrono::steady_clock::now() < end) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(m_Port);
            const bool open =
                fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
            if (fd >= 0)
                ::close(fd);
            // Another emulator on the port means this QEMU's bind fails and it exits; the
            // restart below then takes a fresh port.
            if (open && ListenerOwnedBy(m_Child.pid, m_Port))
                return true;
            if (::waitpid(m_Child.pid, nullptr, WNOHANG) == m_Child.pid) {
                // Exited: reaped here, so no pid that may be reused is signalled. The free port
                // can be taken by another test's emulator between its choice and QEMU's bind, so
                // an early exit is tried again on a fresh port a few times.
                telvo_test::closeChildPipes(&m_Child);
                m_Child.pid = -1;
                if (++m_Restarts > kMaxRestarts || !Start())
                    return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    quint16 Port() const { return m_Port; }

private:
    static constexpr int kMaxRestarts = 4;

    bool Start()
    {
        m_Port = FreeLoopbackPort();
        if (m_Port == 0)
            return false;
        std::vector<std::string> argv = m_Args;
        argv.insert(argv.end(), {"-gdb", "tcp:127.0.0.1:" + std::to_string(m_Port)});
        if (telvo_test::startChild(m_Program, argv, nullptr, &m_Child) != telvo_test::ChildStart::Running) {
            m_Child = telvo_test::ChildPipes();
            return false;
        }
        return true;
    }
    void Stop()
    {
        if (m_Child.pid <= 0)
            return;
        ::kill(m_Child.pid, SIGKILL);
        telvo_test::closeChildPipes(&m_Child);
        ::waitpid(m_Child.pid, nullptr, 0);
        m_Child.pid = -1;
    }

    std::string m_Program;
    std::vector<std::string> m_Args; // without the gdbstub's port
    quint16 m_Port = 0;
    int m_Restarts = 0;
    // QEMU prints next to nothing with its serial port and monitor off, so its pipes are only
    // read when it is gone.
    telvo_test::ChildPipes m_Child;
};

// What a batch gdb run printed.
struct GDB_VIEW
{
    std::map<std::string, U64> Regs; // `info registers`
    std::vector<U64> Values;         // every value of every `x/...` line, in order
    U64 FirstValueAddress = ~U64(0); // the address that the first `x` line begins with
    QString Text;
};

// Runs gdb-multiarch in batch mode against the gdbstub on `port`: stops at `breakpoint` first
// when one is given (a gdb location such as "*bump"), then runs `commands` and parses
// `info registers` and `x` output. False when gdb could not run or did not finish in time.
inline bool RunGdb(const QString &elf, quint16 port, const QString &breakpoint, const QStringList &commands,
                   GDB_VIEW *view)
{
    QStringList args = {"-q", "-batch", "-nx", "-ex", "set confirm off", "-ex", "set pagination off"};
    for (const std::string &attach : telvo_test::GdbAttachCommands(port))
        args << "-ex" << QString::fromStdString(attach);
    if (!breakpoint.isEmpty())
        args << "-ex" << QStringLiteral("break %1").arg(breakpoint) << "-ex"
             << "continue";
    for (const QString &command : commands)
        args << "-ex" << command;
    args << elf;
    std::vector<std::string> argv = {"gdb-multiarch"};
    for (const QString &arg : args)
        argv.push_back(arg.toStdString());
    const telvo_test::ChildResult gdb = telvo_test::runChild(argv, 60000);
    // Errors go after the output: the parsing below looks at lines, not their order.
    view->Text = QString::fromStdString(gdb.out + gdb.err);
    if (!gdb.started || gdb.timedOut)
        return false;
    for (const QString &line : view->Text.split('\n')) {
        // "r0             0x0                 0" / "0x20000010 <g_sensor>:	0x07	0x00 ..."
        const QStringList fields = line.simplified().split(' ');
        // Only x's lines have a tab after the colon ("0x50 in f () at a.c:40" has none).
        const int colon = line.indexOf(QStringLiteral(":\t"));
        if (line.startsWith("0x") && colon > 0) {
            if (view->FirstValueAddress == ~U64(0))
                view->FirstValueAddress =
                    QString(fields[0]).remove(QLatin1Char(':')).toULongLong(nullptr, 16);
            for (const QString &word : line.mid(colon + 1).simplified().split(' ', Qt::SkipEmptyParts))
                view->Values.push_back(word.toULongLong(nullptr, 16));
        } else if (fields.size() >= 2 && fields[1].startsWith("0x") && !fields[0].startsWith("0x")) {
            view->Regs[fields[0].toStdString()] = fields[1].toULongLong(nullptr, 16);
        }
    }
    return true;
}

// The oracle of an ARM program on QEMU mps2-an385: a QEMU of its own, halted at reset, stopped
// at `breakpoint` (none: stays at reset), then `commands`. The QEMU is killed afterwards.
inline bool RunGdbOracle(const QString &elf, const QString &breakpoint, const QStringList &commands,
                         GDB_VIEW *view)
{
    CHaltedQemu qemu(QStringLiteral("qemu-system-arm"), {"-M", "mps2-an385"}, elf);
    if (!qemu.WaitListening()) {
        view->Text = QStringLiteral("qemu-system-arm did not start");
        return false;
    }
    return RunGdb(elf, qemu.Port(), breakpoint, commands, view);
}

// The PCs gdb reaches on its own QEMU of the ARM board: stopped at `breakpoint` (none: stays
// at reset), then `setup` commands, then each of `steps` (a gdb command such as "stepi") with
// the PC printed after it. One PC per step; fewer when gdb failed (its text says why).
inline std::vector<U64> GdbPCsAfterSteps(const QString &elf, const QString &breakpoint,
                                         const QStringList &setup, const QStringList &steps, GDB_VIEW *view)
{
    static const QString marker = QStringLiteral("GDB-PC=");
    QStringList commands = setup;
    for (const QString &step : steps)
        commands << step << QStringLiteral("printf \"%1%x\\n\", $pc").arg(marker);
    std::vector<U64> pcs;
    if (!RunGdbOracle(elf, breakpoint, commands, view))
        return pcs;
    for (const QString &line : view->Text.split('\n')) {
        if (line.startsWith(marker))
            pcs.push_back(line.mid(marker.size()).trimmed().toULongLong(nullptr, 16));
    }
    return pcs;
}

// Every PC gdb's `stepi` passes through on its own QEMU of the ARM board, from reset up to (not
// including) the first arrival at `stop`, oldest first: the instructions the program runs from
// reset to a breakpoint there. At most `limit` steps; empty when gdb failed or `stop` was not
// reached in them (its text says why). gdb's single steps leave interrupts masked.
inline std::vector<U64> GdbStepiPCsFromResetTo(const QString &elf, U64 stop, unsigned limit, GDB_VIEW *view)
{
    static const char marker[] = "GDB-PC=";
    static const char reached[] = "GDB-REACHED";
    CHaltedQemu qemu(QStringLiteral("qemu-system-arm"), {"-M", "mps2-an385"}, elf);
    if (!qemu.WaitListening()) {
        view->Text = QStringLiteral("qemu-system-arm did not start");
        return {};
    }
    // gdb's own loop: one batch run instead of one command line per step.
    char folder[] = "/tmp/telvo-gdb-stepi-XXXXXX";
    if (!::mkdtemp(folder)) {
        view->Text = QStringLiteral("no temporary folder");
        return {};
    }
    const std::string script = std::string(folder) + "/steps.gdb";
    {
        std::ofstream out(script);
        out << "set $steps = 0\n"
            << "while $pc != " << stop << " && $steps < " << limit << "\n"
            << "  printf \"" << marker << "%x\\n\", $pc\n"
            << "  stepi\n"
            << "  set $steps = $steps + 1\n"
            << "end\n"
            << "if $pc == " << stop << "\n"
            << "  printf \"" << reached << "\\n\"\n"
            << "end\n";
    }
    std::vector<std::string> argv = {
        "gdb-multiarch", "-q", "-batch", "-nx", "-ex", "set confirm off", "-ex", "set pagination off"};
    for (const std::string &attach : telvo_test::GdbAttachCommands(qemu.Port()))
        argv.insert(argv.end(), {"-ex", attach});
    argv.insert(argv.end(), {"-x", script, elf.toStdString()});
    // Only ends a hang: thousands of steps over the gdbstub take seconds to tens of seconds.
    const telvo_test::ChildResult gdb = telvo_test::runChild(argv, 600000);
    ::unlink(script.c_str());
    ::rmdir(folder);
    view->Text = QString::fromStdString(gdb.err);
    std::vector<U64> pcs;
    bool done = false;
    std::istringstream lines(gdb.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(marker, 0) == 0)
            pcs.push_back(std::stoull(line.substr(sizeof marker - 1), nullptr, 16));
        else if (line.rfind(reached, 0) == 0)
            done = true;
    }
    if (!gdb.started || gdb.timedOut || !done)
        return {};
    return pcs;
}
