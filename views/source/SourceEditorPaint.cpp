// Geometry and painting of the source editor: a margin with line numbers and expansion boxes,
// then the rows in syntax colours on backgrounds that mark the cursor line, the execution
// point, call sites and the instruction blocks of expanded lines, the selection and the cursor.
#include "views/source/SourceEditor.h"

#include "foundation/LineTokenizer.h"
#include "foundation/SysVars.h"
#include "foundation/TextUtil.h"
#include "gui/Colors.h"
#include "gui/Fonts.h"
#include "gui/GuiUtils.h"
#include "gui/Pixmaps.h"
#include "gui/SyntaxHighlighter.h"
#include "views/source/DisasmLineText.h"
#include "views/source/SourceEditorPrefs.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>
#include <QPalette>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace {

// TextDontClip lets a row's text run past its rectangle, so the fixed widths given to drawText
// don't cut off long lines.
constexpr int kEditorRowTextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip;
constexpr double kIndicatorDivisor = 1.66666;
// Fraction of a character width by which the connector line stands left of the instruction text:
// with a CharWidth of 9 it is 5 pixels, as the product is truncated.
constexpr double kConnectorInset = 0.6666;
constexpr double kSameWidthEpsilon = 1e-15;

// The tokenizer's language of a file extension.
int LanguageOfExtension(const QString &extension)
{
    // Matching ignores case and expects the extension without its dot. An empty or unlisted
    // extension ends in the unknown mode.
    const QString ext = extension.toLower();
    if (ext == QLatin1String("cpp") || ext == QLatin1String("hpp"))
        return Util::TOKENIZER_MODE_CPP;
    if (ext == QLatin1String("c") || ext == QLatin1String("h"))
        return Util::TOKENIZER_MODE_C;
    if (ext == QLatin1String("asm") || ext == QLatin1String("s"))
        return Util::TOKENIZER_MODE_ASM;
    return Util::TOKENIZER_MODE_UNKNOWN;
}

} // namespace

// ---- Geometry

void CSourceEditor::OnFontChanged(QFont Font)
{
    // The editor owns the metrics object, and deleting a null pointer on the first call is
    // harmless. The other methods test m_FontMetrics for null, since they may run before a font
    // has been set.
    delete m_FontMetrics;
    m_FontMetrics = new QFontMetricsF(Font);
    m_Font = Font;
    m_Canvas->setFont(Font);
    CharWidth = I32(m_FontMetrics->horizontalAdvance(QLatin1Char('0')));
    // Rounded up so that a fractional height such as 15.2 gives 16-pixel rows and neighbouring
    // rows don't overlap.
    LineHeight = I32(std::ceil(m_FontMetrics->height()));
    StrokeWidth = GUI_GetStrokeWidth(Font);
    // Line numbers have a font of their own. PaintMargin compares this digit width with CharWidth
    // to place them inside a margin that is measured in source characters.
    LineNumberDigitWidth = QFontMetrics(GUI_GetFont(FONT_LINE_NUMBERS)).horizontalAdvance(QLatin1Char('0'));
    // A negative value marks the widest row as unknown; GetRowRect and UpdateScrollBars measure it
    // again when they next need it.
    m_MaxRowWidth = -1;
    m_Canvas->update();
}

bool CSourceEditor::ShowIndicators() const
{
    return SourceEditor_Pref(PREF_SHOW_EXP_INDICATORS) != 0;
}

// Digits of the highest line number, so 1200 lines give 4. An empty file still reserves one digit,
// which keeps the margin from collapsing.
I32 CSourceEditor::GetDigitCount() const
{
    return m_LineCount <= 0 ? 1 : I32(QString::number(m_LineCount).size());
}

I32 CSourceEditor::GetLineNumberWidth() const
{
    return ShowLineNumbers ? LEFT_MARGIN + GetDigitCount() * CharWidth + 2 : 0;
}

// X of the first text column in content coordinates, before horizontal scrolling. With expansion
// boxes shown, a column one row height wide is added between the numbers and the text; PaintMargin
// draws its separator in the last pixel of that column.
I32 CSourceEditor::GetTextLeft() const
{
    return ShowIndicators() ? GetLineNumberWidth() + LH() + 2 : GetLineNumberWidth() + 4;
}

