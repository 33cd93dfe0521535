/*
 * Turns requests to set, clear or resend breakpoints, data breakpoints and tracepoints into device
 * jobs, and answers look-ups from the data model. A request on a source line resolves the line to
 * addresses, changes the model's record and then posts; the order matters, because both the
 * resolving and the job's mark read that record. Address requests and the data breakpoint and
 * tracepoint lists go to the device without changing the model here. A job posted through
 * PostCounted stays pending until OnJobProcessed gets its serial number.
 */
#include "views/breakpoints/BreakpointBook.h"

#include "device/Device.h"
#include "foundation/Log.h"
#include "foundation/MessageIds.h"
#include "foundation/Messages.h"
#include "platform/core/common/core_plugin_api.h"
#include "program/model/queries/AddrLineQueries.h"
#include "views/breakpoints/BreakpointDevice.h"
#include "views/breakpoints/BreakpointLocations.h"
#include "views/breakpoints/BreakpointsDataModel.h"

#include <QByteArray>

namespace {

// The mixed state is left out: it stands for a line whose addresses differ, so SetBPAtSrcLoc
// replaces it with each address's own state before calling SetBPAtAddr.
bool IsSettableState(int state)
{
    return state == BP_STATE_OFF || state == BP_STATE_ON || state == BP_STATE_DISABLED ||
           state == BP_STATE_ON_HIDDEN;
}

// The has-condition mark a set job gives the device's entries of a stored record; a place
// without a record keeps what the device has.
U64 MarkOf(const CBreakpoint &stored)
{
    if (!stored.IsValid())
        return BP_MARK_KEEP;
    return stored.NeedsJudgement() ? BP_MARK_JUDGED : BP_MARK_NOT_JUDGED;
}

void WarnTooMany()
{
    char buffer[MSG_TEXT_SIZE];
    LOG_Warning(QString::fromUtf8(Msg_GetText(MSG_TOO_MANY_DERIVED_BPS, buffer, int(sizeof(buffer)))));
}

} // namespace

CBreakpointBook::CBreakpointBook(CBreakpointsDataModel &model) : m_Model(model)
{
    // The default hook captures this, so the book must stay at its address while the hook is
    // installed.
    m_Refresh = [this] { m_Model.Rebuild(); };
}

// ---- Look-ups

CBreakpoint CBreakpointBook::GetBPByAddr(U64 address) const
{
    return m_Model.GetBPByAddr(address);
}

CBreakpoint CBreakpointBook::GetBPBySrcLoc(const CSrcLoc &loc) const
{
    return m_Model.GetBPBySrcLoc(loc);
}

CBreakpoint CBreakpointBook::GetBPByLocationText(const QString &text) const
{
    return m_Model.GetBPByLocationText(text);
}

QList<CBreakpoint> CBreakpointBook::GetBPs(bool excludeDerived) const
{
    QList<CBreakpoint> records;
    for (const CBreakpoint &record : m_Model.GetAllBPs())
        if (!excludeDerived || !record.IsDerived)
            records.append(record);
    return records;
}

// Scans for the first breakpoint set on an address that belongs to the given file and line.
// Records without an address (all ones) are passed over, and so are derived ones, which belong to
// a source breakpoint. An address may map to several locations, and one match is enough.
CBreakpoint CBreakpointBook::FindAddrBPInSrcLine(const CSrcLoc &loc) const
{
    for (const CBreakpoint &record : GetBPs(false)) {
        if (record.Address == ~0ull || record.IsDerived)
            continue;
        for (const CSrcLoc &at : ELF_GetSrcLocsAtAddr(record.Address))
            if (at.FileNo == loc.FileNo && at.Line == loc.Line)
                return record;
    }
    return {};
}

// The type is compared with the implementation in actual use, not with the permitted one that
// ResendAllBPs sends.
bool CBreakpointBook::IsBPAtSrcLoc(const CSrcLoc &loc, int state, int type) const
{
    const CBreakpoint record = GetBPBySrcLoc(loc);
    return record.State == state && (type == BP_TYPE_ANY || int(record.ActualImpl) == type);
}

bool CBreakpointBook::IsBPAtAddr(U64 address, int state, int type) const
{
    const CBreakpoint record = GetBPByAddr(address);
    return record.State == state && (type == BP_TYPE_ANY || int(record.ActualImpl) == type);
}

QList<WP> CBreakpointBook::GetWPs() const
{
    return m_Model.GetWPs();
}

QList<WP> CBreakpointBook::GetWPsAtAddr(U64 address) const
{
    return m_Model.FindWPsByAddr(address);
}

QList<WP> CBreakpointBook::FindWPsByArgs(const QStringList &arguments) const
{
    return m_Model.FindWPsByArgs(arguments);
}

QList<TP> CBreakpointBook::GetTPs() const
{
    return m_Model.GetTPs();
}

