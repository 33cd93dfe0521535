// Tool tips over the disassembly's instruction text on cm3_demo: the function a call names
// shows the symbol's table with readelf's address and size; a register operand reaches the
// register window's tool tip by the name objdump prints; the address, encoding and mnemonic
// columns show none; a word near the selection shows the selected text's tool tip. Both the
// pointer's road (a mouse move over the canvas) and the function itself are driven.

#include "DisassemblyWindowFixture.h"

#include "common/TestTimeScale.h"
#include "foundation/LineTokenizer.h"
#include "gui/ToolTip.h"
#include "views/source/DisasmActionServices.h"
#include "views/source/DisasmLineText.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QTest>

#include <climits>

namespace {

using namespace dasm_fixture;

// The register names the stand-in register window knows, and the names it was asked for.
QStringList s_RegisterRequests;
bool StandInRegisterToolTip(const QString &name, int delayMs)
{
    static const QRegularExpression known(QStringLiteral("^(r[0-9]|r1[0-2]|sp|lr|pc)$"),
                                          QRegularExpression::CaseInsensitiveOption);
    s_RegisterRequests << name;
    if (!known.match(name).hasMatch())
        return false;
    CToolTip *tip = CToolTip::GetInstance();
    tip->Reset();
    tip->SetText(name);
    tip->Show(QCursor::pos(), delayMs);
    return true;
}

class DisassemblyToolTipTest : public CDisassemblyWindowFixture
{
protected:
    void SetUp() override
    {
        CDisassemblyWindowFixture::SetUp();
        m_SavedServices = DasmActions_GetServices();
        DASM_ACTION_SERVICES services = m_SavedServices;
        services.ShowRegisterToolTip = StandInRegisterToolTip;
        DasmActions_SetServices(services);
        s_RegisterRequests.clear();
        m_SavedEncodings = SysVar_GetValue(SysVar_GetRow(PREF_SHOW_ENCODINGS_ASM));
        m_SavedToolTips = SysVar_GetValue(SysVar_GetRow(PREF_SHOW_TOOLTIPS));
        SysVar_SetValue(SysVar_GetRow(PREF_SHOW_ENCODINGS_ASM), 0, false);
        SysVar_SetValue(SysVar_GetRow(PREF_SHOW_TOOLTIPS), 1, false);
        HideTip();
    }
    void TearDown() override
    {
        HideTip();
        SysVar_SetValue(SysVar_GetRow(PREF_SHOW_ENCODINGS_ASM), m_SavedEncodings, false);
        SysVar_SetValue(SysVar_GetRow(PREF_SHOW_TOOLTIPS), m_SavedToolTips, false);
        DasmActions_SetServices(m_SavedServices);
        CDisassemblyWindowFixture::TearDown();
    }
    static void HideTip()
    {
        CToolTip::GetInstance()->Hide();
        QTest::qWait(10);
    }
    // objdump's line at an address.
    OBJDUMP_LISTING_LINE LineAt(U64 address)
    {
        for (const OBJDUMP_LISTING_LINE &line : Listing())
            if (line.Address == address)
                return line;
        return OBJDUMP_LISTING_LINE();
    }
    // The first instruction of a function whose objdump text starts with `prefix`.
    OBJDUMP_LISTING_LINE FirstInFunction(const std::string &function, const QString &prefix)
    {
        const READELF_FUNCTION &range = m_Functions.at(function);
        for (const OBJDUMP_LISTING_LINE &line : Listing())
            if (line.Address >= range.Start && line.Address < range.Start + range.Size &&
                line.Text.startsWith(prefix))
                return line;
        return OBJDUMP_LISTING_LINE();
    }
    // UpdateToolTip with the pointer over character `index` of the address's instruction text,
    // as the window calls it without encodings.
    void HoverChar(U64 address, int index)
    {
        const int cw = m_Window->GetCharWidth();
        const int x = (CDisassemblyWindow::GetToolTipTextColumn(false) + index) * cw + cw / 2;
        m_Window->UpdateToolTip(x, 0, cw, false, true, DasmText_GetInstText(address));
    }

