// The demo project on QEMU with the real source window: F5 stops at main, and the source window
// shows addr2line's line of the PC with the PC band and the side-bar arrow, and the status bar
// its line; after Continue the band is gone, after Halt it is back on the new PC's line. Saves
// the picture at main.

#include "mainwindow/SessionRoadFixture.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/actions/UserActions.h"
#include "common/RequiredTools.h"
#include "common/ScreenShot.h"
#include "common/TestTimeScale.h"
#include "gui/Colors.h"
#include "gui/SideBar.h"
#include "views/source/SourceEditor.h"
#include "views/source/SourceWindow.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>

namespace {

CWindow *MakeSourceWindow(DEBUG_WINDOW_KINDS, QWidget *parent)
{
    return CSourceWindow::GetInstance(parent);
}

// addr2line's "file:line" of an address, as (file name, line); line 0 when it has none.
QPair<QString, int> Addr2Line(const QString &elf, U64 address)
{
    QProcess process;
    process.start(QStringLiteral("arm-none-eabi-addr2line"),
                  {QStringLiteral("-e"), elf, QStringLiteral("0x") + QString::number(address, 16)});
    if (!process.waitForFinished(30000))
        return {QString(), 0};
    const QString out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    const qsizetype colon = out.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        return {QString(), 0};
    QString lineText = out.mid(colon + 1);
    lineText = lineText.section(QLatin1Char(' '), 0, 0); // "12 (discriminator 1)"
    return {QFileInfo(out.left(colon)).fileName(), lineText.toInt()};
}

class SourceWindowXvfbTest : public SessionRoadFixture
{
protected:
    void SetUp() override
    {
        DebugWindows_SetKindFactory(DEBUG_WINDOW_SOURCE, MakeSourceWindow);
        SessionRoadFixture::SetUp();
    }
    void TearDown() override
    {
        SessionRoadFixture::TearDown();
        CSourceWindow::DestroyInstance();
        DebugWindows_SetKindFactory(DEBUG_WINDOW_SOURCE, nullptr);
    }
    CSourceWindow *Source() const
    {
        return qobject_cast<CSourceWindow *>(m_Window->GetDebugWindow(DEBUG_WINDOW_SOURCE));
    }
    // Whether the source window marks the line of `pc` (by addr2line) as the PC's.
    ::testing::AssertionResult ShowsPcLine(const QString &elf, U64 pc)
    {
        const QPair<QString, int> expected = Addr2Line(elf, pc);
        if (expected.second == 0)
            return ::testing::AssertionFailure() << "addr2line has no line for " << pc;
        CSourceWindow *source = Source();
        const CSrcLoc loc = source->GetPcLoc();
        const QString file = QFileInfo(loc.GetFilePath()).fileName();
        if (file != expected.first || loc.Line != expected.second)
            return ::testing::AssertionFailure()
                   << "window " << file.toStdString() << ":" << loc.Line << ", addr2line "
                   << expected.first.toStdString() << ":" << expected.second;
        if (source->GetActiveFile().Name != expected.first)
            return ::testing::AssertionFailure() << "shown: " << source->GetActiveFile().Name.toStdString();
        if (source->GetTextEditor()->GetLineHighlights().value(loc.Line) !=
            GUI_GetColor(source->IsActive() ? COLOR_PC_ACTIVE : COLOR_PC_INACTIVE).rgb())
            return ::testing::AssertionFailure() << "no PC band on line " << loc.Line;
        return ::testing::AssertionSuccess();
    }
};

TEST_F(SourceWindowXvfbTest, DemoAtMainShowsThePcLineAndFollowsContinueAndHalt)
{
    CheckTools(kArmBoard);
    ASSERT_TOOL_INSTALLED("arm-none-eabi-addr2line");
    // The demo project as the examples folder has it, beside its program.
    const QString elf = m_Dir.filePath(QStringLiteral("cm3_demo.elf"));
    ASSERT_TRUE(QFile::copy(ProgramPath(kArmBoard), elf));
    const QString project = m_Dir.filePath(QStringLiteral("demo.vorproj"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TELVO_SOURCE_DIR "/examples/demo/demo.vorproj"), project));
    ASSERT_EQ(m_Window->OpenFile(project), CMainWindow::OPEN_FILE_DONE);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_Window->IsOpeningFile(); }, telvo_test::ScaledMs(60000)));
    ASSERT_NE(Source(), nullptr);

    Start(); // F5
    ASSERT_TRUE(WaitForStop()) << m_Log.Text().toStdString();
    CDevice *device = CDevice::GetExisting();
    const U64 mainPc = device->GetCurrentPC();
    EXPECT_EQ(mainPc, NmAddress(kArmBoard, "main") & ~U64(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ShowsPcLine(elf, mainPc); }, telvo_test::ScaledMs(60000)))
        << ShowsPcLine(elf, mainPc);

    // The picture at main: the band on main's row, the arrow beside it, the tab text readable.
    CSourceWindow *source = Source();
    if (CDockWindow *dock = source->GetDock()) { // the source window may sit in the central area
        dock->show();
        dock->raise();
    }
    QTest::qWait(200);
    const SCREEN_SHOT shot = TakeScreenShot(m_Window.get(), QStringLiteral("source-window-at-main"));
    ASSERT_FALSE(shot.Picture.isNull());
    CSourceEditor *editor = source->GetTextEditor();
    const int pcRow = source->GetPcTextPos().y();
    // The row on the screen: rows are LineHeight high from the top of the canvas and the side bar.
    const int visibleRow = pcRow - editor->GetVScrollBar()->value();
    const QRect rowRect(0, visibleRow * editor->LineHeight, editor->GetCanvas()->width(), editor->LineHeight);
    const QPoint rowInWindow = editor->GetCanvas()->mapTo(m_Window.get(), rowRect.topLeft());
    const QRect band(rowInWindow + QPoint(editor->GetTextLeft() + 200, 1), QSize(40, rowRect.height() - 2));
    ASSERT_TRUE(shot.Picture.rect().contains(band)) << "main's row is not on the screen";
    const double notBand = ShareNotOfColour(shot.Picture, band, GUI_GetColor(COLOR_PC_ACTIVE));
    EXPECT_LT(notBand, 0.5) << "the PC band is missing on main's row; see " << shot.SavedPath.toStdString();
    CSideBar *sideBar = source->GetSideBar();
    const QPoint barInWindow = sideBar->mapTo(m_Window.get(), QPoint(0, rowRect.top()));
    const QRect arrow(barInWindow, QSize(sideBar->width(), rowRect.height()));
    ASSERT_GT(sideBar->width(), rowRect.height() / 2) << "the side bar has no room for its icons";
    // The arrow: a good part of the row's square in the side bar differs from its background.
    const double arrowShare = ShareNotOfColour(shot.Picture, arrow, shot.Picture.pixelColor(barInWindow));
    EXPECT_GT(arrowShare, 0.1) << "no arrow beside main's row; see " << shot.SavedPath.toStdString()
                               << "; marker " << sideBar->GetMarkerState(visibleRow) << " at bar row "
                               << visibleRow;
    // The status bar gives the PC's line and its first character, counted from 1.
    auto *status = m_Window->findChild<QLabel *>(QStringLiteral("labelWindowStatus"));
    ASSERT_NE(status, nullptr);
    const QString pcStatus = QStringLiteral("Ln %1  Ch 1").arg(Addr2Line(elf, mainPc).second);
    EXPECT_TRUE(QTest::qWaitFor([&] { return status->text() == pcStatus; }, telvo_test::ScaledMs(60000)))
        << status->text().toStdString() << " instead of " << pcStatus.toStdString();
    EXPECT_EQ(source->GetSymbolBox()->currentText(), QStringLiteral("main"))
        << "the header bar names the PC's function";
    QTabBar *tabBar = source->GetTabWidget()->tabBar();
    EXPECT_EQ(tabBar->tabText(tabBar->currentIndex()), QStringLiteral("demo.c"));
    const QColor text = tabBar->palette().color(QPalette::WindowText);
    const QColor back = tabBar->palette().color(QPalette::Window);
    EXPECT_GT(std::abs(text.lightness() - back.lightness()), 100) << "the current tab's text is not readable";

    // Continue: no band while the target runs; Halt: the band is back on the new PC's line.
    // Through the commands, as the console and scripts run them. A halt may land where the
    // program has no line (addr2line gives none): then there is no band to see, and the round
    // is run again.
    bool checkedALine = false;
    for (int round = 0; round < 5 && !checkedALine; ++round) {
        ASSERT_EQ(ACTION_Exec(ACTION_ID_DEBUG_CONTINUE), 0);
        ASSERT_TRUE(QTest::qWaitFor([device] { return device->IsRunning(); }, telvo_test::ScaledMs(60000)));
        ASSERT_TRUE(QTest::qWaitFor([editor] { return editor->GetLineHighlights().isEmpty(); },
                                    telvo_test::ScaledMs(60000)));
        QTest::qWait(300);
        ASSERT_EQ(ACTION_Exec(ACTION_ID_DEBUG_HALT), 0);
        ASSERT_TRUE(QTest::qWaitFor([device] { return device->IsHalted(); }, telvo_test::ScaledMs(60000)));
        // The device's PC and the window follow the halt's report a moment after the halted
        // state: the PC is read again until the window shows its line, or it has none.
        U64 haltPc = 0;
        ::testing::AssertionResult shown = ::testing::AssertionFailure();
        (void)QTest::qWaitFor(
            [&] {
                haltPc = device->GetCurrentPC();
                return Addr2Line(elf, haltPc).second == 0 || bool(shown = ShowsPcLine(elf, haltPc));
            },
            telvo_test::ScaledMs(60000));
        if (Addr2Line(elf, haltPc).second == 0) {
            EXPECT_FALSE(Source()->GetPcLoc().IsValid()) << "a PC without a line shows no line";
            continue;
        }
        checkedALine = true;
        EXPECT_TRUE(shown);
    }
    EXPECT_TRUE(checkedALine) << "no halt landed on a source line";
}

} // namespace
