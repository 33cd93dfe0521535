// Tool tips over instruction text: what the word under the mouse is. A register name shows the
// register window's tool tip (value and fields); any other word (a function, a label, a global)
// is evaluated as an expression and shows the symbol's table (values, location, size, type).
// The address, encoding and mnemonic columns show none. GUI thread only.
#include "views/source/DisassemblyWindow.h"

#include "expr/Expression.h"
#include "expr/Symbol.h"
#include "expr/SymbolText.h"
#include "foundation/LineTokenizer.h"
#include "foundation/SysVars.h"
#include "foundation/TextUtil.h"
#include "gui/ToolTip.h"
#include "views/source/DisasmActionServices.h"
#include "views/source/DisasmLineText.h"

#include <QApplication>
#include <QCursor>
#include <QScrollBar>

#include <climits>

namespace {

// A character that belongs to a symbol word (names, labels, numbers).
bool DasmIsWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// The word at `pos`: backwards over letters, digits, "_", "." and ":" (so that "$d.1" labels
// and scoped names stay whole), forwards over letters, digits and "_". Empty where there is none.
QString DasmSymbolWordAt(const QString &text, int pos)
{
    // A blank or a sign under the pointer names nothing, not the word before it.
    if (pos < 0 || pos >= text.size() || !DasmIsWordChar(text.at(pos)))
        return QString();
    int start = pos;
    while (start > 0 && (DasmIsWordChar(text.at(start - 1)) || text.at(start - 1) == QLatin1Char('.') ||
                         text.at(start - 1) == QLatin1Char(':')))
        --start;
    int end = pos;
    while (end < text.size() && DasmIsWordChar(text.at(end)))
        ++end;
    return text.mid(start, end - start);
}

// Floor division, so that a pointer left of the text column is never taken for column 0.
int DasmFloorDiv(int value, int divisor)
{
    return value >= 0 ? value / divisor : -((-value + divisor - 1) / divisor);
}

bool DasmToolTipShowsEncodings()
{
    const auto *row = SysVar_GetRow(PREF_SHOW_ENCODINGS_ASM);
    return row && SysVar_GetValue(row) != 0;
}

} // namespace

int CDisassemblyWindow::GetToolTipTextColumn(bool withEncodings)
{
    return DasmText_GetAddrColumnChars() + (withEncodings ? DasmText_GetEncodingColumnChars() : 0);
}

bool CDisassemblyWindow::ShowWordToolTip(const QPoint &pos, const QString &word, bool withEncodings,
                                         int delayMs)
{
    const QString name = word.trimmed();
    if (name.isEmpty())
        return false;
    const DASM_ACTION_SERVICES &services = DasmActions_GetServices();
    if (services.ShowRegisterToolTip && services.ShowRegisterToolTip(name, delayMs))
        return true;
    // The source window passes the pointer's x: over its addresses, encodings and mnemonics
    // only registers get a tool tip.
    const int firstCell = GetToolTipTextColumn(withEncodings) + Util::GetMaxMnemonicLength();
    if (m_CharWidth > 0 && pos.x() < firstCell * m_CharWidth)
        return false;
    CSymbol symbol = Expr_Evaluate(name);
    if (symbol.GetLocationText(true, false) == QLatin1String("<outofscope>"))
        symbol = CSymbol();
    if (!symbol.IsValid())
        return false;
    const SYMBOL_TOOLTIP data = symbol.GetToolTipData(false);
    CToolTip *tip = CToolTip::GetInstance();
    tip->Reset();
    tip->SetText(data.Title);
    tip->SetItems(data.Labels, data.Texts);
    tip->Show(QCursor::pos(), delayMs);
    return true;
}

