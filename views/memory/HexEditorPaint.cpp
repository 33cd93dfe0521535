// Painting of the hex editor's rows: the line text, the selection, change marks and the caret.

#include "views/memory/HexEditor.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QPlainTextEdit>
#include <QScrollBar>

#include <algorithm>
#include <climits>

// Marks rows 0 to VisibleRows() - 1; Paint empties the set again.
void CHexEditor::RebuildDirtyRows()
{
    m_DirtyRows.clear();
    const int rows = VisibleRows();
    for (int r = 0; r < rows; ++r)
        m_DirtyRows.insert(r);
}

void CHexEditor::Repaint()
{
    RebuildDirtyRows();
    m_TextView->viewport()->update();
}

void CHexEditor::RepaintRows(const QSet<int> &rows)
{
    // Only the rows asked for are invalidated; the backing store keeps the others.
    QWidget *viewport = m_TextView->viewport();
    for (int row : rows)
        viewport->update(QRect(0, row * m_LineHeight, viewport->width(), m_LineHeight));
}

void CHexEditor::DrawCells(QPainter &painter, int row, int column, const QString &text) const
{
    if (text.isEmpty())
        return;
    // drawText takes the baseline, so the font's ascent is added to the row's top edge.
    const int baseline = row * m_LineHeight + painter.fontMetrics().ascent();
    if (m_IntegralAdvance) {
        painter.drawText(MARGIN + column * m_CharWidth, baseline, text);
        return;
    }
    // Advances that are not whole pixels would drift from the cell grid: one cell at a time.
    for (int i = 0; i < text.size(); ++i)
        painter.drawText(MARGIN + (column + i) * m_CharWidth, baseline, QString(text.at(i)));
}

void CHexEditor::Paint(QPaintEvent *event)
{
    QWidget *viewport = m_TextView->viewport();
    QPainter painter(viewport);
    painter.setFont(m_TextView->font());
    const QPalette &appPalette = QApplication::palette();
    // Without a page size or view contents there are no rows to draw; only the background is
    // painted.
    if (BytesPerPage() == 0 || m_View.Size == 0) {
        painter.fillRect(event->rect(), palette().color(QPalette::Base));
        m_DirtyRows.clear();
        return;
    }
    const int rows = VisibleRows();
    // Only rows touched by the event's rectangle are drawn. With 20-pixel lines, a rectangle from
    // 45 to 90 covers rows 2 to 4.
    const int first = std::max(0, event->rect().top() / m_LineHeight);
    const int last = std::min(rows - 1, event->rect().bottom() / m_LineHeight);
    for (int r = first; r <= last; ++r)
        PaintRow(painter, r);
    Q_UNUSED(appPalette);
    m_DirtyRows.clear();
    if (m_ScrollBar->maximum() != SCROLL_BAR_RANGE)
        m_ScrollBar->setMaximum(SCROLL_BAR_RANGE);
}

