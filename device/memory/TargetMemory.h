#pragma once

// Target memory through the probe: validation, the choice of probe call, chunked and item-wise
// transfers, halting around an access, the download bracket, chip erase, and the memory jobs with
// their posters (CTargetMemory). Beside it in this folder: the memory image (MemImage.h) and its
// marks (MemMarks.h), which the GUI thread keeps of what these accesses brought back.
//
// Owns: the memory image of this device (created with the part, freed with it; MemImage.h says
// who resets it and why it needs no lock); the start-up-complete flag and the last download's
// result (atomics: any thread reads them); the breakpoint hooks of the download bracket (set and
// called under the device's global lock); the depth of the halts the calling thread made for an
// access (thread-local).
// Locks: every entry that may be called off the device thread takes the device's global lock for
// the access it makes, so a synchronous access never overlaps a job of the loop (halt detection
// above all: a halt made for the access is over before the loop can see it). The part has no lock
// of its own; the probe's locks are taken under the global lock, never one of the engine's other
// locks. Lock order as the device's: the global lock first.

#include "device/common/DeviceJobQueue.h"
#include "device/common/DeviceSessionHost.h"
#include "device/memory/MemImage.h"
#include "foundation/TrackedMutex.h"
#include "foundation/Types.h"

#include <atomic>
#include <functional>
#include <limits>

class CProbe;

// Memory-access flags that every memory operation and memory job takes.
enum MEMACC_FLAGS : U32
{
    MEMACC_ALLOW_EARLY = 0x01,   // allowed before the debug session's start-up has completed
    MEMACC_LIVE = 0x02,          // the data manager bypasses its cache; no effect on the device
    MEMACC_ITEM_FALLBACK = 0x04, // a chunk not transferred whole is retried item by item
    MEMACC_HALT = 0x08,          // a running target is halted for the access and resumed afterwards
    MEMACC_DOWNLOAD = 0x10,      // a write is bracketed by BeginDownload ... EndDownload
    MEMACC_BYTE_STREAM = 0x20,   // never the single-unit calls
};

// GetLastDownloadError while no download has ended since ClearLastDownloadResult.
constexpr int DOWNLOAD_RESULT_NONE = std::numeric_limits<int>::min();

// What target memory needs of the engine around it; the device implements it.
class ITargetMemoryHost : public IDeviceSessionHost
{
public:
    // Halted as the jobs see it (the probe's state at the last halt or resume).
    virtual bool IsHaltedForJobs() const = 0;
    // Halted as halt detection last reported it.
    virtual bool IsStopped() const = 0;
    virtual bool IsRunning() const = 0;
    virtual bool IsHaltUnderEvaluation() const = 0;
    virtual bool IsDeviceThread() const = 0;
    virtual U8 GetHWCapability(int index) const = 0;
    virtual U32 GetCoreAddrSize() const = 0;
    virtual void SwapForTargetEndianness(U32 size, U8 *data, U8 *status) const = 0;
    // The probe answered the halt query with an error.
    virtual void OnInvalidHaltStatus() = 0;
    // The target runs after a download that found it halted by the download only: the device
    // takes it for running and reports a continue.
    virtual void ReportResumedByDownload() = 0;
    // The progress display of a long transfer on the GUI thread.
    virtual void ShowProgressText(const char *text) = 0;
    virtual void StartProgress(int minimum, int maximum) = 0;
    virtual void SetProgressValue(int value) = 0;
    virtual void EndProgress() = 0;

protected:
    ~ITargetMemoryHost() = default;
};

class CTargetMemory
{
public:
    CTargetMemory(ITargetMemoryHost &host, IDeviceJobQueue &jobs, CProbe *probe);
    CTargetMemory(const CTargetMemory &) = delete;
    CTargetMemory &operator=(const CTargetMemory &) = delete;

    // Fills the handler slots of the memory jobs (read, write, write multiple, end download, erase).
    void InstallJobHandlers();

    // The memory image of this device (GUI thread only); null only when it could not be made.
    MEM_IMAGE *GetImage() const { return m_Image.get(); }

    // ---- Reads. Any thread.

    // Bytes read; 0 for a null buffer or a refused request. status[i]: 0 read, 1 not read.
    int ReadMem(U64 address, U32 byteCount, U32 chunkSize, I8 accessWidth, U32 flags, const char *zone,
                U8 *data, U8 *status);
    // Bytes read; 0 for a null buffer, -1 refused.
    int ReadMemSimple(U64 address, U32 byteCount, I8 accessWidth, U32 flags, const char *zone, U8 *data,
                      U8 *status);
    int ReadMemItemWise(U64 address, U32 byteCount, I8 accessWidth, U32 flags, const char *zone, U8 *data,
                        U8 *status);
    int ReadMemChunkWise(U64 address, U32 byteCount, U32 chunkSize, I8 accessWidth, U32 flags,
                         const char *zone, U8 *data, U8 *status);
    // Bytes read; -1 for a null buffer, zero count or refusal.
    int ReadMemIgnoreStatus(U64 address, U32 byteCount, U32 chunkSize, I8 accessWidth, U32 flags,
                            const char *zone, U8 *data, U8 *status);

