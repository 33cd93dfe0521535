// A memory window's hex editor in the real main window on QEMU mps2-an385 with the demo program,
// stopped at main by the session road: a fill and an in-place edit read back through QEMU's
// monitor (QMP xp), a saved range equal to QMP's pmemsave of it, and each console command the
// editor logged, typed into the console after the memory changed, restoring the same bytes. A
// fill that fails logs no command. Fails when QEMU or the program are missing.

#include "ConsoleTyping.h"
#include "QmpSessionFixture.h"

#include "common/ModalAnswers.h"
#include "common/RequiredTools.h"
#include "common/TestTimeScale.h"
#include "mainwindow/DebugWindowFactory.h"
#include "views/memory/HexEditOverlay.h"
#include "views/memory/MemoryWindow.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QSignalSpy>

namespace {

// RAM of the board that the demo program never uses.
constexpr U64 kEditorScratch = 0x20100000;
// No memory answers here on the board: a write fails.
constexpr U64 kEditorUnmapped = 0x90000000;

class MemoryEditorQemuTest : public QmpSessionFixture
{
protected:
    void SetUp() override
    {
        DebugWindows_SetKindFactory(
            DEBUG_WINDOW_MEMORY,
            [](DEBUG_WINDOW_KINDS, QWidget *parent) -> CWindow * { return new CMemoryWindow(parent); });
        QmpSessionFixture::SetUp();
        if (HasFatalFailure())
            return;
        auto *action = m_Window->findChild<QAction *>(QStringLiteral("actionWindowNewMemoryWindow"));
        ASSERT_NE(action, nullptr);
        if (m_Window->GetMemoryWindows().isEmpty())
            action->trigger();
        QApplication::processEvents();
        ASSERT_FALSE(m_Window->GetMemoryWindows().isEmpty());
        m_Memory = qobject_cast<CMemoryWindow *>(m_Window->GetMemoryWindows().first());
        ASSERT_NE(m_Memory, nullptr);
    }
    void TearDown() override
    {
        QmpSessionFixture::TearDown();
        DebugWindows_SetKindFactory(DEBUG_WINDOW_MEMORY, nullptr);
    }

    CHexEditor *Editor() const { return m_Memory->GetEditor(); }
    // QEMU's own bytes of a range, read 8 at a time through its monitor.
    QByteArray QemuBytes(U64 address, int count) const
    {
        QByteArray bytes;
        for (int i = 0; i < count; i += 8) {
            std::uint64_t value = 0;
            if (!m_Qmp->ReadPhysical(address + U64(i), 8, &value))
                return QByteArray();
            for (int b = 0; b < 8 && i + b < count; ++b)
                bytes.append(char((value >> (8 * b)) & 0xFF));
        }
        return bytes;
    }
    bool WaitForQemuBytes(U64 address, const QByteArray &expected) const
    {
        return QTest::qWaitFor([&] { return QemuBytes(address, int(expected.size())) == expected; },
                               telvo_test::ScaledMs(60000));
    }
    // The console's lines.
    static QStringList ConsoleLines()
    {
        QStringList lines;
        if (CConsoleWindow *console = CConsoleWindow::GetConsole())
            for (int i = 0; i < console->GetLineCount(); ++i)
                lines.append(console->GetLineText(i));
        return lines;
    }
    // The console lines the editor logged that name the command.
    static QStringList Logged(const QString &command) { return ConsoleLines().filter(command); }
    static bool WaitForLogged(const QString &line)
    {
        return QTest::qWaitFor([&] { return ConsoleLines().contains(line); }, telvo_test::ScaledMs(60000));
    }
    static bool SameFiles(const QString &a, const QString &b) { return Tool(QStringLiteral("cmp"), {a, b}); }

