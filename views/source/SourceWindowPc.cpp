// The PC location of the source window: after a halt the PC's file is shown, its line marked
// in the PC colour with the arrow beside it, and its function selected in the header bar
// (also when the PC has no source line).

#include "views/source/SourceWindow.h"

#include "device/breakpoints/BreakpointLists.h"
#include "device/common/TargetState.h"
#include "device/plugins/InstAnalysis.h"
#include "device/plugins/InstCache.h"
#include "gui/Colors.h"
#include "gui/MessageBoxes.h"
#include "gui/SideBar.h"
#include "program/model/ModelSourceFiles.h"
#include "program/model/queries/AddrLineQueries.h"
#include "program/model/queries/FuncAtQueries.h"
#include "program/model/queries/SourceFileQueries.h"
#include "program/model/queries/SymAttributes.h"
#include "views/source/SourceEditor.h"
#include "views/source/SourceWindowServices.h"

#include <QComboBox>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>

void CSourceWindow::Update(U64 newPC, U8 /*statusPC*/)
{
    m_PcAddr = newPC;
    m_Editor->PcAddr = newPC;
    // The line that executes at the PC: the first location of the address. The others there are
    // lines whose code starts at the same address (a function's opening brace before its first
    // statement) and the calls inlined code belongs to; the call stack names the same line.
    const CSrcLoc loc = ELF_HasSrcLineAtAddr(newPC) ? ELF_GetFirstSrcLocAtAddr(newPC) : CSrcLoc();
    SetPcLoc(loc);
    SetHeaderBarSelection(ELF_GetFuncAtAddr(newPC, false));
}

bool CSourceWindow::HasInstRowAt(U64 address) const
{
    return m_Editor->ShowsInstRowAt(address);
}

void CSourceWindow::ClearPC()
{
    m_PcAddr = NO_ADDR;
    m_Editor->PcAddr = NO_ADDR;
    SetPcLoc(CSrcLoc());
}

void CSourceWindow::SetPcLoc(const CSrcLoc &loc)
{
    m_PcLoc = CSrcLoc(loc.FileNo, loc.Line, 0);
    m_Editor->PcLoc = m_PcLoc;
    if (!loc.IsValid()) {
        ClearHighlights();
        UpdateSidebarIcons();
        return;
    }
    NotifySrcFileChanged(U32(loc.FileNo));
    const QString path = ELF_GetSrcFilePath(U32(loc.FileNo));
    const CSrcFile doc = GetFile(U32(loc.FileNo));
    if (doc.TabIndex < 0) {
        // A file missing on disk still opens (as a "File not found" document) unless the
        // program marks it external: then there is nothing to show.
        CSrcFile record(path);
        if (!path.isEmpty() && (ELF_SrcFileExists(U32(loc.FileNo)) || !record.External)) {
            m_ScrollToPcOnShow = true;
            m_PlaceCursorAtPcOnShow = true;
            Open(path, DOC_OPEN_FRONT);
        }
    } else if (U32(loc.FileNo) == m_ActiveFileNo) {
        EnsurePcVisible(true);
        if (IsTargetStopped())
            m_Editor->SetCursorPos(GetPcTextPos(), true);
        ClearHighlights();
        HighlightCallSites();
        HighlightPcLine();
        UpdateSidebarIcons();
        if (m_AutoExpandPcLine)
            ExpandPcLine();
    } else {
        m_ScrollToPcOnShow = true;
        m_PlaceCursorAtPcOnShow = true;
        m_TabWidget->setCurrentIndex(doc.TabIndex);
    }
    if (HasFocus())
        SetFocus();
}

void CSourceWindow::NotifySrcFileChanged(U32 fileNo)
{
    if (!m_ShowSrcDocModifiedNotifications || m_NotifiedDocs.contains(fileNo) || !IsDocumentModified(fileNo))
        return;
    m_NotifiedDocs.insert(fileNo);
    QTimer::singleShot(0, this, [] { MsgBox_SourceFileChanged(); });
}

QPoint CSourceWindow::GetPcTextPos() const
{
    const QPoint instRow = m_Editor->FindRowOfAddr(m_PcAddr);
    if (instRow != QPoint(0, 0))
        return instRow;
    return m_Editor->FindRowOfSrcLoc(m_PcLoc);
}

