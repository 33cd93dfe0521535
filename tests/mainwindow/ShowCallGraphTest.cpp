// Show.CallGraph typed into the console of a main window whose call-graph dock holds the real
// window: an address inside a function (nm's start and size) and a function's name show that
// function's node; text that names no function is refused.

#include "ConsoleTyping.h"
#include "DebugWindowsFixture.h"

#include "common/DeviceTestSupport.h"
#include "common/ProgramWithCore.h"
#include "common/RequiredTools.h"
#include "gui/TreeView.h"
#include "views/breakpoints/CallGraphWindow.h"

#include <QRegularExpression>

namespace {

const QString kCallGraphElf = QStringLiteral(TELVO_TARGETS_DIR "/callgraph-cm3-O0.elf");

CWindow *MakeCallGraphWindow(DEBUG_WINDOW_KINDS, QWidget *parent)
{
    return new CCallGraphWindow(parent);
}

class ShowCallGraphTest : public DebugWindowsFixture
{
protected:
    void SetUp() override
    {
        // Set before the base SetUp, so that a call-graph window made from there on comes from
        // this factory.
        DebugWindows_SetKindFactory(DEBUG_WINDOW_CALL_GRAPH, MakeCallGraphWindow);
        DebugWindowsFixture::SetUp();
        ASSERT_EQ(m_Program.Open(kCallGraphElf, CProgramWithCore::ARM_CORTEX_M3), CProgramWithCore::OPENED);
        ShowAndWaitForInit();
    }
    void TearDown() override
    {
        // The base teardown runs while the factory is still set; the kind's entry is cleared last
        // so that it does not carry over into later tests.
        DebugWindowsFixture::TearDown();
        DebugWindows_SetKindFactory(DEBUG_WINDOW_CALL_GRAPH, nullptr);
    }
    CCallGraphWindow *Graph() const
    {
        // Null when the dock holds another window type; CurrentName dereferences the result
        // unchecked, so the test asserts it first.
        return qobject_cast<CCallGraphWindow *>(m_Window->GetDebugWindow(DEBUG_WINDOW_CALL_GRAPH));
    }
    // The current node's function name, without the parameter list a preference may add.
    QString CurrentName() const
    {
        // Column 0 is read whichever column is current. "ping(int)" gives "ping", a name without a
        // parenthesis comes back whole, and no current node gives an empty string.
        return Graph()->GetView()->currentIndex().siblingAtColumn(0).data().toString().section(u'(', 0, 0);
    }

    CProgramWithCore m_Program;
};

TEST_F(ShowCallGraphTest, AnAddressInsideAFunctionShowsThatFunction)
{
    ASSERT_TOOL_INSTALLED("arm-none-eabi-nm");
    ASSERT_NE(Graph(), nullptr);
    const std::string nm = RunTool(QStringLiteral("arm-none-eabi-nm"), {QStringLiteral("-S"), kCallGraphElf});
    // Address, size, type and name: rows without a size do not match, as the midpoint needs one.
    static const QRegularExpression line(QStringLiteral("^([0-9a-f]+) ([0-9a-f]+) [tT] (\\S+)$"));
    int shown = 0;
    for (const QString &row : QString::fromStdString(nm).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = line.match(row.trimmed());
        const QString name = match.captured(3);
        if (!match.hasMatch() || !QStringList{"thrice", "chain7", "ping", "middle"}.contains(name))
            continue;
        SCOPED_TRACE(name.toStdString());
        // Bit 0 marks Thumb code and is no part of the address. With 0x8001 and size 0x14, start
        // is 0x8000 and inside 0x800a, so a lookup matching only start addresses would fail.
        const U64 start = match.captured(1).toULongLong(nullptr, 16) & ~1ull;
        const U64 inside = start + match.captured(2).toULongLong(nullptr, 16) / 2;
        const QStringList typed =
            TypeIntoConsole(QStringLiteral("Show.CallGraph \"0x%1\"").arg(inside, 0, 16));
        SCOPED_TRACE(typed.join(u'|').toStdString());
        EXPECT_EQ(CurrentName(), name);
        ++shown;
    }
    // Without this count, empty nm output or a missing function would skip the checks above and
    // still pass.
    EXPECT_EQ(shown, 4);
    // The loop never shows "leaf", so a node left over from it cannot satisfy the check.
    TypeIntoConsole(QStringLiteral("Show.CallGraph \"leaf\""));
    EXPECT_EQ(CurrentName(), QStringLiteral("leaf"));
    const QStringList lines = TypeIntoConsole(QStringLiteral("Show.CallGraph \"sink\""));
    // The missing first letter lets the match accept either capitalisation.
    EXPECT_TRUE(lines.join(u'\n').contains(QStringLiteral("nvalid"))) << lines.join(u'|').toStdString();
}

} // namespace
