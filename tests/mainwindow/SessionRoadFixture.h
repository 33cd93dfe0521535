#pragma once

// A main window with the program's debug windows that starts debug sessions on a QEMU board
// through the probe library: a trusted project in a temporary folder names the board and the
// program and defines every session hook, and the test answers every modal question; the
// handlers that ran are read from the session's debug log. The oracles are the toolchain's own tools (nm,
// objcopy, readelf).

#include "ConsoleTyping.h"
#include "DebugWindowsFixture.h"
#include "SessionLog.h"

#include "commands/project/Project.h"
#include "commands/script/ScriptHost.h"
#include "commands/script/TrustedFolders.h"
#include "common/DeviceTestSupport.h"
#include "common/ModalAnswers.h"
#include "common/QemuChildren.h"
#include "common/TestTimeScale.h"
#include "device/Device.h"
#include "device/plugins/CoreModelLink.h"
#include "device/plugins/CorePluginHost.h"
#include "foundation/Log.h"
#include "foundation/SysVars.h"
#include "gui/StatusBar.h"
#include "program/model/ProgramModel.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// One QEMU board and the tools that know its program.
struct SESSION_BOARD
{
    const char *Name;      // the test's name for it
    const char *Device;    // Project.SetDevice's argument
    const char *TargetIF;  // Project.SetTargetIF's argument
    const char *Program;   // in the built target programs
    const char *Qemu;      // the QEMU the probe library starts
    const char *Toolchain; // prefix of nm and objcopy
    U64 ResetVectorOffset; // where in the loaded image the reset address stands; all ones: the entry point
};

inline const SESSION_BOARD kArmBoard{"mps2-an385",      "MPS2-AN385",     "SWD", "cm3_demo.elf",
                                     "qemu-system-arm", "arm-none-eabi-", 4};
inline const SESSION_BOARD kRiscvBoard{
    "sifive_e", "FE310", "JTAG", "rv32_demo.elf", "qemu-system-riscv32", "riscv64-unknown-elf-", ~U64(0)};

// The hooks of a full session without replacement handlers, in the order they run.
inline const QStringList kSessionHooks{
    QStringLiteral("BeforeTargetConnect"),  QStringLiteral("AfterTargetConnect"),
    QStringLiteral("BeforeTargetReset"),    QStringLiteral("AfterTargetReset"),
    QStringLiteral("BeforeTargetDownload"), QStringLiteral("AfterTargetDownload"),
    QStringLiteral("OnStartupComplete"),    QStringLiteral("AfterTargetHalt"),
    QStringLiteral("BeforeTargetResume"),   QStringLiteral("BeforeTargetDisconnect"),
    QStringLiteral("AfterTargetDisconnect")};

class SessionRoadFixture : public DebugWindowsFixture
{
protected:
    void SetUp() override
    {
        DebugWindowsFixture::SetUp();
        ASSERT_TRUE(m_Dir.isValid());
        ASSERT_TRUE(TrustedFolders_Add(m_Dir.path()));
        CorePlugin_SetPluginDir(QStringLiteral(TELVO_BINARY_DIR "/plugins/core"));
        m_Answers.OnDialog = [this](QDialog *dialog) { Answer(dialog); };
        // The engine as the program's start-up makes it: on the probe library, with the program
        // model linked to the core layer.
        CoreModelLink_Register();
        DrainEvents();
        m_Device = std::make_unique<CDevice>();
        ShowAndWaitForInit();
    }
    void TearDown() override
    {
        if (CDevice *device = CDevice::GetExisting(); device && device->IsConnected()) {
            m_Window->DisconnectTarget();
            EXPECT_TRUE(
                QTest::qWaitFor([device] { return !device->IsConnected(); }, telvo_test::ScaledMs(60000)))
                << "the target disconnected when the test ended";
        }
        DebugWindowsFixture::TearDown();
        ELF_Close();
        m_Device.reset();
        DrainEvents();
        CoreModelLink_Unregister();
        CorePlugin_Deinit();
        CorePlugin_SetPluginDir(QString());
        EXPECT_TRUE(QemuChildren().empty());
    }

    // What the test answers to a modal dialog: Yes where there is one, else the first button.
    void Answer(QDialog *dialog)
    {
        Asked.append(dialog->windowTitle().trimmed());
        if (auto *box = dialog->findChild<QDialogButtonBox *>()) {
            QAbstractButton *button = box->button(QDialogButtonBox::Yes);
            if (!button)
                button = box->button(QDialogButtonBox::Ok);
            if (button) {
                button->click();
                return;
            }
        }
        dialog->accept();
    }

    static QString ProgramPath(const SESSION_BOARD &board)
    {
        return QStringLiteral(TELVO_TARGETS_DIR "/") + QLatin1String(board.Program);
    }

    // The board's QEMU and tools are installed and its program built (a missing one fails).
    static void CheckTools(const SESSION_BOARD &board)
    {
        for (const QString &tool :
             {QString::fromLatin1(board.Qemu), QString::fromLatin1(board.Toolchain) + "nm",
              QString::fromLatin1(board.Toolchain) + "objcopy", QStringLiteral("readelf")})
            ASSERT_FALSE(QStandardPaths::findExecutable(tool).isEmpty())
                << tool.toStdString() << " is not installed";
        ASSERT_TRUE(QFile::exists(ProgramPath(board))) << board.Program << " not built";
    }