void CSourceWindow::SelectPcLine()
{
    CSrcLoc loc = ELF_GetFirstSrcLocAtAddr(m_PcAddr);
    if (!loc.IsValid())
        loc = m_PcLoc;
    if (loc.IsValid())
        SelectSrcLoc(CSrcLoc(loc.FileNo, loc.Line, 0), 0, false, true);
}

void CSourceWindow::ViewPC()
{
    SelectSrcLoc(m_PcLoc, 0, true, true);
}

void CSourceWindow::ExpandPcLine()
{
    if (!m_PcLoc.IsValid())
        return;
    if (m_Editor->GetFileNo() == m_PcLoc.FileNo && m_Editor->IsLineExpanded(m_PcLoc))
        return;
    m_Editor->ExpandLine(m_PcLoc);
}

void CSourceWindow::ClearHighlights()
{
    m_Editor->ClearHighlights(QColor());
}

void CSourceWindow::HighlightCallSites()
{
    for (int colourId : {COLOR_CALL_SITE_ACTIVE, COLOR_CALL_SITE_INACTIVE})
        m_Editor->ClearHighlights(GUI_GetColor(colourId));
    const auto sitesOf = SourceWindow_GetServices().GetCallSites;
    if (!IsTargetStopped() || !sitesOf) {
        m_Editor->GetCanvas()->update();
        return;
    }
    const QList<SRC_CALL_SITE> sites = sitesOf();
    // The PC line keeps its own colour where a call site shares it (a recursion).
    const auto colour = [this] {
        return GUI_GetColor(IsActive() ? COLOR_CALL_SITE_ACTIVE : COLOR_CALL_SITE_INACTIVE);
    };
    for (const SRC_CALL_SITE &site : sites)
        if (site.SrcLoc.IsValid() && U32(site.SrcLoc.FileNo) == m_ActiveFileNo &&
            !(site.SrcLoc.FileNo == m_PcLoc.FileNo && site.SrcLoc.Line == m_PcLoc.Line))
            m_Editor->SetLineHighlight(CSrcLoc(site.SrcLoc.FileNo, site.SrcLoc.Line, 0), colour());
    for (const SRC_CALL_SITE &site : sites)
        if (site.Address != NO_ADDR && site.Address != m_PcAddr)
            m_Editor->SetAddrHighlight(site.Address, colour());
    m_Editor->GetCanvas()->update();
}

void CSourceWindow::HighlightPcLine()
{
    if (!IsTargetStopped() || !m_PcLoc.IsValid() || U32(m_PcLoc.FileNo) != m_ActiveFileNo)
        return;
    const QColor colour = GUI_GetColor(IsActive() ? COLOR_PC_ACTIVE : COLOR_PC_INACTIVE);
    m_Editor->SetLineHighlight(m_PcLoc, colour);
    if (m_PcAddr != NO_ADDR)
        m_Editor->SetAddrHighlight(m_PcAddr, colour);
    m_Editor->GetCanvas()->update();
}

