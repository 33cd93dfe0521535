// Editing in the source editor: every key that changes text is replayed into the document's
// hidden edit engine, whose text is then shown again; positions are mapped between the editor's
// display columns and rows and the engine's character indexes and lines. A block selection is
// edited line by line as one undo step. Editing a possible program source while a target is
// connected is allowed per file once the user agreed. GUI thread only.

#include "views/source/SourceEditor.h"

#include "device/Device.h"
#include "foundation/TextUtil.h"
#include "gui/MessageBoxes.h"
#include "gui/ToolTip.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

namespace {

// The key again, for the engine (the editor's event stays with the editor).
void SendKeyToEngine(QPlainTextEdit *engine, const QKeyEvent *event)
{
    QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text(), event->isAutoRepeat(),
                   ushort(event->count()));
    QCoreApplication::sendEvent(engine, &copy);
}

// The engine position of a (character index, 0-based line), the index kept inside its line.
int EnginePosition(const QTextDocument *document, int index, int line)
{
    const QTextBlock block = document->findBlockByNumber(std::clamp(line, 0, document->blockCount() - 1));
    return block.position() + std::clamp(index, 0, block.length() - 1);
}

// The engine position as (character index, 0-based line).
QPoint EngineTextPos(const QTextDocument *document, int position)
{
    const QTextBlock block = document->findBlock(position);
    return QPoint(position - block.position(), block.blockNumber());
}

// The first 1-based line of `before` that moved whole into `after`: the lines behind the
// changed span keep their text, and the first of them starts at or after the span's end.
I32 FirstMovedLine(const QString &before, const QString &after)
{
    const qsizetype shorter = std::min(before.size(), after.size());
    qsizetype prefix = 0;
    while (prefix < shorter && before.at(prefix) == after.at(prefix))
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < shorter - prefix &&
           before.at(before.size() - 1 - suffix) == after.at(after.size() - 1 - suffix))
        ++suffix;
    const qsizetype changedEnd = before.size() - suffix; // the changed span of `before` ends here
    // Lines starting at or after the span's end moved whole; the line holding the span's end
    // (when it does not start there) was changed.
    const qsizetype lineStart =
        changedEnd == 0 ? 0 : before.lastIndexOf(QLatin1Char('\n'), changedEnd - 1) + 1;
    const I32 linesBefore = I32(QStringView(before).left(lineStart).count(QLatin1Char('\n')));
    return lineStart == changedEnd ? linesBefore + 1 : linesBefore + 2;
}

} // namespace

I32 CSourceEditor::EngineIndexOfColumn(I32 row, I32 column)
{
    const EDITOR_ROW &r = GetRow(GetOwningSourceRow(row));
    return Util::ColumnToIndex(r.RowText().toString(), r.IsSource ? column : 0, m_TabWidth);
}

void CSourceEditor::PlaceEngineCursor(QPlainTextEdit *engine)
{
    const QTextDocument *document = engine->document();
    // An editor position as an engine position: a row maps onto its source line (an instruction
    // row onto the line it belongs to); a position without row is taken as it is.
    const auto toEngine = [&](const QPoint &pos) {
        if (pos.y() < 0 || pos.y() >= GetRowCount())
            return EnginePosition(document, pos.x(), pos.y());
        const EDITOR_ROW &r = GetRow(pos.y());
        return EnginePosition(document, EngineIndexOfColumn(pos.y(), pos.x()), r.Line - 1);
    };
    QTextCursor cursor(engine->document());
    if (Selection.IsEmpty()) {
        cursor.setPosition(toEngine(Cursor.y() < 0 ? QPoint(0, 0) : Cursor));
    } else {
        // The same text selected in the same direction.
        cursor.setPosition(toEngine(Selection.Anchor));
        cursor.setPosition(toEngine(Selection.End), QTextCursor::KeepAnchor);
    }
    engine->setTextCursor(cursor);
}

