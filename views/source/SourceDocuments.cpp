// The source window's document table: file numbers, opening, showing, closing and the
// questions asked before documents with unsaved changes are closed.

#include "views/source/SourceWindow.h"

#include "commands/actions/ActionRegistry.h"
#include "foundation/Log.h"
#include "foundation/TextUtil.h"
#include "foundation/VFile.h"
#include "gui/DocTabWidget.h"
#include "gui/FindReplaceDialog.h"
#include "gui/MessageBoxes.h"
#include "gui/SideBar.h"
#include "views/source/SourceDocumentText.h"
#include "views/source/SourceEditor.h"
#include "views/source/SourceFilesWindow.h"

#include <QComboBox>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>

namespace {

// One separator of either kind is enough: "src/a.cpp" is a path, "a.cpp" a bare name that
// GetFileNo first looks for among the held documents.
bool LooksLikePath(const QString &text)
{
    return text.contains(QLatin1Char('/')) || text.contains(QLatin1Char('\\'));
}

QString NotFoundText(const QString &path)
{
    return QStringLiteral("File not found:\n\n") + path +
           QStringLiteral("\n\nPlease use the source files window to locate the file manually");
}

} // namespace

// The pointer leads into m_Docs itself, so writing through it changes the record. It must not be
// kept across an insertion or removal in the table.
CSrcFile *CSourceWindow::FindDoc(U32 fileNo)
{
    auto it = m_Docs.find(fileNo);
    return it == m_Docs.end() ? nullptr : &it.value();
}

const CSrcFile *CSourceWindow::FindDoc(U32 fileNo) const
{
    auto it = m_Docs.constFind(fileNo);
    return it == m_Docs.constEnd() ? nullptr : &it.value();
}

// A non-empty argument gets a number even when no such document is held, so callers still have to
// look it up with FindDoc. Paths skip the search by name and go straight to SrcDoc_GetFileNo.
U32 CSourceWindow::GetFileNo(const QString &filePathOrName) const
{
    if (filePathOrName.isEmpty())
        return 0;
    if (!LooksLikePath(filePathOrName)) {
        // A bare file name names the leftmost open document of that name, then any loaded one.
        for (int tab = 0; tab < m_TabWidget->count(); ++tab) {
            const U32 fileNo = GetTabFileNo(tab);
            const CSrcFile *doc = FindDoc(fileNo);
            if (doc && doc->Name == filePathOrName)
                return fileNo;
        }
        for (auto it = m_Docs.cbegin(); it != m_Docs.cend(); ++it) {
            if (it->Name == filePathOrName)
                return it.key();
        }
    }
    return U32(SrcDoc_GetFileNo(filePathOrName));
}

U32 CSourceWindow::GetTabFileNo(int tabNo) const
{
    if (tabNo < 0 || tabNo >= m_TabWidget->count())
        return NO_FILE;
    // A tab is tied to its document only by the object name of its page, which Open sets to the
    // record's path. An index outside the tabs, such as -1 when there are none, was answered with
    // NO_FILE above.
    return U32(SrcDoc_GetFileNo(m_TabWidget->widget(tabNo)->objectName()));
}

void CSourceWindow::LoadDocText(CSrcFile &doc)
{
    QByteArray bytes;
    // A failed read still leaves a usable record: Present is false and the text is empty, and
    // ShowActiveDocument then shows the "File not found" text instead.
    if (SrcDoc_ReadFile(doc.Path, &bytes) != SRCDOC_LOADED) {
        doc.Present = false;
        doc.Text.clear();
        doc.LineOffsets.clear();
        return;
    }
    doc.Present = true;
    // Taken over the raw bytes, because the decoded text no longer shows which line ends the file
    // had.
    doc.TextHash = int(qHash(bytes));
    doc.Text = SrcDoc_Decode(bytes, &doc.Encoding);
    doc.Codec = doc.Encoding.Codec;
    // The line ends must be looked for in the bytes, as doc.Text has line feeds only. Latin-1
    // turns each byte into one character, and the first 64 KB are enough for this.
    doc.EolFormat = Util::DetectLineEndings(QString::fromLatin1(bytes.left(64 * 1024)));
    doc.LineOffsets = Util::GetLineBreaks(doc.Text);
}