namespace {

// The marks of one visible row, computed and consumed at once by the icon choice.
struct ROW_MARKS
{
    bool PcRow = false;        // the PC is on this row
    bool ExecRow = false;      // the row has code of its own
    bool DerivedBp = false;    // instruction rows: the breakpoint there comes from a source breakpoint
    bool TpSuppressed = false; // instruction rows: the tracepoint there is marked on its source line
    bool FrameRow = false;     // the selected, non-innermost frame is on this row
    bool AddrBpInLine = false; // source rows: an address breakpoint (not derived) lies in the line
    bool TpStart = false;      // the row's tracepoint starts the trace (else it stops it)
    int BpState = BP_STATE_OFF;
    int TpState = BP_STATE_OFF;
};

// A mixed state (some derived addresses on, some off) is drawn as on.
int OnWhenMixed(int state)
{
    return state == BP_STATE_MIXED ? BP_STATE_ON : state;
}

// The icon of the breakpoint column; the first rule that holds wins.
int BreakpointColumnKind(const ROW_MARKS &marks, bool documentModified)
{
    if (!marks.ExecRow && !documentModified)
        return SIDEBAR_NONE;
    if (marks.BpState == BP_STATE_ON)
        return marks.DerivedBp ? SIDEBAR_BP_ON_DERIVED : SIDEBAR_BP_ON;
    if (marks.BpState == BP_STATE_DISABLED)
        return marks.DerivedBp ? SIDEBAR_BP_DISABLED_DERIVED : SIDEBAR_BP_DISABLED;
    if (marks.AddrBpInLine)
        return SIDEBAR_BP_ON_DERIVED;
    if (marks.TpState == BP_STATE_ON)
        return marks.TpSuppressed ? SIDEBAR_TP_ON_SECOND : SIDEBAR_TP_ON;
    if (marks.TpState == BP_STATE_DISABLED)
        return marks.TpSuppressed ? SIDEBAR_TP_DISABLED_SECOND : SIDEBAR_TP_DISABLED;
    // The executable-line dot would mislead once the text no longer matches the line table.
    return documentModified ? SIDEBAR_NONE : SIDEBAR_CODE_LINE;
}

// The icon of the marker column; the first rule that holds wins.
int MarkerColumnKind(const ROW_MARKS &marks, bool stopped, int framePosition)
{
    if (stopped && marks.PcRow && framePosition == 0)
        return SIDEBAR_PC_ARROW;
    if (stopped && marks.FrameRow)
        return SIDEBAR_FRAME_ARROW;
    if (marks.TpState != BP_STATE_OFF && !marks.TpSuppressed)
        return marks.TpStart ? SIDEBAR_TRACE_START : SIDEBAR_TRACE_STOP;
    return SIDEBAR_NONE;
}

bool SameLine(const CSrcLoc &a, I32 fileNo, I32 line)
{
    return a.FileNo == fileNo && a.Line == line;
}

} // namespace

int CSourceWindow::GetSidebarRowCount() const
{
    // Rounded up: a row cut off at the bottom still gets its marks.
    const int rowHeight = m_Editor->LineHeight == 0 ? 1 : m_Editor->LineHeight;
    if (rowHeight < 0)
        return 0;
    return (m_Editor->GetCanvas()->height() + rowHeight - 1) / rowHeight;
}

void CSourceWindow::UpdateSidebarRowAddrs()
{
    QList<int> positions;
    QList<U64> starts;
    QList<U64> ends;
    const int first = m_VBar->value();
    const int count = GetSidebarRowCount();
    for (int position = 0; position < count; ++position) {
        const I32 row = first + position;
        if (row >= m_Editor->GetRowCount())
            break;
        const U64 start = m_Editor->GetRowAddr(row);
        if (start == NO_ADDR)
            continue;
        U64 end = start;
        if (m_Editor->GetRow(row).IsSource) {
            const U64 last = m_Editor->GetRowLastAddr(row);
            const U32 size =
                InstAnalysis_IsDataAddr(last) ? Core::GetDataItemSize(last) : Core::GetInstLength(last);
            end = last + size;
        }
        positions.append(position);
        starts.append(start);
        ends.append(end);
    }
    m_SideBar->SetRowAddressRanges(positions, starts, ends);
}

void CSourceWindow::UpdateCodeProfile()
{
    const SRC_DOC_RANGES_SINK sink = SourceWindow_GetDocRangesSink();
    if (!sink)
        return;
    // One entry per window: the key is a hash of the window object's identity.
    const U32 key = U32(qHash(quintptr(this)));
    sink(key, m_ActiveFileNo == NO_FILE ? QAddrRanges() : ELF_GetSrcFileAddrRanges(m_ActiveFileNo));
}

