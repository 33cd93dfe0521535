// The breakpoint window's extra actions after a halt, and its source breakpoints following the
// line edits of their documents. GUI thread only.

#include "views/breakpoints/BreakpointWindow.h"

#include "foundation/Log.h"
#include "views/breakpoints/BreakpointJudge.h"
#include "views/breakpoints/BreakpointLocations.h"

void CBreakpointWindow::ExecuteExtraActions(U64 haltAddr)
{
    RefreshAll();
    const CBreakpoint record = m_Model->GetBPByAddr(haltAddr);
    if (record.IsValid() && record.State == BP_STATE_ON)
        Breakpoint_RunExtraActions(record);
}

void CBreakpointWindow::OnDocumentLinesMoved(const CSrcLoc &edit, int delta)
{
    if (delta == 0 || !edit.IsValid())
        return;
    // The program's line table still describes the old text: a moved breakpoint is shown on its
    // new line with everything the user gave it, while the target keeps it on the code it was
    // set on until the program is built and opened again (re-resolution then finds the
    // statement). A breakpoint on a removed line goes to the edit line.
    const int firstAfterRemoved = delta < 0 ? edit.Line - delta : edit.Line;
    QList<CBreakpoint> survivors;
    QList<CBreakpoint> removed;
    for (const CBreakpoint &record : m_Book->GetBPs(true)) {
        if (!record.HasValidSrcLoc() || record.SrcLoc.FileNo != edit.FileNo || record.SrcLoc.Line < edit.Line)
            continue;
        (record.SrcLoc.Line < firstAfterRemoved ? removed : survivors).append(record);
    }
    if (survivors.isEmpty() && removed.isEmpty())
        return;
    // All are taken out first, so that no breakpoint meets a line another one still holds; the
    // ones whose lines stay go first.
    for (const QList<CBreakpoint> *group : {&survivors, &removed})
        for (const CBreakpoint &record : *group)
            m_Model->TakeSrcBP(record.SrcLoc);
    for (const CBreakpoint &record : survivors) {
        CSrcLoc to = record.SrcLoc;
        to.Line = record.SrcLoc.Line + delta;
        m_Model->PlaceSrcBP(record, to);
    }
    for (const CBreakpoint &record : removed) {
        CSrcLoc to = record.SrcLoc;
        to.Line = edit.Line;
        if (m_Model->PlaceSrcBP(record, to))
            continue;
        // Its line is gone and the edit line holds a breakpoint already: this one has no code
        // left to stand on.
        LOG_Warning(QStringLiteral("Breakpoint on removed line %1 cleared: line %2 holds a breakpoint")
                        .arg(record.SrcLoc.Line)
                        .arg(to.Line));
        QList<U64> addresses = BreakpointLoc_GetLineStarts(record.GetCodeLoc());
        for (U64 address : addresses)
            m_Book->ClearBPAtAddr(address);
    }
    RefreshAll();
}