void CDisassemblyWindow::UpdateToolTip(int x, int xOffset, int charWidth, bool withEncodings,
                                       bool allowComment, const QString &text)
{
    CToolTip *tip = CToolTip::GetInstance();
    if (charWidth <= 0) {
        tip->Hide();
        return;
    }
    const int textColumn = GetToolTipTextColumn(withEncodings);
    const int charIndex = DasmFloorDiv(x - xOffset - textColumn * charWidth, charWidth);
    // Over the address, the encoding or the mnemonic.
    if (charIndex < Util::GetMaxMnemonicLength()) {
        tip->Hide();
        return;
    }
    const QPoint noColumnLimit(INT_MAX, 0);
    bool shown = false;
    if (HasSelection()) {
        if (QApplication::mouseButtons() != Qt::NoButton) {
            tip->Hide();
            return;
        }
        // The canvas point of the mouse move when one is being handled, else the cursor's.
        const QPoint pointer =
            m_ToolTipPointer.x() >= 0 ? m_ToolTipPointer : m_Canvas->mapFromGlobal(QCursor::pos());
        const QRect area = GetSelectionRect().adjusted(-TOOL_TIP_SELECTION_MARGIN, -TOOL_TIP_SELECTION_MARGIN,
                                                       TOOL_TIP_SELECTION_MARGIN, TOOL_TIP_SELECTION_MARGIN);
        if (area.contains(pointer))
            shown = ShowWordToolTip(noColumnLimit, GetSelectedText(), withEncodings, TOOL_TIP_DELAY_MS);
    } else {
        // The comment is drawn from its own column: the word under the pointer is looked up in
        // the aligned text, as it is on the screen.
        QString shownText = allowComment ? DasmText_AlignComment(text) : text;
        const int comment = int(shownText.indexOf(QLatin1Char(';')));
        if (allowComment && comment >= 0) {
            if (charIndex > comment) {
                const QString word =
                    Util::GetWordAt(shownText.mid(comment + 1), charIndex - comment - 1, nullptr, nullptr);
                shown = ShowWordToolTip(noColumnLimit, word, withEncodings, TOOL_TIP_DELAY_MS);
            }
            shownText.truncate(comment);
        }
        if (!shown)
            shown = ShowWordToolTip(noColumnLimit, DasmSymbolWordAt(shownText, charIndex), withEncodings,
                                    TOOL_TIP_DELAY_MS);
    }
    if (!shown)
        tip->Hide();
}

QRect CDisassemblyWindow::GetSelectionRect() const
{
    QRect area;
    if (!HasSelection() || m_LineHeight == 0 || m_CharWidth == 0)
        return area;
    const int top = std::max(std::min(m_AnchorRow, m_CursorRow), m_TopRow);
    const int bottom = std::min(std::max(m_AnchorRow, m_CursorRow), m_TopRow + m_VisibleRows);
    for (int row = top; row <= bottom; ++row) {
        int first = 0;
        const QString part = GetRowSelection(row, &first);
        const QRect rowArea(first * m_CharWidth - m_HorizBar->value(), (row - m_TopRow) * m_LineHeight,
                            std::max(1, int(part.size())) * m_CharWidth, m_LineHeight);
        area = area.united(rowArea);
    }
    return area;
}

void CDisassemblyWindow::UpdateToolTipAt(const QPoint &point)
{
    int column = 0, row = 0;
    PositionOfPoint(point, &column, &row);
    if (row < 0 || row >= GetRowCount() || IsHeaderRow(row)) {
        CToolTip::GetInstance()->Hide();
        return;
    }
    const QString text = DasmText_GetInstText(GetRowAddr(row));
    if (text.isEmpty()) {
        CToolTip::GetInstance()->Hide();
        return;
    }
    // Instruction lines sit one character right of the headers while headers are shown.
    const int indent = HeadersShown() ? m_CharWidth : 0;
    m_ToolTipPointer = point;
    UpdateToolTip(point.x() + m_HorizBar->value(), indent, m_CharWidth, DasmToolTipShowsEncodings(), true,
                  text);
    m_ToolTipPointer = QPoint(-1, -1);
}