// The record returned may carry another path than the one asked for, which is why Open reads and
// checks doc.Path and not filePath.
CSrcFile CSourceWindow::ProgramFileRecord(const QString &filePath, U32 fileNo)
{
    // The Source Files list knows where a missing program file was found since and the file's
    // program facts; its record serves unless another file on disk was asked for.
    if (const CSourceFilesWindow *files = CSourceFilesWindow::FindInstance()) {
        const CSrcFile &listed = files->GetFilesModel()->GetFileRecord(fileNo);
        if (listed.Present && !listed.Path.isEmpty() &&
            (!VFile::FileExists(filePath) || VFile::CleanPath(filePath) == listed.CleanPath))
            return listed;
    }
    return CSrcFile(filePath);
}

// Works in two stages: first a record in m_Docs, then a tab for it. Either may exist already, so a
// document loaded without a tab gets one later without being read again. The scroll and cursor
// positions are applied only when the record is new.
void CSourceWindow::Open(const QString &filePath, DOC_OPEN_MODES mode, int sliderPos, QPoint cursorPos)
{
    if (filePath.isEmpty())
        return;
    const U32 fileNo = U32(SrcDoc_GetFileNo(filePath));
    if (CSrcFile *existing = FindDoc(fileNo); existing && existing->TabIndex >= 0) {
        // For a document that already has a tab, the other modes change nothing.
        if (mode == DOC_OPEN_FRONT) {
            m_TabWidget->setCurrentIndex(existing->TabIndex);
            UpdateSidebarIcons();
        }
        return;
    }
    if (!FindDoc(fileNo)) {
        CSrcFile doc = ProgramFileRecord(filePath, fileNo);
        // A file that exists but cannot be a document (too large, a folder) is refused; a
        // missing one opens as a "File not found" document that names its path.
        const SRCDOC_LOAD_RESULT result = SrcDoc_ReadFile(doc.Path, nullptr);
        if (result != SRCDOC_LOADED && result != SRCDOC_MISSING) {
            LOG_Error(SrcDoc_GetLoadResultText(result, doc.Path));
            return;
        }
        doc.FileNo = fileNo;
        // -1 and (0, 0) stand for "not given" and leave the positions the record came with.
        if (sliderPos != -1)
            doc.SliderPos = sliderPos;
        if (cursorPos != QPoint(0, 0))
            doc.CursorPos = cursorPos;
        LoadDocText(doc);
        m_Docs.insert(fileNo, doc);
    }
    if (mode == DOC_OPEN_LOAD_ONLY)
        return;
    const QString path = m_Docs.value(fileNo).Path;
    auto *page = new QWidget(m_TabWidget);
    page->setObjectName(path);
    emit ContentChanged();
    emit DocumentOpened(path);
    const QString tabText = m_Docs.value(fileNo).Name;
    // Inserting the first tab makes it current at once; the record must hold its index by then.
    m_Docs[fileNo].TabIndex = mode == DOC_OPEN_APPEND ? m_TabWidget->count() : 0;
    if (mode == DOC_OPEN_APPEND)
        m_TabWidget->addTab(page, tabText);
    else
        m_TabWidget->insertTab(0, page, tabText);
    // A tab inserted at the left moves the others up by one, so all stored indexes are set anew
    // before the new tab is shown.
    RenumberTabs();
    m_TabWidget->setFixedHeight(m_TabWidget->tabBar()->sizeHint().height());
    if (mode == DOC_OPEN_FRONT) {
        // QTabWidget sends no change signal when the index is already 0, as it is for the first
        // tab, so the handler is called directly. If the insertion has already shown the document,
        // that call returns at once.
        if (m_TabWidget->currentIndex() == 0)
            OnTabIndexChanged(0);
        else
            m_TabWidget->setCurrentIndex(0);
    }
    RenumberTabs();
}

