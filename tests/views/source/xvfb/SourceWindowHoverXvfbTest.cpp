// The source window under a real X server on QEMU mps2-an385, the demo stopped in bump: a second
// document with unsaved edits in a tab behind the current one, the header bar above the text and
// the tool tip of g_counter under the mouse. The picture is saved; the current tab's text is
// readable with and without the window's focus, and the tool tip stands at the mouse and shows
// gdb-multiarch's value of g_counter. Fails when QEMU, gdb-multiarch or the program are missing.

#include "common/SysVarOverride.h"
#include "device/Device.h"
#include "foundation/SysVars.h"
#include "gui/ToolTip.h"
#include "program/model/queries/FuncAtQueries.h"
#include "views/source/SourceEditor.h"
#include "views/source/SourceWindow.h"
#include "views/source/SourceWindowPointer.h"

#include "common/EngineOnQemu.h"
#include "common/GdbOracle.h"
#include "common/QemuEngineSession.h"
#include "common/ScreenShot.h"
#include "common/WaitUntil.h"
#include "common/WindowWaits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <QComboBox>
#include <QCursor>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace {

// Pixels of an area (in picture coordinates) dark enough to be text.
int DarkPixels(const QImage &picture, const QRect &area)
{
    int dark = 0;
    const QRect inside = area.intersected(picture.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            dark += qGray(picture.pixel(x, y)) < 110;
    return dark;
}

// Pixels far from the area's most common grey: text that stands out from its background, dark on
// light or light on dark.
int ContrastPixels(const QImage &picture, const QRect &area)
{
    const QRect inside = area.intersected(picture.rect());
    int counts[256] = {};
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            counts[qGray(picture.pixel(x, y))]++;
    const int background = int(std::max_element(std::begin(counts), std::end(counts)) - std::begin(counts));
    int standing = 0;
    for (int grey = 0; grey < 256; ++grey)
        standing += std::abs(grey - background) > 100 ? counts[grey] : 0;
    return standing;
}

TEST(SourceWindowHoverXvfbTest, ModifiedTabHeaderBarAndHoverToolTipOnQemu)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const QString elf = QStringLiteral(TELVO_TARGETS_DIR "/cm3_demo.elf");
    GDB_VIEW gdb;
    ASSERT_TRUE(RunGdbOracle(elf, QStringLiteral("*bump"),
                             {QStringLiteral("continue"), QStringLiteral("print g_counter")}, &gdb))
        << gdb.Text.toStdString();
    const QRegularExpressionMatch printed =
        QRegularExpression(QStringLiteral("\\$1 = (\\d+)")).match(gdb.Text);
    ASSERT_TRUE(printed.hasMatch()) << gdb.Text.toStdString();

    const CSysVarOverride tipsShown(PREF_SHOW_TOOLTIPS, 1);
    const CSysVarOverride headerBarLocked(PREF_LOCK_HEADER_BAR, 1);
    CQemuEngineSession<CQemuEngineListener> session(QStringLiteral("qemu-system-arm"), elf, 0x030000FF);
    ASSERT_EQ(session.Error, "");
    CHaltedQemu qemu(QStringLiteral("qemu-system-arm"), {"-M", "mps2-an385", "-cpu", "cortex-m3"}, elf);
    ASSERT_TRUE(qemu.WaitListening());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString notes = dir.filePath(QStringLiteral("notes.txt"));
    {
        QFile file(notes);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("what bump counts\n");
    }

    QWidget frame;
    auto *layout = new QVBoxLayout(&frame);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *elsewhere = new QLineEdit(&frame); // takes the focus away from the window
    layout->addWidget(elsewhere);
    CSourceWindow *window = CSourceWindow::GetInstance(&frame);
    layout->addWidget(window, 1);
    frame.setGeometry(60, 60, 900, 600);
    frame.show();
    ASSERT_TRUE(WaitForWindowExposed(&frame));
    frame.activateWindow();

    CDevice &device = *session.Device;
    ASSERT_EQ(QemuEngine_AttachOverIp(device, session.Listener, qemu.Port(), "MPS2-AN385", 1), "");
    const U64 bump = ELF_GetAddrOfText(QStringLiteral("bump")) & ~U64(1);
    for (int arrival = 0; arrival < 2; ++arrival)
        ASSERT_EQ(QemuEngine_RunToBreakpoint(device, session.Listener, bump), "");
    window->SetActive(true);
    const QString demo = window->GetActiveFile().Path;
    ASSERT_TRUE(demo.endsWith(QLatin1String("demo.c"))) << demo.toStdString();

    // The notes get unsaved edits in a tab behind the demo.
    window->Open(notes, DOC_OPEN_APPEND);
    CSourceEditor *editor = window->GetTextEditor();
    editor->ReplaceText(I32(window->GetFileNo(notes)), QStringLiteral("what bump counts, and why\n"));
    ASSERT_TRUE(window->HasUnsavedChanges(window->GetFileNo(notes)));
    window->Open(demo, DOC_OPEN_FRONT);
    window->SetHeaderBarLocked(true);
    window->SetFocus();
    ASSERT_TRUE(WaitUntil([&] { return editor->HasFocus(); }, 60000)) << "the editor never took the focus";

    // The mouse over g_counter in bump (demo.c line 33).
    const int row = editor->FindRowOfSrcLoc(CSrcLoc(I32(window->GetActiveFileNo()), 33)).y();
    editor->ScrollRowIntoView(row, true);
    const int column = int(editor->GetRowDisplayText(row).indexOf(QStringLiteral("g_counter")));
    ASSERT_GE(column, 0);
    const QPoint point(editor->GetColumnX(row, column + 2) + editor->GetTextLeft() -
                           CSourceEditor::LEFT_MARGIN - editor->GetHScrollBar()->value(),
                       (row - editor->GetVScrollBar()->value()) * editor->LineHeight +
                           editor->LineHeight / 2);
    const QPoint mouse = editor->GetCanvas()->mapToGlobal(point);
    QCursor::setPos(mouse);
    window->GetPointer()->UpdateToolTipAt(point);
    CToolTip *tip = CToolTip::GetInstance();
    ASSERT_TRUE(WaitUntil([&] { return tip->isVisible(); }, 60000)) << "no tool tip over g_counter";
    const QString dec = tip->GetValues().value(int(tip->GetNames().indexOf(QStringLiteral("Dec"))));
    EXPECT_EQ(dec.trimmed(), printed.captured(1)) << "gdb: " << gdb.Text.toStdString();
    // The tool tip's corner is the mouse's offset from it (or mirrored at the screen's edge).
    const QPoint corner = tip->geometry().topLeft();
    EXPECT_TRUE(corner == mouse + QPoint(CToolTip::OFFSET_X, CToolTip::OFFSET_Y) ||
                corner.x() + tip->width() == mouse.x() - CToolTip::FLIP_X / 2)
        << corner.x() << "," << corner.y() << " for the mouse at " << mouse.x() << "," << mouse.y();

    const SCREEN_SHOT shot = TakeScreenShot(&frame, QStringLiteral("source-window-hover-tooltip"));
    const QPoint origin = frame.geometry().topLeft() - shot.Frame.topLeft();
    const QTabBar *tabs = window->GetTabWidget()->tabBar();
    ASSERT_GE(tabs->count(), 2);
    const QRect current(tabs->mapTo(&frame, tabs->tabRect(tabs->currentIndex()).topLeft()) + origin,
                        tabs->tabRect(tabs->currentIndex()).size());
    EXPECT_GT(ContrastPixels(shot.Picture, current), 0)
        << "the current tab's text is not readable with the focus";
    EXPECT_TRUE(window->GetScopeBox()->isVisible()) << "no header bar";
    // The edited notes carry one "*", the demo none.
    int marked = 0;
    for (int tab = 0; tab < tabs->count(); ++tab) {
        const QString text = tabs->tabText(tab);
        if (text.startsWith(QLatin1String("notes.txt")))
            EXPECT_EQ(text.count(u'*'), 1) << text.toStdString();
        marked += int(text.count(u'*'));
    }
    EXPECT_EQ(marked, 1);
    // The tool tip's own pixels are in the picture where it stands.
    const QRect tipArea(tip->geometry().topLeft() - shot.Frame.topLeft(), tip->size());
    EXPECT_GT(DarkPixels(shot.Picture, tipArea), 0) << "the tool tip is not in the picture";

    // Without the focus the current tab stays readable.
    tip->Hide();
    elsewhere->setFocus();
    window->SetActive(false);
    ASSERT_TRUE(WaitUntil([&] { return !editor->HasFocus(); }, 60000)) << "the editor kept the focus";
    const SCREEN_SHOT unfocused = TakeScreenShot(&frame, QStringLiteral("source-window-without-focus"));
    EXPECT_GT(ContrastPixels(unfocused.Picture, current), 0)
        << "the current tab's text is not readable without focus";

    QemuEngine_Detach(device, session.Listener);
    CSourceWindow::DestroyInstance();
}

} // namespace