    CMemoryWindow *m_Memory = nullptr;
};

TEST_F(MemoryEditorQemuTest, FillEditSaveAndLoadReachTheTargetAndTheirLoggedCommandsRepeatThem)
{
    // Fill: QEMU holds the bytes, and the command is logged once the write is done.
    const QString fillLine = QStringLiteral("Target.FillMemory (0x20100000, 0x100, 0xa5);");
    Editor()->FillMemory(kEditorScratch, 0x100, QStringLiteral("A5"));
    ASSERT_TRUE(WaitForQemuBytes(kEditorScratch, QByteArray(0x100, char(0xA5))));
    ASSERT_TRUE(WaitForLogged(fillLine)) << ConsoleLines().join(u'\n').toStdString();

    // An in-place edit of one byte.
    Editor()->SetItemSize(1);
    m_Memory->MoveTo(kEditorScratch);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const HEX_VIEW_BUFFER &view = Editor()->GetViewBuffer();
            return view.BaseAddr == kEditorScratch && view.Size > 0x20 &&
                   U8(view.States[0x10]) == HEX_BYTE_VALID;
        },
        telvo_test::ScaledMs(60000)));
    Editor()->SetCaretInText(false);
    Editor()->SetCaret(kEditorScratch + 0x10, 0);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_3, Qt::NoModifier, QStringLiteral("3"));
    QApplication::sendEvent(Editor()->TextView(), &press);
    ASSERT_TRUE(Editor()->EditOverlay()->isVisible());
    QTest::keyClick(Editor()->EditOverlay(), 'c');
    QTest::keyClick(Editor()->EditOverlay(), Qt::Key_Return);
    QApplication::processEvents();
    Editor()->FlushPendingEdits();
    ASSERT_TRUE(WaitForQemuBytes(kEditorScratch + 0x10, QByteArray(1, char(0x3C))));

    // Save: the file equals QEMU's own dump of the range.
    const QString saved = m_Dir.filePath(QStringLiteral("saved/range.bin"));
    const QString dumped = m_Dir.filePath(QStringLiteral("qemu.bin"));
    Editor()->SaveMemoryToFile(kEditorScratch, 0x100, saved, false);
    ASSERT_TRUE(m_Qmp->SavePhysical(kEditorScratch, 0x100, dumped));
    EXPECT_TRUE(SameFiles(saved, dumped));
    const QString saveLine = QStringLiteral("Target.SaveMemory (\"%1\", 0x20100000, 0x100);").arg(saved);
    ASSERT_TRUE(WaitForLogged(saveLine)) << ConsoleLines().join(u'\n').toStdString();

    // Load a pattern.
    QByteArray pattern;
    for (int i = 0; i < 0x40; ++i)
        pattern.append(char(i * 3 + 1));
    const QString patternPath = m_Dir.filePath(QStringLiteral("pattern.bin"));
    {
        QFile out(patternPath);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(pattern);
    }
    Editor()->LoadMemoryFromFile(kEditorScratch + 0x80, patternPath);
    ASSERT_TRUE(WaitForQemuBytes(kEditorScratch + 0x80, pattern));
    const QString loadLine = QStringLiteral("Target.LoadMemory (\"%1\", 0x20100080);").arg(patternPath);
    ASSERT_TRUE(WaitForLogged(loadLine)) << ConsoleLines().join(u'\n').toStdString();

    // The memory changes; each logged line typed into the console brings its bytes back.
    Editor()->FillMemory(kEditorScratch, 0x100, QStringLiteral("0"));
    ASSERT_TRUE(WaitForQemuBytes(kEditorScratch, QByteArray(0x100, '\0')));
    TypeIntoConsole(fillLine);
    EXPECT_TRUE(WaitForQemuBytes(kEditorScratch, QByteArray(0x100, char(0xA5))));
    TypeIntoConsole(loadLine);
    EXPECT_TRUE(WaitForQemuBytes(kEditorScratch + 0x80, pattern));
    ASSERT_TRUE(QFile::remove(saved));
    ASSERT_TRUE(m_Qmp->SavePhysical(kEditorScratch, 0x100, dumped));
    TypeIntoConsole(saveLine);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(saved); }, telvo_test::ScaledMs(60000)));
    EXPECT_TRUE(SameFiles(saved, dumped));
}