I32 CSourceEditor::GetIndicatorSide() const
{
    if (!ShowIndicators())
        return 0;
    // The side is forced to an even number by rounding up: a row height of 16 gives 9.6, truncated
    // to 9, then 10. GetIndicatorRect then leaves (16 - 10) / 2 = 3 pixels on each side.
    I32 side = I32(LH() / kIndicatorDivisor);
    if (side % 2 != 0)
        side++;
    return side;
}

// The rectangle is in content coordinates for an unscrolled margin. PaintMargin shifts it by the
// horizontal scroll so that the box stays at the left edge.
QRect CSourceEditor::GetIndicatorRect(I32 row) const
{
    const I32 side = GetIndicatorSide();
    const I32 offset = (LH() - side) / 2;
    return QRect(GetLineNumberWidth() + offset, row * LH() + offset, side, side);
}

// The vertical scroll bar counts rows, while the horizontal one in ScrollH counts pixels. Multiply
// this value by LH() before mixing it with pixel positions.
I32 CSourceEditor::ScrollF() const
{
    return m_VScrollBar ? m_VScrollBar->value() : 0;
}

I32 CSourceEditor::ScrollH() const
{
    return m_HScrollBar ? m_HScrollBar->value() : 0;
}

// Rounds up so that a partly visible row at the bottom counts too: a height of 100 with 16-pixel
// rows gives 7.
I32 CSourceEditor::GetVisibleRowCount() const
{
    return (height() + LH() - 1) / LH();
}

// The visible part of the content in pixels, whose top left corner is the offset that Paint
// subtracts. It is empty until both scroll bars and the canvas exist.
QRect CSourceEditor::GetViewRect() const
{
    if (!m_VScrollBar || !m_HScrollBar || !m_Canvas)
        return QRect();
    return QRect(QPoint(ScrollH(), ScrollF() * LH()), m_Canvas->size());
}

// Not const because it may fill the cached widest row. The band is at least as wide as the editor,
// so backgrounds reach the right edge even when all rows are short.
QRect CSourceEditor::GetRowRect(I32 row)
{
    if (m_MaxRowWidth < 0)
        m_MaxRowWidth = GetMaxRowWidth();
    const I32 width = std::max(this->width(), GetTextLeft() + m_MaxRowWidth * CharWidth);
    return QRect(0, row * LH(), width, LH());
}

// Takes y relative to the widget, not to the content: with 16-pixel rows and a scroll position of
// 10, y = 35 gives 2 + 10 = 12. The result isn't limited to existing rows, so callers must check
// it.
I32 CSourceEditor::GetRowAt(I32 y) const
{
    return y / LH() + ScrollF();
}

I32 CSourceEditor::GetTextX(const QPoint &point, bool round) const
{
    I32 x = ScrollH() + point.x() - GetTextLeft() + LEFT_MARGIN;
    // Half a character turns the truncating division in GetColumnAt into rounding: at a CharWidth
    // of 8, x = 13 falls in column 1, but 13 + 4 = 17 in column 2.
    if (round)
        x += CharWidth / 2;
    return x;
}

// X of a column relative to the text's left edge, the counterpart of GetColumnAt. Returns -1 for a
// negative row, or when a row that needs measuring has no font metrics.
I32 CSourceEditor::GetColumnX(I32 row, I32 column)
{
    if (row < 0)
        return -1;
    const EDITOR_ROW &r = GetRow(row);
    // ASCII rows and rows without text use a fixed cell width, which avoids building and measuring
    // a string. Other text may hold glyphs of differing widths and has to be measured.
    if (r.Ascii || r.TextStart < 0)
        return column * CharWidth;
    if (!m_FontMetrics)
        return -1;
    const QString text = Util::ExpandTabs(r.RowText().toString(), m_TabWidth);
    // Columns beyond the text are allowed and count as whole character widths: column 13 of a
    // 10-character row lies 3 * CharWidth after the measured end.
    const I32 inside = std::min<I32>(column, I32(text.size()));
    const double width = m_FontMetrics->horizontalAdvance(text.left(inside));
    return I32(width) + std::max(0, column - I32(text.size())) * CharWidth;
}