void CSourceWindow::UpdateSidebarIcons()
{
    SyncSideBarRows();
    const SOURCE_WINDOW_SERVICES &services = SourceWindow_GetServices();
    const bool stopped = IsTargetStopped();
    const bool modified = m_ActiveFileNo != NO_FILE && IsDocumentModified(m_ActiveFileNo);
    const SRC_SELECTED_FRAME frame =
        services.GetSelectedFrame ? services.GetSelectedFrame() : SRC_SELECTED_FRAME();
    const QList<SRC_TRACEPOINT_MARK> tracepoints =
        services.GetTracepoints ? services.GetTracepoints() : QList<SRC_TRACEPOINT_MARK>();
    const I32 fileNo = I32(m_ActiveFileNo);

    QList<int> positions;
    QList<int> icons;
    QList<int> markers;
    const int first = m_VBar->value();
    const int count = m_Editor->GetPath().isEmpty() ? 0 : GetSidebarRowCount();
    for (int position = 0; position < count; ++position) {
        const I32 row = first + position;
        if (row >= m_Editor->GetRowCount())
            break;
        ROW_MARKS marks;
        const EDITOR_ROW &record = m_Editor->GetRow(row);
        if (record.IsSource) {
            marks.ExecRow = m_Editor->HasOwnCode(row);
            if (marks.ExecRow || modified) {
                const CSrcLoc loc(fileNo, record.Line);
                if (services.GetBPStateAtSrcLoc)
                    marks.BpState = OnWhenMixed(services.GetBPStateAtSrcLoc(loc));
                for (const SRC_TRACEPOINT_MARK &tp : tracepoints) {
                    if (SameLine(tp.SrcLoc, fileNo, record.Line)) {
                        marks.TpState = OnWhenMixed(tp.State);
                        marks.TpStart = tp.Operation == TP_OP_START_TRACE;
                        break;
                    }
                }
                if (services.GetAddrBPStateInLine)
                    marks.AddrBpInLine = services.GetAddrBPStateInLine(loc) != BP_STATE_OFF;
                marks.FrameRow = frame.Position > 0 && SameLine(frame.SrcLoc, fileNo, record.Line);
                marks.PcRow = m_PcLoc.IsValid() && SameLine(m_PcLoc, fileNo, record.Line) &&
                              (!record.Expanded || m_Editor->GetRowAddr(row) == m_PcAddr);
            }
        } else if (record.Addr != NO_ADDR) {
            const U64 address = record.Addr;
            marks.ExecRow = true;
            if (services.GetBPStateAtAddr)
                marks.BpState = services.GetBPStateAtAddr(address, &marks.DerivedBp);
            for (const SRC_TRACEPOINT_MARK &tp : tracepoints) {
                if (tp.Address == address) {
                    marks.TpState = tp.State;
                    marks.TpStart = tp.Operation == TP_OP_START_TRACE;
                    marks.TpSuppressed = tp.State != BP_STATE_OFF && tp.SrcLoc.IsValid();
                    break;
                }
            }
            marks.FrameRow = frame.Position > 0 && frame.PC != NO_ADDR && frame.PC == address;
            // The first instruction row holds the line's first address, which marks the source row.
            marks.PcRow = record.SourceOffset > 1 && address == m_PcAddr;
        }
        const int icon = BreakpointColumnKind(marks, modified);
        const int marker = MarkerColumnKind(marks, stopped, frame.Position);
        if (icon == SIDEBAR_NONE && marker == SIDEBAR_NONE)
            continue;
        positions.append(position);
        icons.append(icon);
        markers.append(marker);
    }
    m_SideBar->SetActive(IsActive());
    m_SideBar->SetRowStates(positions, icons, markers);
    m_SideBar->update();
}

void CSourceWindow::EnsurePcVisible(bool centerInEditor)
{
    if (!m_PcLoc.IsValid() || U32(m_PcLoc.FileNo) != m_ActiveFileNo)
        return;
    const int row = GetPcTextPos().y();
    const int first = m_VBar->value();
    const int visible = m_Editor->GetVisibleRowCount();
    if (row < first || row >= first + std::max(visible - 1, 1))
        m_Editor->ScrollRowIntoView(row, centerInEditor);
}

void CSourceWindow::ScrollToPc(bool centerInEditor)
{
    if (m_PcLoc.IsValid() && U32(m_PcLoc.FileNo) == m_ActiveFileNo)
        m_Editor->ScrollRowIntoView(GetPcTextPos().y(), centerInEditor);
}

void CSourceWindow::OnLineExpansionRequested()
{
    for (U64 address : m_Editor->GetRequestedAddrs()) {
        if (!InstCache_HasText(address) && InstCache_AnalyzeFunctionAt(address) != 0)
            InstCache_AnalyzeInst(address);
    }
    m_Editor->ApplyLineExpansion();
    m_Editor->ClearExpansionRequest();
    UpdateSidebarIcons();
}
