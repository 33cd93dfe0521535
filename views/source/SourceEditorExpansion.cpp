// Inline disassembly: a line's instructions as rows under it. Expansion takes two steps so
// that the source window can fill the instruction cache first: a request names the lines and
// their addresses, the source window analyses what is missing and then applies it.
#include "views/source/SourceEditor.h"

#include "device/plugins/CorePluginHost.h"
#include "foundation/SysVars.h"
#include "gui/ToolTip.h"
#include "program/model/queries/AddrLineQueries.h"
#include "views/source/DisasmLineText.h"
#include "views/source/SourceEditorPrefs.h"

#include <QScrollBar>

#include <algorithm>

// An initialised core reports the length, which is raised to at least 1, and without a core the
// value is 4. ExpandLine takes the result as the widest step between two addresses that still
// belong to one block.
I32 CSourceEditor::MaxInstLen() const
{
    return Core::IsInitialized() ? std::max<I32>(1, I32(Core::GetStaticInfo().MaxInstLen)) : 4;
}

QString CSourceEditor::MakeInstText(U64 address) const
{
    return DasmText_GetInstLineText(address, SourceEditor_Pref(PREF_SHOW_ENCODINGS_SRC) != 0, true, false);
}

QList<U64> CSourceEditor::GetLineInstAddrs(const CSrcLoc &loc) const
{
    return ELF_GetSrcLineInstAddrs(loc);
}

QStringList CSourceEditor::GetInstLines(const CSrcLoc &loc) const
{
    QStringList lines;
    for (U64 address : GetLineInstAddrs(loc))
        lines.append(MakeInstText(address));
    return lines;
}

// Starts a new request in place of the old one. An empty list clears the old request and emits
// nothing, so a pending request is dropped silently.
void CSourceEditor::RequestLineExpansion(const QList<CSrcLoc> &locs)
{
    ClearExpansionRequest();
    if (locs.isEmpty())
        return;
    for (const CSrcLoc &loc : locs) {
        m_RequestedLines.insert(loc);
        // Both collections are sets, so an address that belongs to two requested lines is asked
        // for once.
        for (U64 address : GetLineInstAddrs(loc))
            m_RequestedAddrs.insert(address);
    }
    emit LineExpansionRequested();
}

// Unlike the list form, this one emits on every call, even when the line yields no addresses.
void CSourceEditor::RequestLineExpansion(const CSrcLoc &loc)
{
    ClearExpansionRequest();
    m_RequestedLines.insert(loc);
    for (U64 address : GetLineInstAddrs(loc))
        m_RequestedAddrs.insert(address);
    emit LineExpansionRequested();
}

QList<U64> CSourceEditor::GetRequestedAddrs() const
{
    // The values come in the set's order, which is not sorted by address.
    return m_RequestedAddrs.values();
}

QList<CSrcLoc> CSourceEditor::GetRequestedLines() const
{
    return m_RequestedLines.values();
}

void CSourceEditor::ClearExpansionRequest()
{
    m_RequestedLines.clear();
    m_RequestedAddrs.clear();
}

// Second step of an expansion, run once the instruction cache is filled. The set may deliver its
// lines in any order because ExpandLine looks up the row afresh for each one, so rows inserted
// earlier do not matter.
void CSourceEditor::ApplyLineExpansion()
{
    for (const CSrcLoc &loc : std::as_const(m_RequestedLines))
        ExpandLine(loc);
    m_MaxRowWidth = GetMaxRowWidth();
    // A negative PendingScroll.y() means that no scroll position is waiting.
    auto restore = [this] {
        if (PendingScroll.y() >= 0 && m_VScrollBar) {
            m_VScrollBar->setValue(PendingScroll.y());
            CToolTip::GetInstance()->Hide();
        }
    };
    restore();
    m_Canvas->update();
    UpdateScrollBars();
    // A single line is reported by its number and several as -1; an empty request reports nothing.
    if (m_RequestedLines.size() == 1)
        emit LineExpansionStateToggled(m_RequestedLines.begin()->Line);
    else if (m_RequestedLines.size() > 1)
        emit LineExpansionStateToggled(-1);
    // QScrollBar limits a value to its present range, so a position beyond the old range is lost
    // in the first call. Setting it again after the scroll bar update and the signal lets it hold;
    // it is then dropped so that the next expansion does not jump back here.
    restore();
    PendingScroll = QPoint(-1, -1);
}

