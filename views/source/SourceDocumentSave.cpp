// Saving and reloading the source window's documents. A document is written back with the
// codec, byte-order mark and line endings it was read with; a write that fails is reported and
// leaves the document unsaved.

#include "views/source/SourceWindow.h"

#include "foundation/AppEnv.h"
#include "foundation/FileFinder.h"
#include "foundation/Log.h"
#include "foundation/SysVars.h"
#include "foundation/TextUtil.h"
#include "foundation/VFile.h"
#include "gui/InputDialog.h"
#include "gui/MessageBoxes.h"
#include "views/source/SourceDocumentText.h"
#include "views/source/SourceEditor.h"

#include <QComboBox>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>

namespace {

// The answers to the line-ending question, by the place of the preference's choice names.
enum MIXED_LINE_END_CHOICE : int
{
    MIXED_LINE_END_CRLF = 0,
    MIXED_LINE_END_LF = 1,
    MIXED_LINE_END_CR = 2, // written with line feeds, as a document of few lines is
    MIXED_LINE_END_NONE = 3,
};
const int KEEP_LINE_ENDS = -1; // every line keeps the ending it was read with

const char MIXED_LINE_ENDS_QUESTION[] = "The document to be saved contains inconsistent line endings.\n"
                                        "Please specify which format is to be used before saving.";

// Asks which ending every line of a document read with inconsistent line endings gets: a
// SRCDOC_LINE_END, or KEEP_LINE_ENDS for "None" and for a cancelled question (the file is then
// written as it was read, never left unsaved).
int AskLineEndOfMixedDocument(QWidget *parent)
{
    CInputDialog dialog(parent);
    dialog.SetTitle(App::GetTitle(true).remove(QLatin1Char('&')).remove(QLatin1String("...")));
    dialog.SetGroupTitle(QString::fromLatin1(MIXED_LINE_ENDS_QUESTION));
    dialog.comboBox->addItems(SysVar_GetChoiceNames(SysVar_GetRow(PREF_TERMINAL_EOL_FORMAT)));
    dialog.comboBox->setCurrentIndex(0);
    if (dialog.GetComboText().isNull())
        return KEEP_LINE_ENDS;
    switch (dialog.comboBox->currentIndex()) {
    case MIXED_LINE_END_CRLF:
        return SRCDOC_LINE_END_CRLF;
    case MIXED_LINE_END_LF:
    case MIXED_LINE_END_CR:
        return SRCDOC_LINE_END_LF;
    default:
        return KEEP_LINE_ENDS;
    }
}

} // namespace

QString CSourceWindow::CurrentText(const CSrcFile &doc) const
{
    const QString edited = m_Editor->GetEditText(I32(doc.FileNo));
    return edited.isNull() ? doc.Text : edited;
}

bool CSourceWindow::WriteDocument(const CSrcFile &doc, const QString &path, bool confined,
                                  SRCDOC_ENCODING *written)
{
    SRCDOC_ENCODING encoding = doc.Encoding;
    if (doc.EolFormat == SRCFILE_EOL_MIXED) {
        const int lineEnd = AskLineEndOfMixedDocument(this);
        if (lineEnd != KEEP_LINE_ENDS) {
            encoding.LineEnds.fill(quint8(lineEnd));
            encoding.DefaultLineEnd = quint8(lineEnd);
        }
    }
    QString error;
    if (SrcDoc_WriteFile(path, SrcDoc_Encode(CurrentText(doc), encoding), confined, &error)) {
        if (written)
            *written = encoding;
        m_LastSaveError.clear();
        return true;
    }
    m_LastSaveError = QStringLiteral("%1: %2").arg(path, error);
    LOG_Error(QStringLiteral("Could not save %1: %2").arg(path, error));
    return false;
}

bool CSourceWindow::Save(U32 fileNo, const QString &confinedPath)
{
    CSrcFile *doc = FindDoc(fileNo);
    if (!doc)
        return false;
    const bool confined = !confinedPath.isEmpty();
    SRCDOC_ENCODING written;
    if (!WriteDocument(*doc, confined ? confinedPath : doc->Path, confined, &written))
        return false;
    // Line endings made consistent by the user's choice stay so: the next save asks no more.
    if (written.LineEnds != doc->Encoding.LineEnds)
        doc->EolFormat = written.DefaultLineEnd == SRCDOC_LINE_END_CRLF ? SRCFILE_EOL_CRLF : SRCFILE_EOL_LF;
    doc->Encoding = written;
    doc->Text = CurrentText(*doc);
    doc->LineOffsets = Util::GetLineBreaks(doc->Text);
    doc->TextHash = int(qHash(SrcDoc_Encode(doc->Text, doc->Encoding)));
    doc->Present = true;
    m_SavedDocs.insert(fileNo);
    m_Editor->MarkSaved(I32(fileNo));
    return true;
}

bool CSourceWindow::Save(const QString &fileNameOrPath, const QString &confinedPath)
{
    const U32 fileNo = GetFileNo(fileNameOrPath);
    return FindDoc(fileNo) ? Save(fileNo, confinedPath) : false;
}

