#pragma once

// The breakpoint window's bookkeeping: look-ups over the store, and every change of the
// target's code breakpoints, data breakpoints and tracepoints as device jobs. A source
// breakpoint never travels as such: it is resolved into the line-start addresses of its line (at
// most 256), all set by one job.
//
// Pending jobs are counted by serial number: a job counts only once the device has queued it,
// and only the jobs recorded here are taken off again when the device reports them processed,
// so a refused post or another poster's job of the same type never skews the count (the main
// window waits on it). GUI thread only.

#include "device/common/DeviceJob.h"
#include "views/breakpoints/BreakpointRecord.h"
#include "views/breakpoints/TracepointRecord.h"
#include "views/breakpoints/WatchpointRecord.h"

#include <QList>
#include <QSet>
#include <QStringList>

#include <functional>

class CBreakpointsDataModel;

class CBreakpointBook
{
public:
    explicit CBreakpointBook(CBreakpointsDataModel &model);

    CBreakpointsDataModel &GetModel() { return m_Model; }
    // Runs after a record was stored (the window refreshes its views); by default a rebuild of
    // the store.
    void SetRefreshHook(std::function<void()> hook) { m_Refresh = std::move(hook); }
    // Runs after a source breakpoint was stored without code to resolve to (the code views
    // redraw their breakpoint marks).
    void SetSideBarHook(std::function<void()> hook) { m_SideBars = std::move(hook); }

    // ---- Look-ups
    CBreakpoint GetBPByAddr(U64 address) const;
    CBreakpoint GetBPBySrcLoc(const CSrcLoc &loc) const;
    CBreakpoint GetBPByLocationText(const QString &text) const;
    QList<CBreakpoint> GetBPs(bool excludeDerived) const;
    CBreakpoint FindAddrBPInSrcLine(const CSrcLoc &loc) const;
    bool IsBPAtSrcLoc(const CSrcLoc &loc, int state, int type) const;
    bool IsBPAtAddr(U64 address, int state, int type) const;
    QList<WP> GetWPs() const;
    QList<WP> GetWPsAtAddr(U64 address) const;
    QList<WP> FindWPsByArgs(const QStringList &arguments) const;
    QList<TP> GetTPs() const;
    TP GetTPByLocationText(const QString &text) const;

    // ---- Code breakpoints
    // Posts one set job; a state outside off, on, disabled and hidden posts nothing. False when
    // nothing was posted.
    bool SetBPAtAddr(U64 address, int state, int type);
    bool ClearBPAtAddr(U64 address);
    void SetBPAtSrcLoc(const CSrcLoc &loc, int state, int type);
    void ClearBPAtSrcLoc(const CSrcLoc &loc);
    void ClearAllBPs();
    void StoreBP(const CBreakpoint &record);
    CBreakpoint MergeIntoStoredBP(const CBreakpoint &record) const;
    void ResendAllBPs();
    void ApplyBPImplType(int type);

    // ---- Data breakpoints and tracepoints (at most 256 records per job)
    void SetWP(const WP &wp) { SetWPs({wp}); }
    void SetWPs(const QList<WP> &wps);
    void ClearWPs(const QList<WP> &wps);
    void ClearAllWPs();
    void SetTP(const TP &tp) { SetTPs({tp}); }
    void SetTPs(const QList<TP> &tps);
    void ClearTPs(const QList<TP> &tps);
    void ClearAllTPs();

    // ---- Vector catches (not counted)
    void SetVectorCatch(U32 mask);
    // The enabled mask the core plug-in reports, 0 without its query.
    static U32 GetVectorCatchMask();
    void ReapplyVectorCatch() { SetVectorCatch(GetVectorCatchMask()); }
    void ResetBreakpoints();

    // ---- Pending jobs
    // Posts a job and records it when the device queued it. False when refused.
    bool PostCounted(DEVICE_JOB &job);
    // Takes a processed job off the count when it was recorded here.
    void OnJobProcessed(const DEVICE_JOB *job);
    int GetPendingJobCount() const { return int(m_Pending.size()); }
    bool IsUpdating() const { return !m_Pending.isEmpty(); }

private:
    // The line-start addresses of a location, or false (warned) when there are too many.
    bool GetDerivedAddrs(const CSrcLoc &loc, QList<U64> *addresses) const;
    void PostList(int jobType, const void *records, U32 count, U32 recordSize);
    void PostSimple(int jobType, U64 arg0 = 0);

    CBreakpointsDataModel &m_Model;
    QSet<U64> m_Pending; // serial numbers of the queued jobs posted here
    std::function<void()> m_Refresh;
    std::function<void()> m_SideBars;
};