// Only the line number of loc counts; the file is the one being shown. Repainting, scroll bars and
// signals are left to ApplyLineExpansion.
void CSourceEditor::ExpandLine(const CSrcLoc &loc)
{
    const I32 row = FindRowOfSrcLoc(CSrcLoc(m_FileNo, loc.Line)).y();
    if (row >= m_Rows.size() || !m_Rows[row]->IsSource || m_Rows[row]->Line != loc.Line)
        return;
    EDITOR_ROW *source = m_Rows[row];
    // An expanded line must stop here, or its instructions would be inserted a second time.
    if (source->HasOwnCode == ROW_CACHE_NO || source->Expanded)
        return;
    const QList<U64> addrs = GetLineInstAddrs(CSrcLoc(m_FileNo, loc.Line));
    source->InstAddrs = addrs;
    // Remembered per file and apart from the rows, so that ReExpandLines can ask for the line
    // again.
    m_ExpandedLines[m_FileNo].insert(loc.Line, true);
    if (!addrs.isEmpty())
        source->LastAddr = addrs.last();
    const U64 maxLen = U64(MaxInstLen());
    I32 block = 0;
    for (I32 i = 0; i < addrs.size(); i++) {
        const U64 address = addrs[i];
        // A gap wider than the longest instruction starts a new block. With a maximum of 4, the
        // addresses 0x100, 0x104 and 0x200 get blocks 0, 0 and 1. The order test comes first
        // because the unsigned difference would wrap for a descending address.
        if (i > 0 && address > addrs[i - 1] && address - addrs[i - 1] > maxLen)
            block++;
        const QString text = MakeInstText(address);
        m_InstTexts.insert(address, text);
        auto *inst = new EDITOR_ROW;
        inst->IsSource = false;
        inst->Addr = address;
        // Distance up to the source row: for a source at row 10, the first instruction is at row
        // 11 with offset 1.
        inst->SourceOffset = i + 1;
        inst->Line = source->Line;
        inst->Length = I32(text.size());
        inst->Ascii = true;
        inst->RowString = text;
        inst->TextStart = 0;
        inst->TabCount = 0;
        inst->Indent = -1;
        inst->HasOwnCode = ROW_CACHE_NO;
        inst->LastAddr = ~U64(0);
        inst->BlockIndex = block;
        m_Rows.insert(row + 1 + i, inst);
        source->InstRowCount++;
    }
    // A cursor below the line stays on its text: from row 20 it moves to 23 when three rows are
    // inserted above it. A cursor on the source row stays put.
    if (row < Cursor.y()) {
        Cursor.setY(Cursor.y() + I32(addrs.size()));
        Cursor.setX(std::clamp(Cursor.x(), 0, GetRowWidth(Cursor.y())));
    }
    source->Expanded = true;
}

// With updateHistory false the line stays in m_ExpandedLines, so a later ReExpandLines opens it
// again.
void CSourceEditor::CollapseLine(const CSrcLoc &loc, bool updateHistory)
{
    const I32 row = FindRowOfSrcLoc(CSrcLoc(m_FileNo, loc.Line)).y();
    if (row >= m_Rows.size() || !m_Rows[row]->IsSource)
        return;
    EDITOR_ROW *source = m_Rows[row];
    if (!HasOwnCode(row) || !source->Expanded)
        return;
    if (updateHistory) {
        auto file = m_ExpandedLines.find(m_FileNo);
        if (file != m_ExpandedLines.end())
            file->remove(loc.Line);
    }
    // Remove exactly the rows the expansion inserted, whatever InstAddrs says now.
    const I32 removed = source->InstRowCount;
    // The list closes up after each removal, so the next instruction row is again at row + 1. The
    // rows are owned here and must be deleted.
    for (I32 i = 0; i < removed; i++)
        delete m_Rows.takeAt(row + 1);
    source->InstRowCount = 0;
    if (Cursor.y() > row) {
        // With the source at row 10 and three rows removed, a cursor at 20 goes to 17, while one
        // at 12, inside the removed rows, lands on the source row 10.
        Cursor.setY(std::max(row, Cursor.y() - removed));
        Cursor.setX(std::clamp(Cursor.x(), 0, GetRowWidth(Cursor.y())));
    }
    source->Expanded = false;
}

