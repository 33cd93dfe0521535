// Task activation through the whole chain of the real telvo on an X server of its own: a trusted
// project names the tinyrr script with Project.SetOSPlugin and attaches to a QEMU mps2-an385
// running the scheduler (built at -O0, -O1 and -O2, one suite and one QEMU per level) under
// -icount; at the first halt its AfterTargetHalt runs to the 41st call of task_b_marker, shows the
// RTOS window (the task list takes the keyboard focus on the running task) and waits. The test then
// presses Up and Return on the X server's keyboard, as a user activates the task above the running
// one (Ticker); the script exports the call stack and the registers afterwards. The registers and
// the call stack equal gdb-multiarch's registers and backtrace after it set the frame the
// scheduler saved on Ticker's stack, on a second QEMU stopped at the same call: functions and
// lines up to the task's entry, gdb's frame numbers as the export's levels, where each return
// address was saved as `info frame` tells it, and the address of the frame above the entry. Fails when QEMU,
// gdb, Xvfb or the programs are missing.

#include "ProjectSessionSupport.h"
#include "TinyrrProjectHome.h"

#include "common/CsvStrict.h"
#include "common/EnvironmentVariable.h"
#include "common/RequiredTools.h"
#include "common/TinyrrTaskWalk.h"
#include "common/XTestInput.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

// How long the script waits for the keys after it showed the task list.
constexpr int kKeyWaitMs = 12000;

// An X server for the run, on the first free display (Xvfb picks it and says which).
class CXvfbServer
{
public:
    CXvfbServer()
    {
        m_Process.start(QStringLiteral("Xvfb"),
                        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                         QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                         QStringLiteral("tcp")});
        if (!m_Process.waitForStarted(10000))
            return;
        QByteArray line;
        for (int wait = 0; wait < 100 && !line.contains('\n'); ++wait) {
            m_Process.waitForReadyRead(100);
            line += m_Process.readAllStandardOutput();
        }
        if (line.contains('\n'))
            Display = QLatin1Char(':') + QString::fromLatin1(line.trimmed());
    }
    ~CXvfbServer()
    {
        m_Process.terminate();
        if (!m_Process.waitForFinished(5000))
            m_Process.kill();
        m_Process.waitForFinished(5000);
    }
    CXvfbServer(const CXvfbServer &) = delete;
    CXvfbServer &operator=(const CXvfbServer &) = delete;

    QString Display; // empty when the server did not start

private:
    QProcess m_Process;
};

QByteArray ActivationProjectText(int gdbPort)
{
    return TinyrrProject_Text(
        gdbPort, QStringLiteral("tinyrr.js"),
        QStringLiteral("    Window.Show (\"Call Stack\");\n"
                       "    Window.Show (\"Registers\");\n"
                       "    Window.Show (\"tinyrr\");\n"),
        QStringLiteral("    Window.Show (\"tinyrr\");\n"
                       "    Window.Export (\"tinyrr\", \"$(ProjectDir)/ready.csv\");\n"
                       "    Util.Sleep (%1);\n"
                       "    Window.Export (\"Call Stack\", \"$(ProjectDir)/frames.csv\");\n"
                       "    Window.Export (\"Registers 1\", \"$(ProjectDir)/registers.csv\");\n")
            .arg(kKeyWaitMs));
}

// One build of the scheduler: its file and the optimisation level its suite is named by.
struct TINYRR_BUILD
{
    const char *Elf;
    const char *Level;
};

// The function every frame of Ticker's stack is called from: its task's entry. gdb names the
// frame above it by its address minus one, the function before the task's exit trap: only that
// frame's address is compared.
constexpr const char *kTickerEntry = "task_a";

// One frame row of the exported call stack: its level, the frame as gdb's backtrace names it (the
// function, "??" for an address outside every function, which the window names by its address,
// and the line of the row's source position) and its PC. The row of the unwinding's end has no PC.
struct EXPORTED_FRAME
{
    QString Level;
    GDB_FRAME Frame;
    U64 PC = 0;
    std::string ReturnAddress; // where it was read from and the address
};