void CSourceEditor::EditBlockSelection(QPlainTextEdit *engine, const QKeyEvent *event)
{
    const QRect rect = Selection.GetRect();
    const I32 left = rect.left();
    const I32 right = rect.right();
    QTextDocument *document = engine->document();
    // One edit block around the line edits: one undo step undoes the whole block edit.
    QTextCursor group(document);
    group.beginEditBlock();
    QTextCursor cursor = engine->textCursor();
    for (I32 row = rect.top(); row < rect.bottom(); ++row) {
        const EDITOR_ROW &r = GetRow(row);
        if (!r.IsSource || r.TextStart < 0)
            continue; // instruction rows have no text of their own
        const QTextBlock block = document->findBlockByNumber(r.Line - 1);
        if (!block.isValid())
            continue;
        // The block's columns on this line as character indexes (tabs are wider than one).
        const int end = block.length() - 1;
        const int from = std::min(EngineIndexOfColumn(row, left), end);
        const int to = std::min(EngineIndexOfColumn(row, right), end);
        cursor.setPosition(block.position() + from);
        cursor.setPosition(block.position() + to, QTextCursor::KeepAnchor);
        engine->setTextCursor(cursor);
        SendKeyToEngine(engine, event);
        cursor = engine->textCursor();
    }
    group.endEditBlock();
    engine->setTextCursor(cursor);
}

void CSourceEditor::TakeEngineCursor(QPlainTextEdit *engine)
{
    const QTextCursor cursor = engine->textCursor();
    const QTextDocument *document = engine->document();
    QPoint pos = TextPosToCursor(EngineTextPos(document, cursor.position()));
    if (pos.x() != Cursor.x())
        PreferredColumn = pos.x();
    pos.setX(std::clamp(pos.x(), 0, std::max(GetRowWidth(pos.y()), 0)));
    Cursor = pos;
    const int other =
        cursor.position() == cursor.selectionStart() ? cursor.selectionEnd() : cursor.selectionStart();
    Selection.Anchor = TextPosToCursor(EngineTextPos(document, other));
    Selection.End = pos;
}

bool CSourceEditor::OnKeyPressedEditMode(const QKeyEvent *pEvent)
{
    EnsureEditEngine();
    QPlainTextEdit *engine = GetEditEngine();
    const QString before = m_Text;
    const I32 lineCountBefore = m_LineCount;
    const int vScroll = m_VScrollBar ? m_VScrollBar->value() : 0;
    const int hScroll = m_HScrollBar ? m_HScrollBar->value() : 0;

    PlaceEngineCursor(engine);
    if (Selection.Block && !Selection.IsEmpty())
        EditBlockSelection(engine, pEvent);
    else
        SendKeyToEngine(engine, pEvent); // inserts, deletes, replaces, undoes, cuts or pastes
    SetDocument(m_Text, m_Path);         // the engine's new text
    TakeEngineCursor(engine);

    if (m_VScrollBar)
        m_VScrollBar->setValue(vScroll);
    if (m_HScrollBar)
        m_HScrollBar->setValue(hScroll);
    CToolTip::GetInstance()->Hide();
    EnsureCursorVisibleAfterMove();
    emit CursorPositionChanged(Cursor); // the status bar's line and column follow the edit

    EDIT_EVENT event;
    event.Count = m_LineCount - lineCountBefore;
    if (event.Count != 0) {
        event.Type = event.Count > 0 ? EDIT_LINES_INSERTED : EDIT_LINES_REMOVED;
        event.Row = Cursor.y() - event.Count;
        event.FirstMovedLine = FirstMovedLine(before, m_Text);
    }
    emit DocumentEdited(event);
    emit DocumentStateChanged(U32(m_FileNo), HasUnsavedChanges(m_FileNo));
    m_Canvas->update();
    return true;
}

bool CSourceEditor::AskEditPermission()
{
    const CDevice *device = CDevice::GetExisting();
    if (!device || !device->IsConnected())
        return true;
    if (m_EditAllowed.value(m_FileNo, false))
        return true;
    const bool allowed = MsgBox_ConfirmEditDocument() == MSGBOX_YES;
    // Whatever the answer, the typing goes on in the editor, not in the window the question
    // left the focus to.
    m_Canvas->setFocus();
    if (!allowed)
        return false;
    m_EditAllowed.insert(m_FileNo, true);
    return true;
}

QPoint CSourceEditor::TextPosToCursor(const QPoint &textPos)
{
    const I32 row = FindRowOfSrcLoc(CSrcLoc(m_FileNo, textPos.y() + 1)).y();
    if (row < 0 || row >= GetRowCount() || !GetRow(row).IsSource)
        return textPos;
    const QStringView text = GetRow(row).RowText();
    const qsizetype count = std::min<qsizetype>(std::max(textPos.x(), 0), text.size());
    I32 column = 0;
    for (qsizetype i = 0; i < count; ++i)
        column += text.at(i) == QLatin1Char('\t') ? m_TabWidth : 1;
    return QPoint(column, row);
}
