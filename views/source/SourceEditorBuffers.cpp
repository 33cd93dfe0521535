// The source editor's edit engines: one hidden plain-text editor per changed document, which
// keeps the text and its undo history while other documents are shown, and the save
// bookkeeping that tells a changed document from a saved one by the engine's undo depth.

#include "views/source/SourceEditor.h"

#include "views/source/SourceDocumentText.h"

#include <QPlainTextEdit>
#include <QTextDocument>

namespace {

// The engine's text as the editor holds it. The raw text keeps every character (the plain text
// would turn non-breaking spaces into blanks); its block separators become line feeds.
QString EngineText(const QPlainTextEdit *engine)
{
    QString text = engine->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    // Never null, so that callers can tell an emptied document from one without an engine.
    return text.isNull() ? QString(QLatin1String("")) : text;
}

bool IsDocumentFileNo(I32 fileNo)
{
    return fileNo != 0 && fileNo != -1;
}

} // namespace

QPlainTextEdit *CSourceEditor::MakeEditEngine(const QString &text) const
{
    auto *engine = new QPlainTextEdit;
    // Engine lines must be the editor's lines: a wrapped line would shift every position below.
    engine->setLineWrapMode(QPlainTextEdit::NoWrap);
    engine->setTabChangesFocus(false);
    engine->setUndoRedoEnabled(true);
    engine->setPlainText(text);
    engine->document()->setMetaInformation(QTextDocument::DocumentUrl, m_Path);
    return engine;
}

void CSourceEditor::EnsureEditEngine()
{
    if (!IsDocumentFileNo(m_FileNo) || m_EditEngines.contains(m_FileNo))
        return;
    m_EditEngines.insert(m_FileNo, MakeEditEngine(m_Text));
}

QPlainTextEdit *CSourceEditor::GetEditEngine()
{
    if (QPlainTextEdit *engine = m_EditEngines.value(m_FileNo, nullptr))
        return engine;
    if (!m_EmptyEngine) {
        m_EmptyEngine = new QPlainTextEdit;
        m_EmptyEngine->setLineWrapMode(QPlainTextEdit::NoWrap);
    }
    return m_EmptyEngine;
}

bool CSourceEditor::HasUnsavedChanges(I32 fileNo) const
{
    const auto state = m_SaveStates.constFind(fileNo);
    if (state == m_SaveStates.cend())
        return false;
    if (state->Edited)
        return true;
    const QPlainTextEdit *engine = m_EditEngines.value(fileNo, nullptr);
    const int undoSteps = engine ? engine->document()->availableUndoSteps() : 0;
    return undoSteps != state->SavedUndoSteps;
}

QString CSourceEditor::GetEditText(I32 fileNo) const
{
    const QPlainTextEdit *engine = m_EditEngines.value(fileNo, nullptr);
    return engine ? EngineText(engine) : QString();
}

QString CSourceEditor::GetEngineText(const QString &path) const
{
    const QString text = GetEditText(SrcDoc_GetFileNo(path));
    return text.isNull() ? QString(QLatin1String("")) : text;
}

void CSourceEditor::ReplaceText(I32 fileNo, const QString &text)
{
    if (!IsDocumentFileNo(fileNo))
        return;
    QPlainTextEdit *&engine = m_EditEngines[fileNo];
    if (!engine)
        engine = MakeEditEngine(QString());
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
    emit DocumentStateChanged(U32(fileNo), HasUnsavedChanges(fileNo));
}

void CSourceEditor::OnDocumentEdited(EDIT_EVENT)
{
    if (!IsDocumentFileNo(m_FileNo))
        return;
    const QPlainTextEdit *engine = m_EditEngines.value(m_FileNo, nullptr);
    m_SaveStates[m_FileNo].Edited = engine && engine->document()->availableUndoSteps() > 0;
    emit DocumentStateChanged(U32(m_FileNo), HasUnsavedChanges(m_FileNo));
}

void CSourceEditor::CloseEditEngine(I32 fileNo)
{
    QPlainTextEdit *engine = m_EditEngines.take(fileNo);
    if (!engine)
        return;
    delete engine;
    m_SaveStates.remove(fileNo);
    emit DocumentStateChanged(U32(fileNo), false);
    m_Canvas->update();
}

void CSourceEditor::CloseAllEditEngines()
{
    qDeleteAll(m_EditEngines);
    m_EditEngines.clear();
    m_SaveStates.clear();
}

void CSourceEditor::DropDocument(I32 fileNo)
{
    CloseEditEngine(fileNo);
    // A save state without engine (a document saved unedited) goes with its document.
    m_SaveStates.remove(fileNo);
    m_ExpandedLines.remove(fileNo);
}