// Has to run after each insertion, removal or move of a tab, since TabIndex is only a stored copy
// of the tab's position. Clearing all records first is what leaves the documents without a tab at
// -1.
void CSourceWindow::RenumberTabs()
{
    for (CSrcFile &doc : m_Docs)
        doc.TabIndex = -1;
    for (int tab = 0; tab < m_TabWidget->count(); ++tab) {
        if (CSrcFile *doc = FindDoc(GetTabFileNo(tab))) {
            doc->TabIndex = tab;
            m_TabWidget->setTabToolTip(tab, doc->Path);
        }
    }
}

void CSourceWindow::SetCurrentTab(int index)
{
    m_TabWidget->setCurrentIndex(index);
}

void CSourceWindow::OnTabIndexChanged(int index)
{
    if (index < 0)
        return;
    // A change of index alone, with the same document still active, must not reload it, as that
    // would put back the older scroll and cursor positions stored in its record.
    const U32 fileNo = GetTabFileNo(index);
    if (m_ActiveFileNo != NO_FILE && fileNo == m_ActiveFileNo)
        return;
    // The positions are stored before m_ActiveFileNo changes, while the scroll bar and the editor
    // still belong to the old document. After Close has removed the active record there is nothing
    // to store into, and this step is skipped.
    if (CSrcFile *old = FindDoc(m_ActiveFileNo)) {
        old->SliderPos = m_VBar->value();
        old->CursorPos = m_Editor->Cursor;
    }
    m_ActiveFileNo = fileNo;
    ShowActiveDocument();
    UpdateCodeProfile();
    RenumberTabs();
    InitHeaderBar(m_ActiveFileNo);
    const CSrcFile *doc = FindDoc(m_ActiveFileNo);
    if (doc && !doc->Path.isEmpty()) {
        if (CFindReplaceDialog *dialog = CFindReplaceDialog::GetInstance())
            dialog->SetCurrentDocument(doc->Path);
        emit ActiveDocumentChanged(doc->Path);
    }
}

// Fills the editor from the active record. The order matters: the text goes in first, then
// requests to go to the program counter may overwrite the record's positions, and last these
// positions are applied.
void CSourceWindow::ShowActiveDocument()
{
    CSrcFile *doc = FindDoc(m_ActiveFileNo);
    if (!doc)
        return;
    UnselectAll();
    if (doc->Present) {
        m_Editor->SyntaxColouring = true;
        m_Editor->SetDocument(doc->Text, doc->Path);
    } else {
        m_Editor->SyntaxColouring = false;
        m_Editor->SetDocument(NotFoundText(doc->Path), QString());
        m_VBar->setValue(0);
    }
    m_Editor->PcLoc = m_PcLoc;
    m_Editor->PcAddr = m_PcAddr;
    doc->LineCount = m_Editor->GetRowCount();
    m_Editor->ClearHighlights(QColor());
    const bool pcInThisFile = m_PcLoc.IsValid() && U32(m_PcLoc.FileNo) == m_ActiveFileNo;
    // The request holds for one showing only: it is cleared even when the program counter lies in
    // another file.
    if (m_ScrollToPcOnShow) {
        m_ScrollToPcOnShow = false;
        if (pcInThisFile) {
            ScrollToPc(true);
            // Stored back into the record because the scroll bar is set from doc->SliderPos
            // further down, which would otherwise undo the scrolling.
            doc->SliderPos = m_VBar->value();
        }
    }
    if (m_PlaceCursorAtPcOnShow) {
        m_PlaceCursorAtPcOnShow = false;
        if (pcInThisFile)
            doc->CursorPos = GetPcTextPos();
    }
    // A negative coordinate means there is no position to restore, and the "File not found" text
    // gets no cursor.
    if (doc->CursorPos.y() >= 0 && doc->CursorPos.x() >= 0 && doc->Present)
        m_Editor->SetCursorPos(doc->CursorPos, true);
    // The bars need the new document's range first: a QScrollBar clamps a value to its current
    // range, so a far position would be cut short.
    m_Editor->UpdateScrollBars();
    m_VBar->setValue(doc->SliderPos);
    if (IsTargetStopped()) {
        HighlightCallSites();
        HighlightPcLine();
    }
    if (m_AutoExpandPcLine)
        ExpandPcLine();
    UpdateSidebarIcons();
}