I32 CSourceEditor::GetColumnAt(I32 row, I32 x)
{
    if (row < 0 || x < 0)
        return -1;
    const EDITOR_ROW &r = GetRow(row);
    if (r.Ascii || r.TextStart < 0)
        return CharWidth < 1 ? -1 : x / CharWidth;
    if (!m_FontMetrics)
        return -1;
    const QString text = Util::ExpandTabs(r.RowText().toString(), m_TabWidth);
    const I32 size = I32(text.size());
    auto widthOf = [&](I32 count) { return m_FontMetrics->horizontalAdvance(text.left(count)); };
    const double total = widthOf(size);
    // This also handles empty text, whose total is 0, so the search below has at least two
    // boundaries and starts with x left of the last one.
    if (x >= total) // past the end: whole character widths
        return size + (CharWidth > 0 ? I32((x - total) / CharWidth) : 0);
    // Character boundaries only: never between the two halves of a surrogate pair.
    QList<I32> bounds;
    bounds.reserve(size + 1);
    for (I32 i = 0; i <= size; i++) {
        if (i > 0 && i < size && text.at(i).isLowSurrogate() && text.at(i - 1).isHighSurrogate())
            continue;
        bounds.append(i);
    }
    // The last boundary whose prefix is not wider than x, then the nearer boundary of that
    // character (ties to the left).
    qsizetype low = 0;
    qsizetype high = bounds.size() - 1;
    // The loop keeps the width at low not above x and the width at high above x, until the two are
    // neighbours. With boundary widths 0, 10, 16, 30 and x = 12, it ends between 10 and 16; 12 is
    // 2 from the left and 4 from the right, so the boundary at 10 is chosen.
    while (high - low > 1) {
        const qsizetype middle = (low + high) / 2;
        const double width = widthOf(bounds[middle]);
        if (std::abs(width - x) < kSameWidthEpsilon)
            return bounds[middle];
        if (width < x)
            low = middle;
        else
            high = middle;
    }
    const double left = widthOf(bounds[low]);
    const double right = widthOf(bounds[high]);
    return x - left <= right - x ? bounds[low] : bounds[high];
}

void CSourceEditor::UpdateScrollBars()
{
    if (!m_VScrollBar || !m_HScrollBar)
        return;
    if (m_MaxRowWidth < 0)
        m_MaxRowWidth = GetMaxRowWidth();
    const I32 viewWidth = m_Canvas->width();
    const I32 hMax = GetTextLeft() + m_MaxRowWidth * CharWidth + LEFT_MARGIN - viewWidth;
    // The range is set only when it changes. A negative maximum means that the content is narrower
    // than the canvas, and is left to the visibility step below.
    if (hMax >= 0 && hMax != m_HScrollBar->maximum()) {
        m_HScrollBar->setRange(0, hMax);
        m_HScrollBar->setSingleStep(std::max(1, CharWidth));
        m_HScrollBar->setPageStep(viewWidth);
    }
    const I32 visible = GetVisibleRowCount();
    // The visible count includes a partly shown row, so one more step is needed to bring the last
    // row fully into view: 100 rows with 7 counted as visible give a maximum of 94.
    const I32 vMax = std::max(0, I32(m_Rows.size()) - visible + 1);
    if (vMax != m_VScrollBar->maximum()) {
        m_VScrollBar->setRange(0, vMax);
        m_VScrollBar->setSingleStep(1);
        m_VScrollBar->setPageStep(std::max(0, visible - 1));
    }
    const bool hVisible = hMax > 0;
    // isVisibleTo asks whether the bar would show if its parent did. Plain isVisible would be
    // false for as long as the window itself is hidden, and the comparison would be wrong.
    if (hVisible != m_HScrollBar->isVisibleTo(m_HScrollBar->parentWidget())) {
        // Emptying the range puts the value back to 0. Otherwise ScrollH would keep shifting the
        // view with no bar left to scroll it back.
        if (!hVisible)
            m_HScrollBar->setRange(0, 0);
        m_HScrollBar->setVisible(hVisible);
    }
    const bool vVisible = I32(m_Rows.size()) * LH() > m_Canvas->height();
    if (vVisible != m_VScrollBar->isVisibleTo(m_VScrollBar->parentWidget()))
        m_VScrollBar->setVisible(vVisible);
}

// ---- Colours

