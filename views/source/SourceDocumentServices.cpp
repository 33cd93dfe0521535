// What the source window answers about its documents: which are open or changed, their records,
// their texts and single lines. Other windows reach the texts through source locations
// (ISrcDocProvider).

#include "views/source/SourceWindow.h"

#include "foundation/FileKinds.h"
#include "foundation/VFile.h"
#include "program/model/queries/SourceFileQueries.h"
#include "views/source/SourceDocumentText.h"
#include "views/source/SourceEditor.h"
#include "views/source/SourceWindowServices.h"

#include <QScrollBar>
#include <QTabWidget>

#include <algorithm>

namespace {

// The documents that count as program sources for the LimitToSrcDocs questions.
const char *const SOURCE_DOC_FILTER = "*.h *.c *.hpp *.cpp *.hh *.cc *.H *.C *.hxx *.cxx *.s";

} // namespace

// A document that is loaded but has no tab counts as not open: RenumberTabs leaves its TabIndex at
// -1.
bool CSourceWindow::IsDocumentOpen(const QString &filePathOrName) const
{
    return GetFile(filePathOrName).TabIndex != -1;
}

// Wider than HasUnsavedChanges: a number in m_SavedDocs counts as modified even when the editor
// holds no unsaved edits for it.
bool CSourceWindow::IsDocumentModified(U32 fileNo) const
{
    return m_SavedDocs.contains(fileNo) || m_Editor->HasUnsavedChanges(I32(fileNo));
}

bool CSourceWindow::HasUnsavedChanges(U32 fileNo) const
{
    return m_Docs.contains(fileNo) && m_Editor->HasUnsavedChanges(I32(fileNo));
}

// Walks the whole table, so documents loaded without a tab are asked about too. The filter is
// matched against the record's path.
bool CSourceWindow::HasDocumentWithUnsavedChanges(bool limitToSrcDocs) const
{
    for (auto it = m_Docs.cbegin(); it != m_Docs.cend(); ++it) {
        if (!m_Editor->HasUnsavedChanges(I32(it.key())))
            continue;
        if (!limitToSrcDocs || VFile::MatchesFilter(it->Path, QLatin1String(SOURCE_DOC_FILTER)))
            return true;
    }
    return false;
}

// Looks at m_SavedDocs only; edits still unsaved do not count here. Without the limit one entry in
// that set is enough. With it the document must also have a record in m_Docs, because the filter
// needs its path.
bool CSourceWindow::HasModifiedDocument(bool limitToSrcDocs) const
{
    if (!limitToSrcDocs)
        return !m_SavedDocs.isEmpty();
    for (auto it = m_Docs.cbegin(); it != m_Docs.cend(); ++it) {
        if (m_SavedDocs.contains(it.key()) &&
            VFile::MatchesFilter(it->Path, QLatin1String(SOURCE_DOC_FILTER)))
            return true;
    }
    return false;
}

QStringList CSourceWindow::GetDocsWithUnsavedChangesFileNames() const
{
    // Sorting the numbers keeps the order of the names independent of the order in which the table
    // is walked.
    QList<U32> numbers = m_Docs.keys();
    std::sort(numbers.begin(), numbers.end());
    QStringList names;
    for (U32 fileNo : numbers) {
        if (m_Editor->HasUnsavedChanges(I32(fileNo)))
            names.append(m_Docs.value(fileNo).Name);
    }
    return names;
}

QString CSourceWindow::GetSelectedText() const
{
    return m_Editor ? m_Editor->GetSelectedText() : QString();
}

QString CSourceWindow::GetWordUnderCursor() const
{
    return m_Editor ? m_Editor->GetTextAtCursor(EDITOR_TEXT_WORD) : QString();
}

QStringList CSourceWindow::GetFilePaths() const
{
    QStringList paths;
    for (const CSrcFile &doc : m_Docs)
        paths.append(doc.Path);
    return paths;
}

// Gives a copy, so changing the result does not change the table. An unknown number yields a
// default record, which spares callers a null check.
CSrcFile CSourceWindow::GetFile(U32 fileNo) const
{
    const CSrcFile *doc = FindDoc(fileNo);
    return doc ? *doc : CSrcFile();
}

CSrcFile CSourceWindow::GetFile(const QString &filePathOrName) const
{
    return GetFile(GetFileNo(filePathOrName));
}

// The argument's type decides its meaning: an int is a tab position, a U32 a file number.
// GetFile(0) is therefore the leftmost tab's document.
CSrcFile CSourceWindow::GetFile(int tabNo) const
{
    return GetFile(GetTabFileNo(tabNo));
}