void CSourceWindow::OnTabCloseRequested(int index)
{
    // Through the close command, so the question about unsaved edits and the echo come from the
    // one place that also serves the menu and the console.
    constexpr int kRowFileClose = 6;
    const U32 fileNo = GetTabFileNo(index);
    if (const CSrcFile *doc = FindDoc(fileNo))
        ACTION_Exec(kRowFileClose, doc->Path);
}

void CSourceWindow::OnTabMoved()
{
    RenumberTabs();
}

// Closes without asking; NotifyUserClose puts the question about unsaved edits first.
void CSourceWindow::Close(const QString &filePathOrName)
{
    const U32 fileNo = GetFileNo(filePathOrName);
    const CSrcFile *found = FindDoc(fileNo);
    if (!found || found->Path.isEmpty())
        return;
    // Removing the record ends the life of what found points to, and the path is still needed for
    // the signal below.
    const CSrcFile doc = *found;
    // The record goes first, so that the tab switch the removal causes shows another document.
    m_Docs.remove(fileNo);
    // With NO_FILE set, the switch to another tab does not take the removed document for one still
    // shown.
    if (fileNo == m_ActiveFileNo) {
        m_ActiveFileNo = NO_FILE;
        m_Editor->ClearDocument();
    }
    m_Editor->DropDocument(I32(fileNo));
    for (int tab = 0; tab < m_TabWidget->count(); ++tab) {
        if (U32(SrcDoc_GetFileNo(m_TabWidget->widget(tab)->objectName())) != fileNo)
            continue;
        QWidget *page = m_TabWidget->widget(tab);
        // QTabWidget::removeTab does not delete the page, so that is done here.
        m_TabWidget->removeTab(tab);
        delete page;
        RenumberTabs();
        emit DocumentClosed(doc.Path);
        break;
    }
    // Without tabs the whole window is reset, which also drops documents loaded without one.
    // Otherwise, if the removal has not yet made another document active, the current tab's is
    // shown here.
    if (m_TabWidget->count() == 0)
        CloseAll();
    else if (m_ActiveFileNo == NO_FILE)
        OnTabIndexChanged(m_TabWidget->currentIndex());
    emit ContentChanged();
}

// Drops everything without asking. Listeners get one ContentChanged at the end and no
// DocumentClosed for the single documents.
void CSourceWindow::CloseAll()
{
    m_Editor->ClearDocument();
    // The editor is told first, as the file numbers come from the table that is cleared next.
    for (auto it = m_Docs.cbegin(); it != m_Docs.cend(); ++it)
        m_Editor->DropDocument(I32(it.key()));
    m_Editor->PcAddr = NO_ADDR;
    m_Docs.clear();
    m_ActiveFileNo = NO_FILE;
    {
        // Each removal can make another tab current. The signals are blocked so that no change
        // handler runs for tabs whose records are already gone.
        const QSignalBlocker blocker(m_TabWidget);
        while (m_TabWidget->count() > 0) {
            QWidget *page = m_TabWidget->widget(0);
            m_TabWidget->removeTab(0);
            delete page;
        }
    }
    m_SideBar->Clear();
    UpdateCodeProfile();
    m_ComboScope->clear();
    m_ComboSymbols->clear();
    if (m_DocTabWidget)
        m_DocTabWidget->Clear();
    emit ContentChanged();
}

