#pragma once

// The pair of QEMUs of the data windows' oracle tests: gdb-multiarch runs one to its breakpoints
// and records what its stop commands print; Telvo's engine then stands on a second one, started
// with a QMP socket for reading back writes, at the first of those stops. One per test suite.

#include "common/GdbBacktrace.h"
#include "views/breakpoints/UnwindOnQemu.h"

#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <string>

class CEngineAndGdbAtStop
{
public:
    CEngineAndGdbAtStop(const UNWIND_BOARD &board, const QString &elf, const QStringList &breakpoints,
                        const QStringList &stopCommands)
        : Gdb(std::make_unique<CGdbBacktraces>(elf, board.QemuBinary, board.Machine, breakpoints,
                                               stopCommands))
    {
        if (!Gdb->Error.empty() || Gdb->Stops.empty())
            return;
        QmpPath = m_Dir.filePath(QStringLiteral("qmp.sock"));
        Target = std::make_unique<CUnwindOnQemu>(
            board, elf, Gdb->Stops[0].Address,
            QStringList{QStringLiteral("-qmp"), QStringLiteral("unix:%1,server=on,wait=off").arg(QmpPath)});
    }
    ~CEngineAndGdbAtStop()
    {
        Target.reset(); // the engine's QEMU goes before its socket's folder
    }
    CEngineAndGdbAtStop(const CEngineAndGdbAtStop &) = delete;
    CEngineAndGdbAtStop &operator=(const CEngineAndGdbAtStop &) = delete;

    // What went wrong on the way, empty when both stand at the stop.
    std::string Problem() const
    {
        if (!Gdb->Error.empty())
            return Gdb->Error;
        if (Gdb->Stops.empty())
            return "gdb reached no stop: " + Gdb->Text;
        if (!Target)
            return "no engine";
        return Target->Error;
    }

private:
    QTemporaryDir m_Dir;

public:
    std::unique_ptr<CGdbBacktraces> Gdb;
    std::unique_ptr<CUnwindOnQemu> Target;
    QString QmpPath;
};