    // ---- Writes. Any thread.

    // Bytes written; 0 for null data, -1 refused.
    int WriteMem(U64 address, U32 byteCount, U32 chunkSize, I8 accessWidth, U32 flags, const char *zone,
                 const U8 *data);
    int WriteMemSimple(U64 address, U32 byteCount, I8 accessWidth, U32 flags, const char *zone,
                       const U8 *data);
    int WriteMemItemWise(U64 address, U32 byteCount, I8 accessWidth, U32 flags, const char *zone,
                         const U8 *data);
    int WriteMemChunkWise(U64 address, U32 byteCount, U32 chunkSize, I8 accessWidth, U32 flags,
                          const char *zone, const U8 *data);
    // `ranges`: `count` pairs of start and end (exclusive); `data` holds their bytes one after the
    // other. The sum of the bytes written.
    int WriteMemMultiple(U32 count, const U64 *ranges, U32 byteCount, const U8 *data, U32 chunkSize,
                         I8 accessWidth, U32 flags, const char *zone);

    // ---- Permission

    // 0 valid, -1 refused (logged).
    int ValidateMemoryAccessParams(bool isRead, U64 address, U32 byteCount, I8 accessWidth, U32 flags,
                                   const void *data, const U8 *status);
    bool IsMemAccessAllowed(U32 flags);
    bool IsBgMemAccessAvailable() const;
    U32 GetDefaultMemAccessFlags() const;
    U32 GetSymbolMemAccessFlags(bool itemWise) const;
    // Whether the start-up of the debug session has completed (the main window sets it).
    bool IsStartupComplete() const { return m_StartupComplete.load(); }
    void SetStartupComplete(bool complete) { m_StartupComplete.store(complete); }

    // ---- Download bracket, erase, halt around an access

    void HaltBeforeMemoryIO();
    void ResumeAfterMemoryIO();
    int EraseChip();
    int BeginDownload();
    // The library's end-download code; -1 when not connected.
    int EndDownload(bool doHalt);
    int GetLastDownloadError() const { return m_LastDownloadError.load(); }
    // No download has ended since: GetLastDownloadError answers DOWNLOAD_RESULT_NONE until one does.
    void ClearLastDownloadResult() { m_LastDownloadError.store(DOWNLOAD_RESULT_NONE); }
    // A new session: the last download's result is a success again.
    void ResetDownloadResult() { m_LastDownloadError.store(0); }
    // The breakpoint lists take their breakpoints off the probe for a download and put them back.
    void SetDownloadBreakpointHooks(std::function<void()> clearBefore, std::function<void()> restoreAfter);

    // ---- Posters (any thread). An access width of -1 means the system variable VAR_ACCESS_WIDTH.

    int ReadMemAsync(U64 address, U32 byteCount, U32 chunkSize, int accessWidth, U32 flags, const char *zone,
                     int queue);
    int WriteMemAsync(U64 address, U32 byteCount, const U8 *data, U32 chunkSize, int accessWidth, U32 flags,
                      const char *zone);
    int WriteMemMultipleAsync(U32 count, const U64 *ranges, U32 byteCount, const U8 *data, U32 chunkSize,
                              U32 flags, const char *zone, DEVICE_JOB_TICKET *ticket);
    int EndDownloadAsync(const char *programPath, int downloadMode, DEVICE_JOB_TICKET *ticket);

private:
    bool IsHaltedForCaller();
    int ReadUnit(U64 address, U32 size, const char *zone, bool wide, U8 *data);
    int WriteUnit(U64 address, U32 size, const char *zone, bool wide, const U8 *data);
    int WriteMemChoice(U64 address, U32 byteCount, I8 accessWidth, const char *zone, const U8 *data);
    // Whether a MEMACC_HALT access must halt the target itself: only one that really runs, since
    // halting and resuming one that stopped on its own (not yet seen by halt detection) would lose
    // that stop.
    bool NeedsAccessHalt(U32 flags);

    ITargetMemoryHost &m_Host;
    IDeviceJobQueue &m_Jobs;
    CProbe *m_Probe;
    // Confined to the GUI thread (MemImage.h); the pointer itself never changes.
    const MEM_IMAGE_PTR m_Image{MemImage_Create()};
    std::atomic<bool> m_StartupComplete{false};
    std::atomic<int> m_LastDownloadError{0};
    // Guarded by the device's global lock.
    std::function<void()> m_ClearBreakpointsForDownload;
    std::function<void()> m_RestoreBreakpointsAfterDownload;
};
