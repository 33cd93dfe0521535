/*
 * Posting and carrying out are two separate steps here. PostJob only queues a job, and the
 * breakpoint lists keep their old contents until ProcessAll replays the queue on them in posting
 * order and calls the test's report function after each job. That lets a test look at the state
 * between request and completion. The getters return copies of the same lists, which a test may
 * also fill directly, and SetHasCondition changes them at once without a job.
 */
#pragma once

// A device table for the breakpoint store and its jobs: it records every posted job (with a copy
// of its dynamic parameter), holds breakpoint, data-breakpoint and tracepoint lists the test
// writes, can refuse posts, and answers the vector-catch query from a list of names and a mask.
// RAII: installed while it lives.

#include "platform/core/common/core_plugin_api.h"
#include "views/breakpoints/BreakpointDevice.h"

#include <QByteArray>
#include <QList>

#include <cstring>
#include <vector>

// Owns the parameter bytes, so a test can still decode them after the poster's buffer has been
// released.
struct POSTED_JOB
{
    DEVICE_JOB Job; // dynamic parameter pointers cleared
    QByteArray Param0;
};

class CFakeBreakpointDevice final : public IBreakpointDevice
{
public:
    CFakeBreakpointDevice() { BreakpointDevice_Set(this); }
    // Uninstalling sets the global device to null and does not restore an earlier one, so only one
    // of these should live at a time.
    ~CFakeBreakpointDevice() override { BreakpointDevice_Set(nullptr); }
    CFakeBreakpointDevice(const CFakeBreakpointDevice &) = delete;
    CFakeBreakpointDevice &operator=(const CFakeBreakpointDevice &) = delete;

    bool PostJob(DEVICE_JOB *job, U64 *serialNo) override
    {
        POSTED_JOB posted{*job, {}};
        if (job->DynParam0)
            posted.Param0 =
                QByteArray(reinterpret_cast<const char *>(job->DynParam0), int(job->DynParamSize0));
        // Runs after the bytes are copied and before the refusal check: the job's dynamic
        // parameters are released on both outcomes, so the caller has nothing left to free. A
        // refused post leaves *serialNo untouched and uses up no number.
        Job_FreeDynParams(job);
        if (Refuse)
            return false;
        // The struct copy still holds the address of the released buffer; Param0 replaces it.
        posted.Job.DynParam0 = nullptr;
        posted.Job.SerialNo = ++m_Serial;
        if (serialNo)
            *serialNo = posted.Job.SerialNo;
        Posted.append(posted);
        return true;
    }
    std::vector<BP> GetBPs() override { return Bps; }
    std::vector<WP> GetWPs() override { return Wps; }
    std::vector<TP> GetTPs() override { return Tps; }
    BP GetBP(U64 address) override
    {
        for (const BP &bp : Bps)
            if (bp.Address == address)
                return bp;
        return BP{};
    }
    void SetHasCondition(U64 address, bool hasCondition) override
    {
        for (BP &bp : Bps)
            if (bp.Address == address)
                bp.HasCondition = hasCondition ? 1 : 0;
    }
    // A null info asks for the count and ignores index. With two names set, null gives 2, index 1
    // fills info and gives 0, and index 2 gives -1. An empty name list gives -1 even for the
    // count.
    int GetVectorCatchInfo(int index, VECTOR_CATCH_INFO *info) override
    {
        if (VectorCatchNames.isEmpty())
            return -1;
        if (!info)
            return int(VectorCatchNames.size());
        if (index < 0 || index >= VectorCatchNames.size())
            return -1;
        info->StructSize = sizeof(VECTOR_CATCH_INFO);
        info->EnabledMask = VectorCatchMask;
        info->Name = VectorCatchNames[index];
        info->Description = "";
        return 0;
    }

    // The addresses of a posted JT_SET_BPS or JT_CLEAR_BPS job.
    static QList<U64> Addresses(const POSTED_JOB &job)
    {
        // Integer division drops an incomplete last address: 20 bytes yield two.
        QList<U64> addresses(job.Param0.size() / qsizetype(sizeof(U64)));
        std::memcpy(addresses.data(), job.Param0.constData(), size_t(addresses.size()) * sizeof(U64));
        return addresses;
    }
    // A code breakpoint as the device lists it.
    void AddBP(U64 address, int state, int type = BP_TYPE_ANY, int implType = BP_TYPE_HARD)
    {
        BP bp{};
        bp.Address = address;
        bp.InUse = 1;
        bp.State = state;
        bp.Type = type;
        bp.ImplType = implType;
        Bps.push_back(bp);
    }