TP CBreakpointBook::GetTPByLocationText(const QString &text) const
{
    return m_Model.GetTPByLocationText(text);
}

// ---- Jobs

bool CBreakpointBook::PostCounted(DEVICE_JOB &job)
{
    U64 serialNo = 0;
    if (!BreakpointDevice_Get().PostJob(&job, &serialNo))
        return false;
    m_Pending.insert(serialNo);
    return true;
}

void CBreakpointBook::OnJobProcessed(const DEVICE_JOB *job)
{
    if (job)
        m_Pending.remove(job->SerialNo);
}

void CBreakpointBook::PostSimple(int jobType, U64 arg0)
{
    DEVICE_JOB job{};
    job.JobType = jobType;
    job.Arg0 = arg0;
    PostCounted(job);
}

// Arg0 carries the record count and parameter 0 the packed records, so 3 addresses give a count of
// 3 and 24 bytes. Callers cap the count, which keeps the 32-bit size product from overflowing. If
// the parameter cannot be attached, nothing is posted or counted.
void CBreakpointBook::PostList(int jobType, const void *records, U32 count, U32 recordSize)
{
    if (count == 0)
        return;
    DEVICE_JOB job{};
    job.JobType = jobType;
    job.Arg0 = count;
    if (CDevice::SetJobParam(&job, 0, count * recordSize, records) != 0)
        return;
    PostCounted(job);
}

bool CBreakpointBook::GetDerivedAddrs(const CSrcLoc &loc, QList<U64> *addresses) const
{
    // A breakpoint that edits moved keeps the code of the line it was set on.
    const CBreakpoint stored = GetBPBySrcLoc(loc);
    *addresses = BreakpointLoc_GetLineStarts(stored.HasValidSrcLoc() ? stored.GetCodeLoc() : loc);
    // Exactly BP_MAX_DERIVED addresses still pass. Callers return on false before they touch the
    // model, so a line over the limit leaves its record unchanged.
    if (addresses->size() > BP_MAX_DERIVED) {
        WarnTooMany();
        return false;
    }
    return true;
}

bool CBreakpointBook::SetBPAtAddr(U64 address, int state, int type)
{
    if (!IsSettableState(state))
        return false;
    DEVICE_JOB job{};
    job.JobType = JT_SET_BP;
    job.Arg0 = address;
    job.Arg1 = U64(state);
    job.Arg2 = U64(type);
    job.Arg3 = MarkOf(GetBPByAddr(address));
    return PostCounted(job);
}

bool CBreakpointBook::ClearBPAtAddr(U64 address)
{
    DEVICE_JOB job{};
    job.JobType = JT_CLEAR_BP;
    job.Arg0 = address;
    return PostCounted(job);
}

void CBreakpointBook::SetBPAtSrcLoc(const CSrcLoc &loc, int state, int type)
{
    if (!loc.IsValid())
        return;
    QList<U64> addresses;
    if (!GetDerivedAddrs(loc, &addresses))
        return;
    // Stored before any job is built, because MarkOf below reads the record back. The record stays
    // even when the device refuses the job.
    m_Model.PutSrcBP(loc, state, type);
    // Without addresses no job is posted, so no device report will follow to refresh the views;
    // they are updated directly.
    if (addresses.isEmpty()) {
        m_Model.Rebuild();
        if (m_SideBars)
            m_SideBars();
        return;
    }
    // Has to come before the branches below, which put the state into the job as given. With one
    // address on and another not in use, this posts two jobs, one on and one off.
    if (state == BP_STATE_MIXED) {
        // Each address keeps the state it has on the device.
        for (U64 address : addresses) {
            const BP entry = BreakpointDevice_Get().GetBP(address);
            SetBPAtAddr(address, entry.InUse ? entry.State : BP_STATE_OFF, type);
        }
        return;
    }
    if (addresses.size() == 1) {
        DEVICE_JOB job{};
        job.JobType = JT_SET_BP;
        job.Arg0 = addresses.first();
        job.Arg1 = U64(state);
        job.Arg2 = U64(type);
        job.Arg3 = MarkOf(GetBPBySrcLoc(loc));
        PostCounted(job);
        return;
    }
    DEVICE_JOB job{};
    job.JobType = JT_SET_BPS;
    job.Arg0 = U64(addresses.size());
    job.Arg1 = U64(state);
    job.Arg2 = U64(type);
    job.Arg3 = MarkOf(GetBPBySrcLoc(loc));
    if (CDevice::SetJobParam(&job, 0, U32(addresses.size() * sizeof(U64)), addresses.constData()) != 0)
        return;
    PostCounted(job);
}