// Paints in layers that each cover the one before: background, selection, text, change marks,
// caret. Another order would hide some of them.
void CHexEditor::PaintRow(QPainter &painter, int row)
{
    QWidget *viewport = m_TextView->viewport();
    const bool focused = m_TextView->hasFocus();
    const QPalette::ColorGroup group = focused ? QPalette::Active : QPalette::Inactive;
    const QPalette &appPalette = QApplication::palette();
    const QColor background = m_TextView->palette().color(QPalette::Active, QPalette::Base);
    const QColor textColour = m_TextView->palette().color(QPalette::Active, QPalette::Text);
    const QColor highlight = appPalette.color(group, QPalette::Highlight);
    const QColor highlightedText = appPalette.color(group, QPalette::HighlightedText);
    const QColor markBack = appPalette.color(QPalette::Active, QPalette::Base);
    const bool enabled = m_TextView->isEnabled();

    const QRect band(0, row * m_LineHeight, viewport->width(), m_LineHeight);
    // Filled before the range test so that a row past the top still loses its former contents.
    painter.fillRect(band, background);
    const U32 bpl = BytesPerLine();
    const U64 lineAddress = m_View.BaseAddr + U64(row) * bpl;
    // The first test catches a row address that wrapped past 64 bits.
    if (lineAddress < m_View.BaseAddr || lineAddress >= m_Layout.MaxAddress)
        return; // rows past the top of the space stay empty

    QList<HEX_LINE_SPAN> spans;
    QByteArray data(qsizetype(bpl), 0);
    QByteArray states(qsizetype(bpl), 0);
    HexView_Fetch(m_View, lineAddress, int(bpl), m_Layout.MaxAddress, reinterpret_cast<U8 *>(data.data()),
                  reinterpret_cast<U8 *>(states.data()));
    QString text = HexLayout_BuildLine(
        m_Layout, lineAddress, reinterpret_cast<const U8 *>(data.constData()),
        reinterpret_cast<const U8 *>(states.constData()), [this](U64 a) { return ChangeAgeOf(a); }, &spans);
    // HexLayout_BuildLine leaves the line feed off very long lines, so it is tested for.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);

    // Selection rectangles of this row, hex and text column.
    QRect hexRect;
    QRect textRect;
    if (m_Selection.Length != 0) {
        // The anchor may lie after the end; both addresses belong to the selection.
        const U64 lo = std::min(m_Selection.Anchor, m_Selection.End);
        const U64 hi = std::max(m_Selection.Anchor, m_Selection.End);
        const U64 lineLast = lineAddress + bpl - 1;
        if (lo <= lineLast && hi >= lineAddress) {
            const U64 from = std::max(lo, lineAddress);
            const U64 to = std::min(hi, lineLast);
            // In little-endian items higher addresses stand further left, so the outer columns are
            // searched over every selected byte of the row. For bytes 0 and 1 of a 4-byte item,
            // after 4 address bytes, columns 16 to 17 and 14 to 15 give 14 to 17.
            int minColumn = INT_MAX;
            int maxColumn = -1;
            // Stops on equality because a <= to would never fail when to is the highest 64-bit
            // address.
            for (U64 a = from;; ++a) {
                minColumn = std::min(minColumn, HexLayout_HexColumnOf(m_Layout, a, 0));
                maxColumn = std::max(maxColumn, HexLayout_HexColumnOf(m_Layout, a, 1));
                if (a == to)
                    break;
            }
            hexRect = CellRect(row, minColumn).united(CellRect(row, maxColumn));
            // Text characters follow address order, so the two ends are enough.
            textRect = CellRect(row, HexLayout_TextColumnOf(m_Layout, from))
                           .united(CellRect(row, HexLayout_TextColumnOf(m_Layout, to)));
        }
    }
    if (enabled && !hexRect.isNull()) {
        painter.fillRect(hexRect, highlight);
        painter.fillRect(textRect, highlight);
    }

    if (hexRect.isNull() || !enabled) {
        painter.setPen(textColour);
        DrawCells(painter, row, 0, text);
    } else {
        // The full text is drawn twice under complementary clips, so a glyph changes colour
        // exactly at the selection's edge. The restore drops the clip before marks and caret are
        // drawn.
        QRegion selected = QRegion(hexRect).united(textRect);
        painter.save();
        painter.setClipRegion(selected);
        painter.setPen(highlightedText);
        DrawCells(painter, row, 0, text);
        painter.setClipRegion(QRegion(band).subtracted(selected));
        painter.setPen(textColour);
        DrawCells(painter, row, 0, text);
        painter.restore();
    }

    if (enabled) {
        for (const HEX_LINE_SPAN &span : spans) {
            if (span.Column < 0 || span.Column + span.Length >= HEX_MAX_LINE_CHARS)
                continue;
            const QRect cells =
                CellRect(row, span.Column).united(CellRect(row, span.Column + span.Length - 1));
            // Erases the plain glyphs already drawn here; the selection is then laid back under
            // the coloured text.
            painter.fillRect(cells, markBack);
            if (!hexRect.isNull()) {
                painter.fillRect(cells.intersected(hexRect), highlight);
                painter.fillRect(cells.intersected(textRect), highlight);
            }
            // HexLayout_BuildLine records only ages 1 to 3, so the index stays within 0 to 2.
            painter.setPen(QColor::fromRgba(CHANGE_COLOURS[span.Age - 1]));
            DrawCells(painter, row, span.Column, text.mid(span.Column, span.Length));
        }
    }

    if (HexLayout_RowOf(m_Layout, m_Caret.Address) == row) {
        // The caret appears twice: on the digit chosen by its nibble and on the text character of
        // the same byte.
        const int columns[2] = {HexLayout_HexColumnOf(m_Layout, m_Caret.Address, m_Caret.Nibble),
                                HexLayout_TextColumnOf(m_Layout, m_Caret.Address)};
        const QRect selections[2] = {hexRect, textRect};
        for (int i = 0; i < 2; ++i) {
            const QRect cell = CellRect(row, columns[i]);
            const bool inSelection = !selections[i].isNull() && selections[i].contains(cell.center());
            // On a selected cell the plain highlight would not stand out, so a focused view uses a
            // separate colour there.
            painter.fillRect(cell, inSelection && focused ? QColor::fromRgba(CARET_IN_SELECTION_COLOUR)
                                                          : highlight);
            painter.setPen(highlightedText);
            // The fill has covered the character, so it is drawn again where the text reaches that
            // far.
            if (columns[i] >= 0 && columns[i] < text.size())
                DrawCells(painter, row, columns[i], QString(text.at(columns[i])));
        }
    }
}