void CSourceEditor::CollapseRow(I32 row)
{
    // Instruction rows carry their source line's number, so the call works from either kind of
    // row. The number is copied first because the row itself may be deleted by the collapse.
    const I32 line = GetRow(row).Line;
    CollapseLine(CSrcLoc(m_FileNo, line), true);
    m_Canvas->update();
    emit LineExpansionStateToggled(line);
}

// Collapsing happens at once, whereas expanding only files a request; the rows appear when
// ApplyLineExpansion runs.
void CSourceEditor::ToggleRowExpansion(I32 row)
{
    if (!HasOwnCode(row))
        return;
    if (GetRow(row).Expanded)
        CollapseRow(row);
    else
        RequestLineExpansion(CSrcLoc(m_FileNo, GetRow(row).Line));
}

void CSourceEditor::ReExpandLines()
{
    QList<CSrcLoc> locs;
    const auto file = m_ExpandedLines.constFind(m_FileNo);
    if (file != m_ExpandedLines.constEnd()) {
        for (auto it = file->constBegin(); it != file->constEnd(); ++it)
            locs.append(CSrcLoc(m_FileNo, it.key()));
    }
    RequestLineExpansion(locs);
}

void CSourceEditor::OnActionExpandAllTriggered()
{
    // The lines are gathered into one request, since each new request discards the one before it.
    QList<CSrcLoc> locs;
    for (I32 i = 0; i < m_Rows.size(); i++) {
        if (m_Rows[i]->IsSource && !m_Rows[i]->Expanded && HasOwnCode(i))
            locs.append(CSrcLoc(m_FileNo, m_Rows[i]->Line));
    }
    RequestLineExpansion(locs);
}

void CSourceEditor::CollapseAllLines(bool updateHistory)
{
    // The size is read again on each pass because collapsing shortens the list. Only rows behind i
    // disappear, so the index stays valid.
    for (I32 i = 0; i < m_Rows.size(); i++) {
        if (m_Rows[i]->IsSource)
            CollapseLine(CSrcLoc(m_FileNo, m_Rows[i]->Line), updateHistory);
    }
    m_Canvas->update();
    UpdateScrollBars();
    emit LineExpansionStateToggled(-1);
}

void CSourceEditor::OnActionCollapseAllTriggered()
{
    CollapseAllLines(true);
}

// Answers from the remembered lines and not from the rows, so it also works for a file that is not
// shown.
bool CSourceEditor::IsLineExpanded(const CSrcLoc &loc) const
{
    const auto file = m_ExpandedLines.constFind(loc.FileNo);
    return file != m_ExpandedLines.constEnd() && file->contains(loc.Line);
}

bool CSourceEditor::HasExpandedLines(I32 fileNo) const
{
    const auto file = m_ExpandedLines.constFind(fileNo);
    return file != m_ExpandedLines.constEnd() && !file->isEmpty();
}

bool CSourceEditor::ShowsInstRowAt(U64 address) const
{
    // One address can belong to several source locations; a single expanded one that lists the
    // address is enough.
    for (const CSrcLoc &loc : ELF_GetSrcLocsAtAddr(address)) {
        if (IsLineExpanded(loc) && GetLineInstAddrs(loc).contains(address))
            return true;
    }
    return false;
}

// A document without code lines counts as fully expanded here and as fully collapsed in
// AreAllLinesCollapsed.
bool CSourceEditor::AreAllLinesExpanded()
{
    for (const EDITOR_ROW *row : std::as_const(m_Rows)) {
        if (row->IsSource && row->HasOwnCode != ROW_CACHE_NO && !row->Expanded)
            return false;
    }
    return true;
}

bool CSourceEditor::AreAllLinesCollapsed()
{
    for (const EDITOR_ROW *row : std::as_const(m_Rows)) {
        if (row->IsSource && row->HasOwnCode != ROW_CACHE_NO && row->Expanded)
            return false;
    }
    return true;
}