void CBreakpointBook::ClearBPAtSrcLoc(const CSrcLoc &loc)
{
    if (!loc.IsValid())
        return;
    // Resolved before the record is removed: for a breakpoint moved by edits, only the record
    // knows which line its code came from.
    QList<U64> addresses;
    if (!GetDerivedAddrs(loc, &addresses))
        return;
    m_Model.RemoveSrcBP(loc);
    if (addresses.isEmpty()) {
        // Nothing on the device; the job still makes the device report a change, so that every
        // view redraws without the record.
        ClearBPAtAddr(0xFFFFFFFFull);
        return;
    }
    PostList(JT_CLEAR_BPS, addresses.constData(), U32(addresses.size()), U32(sizeof(U64)));
}

// The model is cleared as well because source breakpoints without code exist only there.
void CBreakpointBook::ClearAllBPs()
{
    m_Model.RemoveAllSrcBPs();
    PostSimple(JT_CLEAR_ALL_BPS);
}

void CBreakpointBook::StoreBP(const CBreakpoint &record)
{
    m_Model.UpdateBP(record);
    // A caller may install an empty hook, and calling an empty std::function throws.
    if (m_Refresh)
        m_Refresh();
}

// Returns a merged copy and stores nothing; StoreBP is what keeps it. A valid source location
// takes precedence over the address when looking up the record.
CBreakpoint CBreakpointBook::MergeIntoStoredBP(const CBreakpoint &record) const
{
    CBreakpoint stored = record.HasValidSrcLoc() ? GetBPBySrcLoc(record.SrcLoc) : GetBPByAddr(record.Address);
    if (!stored.IsValid())
        return record;
    stored.MergeFrom(record);
    return stored;
}

void CBreakpointBook::ResendAllBPs()
{
    // Derived records are skipped since setting their source breakpoint sets those addresses
    // again. The loop runs over a copied list, so SetBPAtSrcLoc may change the model meanwhile.
    for (const CBreakpoint &record : GetBPs(true)) {
        if (record.HasValidSrcLoc())
            SetBPAtSrcLoc(record.SrcLoc, record.State, int(record.PermittedImpl));
        else
            SetBPAtAddr(record.Address, record.State, int(record.PermittedImpl));
    }
}

// Same walk as ResendAllBPs, but the given type replaces each record's permitted implementation,
// and source records are stored with it.
void CBreakpointBook::ApplyBPImplType(int type)
{
    for (const CBreakpoint &record : GetBPs(true)) {
        if (record.HasValidSrcLoc())
            SetBPAtSrcLoc(record.SrcLoc, record.State, type);
        else
            SetBPAtAddr(record.Address, record.State, type);
    }
}

// Only the first WP_LIST_SIZE records are sent: of 300, the first 256. An empty list posts
// nothing.
void CBreakpointBook::SetWPs(const QList<WP> &wps)
{
    PostList(JT_SET_WPS, wps.constData(), U32(qMin<qsizetype>(wps.size(), WP_LIST_SIZE)), U32(sizeof(WP)));
}

void CBreakpointBook::ClearWPs(const QList<WP> &wps)
{
    PostList(JT_CLEAR_WPS, wps.constData(), U32(qMin<qsizetype>(wps.size(), WP_LIST_SIZE)), U32(sizeof(WP)));
}

void CBreakpointBook::ClearAllWPs()
{
    PostSimple(JT_CLEAR_ALL_WPS);
}

void CBreakpointBook::SetTPs(const QList<TP> &tps)
{
    PostList(JT_SET_TPS, tps.constData(), U32(qMin<qsizetype>(tps.size(), TP_LIST_SIZE)), U32(sizeof(TP)));
}

void CBreakpointBook::ClearTPs(const QList<TP> &tps)
{
    PostList(JT_CLEAR_TPS, tps.constData(), U32(qMin<qsizetype>(tps.size(), TP_LIST_SIZE)), U32(sizeof(TP)));
}

void CBreakpointBook::ClearAllTPs()
{
    PostSimple(JT_CLEAR_ALL_TPS);
}

void CBreakpointBook::SetVectorCatch(U32 mask)
{
    DEVICE_JOB job{};
    job.JobType = JT_WRITE_VECTOR_CATCH;
    job.Arg0 = mask;
    BreakpointDevice_Get().PostJob(&job, nullptr);
}

// A negative result means the query failed, and the caller gets 0, the same as no catch enabled.
U32 CBreakpointBook::GetVectorCatchMask()
{
    VECTOR_CATCH_INFO info{};
    if (BreakpointDevice_Get().GetVectorCatchInfo(0, &info) < 0)
        return 0;
    return info.EnabledMask;
}

// Posted without taking a serial number, so IsUpdating does not wait for it.
void CBreakpointBook::ResetBreakpoints()
{
    DEVICE_JOB job{};
    job.JobType = JT_RESET_BPS;
    BreakpointDevice_Get().PostJob(&job, nullptr);
}