std::vector<EXPORTED_FRAME> ExportedFrames(const CSV_STRICT_TABLE &table)
{
    std::vector<EXPORTED_FRAME> frames;
    if (table.Rows.empty())
        return frames;
    const QStringList &header = table.Rows[0];
    const qsizetype level = header.indexOf(QStringLiteral("Level"));
    const qsizetype function = header.indexOf(QStringLiteral("Function"));
    const qsizetype source = header.indexOf(QStringLiteral("Source"));
    const qsizetype pc = header.indexOf(QStringLiteral("PC"));
    const qsizetype returnAddress = header.indexOf(QStringLiteral("Return Address"));
    if (level < 0 || function < 0 || source < 0 || pc < 0 || returnAddress < 0)
        return frames;
    for (size_t row = 1; row < table.Rows.size(); ++row) {
        const QStringList &cells = table.Rows[row];
        if (cells.size() <= std::max({level, function, source, pc, returnAddress}) || cells[pc].isEmpty())
            continue;
        EXPORTED_FRAME exported;
        exported.Level = cells[level];
        exported.PC = cells[pc].toULongLong(nullptr, 0);
        exported.ReturnAddress = cells[returnAddress].toStdString();
        GDB_FRAME &frame = exported.Frame;
        // "tinyrr.c:77:5": file, line and column.
        const QStringList place = cells[source].split(QLatin1Char(':'));
        if (place.size() >= 2)
            frame.Line = place[1].toInt();
        frame.Func = cells[source].isEmpty() && cells[function].contains(QLatin1Char('@'))
                         ? "??"
                         : cells[function].section(QLatin1Char('('), 0, 0).trimmed().toStdString();
        frames.push_back(exported);
    }
    return frames;
}

QStringList CsvLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

class RtosTaskActivationQemu : public ::testing::TestWithParam<TINYRR_BUILD>
{
};

// One suite per level: each runs in a process and a ctest entry of its own.
INSTANTIATE_TEST_SUITE_P(O0, RtosTaskActivationQemu,
                         ::testing::Values(TINYRR_BUILD{"cm3_tinyrr-O0.elf", "O0"}),
                         [](const auto &info) { return std::string(info.param.Level); });
INSTANTIATE_TEST_SUITE_P(O1, RtosTaskActivationQemu, ::testing::Values(TINYRR_BUILD{"cm3_tinyrr.elf", "O1"}),
                         [](const auto &info) { return std::string(info.param.Level); });
INSTANTIATE_TEST_SUITE_P(O2, RtosTaskActivationQemu,
                         ::testing::Values(TINYRR_BUILD{"cm3_tinyrr-O2.elf", "O2"}),
                         [](const auto &info) { return std::string(info.param.Level); });