// Lists the documents in tab order; those loaded without a tab are left out. The scroll position
// is corrected in the returned copy only.
QSrcFiles CSourceWindow::GetOpenDocs() const
{
    QSrcFiles docs;
    for (int tab = 0; tab < m_TabWidget->count(); ++tab) {
        CSrcFile doc = GetFile(tab);
        // The shown document's record is only brought up to date when another is shown.
        if (GetTabFileNo(tab) == m_ActiveFileNo && m_Editor->GetVScrollBar())
            doc.SliderPos = m_Editor->GetVScrollBar()->value();
        docs.append(doc);
    }
    return docs;
}

QString CSourceWindow::GetDocText(const QString &filePathOrName, bool requireDocOpen) const
{
    const CSrcFile *doc = FindDoc(GetFileNo(filePathOrName));
    QString text = doc ? CurrentText(*doc) : QString();
    QByteArray bytes;
    // The disk is tried whenever the text is empty, so also for a held document that has no text.
    // What is read here is returned but not entered in m_Docs.
    if (text.isEmpty() && !requireDocOpen && SrcDoc_ReadFile(filePathOrName, &bytes) == SRCDOC_LOADED)
        text = SrcDoc_Decode(bytes, nullptr);
    return text;
}

QString CSourceWindow::GetFileTextLine(const CSrcLoc &loc)
{
    // Only documents the window holds: the provider's line of the text GetDocText gives.
    return FindDoc(U32(loc.FileNo)) ? ISrcDocProvider::GetTextLine(loc) : QString();
}

QString CSourceWindow::GetActiveDocTextLine(const CSrcLoc &loc) const
{
    // The window and the editor must both be on this file, since the row below is read from what
    // the editor currently shows.
    if (U32(loc.FileNo) != m_ActiveFileNo || m_Editor->GetFileNo() != loc.FileNo)
        return QString();
    const QPoint row = m_Editor->FindRowOfSrcLoc(CSrcLoc(loc.FileNo, loc.Line));
    if (row.y() >= m_Editor->GetRowCount())
        return QString();
    return m_Editor->GetRow(row.y()).RowText().toString();
}

QString CSourceWindow::GetDocText(const CSrcLoc &loc, bool load)
{
    const QString path = loc.GetFilePath();
    U32 fileNo = U32(loc.FileNo);
    if (!path.isEmpty()) {
        // TabIndex is also -1 for a document loaded earlier without a tab. Open then finds its
        // record and returns without reading the file again.
        if (load && ELF_SrcFileExists(U32(loc.FileNo)) && GetFile(path).TabIndex == -1)
            Open(path, DOC_OPEN_LOAD_ONLY, -1, QPoint(0, 0));
        // Open keys its record by the number of this same path, so the lookup must use that
        // number; loc.FileNo serves only when the location gives no path.
        fileNo = U32(SrcDoc_GetFileNo(path));
    }
    const CSrcFile *doc = FindDoc(fileNo);
    return doc ? CurrentText(*doc) : QString();
}

QString CSourceWindow::GetTextLine(const CSrcLoc &loc)
{
    return GetFileTextLine(loc);
}

void CSourceWindow::OnDocumentStateChanged(U32 fileNo, bool hasUnsavedChanges)
{
    // Close removes the record before it has the editor drop the document, so a report that comes
    // after that finds nothing here and is ignored.
    CSrcFile *doc = FindDoc(fileNo);
    if (!doc)
        return;
    doc->Modified = hasUnsavedChanges;
    UpdateActions();
}

void CSourceWindow::OnDocumentEdited(const EDIT_EVENT &event)
{
    if (event.Type == EDIT_LINES_INSERTED || event.Type == EDIT_LINES_REMOVED) {
        // Inserted lines push the first moved line and all below it down; removed lines are
        // the ones above the first moved line, up to where it now begins.
        const I32 line =
            event.Type == EDIT_LINES_INSERTED ? event.FirstMovedLine : event.FirstMovedLine + event.Count;
        const SOURCE_WINDOW_SERVICES &services = SourceWindow_GetServices();
        // The event's lines are taken as lines of the active document, so nothing is moved while
        // there is none. The service is optional and is tested before the call.
        if (services.MoveSourceBreakpoints && line > 0 && m_ActiveFileNo != NO_FILE)
            services.MoveSourceBreakpoints(CSrcLoc(I32(m_ActiveFileNo), line), event.Count);
    }
    Repaint();
}