QRgb CSourceEditor::GetRowBackground(I32 row)
{
    GetRowAddr(row);
    const EDITOR_ROW &r = GetRow(row);
    const QRgb base = GUI_GetBaseColor().rgb();
    if (r.TextStart < 0)
        return base;
    if (row == Cursor.y() && Selection.IsEmpty()) {
        if (GUI_IsTraceSyncActive() && SourceEditor_Pref(PREF_TRACE_SYNC_WITH_CODE) != 0)
            return GUI_GetColor(COLOR_PC_BACKTRACE).rgb();
        // On an execution point or call site row the cursor colour gives way, and the code goes on
        // to the highlight lookup so that the mark stays visible.
        if (!IsCursorOnPcRow() && !IsCursorOnCallSiteRow())
            return GUI_GetColor(COLOR_SELECTION_SRC_VIEWER).rgb();
    }
    if (r.IsSource) {
        const auto found = m_LineHighlights.constFind(r.Line);
        if (found == m_LineHighlights.constEnd())
            return base;
        const QRgb colour = found.value();
        I32 e = -1;
        // Relies on the instruction rows of an expanded line following it directly, in the same
        // order as InstAddrs. A collapsed line must have no instruction rows counted, and then
        // keeps its full highlight colour.
        for (I32 i = 0; i < r.InstRowCount; i++) {
            if (m_AddrHighlights.contains(GetRow(row + 1 + i).Addr)) {
                e = i;
                break;
            }
        }
        // With no highlighted instruction, or with the first one highlighted, the source line
        // itself is the active position and keeps its colour.
        if (e <= 0 || e >= r.InstAddrs.size())
            return colour;
        const U64 previous = r.InstAddrs[e - 1];
        const U64 current = r.InstAddrs[e];
        // The comparison avoids unsigned wrap-around when addresses don't ascend; such a pair
        // counts as distance 0.
        const U64 distance = current > previous ? current - previous : 0;
        // A gap larger than the longest instruction means that the highlighted one starts a
        // separate piece of code, so the line stays active. With a longest length of 4, 0x100
        // followed by 0x200 is such a gap, while 0x100 followed by 0x104 is not.
        if (distance > U64(MaxInstLen()))
            return colour;
        // The highlighted instruction continues the line's code below its first instruction.
        if (colour == GUI_GetColor(COLOR_PC_ACTIVE).rgb())
            return GUI_GetColor(COLOR_PC_INACTIVE).rgb();
        if (colour == GUI_GetColor(COLOR_CALL_SITE_ACTIVE).rgb())
            return GUI_GetColor(COLOR_CALL_SITE_INACTIVE).rgb();
        return base;
    }
    const auto found = m_AddrHighlights.constFind(r.Addr);
    if (found != m_AddrHighlights.constEnd())
        return found.value();
    return GUI_GetBaseShade(r.BlockIndex % 2 != 0 ? 1 : 0).rgb();
}

// The trace sync condition must match the one in GetRowBackground, since black is meant for the
// backtrace background chosen there. DrawRowText also uses this colour for tokens on a
// selection-coloured band.
QRgb CSourceEditor::GetRowCursorColour(I32 row)
{
    if (GetRow(row).TextStart < 0)
        return GUI_GetBaseColor().rgb();
    if (row == Cursor.y() && Selection.IsEmpty() && GUI_IsTraceSyncActive() &&
        SourceEditor_Pref(PREF_TRACE_SYNC_WITH_CODE) != 0)
        return QColor(Qt::black).rgb();
    return GUI_GetTextColor(true).rgb();
}

// ---- Tokens

I32 CSourceEditor::GetInstTextColumn() const
{
    I32 column = DasmText_GetAddrColumnChars();
    if (SourceEditor_Pref(PREF_SHOW_ENCODINGS_SRC) != 0)
        column += DasmText_GetEncodingColumnChars();
    return column;
}