TEST_F(MemoryEditorQemuTest, AFailedFillOrAQuotedNameLogsNoCommand)
{
    const int fills = Logged(QStringLiteral("Target.FillMemory")).size();
    Editor()->FillMemory(kEditorUnmapped, 0x10, QStringLiteral("5A"));
    // The failure is the fill's answer from the device: what the fill logs is logged by the time
    // it and the events queued with it were handled, and it must have logged no command.
    EXPECT_TRUE(QTest::qWaitFor(
        [] { return !Logged(QStringLiteral("ailed to write target memory at 0x90000000")).isEmpty(); },
        telvo_test::ScaledMs(60000)))
        << ConsoleLines().join(u'\n').toStdString();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(Logged(QStringLiteral("Target.FillMemory")).size(), fills)
        << ConsoleLines().join(u'\n').toStdString();

    // A file name that would close the string and add a command: loaded, but not logged.
    const QString quoted = m_Dir.filePath(QStringLiteral("a\"); Util.Log(\"x.bin"));
    {
        QFile out(quoted);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray(8, char(0x42)));
    }
    const int loads = Logged(QStringLiteral("Target.LoadMemory")).size();
    Editor()->LoadMemoryFromFile(kEditorScratch + 0x40, quoted);
    EXPECT_TRUE(WaitForQemuBytes(kEditorScratch + 0x40, QByteArray(8, char(0x42))));
    EXPECT_EQ(Logged(QStringLiteral("Target.LoadMemory")).size(), loads);
    EXPECT_FALSE(Logged(QStringLiteral("double quote")).isEmpty());
    EXPECT_EQ(Logged(QStringLiteral("Util.Log")).size(), 0);
}

// Docked in the main window, the editor's own keys run the editor's commands, not the main
// window's commands of the same keys, and Qt never reports an ambiguous shortcut.
QStringList g_QtWarnings;
void CaptureQtWarning(QtMsgType, const QMessageLogContext &, const QString &text)
{
    g_QtWarnings.append(text);
}

TEST_F(MemoryEditorQemuTest, EditorKeysRunTheEditorsCommands)
{
    Editor()->SetItemSize(4);
    m_Memory->MoveTo(kEditorScratch);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const HEX_VIEW_BUFFER &view = Editor()->GetViewBuffer();
            return view.BaseAddr == kEditorScratch && view.Size > 4 && U8(view.States[0]) == HEX_BYTE_VALID;
        },
        telvo_test::ScaledMs(60000)));
    Editor()->SetCaret(kEditorScratch, 0);
    Editor()->UpdateActionStates();
    m_Window->activateWindow();
    Editor()->TextView()->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(Editor()->TextView()->hasFocus());
    g_QtWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(CaptureQtWarning);
    struct KEY_CASE
    {
        Qt::Key Key;
        int Action;
    };
    // Go To last: its question takes the focus away.
    const KEY_CASE cases[] = {{Qt::Key_T, CHexEditor::ACTION_SHOW_DATA},
                              {Qt::Key_D, CHexEditor::ACTION_SHOW_DASM},
                              {Qt::Key_G, CHexEditor::ACTION_GOTO}};
    CModalAnswers answers; // the Go To question is answered with Cancel
    for (const KEY_CASE &c : cases) {
        QSignalSpy triggered(Editor()->Action(c.Action), &QAction::triggered);
        m_Memory->MoveTo(kEditorScratch);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const HEX_VIEW_BUFFER &view = Editor()->GetViewBuffer();
                return view.BaseAddr == kEditorScratch && view.Size > 4 &&
                       U8(view.States[0]) == HEX_BYTE_VALID;
            },
            telvo_test::ScaledMs(60000)));
        Editor()->SetCaret(kEditorScratch, 0);
        Editor()->UpdateActionStates();
        Editor()->TextView()->setFocus();
        ASSERT_TRUE(Editor()->TextView()->hasFocus()) << c.Key;
        QTest::keyClick(Editor()->TextView(), c.Key, Qt::ControlModifier);
        QApplication::processEvents();
        EXPECT_EQ(triggered.count(), 1) << c.Key;
    }
    qInstallMessageHandler(previous);
    EXPECT_EQ(answers.Titles, QStringList{QStringLiteral("Go To")});
    EXPECT_TRUE(g_QtWarnings.filter(QStringLiteral("Ambiguous shortcut overload")).isEmpty())
        << g_QtWarnings.join(u'\n').toStdString();
}

} // namespace
