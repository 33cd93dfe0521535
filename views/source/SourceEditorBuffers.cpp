// The source editor's edit buffers: one hidden text engine per changed document, which keeps
// the text and its undo history while other documents are shown.

#include "views/source/SourceEditor.h"

#include <QPlainTextEdit>
#include <QTextDocument>

bool CSourceEditor::HasUnsavedChanges(I32 fileNo) const
{
    return m_SaveStates.value(fileNo).Edited;
}

QString CSourceEditor::GetEditText(I32 fileNo) const
{
    const QPlainTextEdit *engine = m_EditEngines.value(fileNo, nullptr);
    if (!engine)
        return QString();
    // Never null, so that callers can tell an emptied document from one without a buffer.
    const QString text = engine->toPlainText();
    return text.isNull() ? QString(QLatin1String("")) : text;
}

void CSourceEditor::ReplaceText(I32 fileNo, const QString &text)
{
    if (fileNo == 0 || fileNo == -1)
        return;
    QPlainTextEdit *&engine = m_EditEngines[fileNo];
    if (!engine) {
        engine = new QPlainTextEdit;
        engine->setUndoRedoEnabled(true);
    }
    QTextCursor cursor(engine->document());
    cursor.select(QTextCursor::Document);
    cursor.insertText(text);
    DOC_SAVE_STATE &state = m_SaveStates[fileNo];
    state.Edited = true;
    if (fileNo == m_FileNo)
        SetDocument(text, m_Path);
    emit DocumentStateChanged(U32(fileNo), true);
}

void CSourceEditor::MarkSaved(I32 fileNo)
{
    DOC_SAVE_STATE &state = m_SaveStates[fileNo];
    const QPlainTextEdit *engine = m_EditEngines.value(fileNo, nullptr);
    state.SavedUndoSteps = engine ? engine->document()->availableUndoSteps() : 0;
    state.Edited = false;
    emit DocumentStateChanged(U32(fileNo), false);
}

void CSourceEditor::DropDocument(I32 fileNo)
{
    delete m_EditEngines.take(fileNo);
    const bool wasEdited = m_SaveStates.take(fileNo).Edited;
    m_ExpandedLines.remove(fileNo);
    if (wasEdited)
        emit DocumentStateChanged(U32(fileNo), false);
}