    // Carries out every posted breakpoint job on the lists, as the device would, and hands each
    // back as processed; returns the jobs.
    template <typename REPORT> QList<POSTED_JOB> ProcessAll(REPORT report)
    {
        const QList<POSTED_JOB> jobs = Posted;
        // Emptied before the loop, so a job that report posts in turn lands in the fresh queue and
        // waits for the next ProcessAll call.
        Posted.clear();
        for (const POSTED_JOB &job : jobs) {
            const DEVICE_JOB &j = job.Job;
            switch (j.JobType) {
            case JT_SET_BP:
                SetBP(j.Arg0, int(j.Arg1), int(j.Arg2));
                break;
            case JT_SET_BPS:
                for (U64 address : Addresses(job))
                    SetBP(address, int(j.Arg1), int(j.Arg2));
                break;
            case JT_CLEAR_BP:
                ClearBP(j.Arg0);
                break;
            case JT_CLEAR_BPS:
                for (U64 address : Addresses(job))
                    ClearBP(address);
                break;
            case JT_SET_WPS:
            case JT_CLEAR_WPS:
                for (qsizetype i = 0; i + qsizetype(sizeof(WP)) <= job.Param0.size(); i += sizeof(WP)) {
                    WP wp;
                    std::memcpy(&wp, job.Param0.constData() + i, sizeof(WP));
                    // Setting shares this removal with clearing, so a watchpoint with the same
                    // address and access type is replaced, not doubled, and moves to the end of
                    // the list.
                    std::erase_if(Wps, [&](const WP &w) {
                        return w.Address == wp.Address && w.AccessType == wp.AccessType;
                    });
                    if (j.JobType == JT_SET_WPS) {
                        wp.InUse = 1;
                        Wps.push_back(wp);
                    }
                }
                break;
            case JT_CLEAR_ALL_BPS:
                Bps.clear();
                break;
            case JT_CLEAR_ALL_WPS:
                Wps.clear();
                break;
            case JT_CLEAR_ALL_TPS:
                Tps.clear();
                break;
            case JT_CLEAR_TPS:
                for (qsizetype i = 0; i + qsizetype(sizeof(TP)) <= job.Param0.size(); i += sizeof(TP)) {
                    TP tp;
                    std::memcpy(&tp, job.Param0.constData() + i, sizeof(TP));
                    // Matches by address alone, whereas JT_SET_TPS also compares the operation.
                    // Two tracepoints at 0x100 with different operations can therefore stand side
                    // by side, and a single clear for 0x100 removes both.
                    std::erase_if(Tps, [&](const TP &t) { return t.Address == tp.Address; });
                }
                break;
            case JT_WRITE_VECTOR_CATCH:
                VectorCatchMask = U32(job.Job.Arg0);
                break;
            case JT_SET_TPS:
                for (qsizetype i = 0; i + qsizetype(sizeof(TP)) <= job.Param0.size(); i += sizeof(TP)) {
                    TP tp;
                    std::memcpy(&tp, job.Param0.constData() + i, sizeof(TP));
                    std::erase_if(Tps, [&](const TP &t) {
                        return t.Address == tp.Address && t.Operation == tp.Operation;
                    });
                    tp.InUse = 1;
                    Tps.push_back(tp);
                }
                break;
            default:
                break;
            }
            // Comes after the lists have changed, so a callback that reads them back sees the
            // job's result. Job types without a case are reported too.
            report(&job.Job);
        }
        return jobs;
    }
    // An address already listed keeps its ImplType and condition flag; a new one gets AddBP's
    // default, BP_TYPE_HARD.
    void SetBP(U64 address, int state, int type)
    {
        for (BP &bp : Bps)
            if (bp.Address == address) {
                bp.State = state;
                bp.Type = type;
                return;
            }
        AddBP(address, state, type);
    }
    void ClearBP(U64 address)
    {
        std::erase_if(Bps, [address](const BP &bp) { return bp.Address == address; });
    }

    QList<POSTED_JOB> Posted;
    bool Refuse = false;
    std::vector<BP> Bps;
    std::vector<WP> Wps;
    std::vector<TP> Tps;
    QList<const char *> VectorCatchNames;
    U32 VectorCatchMask = 0;

private:
    // Incremented before use, so the first accepted job gets 1001.
    U64 m_Serial = 1000;
};