bool CSourceWindow::SaveAs(U32 fileNo, const QString &filePathNew, bool confined)
{
    const CSrcFile *found = FindDoc(fileNo);
    if (!found)
        return false;
    // Paths differing only in letter case are different files here: such a save is a rename.
    if (SrcDoc_GetKeyPath(found->Path) == SrcDoc_GetKeyPath(filePathNew))
        return Save(fileNo, confined ? filePathNew : QString());
    const CSrcFile doc = *found;
    if (!WriteDocument(doc, filePathNew, confined))
        return false;
    Close(doc.Path);
    Open(filePathNew, DOC_OPEN_FRONT);
    return true;
}

bool CSourceWindow::SaveAs(const QString &fileNameOrPath, const QString &newFilePath, bool confined)
{
    const U32 fileNo = GetFileNo(fileNameOrPath);
    return FindDoc(fileNo) ? SaveAs(fileNo, newFilePath, confined) : false;
}

bool CSourceWindow::SaveCopyAs(U32 fileNo, const QString &filePathNew, bool confined)
{
    const CSrcFile *doc = FindDoc(fileNo);
    return doc ? WriteDocument(*doc, filePathNew, confined) : false;
}

bool CSourceWindow::SaveCopyAs(const QString &fileNameOrPath, const QString &newFilePath, bool confined)
{
    return SaveCopyAs(GetFileNo(fileNameOrPath), newFilePath, confined);
}

bool CSourceWindow::SaveAll()
{
    QList<U32> numbers = m_Docs.keys();
    std::sort(numbers.begin(), numbers.end());
    bool allSaved = true;
    for (U32 fileNo : numbers) {
        if (m_Editor->HasUnsavedChanges(I32(fileNo)))
            allSaved = Save(fileNo) && allSaved;
    }
    return allSaved;
}

void CSourceWindow::ReopenDocument(const QString &filePathOrName, bool confirmIfModified)
{
    const U32 fileNo = GetFileNo(filePathOrName);
    const CSrcFile *found = FindDoc(fileNo);
    if (!found || found->TabIndex < 0)
        return;
    const CSrcFile doc = *found;
    if (confirmIfModified && m_Editor->HasUnsavedChanges(I32(fileNo))) {
        QByteArray bytes;
        SrcDoc_ReadFile(doc.Path, &bytes);
        const bool changedOutside = int(qHash(bytes)) != doc.TextHash;
        if (MsgBox_ConfirmReloadDocument(doc.Path, changedOutside) != MSGBOX_YES)
            return;
    }
    const bool active = fileNo == m_ActiveFileNo;
    const int scroll = active ? m_VBar->value() : doc.SliderPos;
    const QPoint cursor = active ? m_Editor->Cursor : doc.CursorPos;
    const int tabIndex = doc.TabIndex;
    Close(doc.Path);
    Open(doc.Path, DOC_OPEN_FRONT, scroll, cursor);
    if (tabIndex > 0 && tabIndex < m_TabWidget->count()) {
        m_TabWidget->tabBar()->moveTab(0, tabIndex);
        RenumberTabs();
    }
}

void CSourceWindow::ReopenAllDocs()
{
    const int current = m_TabWidget->currentIndex();
    QStringList paths;
    for (int tab = 0; tab < m_TabWidget->count(); ++tab)
        paths.append(GetFile(tab).Path);
    for (const QString &path : paths)
        ReopenDocument(path, true);
    if (current >= 0 && current < m_TabWidget->count())
        m_TabWidget->setCurrentIndex(current);
}

void CSourceWindow::ReopenResolvedDocuments()
{
    // Collected first: reopening renumbers the table.
    QStringList missing;
    for (const CSrcFile &doc : std::as_const(m_Docs)) {
        if (!doc.Present && doc.TabIndex >= 0)
            missing.append(doc.Path);
    }
    if (missing.isEmpty())
        return;
    const QString activePath = GetActiveFile().Path;
    QString newActivePath = activePath;
    for (const QString &path : std::as_const(missing)) {
        const QString resolved = CFileFinder::GetInstance()->ResolvePath(path, false);
        if (!VFile::FileExists(resolved))
            continue;
        // The document keeps its place among the tabs; the shown one stays shown.
        const int tabIndex = GetFile(path).TabIndex;
        Close(path);
        Open(resolved, DOC_OPEN_FRONT);
        const int now = GetFile(resolved).TabIndex;
        if (now >= 0 && tabIndex >= 0 && tabIndex < m_TabWidget->count() && now != tabIndex) {
            m_TabWidget->tabBar()->moveTab(now, tabIndex);
            RenumberTabs();
        }
        if (path == activePath)
            newActivePath = resolved;
    }
    if (!newActivePath.isEmpty())
        Open(newActivePath, DOC_OPEN_FRONT);
}

void CSourceWindow::OnProjectFileSaved(const QString &FilePath)
{
    if (GetFile(FilePath).TabIndex < 0)
        return;
    const QString activePath = GetActiveFile().Path;
    // Reloaded in its tab; edits not yet saved are only dropped when the user agrees.
    ReopenDocument(FilePath, true);
    if (!activePath.isEmpty())
        Open(activePath, DOC_OPEN_FRONT);
}

void CSourceWindow::ResetFileSaveStates()
{
    m_SavedDocs.clear();
    Repaint();
    UpdateSidebarIcons();
}