// Tokens hold finished colours and are rebuilt by DrawRowText only when the list is empty.
// Whatever changes the text, the colours or the instruction columns must therefore clear them.
void CSourceEditor::BuildRowTokens(I32 row)
{
    EDITOR_ROW &r = GetRow(row);
    r.Tokens.clear();
    if (r.TextStart < 0)
        return;
    const int language = r.IsSource ? LanguageOfExtension(m_Extension) : Util::TOKENIZER_MODE_DISASM;
    const QString text = r.RowText().toString();
    QList<Util::TEXT_RANGE> ranges;
    QList<int> classes;
    // A copy, because the tokenizer takes the state by pointer and the row's own starting state
    // must stay valid for the next rebuild.
    int state = r.CommentState;
    Util::TokenizeSourceLine(language, GetInstTextColumn(), text, &ranges, &classes, &state);
    // DrawRowText places each token after the summed widths of those before it, so characters
    // outside all ranges would be lost and the rest would move left.
    Util::FillRangeGaps(&ranges, &classes, I32(text.size()));
    const QRgb plain = GUI_GetTextColor(true).rgb();
    for (qsizetype i = 0; i < ranges.size(); i++) {
        QRgb colour = CSyntaxHighlighter::GetTokenColor(classes[i]).rgb();
        // Only plain text in instruction rows is dimmed; tokens with a syntax colour of their own
        // keep it.
        if (!r.IsSource && colour == plain)
            colour = GUI_AdjustColor(QColor(colour), INST_DIM_AMOUNT).rgb();
        r.Tokens.append(TEXT_TOKEN{ranges[i].Start, ranges[i].Length, colour});
    }
}

// ---- Painting

QFont CSourceEditor::SourceFont() const
{
    return m_FontMetrics ? m_Font : GUI_GetFont(FONT_SRC_CODE);
}

// Draws a row in content coordinates, so the painter must already be translated. A non-null
// plainColour draws the whole row in that colour and bypasses the tokens; a non-null clip limits
// drawing to part of the row, as PaintSelection needs at the ends of a selection.
void CSourceEditor::DrawRowText(QPainter *painter, I32 row, const QRgb *plainColour, const QRect *clip)
{
    EDITOR_ROW &r = GetRow(row);
    if (r.TextStart < 0)
        return;
    const I32 left = GetTextLeft() + GetRowIndent(row) * CharWidth;
    const QRect band = GetRowRect(row);
    if (painter->font().key() != SourceFont().key())
        painter->setFont(SourceFont());
    // Changes the pen only when the colour differs, as neighbouring tokens often share one.
    auto setPen = [painter](QRgb colour) {
        if (painter->pen().color().rgb() != colour)
            painter->setPen(QColor(colour));
    };
    if (clip) {
        painter->save();
        painter->setClipRect(*clip);
    }
    if (plainColour) {
        setPen(*plainColour);
        painter->drawText(QRect(left, band.top(), ONE_COLOUR_TEXT_WIDTH, LH()), kEditorRowTextFlags,
                          QString(r.RowText().toString())
                              .replace(QLatin1Char('\t'), QString(m_TabWidth, QLatin1Char(' '))));
    } else {
        if (r.Tokens.isEmpty())
            BuildRowTokens(row);
        const bool selectedBand = GetRowBackground(row) == GUI_GetSelectionColor(true).rgb();
        const QRgb cursorColour = GetRowCursorColour(row);
        QRect rect(left, band.top(), TOKEN_TEXT_WIDTH, LH());
        for (const TEXT_TOKEN &token : std::as_const(r.Tokens)) {
            if (token.Length == 0)
                continue;
            const QString piece =
                Util::ExpandTabs(r.RowText().mid(token.Start, token.Length).toString(), m_TabWidth);
            setPen(selectedBand ? cursorColour : token.Colour);
            painter->drawText(rect, kEditorRowTextFlags, piece);
            rect.setLeft(rect.left() + (m_FontMetrics ? I32(m_FontMetrics->horizontalAdvance(piece)) : -1));
        }
    }
    if (clip)
        painter->restore();
}

// Each instruction row draws its own piece of the vertical line, one pixel beyond the band at both
// ends so that the pieces join. The last row of a block adds a short foot towards the text.
void CSourceEditor::DrawConnector(QPainter *painter, I32 row)
{
    const QRect band = GetRowRect(row);
    const I32 x = GetTextLeft() + GetRowIndent(row) * CharWidth - I32(CharWidth * kConnectorInset);
    QPen pen{QColor(Qt::gray)};
    pen.setWidth(StrokeWidth);
    painter->setPen(pen);
    painter->drawLine(x, band.top() - 1, x, band.bottom() + 1);
    if (GetRow(row + 1).IsSource || GetRow(row + 1).TextStart < 0)
        painter->drawLine(x, band.bottom() + 1, x + CharWidth, band.bottom() + 1);
}