    // A mouse move over the canvas as the platform delivers it, no button held.
    void MoveMouse(const QPoint &point)
    {
        QWidget *canvas = m_Window->GetCanvas();
        QMouseEvent move(QEvent::MouseMove, QPointF(point), QPointF(canvas->mapToGlobal(point)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(canvas, &move);
    }

    DASM_ACTION_SERVICES m_SavedServices;
    U64 m_SavedEncodings = 0;
    U64 m_SavedToolTips = 0;
};

TEST_F(DisassemblyToolTipTest, TheWordUnderThePointerNamesWhatItIs)
{
    // A call of main as objdump prints it: "bl\tdc <board_uart_init>".
    const OBJDUMP_LISTING_LINE call = FirstInFunction("main", QStringLiteral("bl\t"));
    ASSERT_GT(call.Length, 0u) << "objdump lists no call in main";
    static const QRegularExpression target(QStringLiteral("<([A-Za-z_][A-Za-z0-9_]*)>"));
    const QString callee = target.match(call.Text).captured(1);
    ASSERT_FALSE(callee.isEmpty()) << call.Text.toStdString();
    ASSERT_TRUE(m_Functions.count(callee.toStdString())) << "readelf lists no " << callee.toStdString();
    const READELF_FUNCTION &function = m_Functions.at(callee.toStdString());

    // A register operand: the first one of a movs, as objdump prints it ("r3" of "movs\tr3, #0").
    const OBJDUMP_LISTING_LINE movs = FirstInFunction("main", QStringLiteral("movs\t"));
    ASSERT_GT(movs.Length, 0u) << "objdump lists no movs in main";
    const QString reg = movs.Text.section(QLatin1Char('\t'), 1).section(QLatin1Char(','), 0, 0).trimmed();

    CToolTip *tip = CToolTip::GetInstance();
    const QString callText = DasmText_GetInstText(call.Address);
    const int calleeAt = int(callText.indexOf(callee));
    // Our text of the call names the callee as objdump does.
    ASSERT_GE(calleeAt, 0) << callText.toStdString();
    HoverChar(call.Address, calleeAt + 1);
    EXPECT_TRUE(tip->IsShowRequested()) << callText.toStdString();
    EXPECT_EQ(tip->GetText(), callee);
    const QStringList names = tip->GetNames();
    const QStringList values = tip->GetValues();
    const int location = int(names.indexOf(QStringLiteral("Location")));
    ASSERT_GE(location, 0) << names.join(QLatin1Char(',')).toStdString();
    // The location in grouped hexadecimal digits ("0000 00DC").
    bool ok = false;
    QString digits = values.at(location);
    digits.remove(QRegularExpression(QStringLiteral("[^0-9A-Fa-f]")));
    EXPECT_EQ(digits.toULongLong(&ok, 16), function.Start) << values.at(location).toStdString();
    EXPECT_TRUE(ok) << values.at(location).toStdString();
    const int size = int(names.indexOf(QStringLiteral("Size")));
    ASSERT_GE(size, 0);
    EXPECT_TRUE(values.at(size).startsWith(QString::number(function.Size)))
        << values.at(size).toStdString() << " / readelf " << function.Size;
    EXPECT_EQ(tip->GetShowTimerInterval(), int(CDisassemblyWindow::TOOL_TIP_DELAY_MS));
    HideTip();
    s_RegisterRequests.clear();

    // The register operand goes to the register window by the name objdump prints.
    const QString movsText = DasmText_GetInstText(movs.Address);
    const int regAt = int(movsText.indexOf(reg, Util::GetMaxMnemonicLength()));
    ASSERT_GE(regAt, 0) << movsText.toStdString();
    HoverChar(movs.Address, regAt);
    EXPECT_EQ(s_RegisterRequests.value(0).toLower(), reg.toLower());
    EXPECT_TRUE(tip->IsShowRequested());
    EXPECT_EQ(tip->GetText().toLower(), reg.toLower());
    HideTip();
    s_RegisterRequests.clear();

    // Over the mnemonic and left of the text (address column): nothing is asked, nothing shown.
    for (const int index : {0, 1, -3, -int(DasmText_GetAddrColumnChars())}) {
        HoverChar(call.Address, index);
        EXPECT_TRUE(s_RegisterRequests.isEmpty()) << "character " << index;
        EXPECT_FALSE(tip->IsShowRequested()) << "character " << index;
    }
    // A blank between operands names nothing.
    const int blank = int(callText.indexOf(QLatin1Char(' '), Util::GetMaxMnemonicLength() + 1));
    if (blank > 0 && blank < calleeAt) {
        HoverChar(call.Address, blank);
        EXPECT_FALSE(tip->IsShowRequested()) << callText.toStdString();
    }
}

TEST_F(DisassemblyToolTipTest, AMouseMoveOverACallShowsTheCallee)
{
    const OBJDUMP_LISTING_LINE call = FirstInFunction("main", QStringLiteral("bl\t"));
    ASSERT_GT(call.Length, 0u);
    static const QRegularExpression target(QStringLiteral("<([A-Za-z_][A-Za-z0-9_]*)>"));
    const QString callee = target.match(call.Text).captured(1);
    m_Window->ShowAddr(call.Address, true, false);
    ASSERT_TRUE(WaitFilled());
    const int row = m_Window->GetRowOfAddr(call.Address);
    ASSERT_GE(row, m_Window->GetTopRow());
    const QString rowText = m_Window->GetRowText(row);
    const int column = int(rowText.lastIndexOf(callee));
    ASSERT_GE(column, 0) << rowText.toStdString();
    const int cw = m_Window->GetCharWidth();
    const QPoint point(column * cw + cw / 2 + cw, (row - m_Window->GetTopRow()) * m_Window->GetLineHeight() +
                                                      m_Window->GetLineHeight() / 2);
    MoveMouse(point);
    EXPECT_TRUE(QTest::qWaitFor([] { return CToolTip::GetInstance()->IsShowRequested(); },
                                telvo_test::ScaledMs(10000)));
    EXPECT_EQ(CToolTip::GetInstance()->GetText(), callee);

    // With a selection, a pointer near it shows the selected text's tool tip.
    m_Window->SetCursor(column, row, false, false);
    m_Window->SetCursor(column + int(callee.size()), row, true, false);
    ASSERT_EQ(m_Window->GetSelectedText(), callee);
    HideTip();
    MoveMouse(point + QPoint(0, 1));
    EXPECT_TRUE(QTest::qWaitFor([] { return CToolTip::GetInstance()->IsShowRequested(); },
                                telvo_test::ScaledMs(10000)));
    EXPECT_EQ(CToolTip::GetInstance()->GetText(), callee);
}

TEST_F(DisassemblyToolTipTest, ShowWordToolTipRefusesEmptyUnknownAndMnemonicCells)
{
    const int cw = m_Window->GetCharWidth();
    const int mnemonicCell = (CDisassemblyWindow::GetToolTipTextColumn(false) + 2) * cw;
    struct WORD_CASE
    {
        const char *Word;
        int X;
        bool Shown;
    };
    const WORD_CASE cases[] = {
        {"", INT_MAX, false},
        {"   ", INT_MAX, false},
        {"no_such_symbol_anywhere", INT_MAX, false},
        {"main", INT_MAX, true},
        {"main", mnemonicCell, false}, // the source window's pointer over a mnemonic cell
        {"LR", mnemonicCell, true},    // registers show wherever the pointer is
    };
    for (const WORD_CASE &c : cases) {
        HideTip();
        EXPECT_EQ(m_Window->ShowWordToolTip(QPoint(c.X, 0), QString::fromLatin1(c.Word), false, 0), c.Shown)
            << "\"" << c.Word << "\" at " << c.X;
        EXPECT_EQ(CToolTip::GetInstance()->IsShowRequested(), c.Shown) << c.Word;
    }
}

} // namespace