    // Writes and opens the project: the board, the program and every hook (`extra` adds
    // functions, `loadLines` commands of OnProjectLoad before the program opens); waits until
    // its open has ended. An empty `gdbServer` lets the probe library start the board;
    // "host:port" attaches to a GDB server that runs already.
    void OpenProject(const SESSION_BOARD &board, const QString &extra = QString(),
                     const QString &gdbServer = QString(), const QString &loadLines = QString())
    {
        const QString hostIF = gdbServer.isEmpty() ? QStringLiteral("\"USB\", \"\"")
                                                   : QStringLiteral("\"IP\", \"%1\"").arg(gdbServer);
        QString text = QStringLiteral("void OnProjectLoad (void) {\n"
                                      "  Project.SetDevice (\"%1\");\n"
                                      "  Project.SetHostIF (%4);\n"
                                      "  Project.SetTargetIF (\"%2\");\n"
                                      "%5"
                                      "  File.Open (\"%3\");\n"
                                      "}\n")
                           .arg(QLatin1String(board.Device), QLatin1String(board.TargetIF),
                                ProgramPath(board), hostIF, loadLines);
        for (const QString &hook : kSessionHooks)
            text += QStringLiteral("void %1 (void) {\n}\n").arg(hook);
        text += extra;
        const QString path = m_Dir.filePath(QStringLiteral("session.vorproj"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
        file.close();
        ASSERT_EQ(m_Window->OpenFile(path), CMainWindow::OPEN_FILE_DONE);
        ASSERT_TRUE(
            QTest::qWaitFor([this] { return !m_Window->IsOpeningFile(); }, telvo_test::ScaledMs(60000)));
        ASSERT_TRUE(ELF_ProgramLoaded.load()) << m_Log.Text().toStdString();
        // The open is over only once the script's device is set up with its core plug-in: a
        // user may press Start at once.
        ASSERT_TRUE(ACTION_IsEnabled(ACTION_ID_DEBUG_START)) << m_Log.Text().toStdString();
    }

    // Opens `board`'s project tracing through QEMU's execution log, starts the session, shows the
    // Instruction Trace window and runs on to a breakpoint at `address`.
    void RunTracedTo(const SESSION_BOARD &board, U64 address, int limitMs = 60000)
    {
        ASSERT_NO_FATAL_FAILURE(OpenProject(
            board, QString(), QString(), QStringLiteral("  Project.SetTraceSource (\"Trace Buffer\");\n")));
        {
            char answer[256] = {};
            std::lock_guard pass(m_Device->GetGlobalLock());
            ASSERT_EQ(m_Device->ExecVortaCmd("QemuInstructionTrace = 1", sizeof answer, answer, true), 0)
                << answer;
        }
        Start();
        ASSERT_TRUE(WaitForStop(limitMs)) << m_Log.Text().toStdString();
        TypeIntoConsole(QStringLiteral("Window.Show \"Instruction Trace\""));
        TypeIntoConsole(QStringLiteral("Break.Set 0x%1").arg(address, 0, 16));
        TypeIntoConsole(QStringLiteral("Debug.Continue"));
        ASSERT_TRUE(QTest::qWaitFor(
            [address] {
                CDevice *device = CDevice::GetExisting();
                return device && device->IsHalted() && device->GetCurrentPC() == address;
            },
            telvo_test::ScaledMs(limitMs)))
            << m_Log.Text().toStdString();
    }

    // The hooks that ran, in order.
    QStringList HooksRun() const { return m_Log.HandlersRun(); }
    int LogCount(const QString &text) const { return m_Log.Count(text); }

    // Starts the session the way a user does: the Start command.
    void Start()
    {
        ASSERT_TRUE(ACTION_IsEnabled(ACTION_ID_DEBUG_START)) << "Start is disabled";
        ACTION_Exec(ACTION_ID_DEBUG_START);
    }

    // Waits until the device is halted, connected and its report has reached the main window.
    bool WaitForStop(int limitMs = 60000)
    {
        return QTest::qWaitFor(
            [] {
                CDevice *device = CDevice::GetExisting();
                return device && device->IsConnected() && device->IsHalted() &&
                       SysVar_GetValue(SysVar_GetRow(VAR_INITIAL_PROGRAM_OP_COMPLETE)) == 1;
            },
            telvo_test::ScaledMs(limitMs));
    }

    // The status bar's status text once its refresh has run.
    QString StatusText()
    {
        QTest::qWait(2 * CStatusBar::REFRESH_DELAY_MS);
        auto *label = m_Window->findChild<QLabel *>(QStringLiteral("labelStatus"));
        return label ? label->text() : QString();
    }

    // Runs a tool; false when it could not run or failed. `out` (may be null) gets its output.
    static bool Tool(const QString &program, const QStringList &arguments, QByteArray *out = nullptr)
    {
        QProcess process;
        process.start(program, arguments);
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0)
            return false;
        if (out)
            *out = process.readAllStandardOutput();
        return true;
    }

    // nm's address of a symbol.
    static U64 NmAddress(const SESSION_BOARD &board, const char *symbol)
    {
        QByteArray out;
        if (!Tool(QString::fromLatin1(board.Toolchain) + "nm", {ProgramPath(board)}, &out))
            return ~U64(0);
        for (const QByteArray &line : out.split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() == 3 && fields[2] == symbol)
                return fields[0].toULongLong(nullptr, 16);
        }
        return ~U64(0);
    }

    static U64 Var(int id) { return SysVar_GetValue(SysVar_GetRow(id)); }
    static void SetVar(int id, U64 value) { SysVar_SetValue(SysVar_GetRow(id), value, false); }
    static void SetVarText(int id, const char *text)
    {
        SysVar_SetValueFromText(SysVar_GetRow(id), text, false);
    }

    CSessionLog m_Log;
    std::unique_ptr<CDevice> m_Device;
    QTemporaryDir m_Dir;
    CModalAnswers m_Answers;
    QStringList Asked;
};