void CSourceEditor::Paint()
{
    QPainter painter(m_Canvas);
    painter.fillRect(m_Canvas->rect(), GUI_GetBaseColor());
    painter.setFont(SourceFont());
    const QRect view = GetViewRect();
    // From here on all drawing uses content coordinates, where row n starts at n * LH() whatever
    // the scroll position.
    painter.translate(-view.topLeft());
    const I32 first = ScrollF();
    const I32 visible = GetVisibleRowCount();
    const I32 last = std::min<I32>(first + visible, I32(m_Rows.size()));
    // All backgrounds are painted before any text, so that a row's fill can't cover parts of
    // glyphs reaching in from the row above.
    for (I32 row = first; row < last; row++) {
        const QRgb background = GetRowBackground(row);
        if (background != OPAQUE_WHITE)
            painter.fillRect(GetRowRect(row), QColor(background));
    }
    const bool indentInst = SourceEditor_Pref(PREF_INDENT_INLINE_ASSEMBLY) != 0;
    const QRgb plain = GUI_GetTextColor(true).rgb();
    for (I32 row = first; row < last; row++) {
        if (indentInst && !GetRow(row).IsSource)
            DrawConnector(&painter, row);
        DrawRowText(&painter, row, SyntaxColouring ? nullptr : &plain, nullptr);
    }
    if (!Selection.IsEmpty())
        PaintSelection(&painter);
    // The margin comes after text and selection because it has to cover whatever horizontal
    // scrolling has moved beneath it.
    PaintMargin(&painter);
    if (HasFocus())
        PaintCursor(&painter);
}

// Fills the selected area and then draws the selected text again on top, since the fill has
// covered what Paint drew. Rows out of view are skipped, which keeps large selections cheap.
void CSourceEditor::PaintSelection(QPainter *painter)
{
    const QRect rect = Selection.GetRect();
    const I32 left = rect.left();
    const I32 top = rect.top();
    const I32 right = rect.right();
    const I32 bottom = rect.bottom();
    const I32 textLeft = GetTextLeft();
    const bool focused = HasFocus();
    const I32 first = ScrollF();
    const I32 visible = GetVisibleRowCount();
    auto inView = [&](I32 row) { return row - first >= 0 && row - first <= visible; };
    // A block is one rectangle with its bottom row excluded. A running selection includes its
    // bottom row up to the right column.
    if (Selection.Block) {
        const I32 x1 = textLeft + GetColumnX(top, left);
        const I32 x2 = textLeft + GetColumnX(bottom - 1, right);
        painter->fillRect(QRect(QPoint(x1, top * LH()), QPoint(x2 - 1, bottom * LH() - 1)),
                          GUI_GetSelectionColor(focused));
    } else {
        QColor colour = GUI_GetSelectionColor(focused);
        if (bottom - top <= 1)
            colour = focused ? GUI_GetSelectionColor(true) : GUI_GetColor(COLOR_SELECTION_SRC_VIEWER);
        // For a selection from row 3, column 5 to row 5, column 2, this fills row 3 from column 5
        // to its end, row 4 completely, and the first two columns of row 5.
        for (I32 row = top; row <= bottom; row++) {
            if (!inView(row))
                continue;
            I32 x1 = textLeft;
            I32 x2 = textLeft + GetColumnX(row, GetRowWidth(row)) - 1;
            if (row == top)
                x1 = textLeft + GetColumnX(row, left);
            if (row == bottom)
                x2 = textLeft + GetColumnX(row, right) - 1;
            // An empty row ends one pixel before it starts and gets no fill.
            if (x2 >= x1)
                painter->fillRect(QRect(x1, row * LH(), x2 - x1 + 1, LH()), colour);
        }
    }
    const QRgb textColour = GUI_GetSelectionTextColor(focused).rgb();
    const I32 lastRow = Selection.Block ? bottom - 1 : bottom;
    for (I32 row = top; row <= lastRow; row++) {
        if (!inView(row))
            continue;
        // Rows strictly between the ends are selected completely and need no clipping. The others
        // redraw the whole row through a clip, so the glyphs stay exactly where they were.
        const bool middle = !Selection.Block && row != top && row != bottom;
        if (middle) {
            DrawRowText(painter, row, &textColour, nullptr);
            continue;
        }
        I32 x1 = textLeft;
        I32 x2 = textLeft + GetColumnX(row, GetRowWidth(row)) - 1;
        if (Selection.Block || row == top)
            x1 = textLeft + GetColumnX(row, left);
        if (Selection.Block || row == bottom)
            x2 = textLeft + GetColumnX(row, right) - 1;
        if (x2 < x1)
            continue;
        const QRect clip(x1, row * LH(), x2 - x1 + 1, LH());
        DrawRowText(painter, row, &textColour, &clip);
    }
}