TEST_P(RtosTaskActivationQemu, UpAndReturnInTheTaskListShowTickersFrame)
{
    ASSERT_TOOL_INSTALLED("qemu-system-arm");
    ASSERT_TOOL_INSTALLED("gdb-multiarch");
    ASSERT_TOOL_INSTALLED("Xvfb");
    const QString elf = QStringLiteral(TELVO_TARGETS_DIR "/") + QLatin1String(GetParam().Elf);
    const QString script = QStringLiteral(TELVO_SOURCE_DIR "/tests/script/plugins/tinyrr.js");
    ASSERT_TRUE(QFile::exists(elf)) << elf.toStdString() << " not built";

    tinyrr::GDB_TASK_VIEW gdb;
    ASSERT_TRUE(tinyrr::GdbTickerView(elf, &gdb)) << gdb.Text.toStdString();
    ASSERT_EQ(gdb.Name, "Ticker") << gdb.Text.toStdString();
    // gdb's frames up to the task's entry, and the frame above it.
    const auto entry = std::find_if(gdb.Frames.begin(), gdb.Frames.end(),
                                    [](const GDB_FRAME &frame) { return frame.Func == kTickerEntry; });
    ASSERT_NE(entry, gdb.Frames.end()) << gdb.Text.toStdString();
    const size_t aboveEntry = size_t(entry - gdb.Frames.begin()) + 1;
    ASSERT_GT(gdb.FrameAddresses.size(), aboveEntry) << gdb.Text.toStdString();
    const std::vector<GDB_FRAME> expected(gdb.Frames.begin(), entry + 1);

    CXvfbServer xvfb;
    ASSERT_FALSE(xvfb.Display.isEmpty()) << "Xvfb did not start";
    CProjectSession session;
    // The project opens cm3_tinyrr.elf of its folder: the level's build under that name.
    ASSERT_TRUE(session.AddProgram(elf, QStringLiteral("cm3_tinyrr.elf")));
    ASSERT_TRUE(session.AddProgram(script));
    const QString folder = session.Folder();
    CHaltedQemu qemu(QStringLiteral("qemu-system-arm"), tinyrr::Machine(),
                     session.FolderPath(QStringLiteral("cm3_tinyrr.elf")));
    ASSERT_TRUE(qemu.WaitListening()) << "qemu-system-arm did not start";
    ASSERT_TRUE(session.WriteFile(QStringLiteral("tasks.vorproj"), ActivationProjectText(qemu.Port())));

    // The keys go to the X server the program shows its window on.
    const CEnvironmentVariable display("DISPLAY", xvfb.Display.toLocal8Bit());
    CXTestInput input;
    ASSERT_TRUE(input.IsReady()) << input.Error().toStdString();
    bool pressed = false;
    const QString ready = folder + QStringLiteral("/ready.csv");
    const CProjectSession::RESULT run =
        session.Run(QStringLiteral("tasks.vorproj"), std::chrono::seconds(180),
                    {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")},
                     {QStringLiteral("DISPLAY"), xvfb.Display}},
                    [&](pid_t) {
                        if (pressed || !QFile::exists(ready))
                            return;
                        pressed = true;
                        QTest::qWait(500);
                        input.KeyChord({XTEST_KEY_UP});
                        input.KeyChord({XTEST_KEY_RETURN});
                    });
    const QString &logText = run.Log;
    ASSERT_TRUE(run.Run.Finished) << "telvo did not end within " << run.Run.LimitSeconds << " s\n"
                                  << logText.toStdString();
    ASSERT_TRUE(pressed) << "the task list was never shown\n" << logText.toStdString();

    // The call stack is the task's, frame by frame: gdb's functions and lines from the saved frame
    // up to the task's entry, callers included (they are unwound from the task's registers, not the
    // CPU's), each row's level gdb's frame number, and above the entry the return address the
    // scheduler made up, shown as it is: no call stands in front of it.
    const QString framesPath = folder + QStringLiteral("/frames.csv");
    const QStringList lines = CsvLines(framesPath);
    ASSERT_GE(lines.size(), 2) << logText.toStdString();
    const std::string shownLines =
        lines.join(QLatin1Char('\n')).toStdString() + "\n" + gdb.Text.toStdString();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("0,%1,").arg(QString::fromStdString(gdb.Frames[0].Func))))
        << shownLines;
    const CSV_STRICT_TABLE table = ReadCsvStrict(framesPath);
    ASSERT_TRUE(table.Failure.empty()) << table.Failure;
    const std::vector<EXPORTED_FRAME> frames = ExportedFrames(table);
    ASSERT_GT(frames.size(), aboveEntry) << shownLines;
    std::vector<GDB_FRAME> upToEntry;
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].Level, QString::number(i)) << shownLines;
        if (i < expected.size())
            upToEntry.push_back(frames[i].Frame);
    }
    EXPECT_EQ(upToEntry, expected) << shownLines;
    // Each frame's return address up to the entry is read from where gdb's `info frame` says it
    // is saved (the task's registers for the frame the scheduler stopped), and is gdb's saved PC.
    GDB_STOP infos;
    infos.Frames = gdb.Frames;
    infos.Text = gdb.FrameInfos;
    const std::vector<GDB_RET_ADDR> returnAddresses = GdbReturnAddresses(infos);
    ASSERT_GE(returnAddresses.size(), expected.size()) << gdb.FrameInfos;
    for (size_t i = 0; i < expected.size() && i < frames.size(); ++i)
        EXPECT_TRUE(returnAddresses[i].Matches(frames[i].ReturnAddress))
            << "frame " << i << ": " << frames[i].ReturnAddress << ", gdb " << returnAddresses[i] << "\n"
            << shownLines;
    EXPECT_EQ(frames[aboveEntry].PC, gdb.FrameAddresses[aboveEntry]) << shownLines;

    // The registers the window shows are the task's: R0 to R15 equal gdb's r0 to pc.
    const QStringList registers = CsvLines(folder + QStringLiteral("/registers.csv"));
    int compared = 0;
    for (const QString &line : registers) {
        const QStringList cells = line.trimmed().split(QLatin1Char(','));
        for (int reg = 0; reg < tinyrr::kArmCoreRegisters && cells.size() > 2; ++reg) {
            if (cells[1] != QStringLiteral("R%1").arg(reg))
                continue;
            bool ok = false;
            const U64 shown = cells[2].toULongLong(&ok, 16);
            EXPECT_TRUE(ok) << line.toStdString();
            EXPECT_EQ(shown, gdb.Regs.at(tinyrr::kGdbRegisterNames[reg])) << line.toStdString();
            ++compared;
        }
    }
    EXPECT_EQ(compared, tinyrr::kArmCoreRegisters) << registers.join(QLatin1Char('\n')).toStdString();
}

} // namespace
