#pragma once

// A program of the unwinding corpus (or the demo) on its QEMU board under the engine, with the
// program model open and its code analysed, so that the call stack can be unwound at every stop;
// and the boards the corpus runs on. RAII: everything is released with the object. Fails (never
// skips) when QEMU, gdb-multiarch, the program or the core plug-in is missing.

#include "common/CallStackAsGdb.h"
#include "common/DeviceTestSupport.h"
#include "common/EngineOnQemu.h"
#include "common/GdbBacktrace.h"
#include "expr/QemuEngineSession.h"

#include "device/caches/TargetCaches.h"
#include "device/plugins/CoreModelLink.h"
#include "device/plugins/InstCache.h"
#include "program/links/FrameContext.h"
#include "program/model/ProgramModel.h"
#include "views/breakpoints/CallStack.h"

#include <QFile>
#include <QObject>

#include <cctype>
#include <string>
#include <vector>

struct UNWIND_BOARD
{
    const char *Name;
    QString QemuBinary;
    QStringList Machine;
    const char *Device; // in the device database
    int TargetIF;
    U32 CoreId;
};

inline const UNWIND_BOARD &UnwindBoard_Mps2An385()
{
    static const UNWIND_BOARD board{"mps2-an385",
                                    QStringLiteral("qemu-system-arm"),
                                    {"-M", "mps2-an385", "-cpu", "cortex-m3"},
                                    "MPS2-AN385",
                                    1,
                                    0x030000FF};
    return board;
}

inline const UNWIND_BOARD &UnwindBoard_Mps2An386()
{
    static const UNWIND_BOARD board{
        "mps2-an386", QStringLiteral("qemu-system-arm"), {"-M", "mps2-an386"}, "MPS2-AN386", 1, 0x0E0000FF};
    return board;
}

inline const UNWIND_BOARD &UnwindBoard_SifiveE()
{
    static const UNWIND_BOARD board{
        "sifive_e", QStringLiteral("qemu-system-riscv32"), {"-M", "sifive_e", "-bios", "none"}, "FE310", 0,
        0x13FFFFFF};
    return board;
}

// A test name for a program file ("unwind-gcc-cm3-O0.elf" gives "unwind_gcc_cm3_O0_elf").
inline std::string UnwindTestName(const char *elf)
{
    std::string name = elf;
    for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

class CUnwindOnQemu
{
public:
    // `extra` goes to QEMU after its fixed arguments (a QMP socket, for instance).
    CUnwindOnQemu(const UNWIND_BOARD &board, const QString &elf, U64 firstStop, const QStringList &extra = {})
        : Board(board), Elf(elf)
    {
        Error = QemuEngine_CheckTools(board.QemuBinary, elf, &ElfBytes);
        if (!Error.empty())
            return;
        CoreModelLink_Register();
        Error = Session.Start(board.QemuBinary, board.Machine, elf, board.CoreId, board.Device,
                              board.TargetIF, firstStop, extra);
        OpenProgram();
    }
    // Attaches to `halted`, a QEMU of the board running the program that another client left
    // halted at a stop of its choosing, and stays there.
    CUnwindOnQemu(const UNWIND_BOARD &board, const QString &elf, std::unique_ptr<CHaltedQemu> halted)
        : Board(board), Elf(elf)
    {
        Error = QemuEngine_CheckTools(board.QemuBinary, elf, &ElfBytes);
        if (!Error.empty())
            return;
        CoreModelLink_Register();
        Error = Session.Attach(std::move(halted), board.CoreId, board.Device, board.TargetIF);
        OpenProgram();
    }
    ~CUnwindOnQemu()
    {
        QObject::disconnect(CCallStack::GetInstance(), nullptr, &m_Receiver, nullptr);
        CCallStack::SetDepthLimit(m_Saved);
        CCallStack::GetInstance()->Clear();
        FrameContext_RegisterFrameServices(nullptr);
        ELF_Close();
        TargetCaches_InvalidateAll();
        CoreModelLink_Unregister();
    }
    CUnwindOnQemu(const CUnwindOnQemu &) = delete;
    CUnwindOnQemu &operator=(const CUnwindOnQemu &) = delete;

    U64 Symbol(const char *name) const { return ElfFunctionAddress(ElfBytes, name); }

    // Runs on to the next stop at `address`: empty when it got there.
    std::string RunTo(U64 address)
    {
        return QemuEngine_RunToBreakpoint(*Session.Device, *Session.Listener, address);
    }

    // Unwinds the call stack at the current stop and waits for it to be published: false when it
    // did not end within the time limit.
    bool Unwind(int limitMs = 10000)
    {
        const int before = Completed;
        CCallStack::GetInstance()->UnwindAll();
        return WaitWithEvents([&] { return Completed > before; }, limitMs);
    }

    // The published frames as gdb's backtrace names them, up to main (gdb stops there).
    static std::vector<GDB_FRAME> Frames() { return CallStack_FramesAsGdb(); }

    const UNWIND_BOARD &Board;
    QString Elf;
    QByteArray ElfBytes;
    CQemuEngineSession Session;
    std::string Error;
    int Completed = 0;

private:
    // The program model and the code analysis for the stop the session reached.
    void OpenProgram()
    {
        if (Error.empty() && ELF_Open(Elf) != 0)
            Error = "the program model could not open " + Elf.toStdString();
        if (Error.empty() && InstCache_Update() <= 0)
            Error = "no code of " + Elf.toStdString() + " was analysed";
        CallStack_RegisterFrameContext();
        m_Saved = CCallStack::GetDepthLimit();
        QObject::connect(CCallStack::GetInstance(), &CCallStack::UnwindComplete, &m_Receiver,
                         [this] { ++Completed; });
    }
    QObject m_Receiver;
    U32 m_Saved = 0;
};