void CSourceEditor::PaintMargin(QPainter *painter)
{
    const I32 h = ScrollH();
    const I32 textLeft = GetTextLeft();
    const I32 numW = GetLineNumberWidth();
    const I32 first = ScrollF();
    const I32 last = std::min<I32>(first + GetVisibleRowCount(), I32(m_Rows.size()));
    const QRgb base = GUI_GetBaseColor().rgb();
    // Adding the horizontal scroll cancels the painter's translation, so the margin stays fixed at
    // the left of the canvas.
    painter->fillRect(QRect(h, first * LH(), textLeft, m_Canvas->height()), QColor(base));
    for (I32 row = first; row < last; row++) {
        // The fill above has also wiped the row colours within the margin, so they are painted
        // again here.
        const QRgb background = GetRowBackground(row);
        if (background != base)
            painter->fillRect(QRect(h, row * LH(), textLeft, LH()), QColor(background));
    }
    if (ShowIndicators()) {
        const I32 x = h + numW + LH() + 1;
        painter->setPen(GUI_GetBaseWindowMixColor());
        painter->drawLine(x, first * LH(), x, first * LH() + height() + I32(m_Rows.size()) * LH());
        for (I32 row = first; row < last; row++) {
            if (!HasOwnCode(row))
                continue;
            const QRect box = GetIndicatorRect(row).translated(h, 0);
            if (HasUnanalysedCode(row)) {
                const QPixmap pixmap = GUI_GetPixmap(QStringLiteral("exclamation-small.png"));
                painter->drawPixmap(box.center() - QPoint(pixmap.width() / 2, pixmap.height() / 2), pixmap);
            } else {
                GUI_DrawExpandBox(box, painter, GetRow(row).Expanded);
            }
        }
    }
    if (!ShowLineNumbers)
        return;
    const int freq = SourceEditor_Pref(PREF_LINE_NUMBER_FREQ);
    painter->setFont(GUI_GetFont(FONT_LINE_NUMBERS));
    painter->setPen(GUI_GetTextColor(false));
    // Half the difference between the two digit widths, rounded up: widths of 10 and 7 give 2.
    // Wider line number digits get no shift.
    const I32 shift = CharWidth < LineNumberDigitWidth ? 0 : (CharWidth - LineNumberDigitWidth + 1) / 2;
    const I32 right = GetDigitCount() * CharWidth + shift + 2 * LEFT_MARGIN + 1;
    for (I32 row = first; row < last; row++) {
        const EDITOR_ROW &r = GetRow(row);
        if (!r.IsSource)
            continue;
        const bool cursorRow = row == Cursor.y();
        bool shown = false;
        switch (freq) {
        case LINE_NUMBERS_CURRENT:
            shown = cursorRow;
            break;
        case LINE_NUMBERS_ALL:
            shown = true;
            break;
        case LINE_NUMBERS_EVERY_5:
            shown = cursorRow || r.Line % 5 == 0;
            break;
        case LINE_NUMBERS_EVERY_10:
            shown = cursorRow || r.Line % 10 == 0;
            break;
        default:
            break;
        }
        if (!shown)
            continue;
        const I32 left = LEFT_MARGIN + shift;
        painter->drawText(QRect(h + left, row * LH(), right - left, LH()), kEditorRowTextFlags,
                          QString::number(r.Line));
    }
    painter->setFont(SourceFont());
}

void CSourceEditor::PaintCursor(QPainter *painter)
{
    if (Cursor.y() < 0)
        return;
    const I32 x = GetTextLeft() + GetColumnX(Cursor.y(), Cursor.x());
    // A cursor scrolled beneath the margin is left out, because the margin is already painted and
    // the cursor would show on top of it.
    if (x < GetTextLeft() + ScrollH())
        return;
    // In the hidden phase of blinking the cursor is drawn in the row's background colour.
    const QRgb colour = CursorVisible ? GetRowCursorColour(Cursor.y()) : GetRowBackground(Cursor.y());
    const I32 top = Cursor.y() * LH();
    painter->setPen(QColor(colour));
    painter->drawLine(x - 1, top, x - 1, top + LH() - 1);
    painter->drawLine(x, top, x, top + LH() - 1);
}