void CSourceWindow::CloseAllButThis()
{
    const QString name = GetActiveFile().Name;
    while (m_TabWidget->count() > 1) {
        // The indexes shift after each Close, so the choice is made anew each time. With tabs a,
        // b, c and b active, a goes first as tab 0; b is then leftmost and c goes as tab 1.
        const int victim = GetFile(0).Name == name ? 1 : 0;
        Close(GetFile(victim).Path);
    }
}

void CSourceWindow::CloseAllUneditedDocuments()
{
    // The paths are collected before anything is closed, because each Close shifts the tabs this
    // loop counts through.
    QStringList paths;
    for (int tab = 0; tab < m_TabWidget->count(); ++tab) {
        const CSrcFile doc = GetFile(tab);
        if (!m_Editor->HasUnsavedChanges(I32(doc.FileNo)))
            paths.append(doc.Path);
    }
    for (const QString &path : paths)
        Close(path);
}

// Returns DOC_CLOSE_NOT_OPEN without a record, DOC_CLOSE_NOT_SAVED when there was nothing to ask,
// else the box's yes or no. With DOC_CLOSE_CANCELLED the document stays open.
int CSourceWindow::NotifyUserClose(const QString &filePathOrName)
{
    const CSrcFile *found = FindDoc(GetFileNo(filePathOrName));
    if (!found || found->Path.isEmpty())
        return DOC_CLOSE_NOT_OPEN;
    // A copy, so that the name and path hold while the box is up and Save runs.
    const CSrcFile doc = *found;
    int answer = DOC_CLOSE_NOT_SAVED;
    if (m_Editor->HasUnsavedChanges(I32(doc.FileNo))) {
        // A box that cannot be shown (another one is open) answers Cancel: edits are never
        // dropped without the user's word.
        answer = MsgBox_AskSaveDocument(doc.Name);
        if (answer != MSGBOX_YES && answer != MSGBOX_NO)
            return DOC_CLOSE_CANCELLED;
        // A failed save counts as a cancel, so the edits stay in the editor.
        if (answer == MSGBOX_YES && !Save(doc.FileNo))
            return DOC_CLOSE_CANCELLED;
    }
    Close(doc.Path);
    return answer;
}

// Only asks and saves; the callers do the closing unless the answer is DOC_CLOSE_CANCELLED. The
// names serve the question alone, as SaveAll is not given them. An empty list shows no box and
// lets the closing go on.
int CSourceWindow::AskSaveBeforeClosing(const QStringList &names)
{
    if (names.isEmpty())
        return DOC_CLOSE_NOT_SAVED;
    const int answer = MsgBox_AskSaveDocuments(names);
    if (answer != MSGBOX_YES && answer != MSGBOX_NO)
        return DOC_CLOSE_CANCELLED;
    if (answer == MSGBOX_YES && !SaveAll())
        return DOC_CLOSE_CANCELLED;
    return answer;
}

int CSourceWindow::NotifyUserCloseAll()
{
    const int answer = AskSaveBeforeClosing(GetDocsWithUnsavedChangesFileNames());
    // After a "no" the unsaved edits go with the documents; a cancel or a failed save keeps every
    // document open.
    if (answer != DOC_CLOSE_CANCELLED)
        CloseAll();
    return answer;
}

// The active document stays open, so its edits are no reason to ask.
int CSourceWindow::NotifyUserCloseAllButThis()
{
    QStringList names = GetDocsWithUnsavedChangesFileNames();
    names.removeAll(GetActiveFile().Name);
    const int answer = AskSaveBeforeClosing(names);
    if (answer != DOC_CLOSE_CANCELLED)
        CloseAllButThis();
    return answer;
}
