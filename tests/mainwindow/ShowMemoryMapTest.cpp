// Show.MemoryMap over the demo program without a target: a variable's name zooms the memory-usage
// window to it and selects its symbol region where nm puts it; an address beyond the map fails
// with the map's own message after the window was raised.

#include "DebugWindowsFixture.h"

#include "common/ActionRunError.h"
#include "common/DebugWindowKindScope.h"
#include "common/RequiredTools.h"
#include "mainwindow/DebugWindowFactory.h"
#include "program/memmap/MemoryMap.h"
#include "program/model/ProgramModel.h"
#include "views/memory/MemoryUsageWindow.h"

#include <QProcess>
#include <QRegularExpression>

namespace {

// The demo program open in the program model for the life of the object.
struct CDemoProgram
{
    CDemoProgram() { Opened = ELF_Open(Path()) == 0; }
    ~CDemoProgram()
    {
        ELF_Close();
        MemMap_Reset();
    }
    CDemoProgram(const CDemoProgram &) = delete;
    CDemoProgram &operator=(const CDemoProgram &) = delete;
    static QString Path() { return QStringLiteral(TELVO_TARGETS_DIR "/cm3_demo.elf"); }
    bool Opened = false;
};

class ShowMemoryMapTest : public MainWindowFixture
{
protected:
    enum : int
    {
        ID_SHOW_MEMORY_MAP = 161,
    };
    // Both made before the fixture builds the main window.
    CDebugWindowFactoryScope m_Factory{DebugWindows_CreateWindow};
    CDebugWindowKindScope m_MemoryUsage{
        DEBUG_WINDOW_MEMORY_USAGE,
        [](DEBUG_WINDOW_KINDS, QWidget *parent) -> CWindow * { return new CMemoryUsageWindow(parent); }};
};

TEST_F(ShowMemoryMapTest, AVariableSelectsItsSymbolRegionAndAnAddressBeyondTheMapFails)
{
    ASSERT_TOOL_INSTALLED("arm-none-eabi-nm");
    CDemoProgram program;
    ASSERT_TRUE(program.Opened);
    QProcess nm;
    nm.start(QStringLiteral("arm-none-eabi-nm"), {QStringLiteral("-S"), CDemoProgram::Path()});
    ASSERT_TRUE(nm.waitForFinished(30000));
    const QRegularExpressionMatch row =
        QRegularExpression(QStringLiteral(R"(^([0-9a-f]+) ([0-9a-f]+) [bBdD] g_counter$)"),
                           QRegularExpression::MultilineOption)
            .match(QString::fromLatin1(nm.readAllStandardOutput()));
    ASSERT_TRUE(row.hasMatch());
    const U64 address = row.captured(1).toULongLong(nullptr, 16);
    const U64 size = row.captured(2).toULongLong(nullptr, 16);

    ASSERT_NO_FATAL_FAILURE(ShowMainWindowAndWaitForInit(m_Window.get()));
    auto *window = qobject_cast<CMemoryUsageWindow *>(m_Window->GetDebugWindow(DEBUG_WINDOW_MEMORY_USAGE));
    ASSERT_NE(window, nullptr);
    window->Init();
    EXPECT_EQ(RunActionForError(ID_SHOW_MEMORY_MAP, {QStringLiteral("g_counter")}), QString());
    ASSERT_TRUE(window->HasSelection());
    EXPECT_EQ(window->GetSelectionFirst().Kind, MEMMAP_KIND_SYMBOL);
    EXPECT_EQ(window->GetSelectionFirst().Start, address);
    EXPECT_EQ(window->GetSelectionFirst().Size, size);
    EXPECT_EQ(ACTION_GetArgs(ID_SHOW_MEMORY_MAP), QStringList{QStringLiteral("g_counter")});
    // The view is about eight sizes around the variable.
    U64 lowest = 0;
    U64 highest = 0;
    window->GetLayout().GetViewAddrRange(&lowest, &highest);
    EXPECT_LE(lowest, address);
    EXPECT_GE(highest, address + size - 1);

    const QString beyond = RunActionForError(ID_SHOW_MEMORY_MAP, {QStringLiteral("0x30000000")});
    EXPECT_TRUE(beyond.startsWith(QLatin1String("Not contained in memory map"))) << beyond.toStdString();
}

} // namespace
