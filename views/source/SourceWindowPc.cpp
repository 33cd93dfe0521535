// The PC location of the source window: after a halt the PC's file is shown, its line marked
// in the PC colour with the arrow beside it, and its function selected in the header bar
// (also when the PC has no source line).

#include "views/source/SourceWindow.h"

#include "device/InstCache.h"
#include "gui/Colors.h"
#include "gui/SideBar.h"
#include "program/model/ModelSourceFiles.h"
#include "program/model/queries/AddrLineQueries.h"
#include "program/model/queries/FuncAtQueries.h"
#include "program/model/queries/SourceFileQueries.h"
#include "program/model/queries/SymAttributes.h"
#include "views/source/SourceEditor.h"

#include <QComboBox>
#include <QScrollBar>
#include <QTabWidget>

void CSourceWindow::Update(U64 newPC, U8 /*statusPC*/)
{
    m_PcAddr = newPC;
    m_Editor->PcAddr = newPC;
    const CSrcLoc loc = ELF_HasSrcLineAtAddr(newPC) ? ELF_GetLastSrcLocAtAddr(newPC) : CSrcLoc();
    SetPcLoc(loc);
    SetHeaderBarSelection(ELF_GetFuncAtAddr(newPC, false));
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

void CSourceWindow::UpdateSidebarIcons()
{
    SyncSideBarRows();
    QList<int> rows;
    QList<int> icons;
    QList<int> markers;
    if (IsTargetStopped() && m_PcLoc.IsValid() && U32(m_PcLoc.FileNo) == m_ActiveFileNo) {
        const int row = GetPcTextPos().y() - m_VBar->value();
        if (row >= 0) {
            rows.append(row);
            icons.append(SIDEBAR_NONE); // breakpoint icons come with the breakpoint marks
            markers.append(SIDEBAR_PC_ARROW);
        }
    }
    m_SideBar->SetActive(IsActive());
    m_SideBar->SetRowStates(rows, icons, markers);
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
