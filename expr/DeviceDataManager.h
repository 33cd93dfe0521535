#pragma once

// The GUI thread's front of all target data the windows show: memory, CPU registers, named
// system registers and the value of a symbol's data location. It answers from the target
// state caches (the memory image and the register cache) when they hold a final value and
// otherwise reads the target, at once (synchronous reads) or through device read jobs whose
// results it replays to every requester still waiting (asynchronous reads). It keeps the caches
// honest: invalidated on every device event that may change the target, filled from read
// results, marked failed when reads fail.
//
// GUI thread only, like the caches: the pending-request list has no lock.

#include "device/DeviceEventListener.h"
#include "device/common/DataStatus.h"
#include "foundation/AddrRange.h"
#include "foundation/Types.h"
#include "program/reader/handles/SymLocation.h"

#include <QByteArray>
#include <QList>
#include <QObject>

#include <string>
#include <vector>

class CDeviceDataManager;

// One pending asynchronous request: its kind, its key (the payload) and who is answered.
class CDeviceDataRequest
{
public:
    enum TYPES : int
    {
        TYPE_MEMORY = 0,    // payload: 64-bit address, 32-bit length, zone name
        TYPE_REGISTERS = 1, // payload: 32-bit count n, n 32-bit probe register indexes
        TYPE_SYS_REG = 2,   // payload: register name
        TYPE_SYM_DATA = 3,  // payload: 32-bit length, the data location, zone name
    };

    int Type = TYPE_MEMORY;
    QByteArray Payload;
    CDeviceEventListener *Requester = nullptr;

    static QByteArray MemoryPayload(U64 address, U32 length, const std::string &zone);
    static QByteArray RegistersPayload(U32 count, const U32 *indexes);
    static QByteArray SysRegPayload(const char *name);
    static QByteArray SymDataPayload(const ELF_SYM_LOC &location, U32 length, const std::string &zone);
    // Decoders: false for a payload of the wrong shape.
    bool DecodeMemory(U64 *address, U32 *length, std::string *zone) const;
    bool DecodeRegisters(std::vector<U32> *indexes) const;
    bool DecodeSymData(ELF_SYM_LOC *location, U32 *length, std::string *zone) const;

    // Asks the caches again for the requester, who is answered when the data are final: the
    // status, or REPLAY_MALFORMED.
    int Replay(CDeviceDataManager &manager) const;
    enum : int
    {
        REPLAY_MALFORMED = -1,
    };

    bool operator==(const CDeviceDataRequest &other) const = default;
};

class CDeviceDataManager : public QObject, public CDeviceEventListener
{
    Q_OBJECT

public:
    enum : U32
    {
        REG_REQUEST_LIST_SIZE = 1000,
        REG_REQUEST_MAX = 999,            // registers one request may ask for
        SYM_DATA_MAX_LENGTH = 16,         // bytes of a symbol value read or written at once (long double)
        MAX_READ_RUNS = 5,                // invalid runs read one by one before the whole range
        MAX_ASYNC_READ_LENGTH = 0x1000000 // longer asynchronous memory reads are refused
    };
    // Results of ReadMemValue besides the size (answered by the cache).
    enum : int
    {
        READ_VALUE_FROM_TARGET = 0,
        READ_VALUE_FAILED = -1,
    };

    // The process-wide manager, created on first use.
    static CDeviceDataManager *GetInstance();
    // The register-request list: the register window fills its first entries with the probe
    // register indexes it asks for before it calls ReadRegsAsync.
    static U32 *GetRegRequestList();

    // While one lives, the synchronous reads answer from the caches alone and never reach the
    // target, so nothing waits for it or halts it (hover tool tips over a running target).
    // Nested scopes count. GUI thread only.
    class CCacheOnlyScope
    {
    public:
        CCacheOnlyScope() { ++s_CacheOnlyDepth; }
        ~CCacheOnlyScope() { --s_CacheOnlyDepth; }
        CCacheOnlyScope(const CCacheOnlyScope &) = delete;
        CCacheOnlyScope &operator=(const CCacheOnlyScope &) = delete;
    };
    static bool IsCacheOnly() { return s_CacheOnlyDepth > 0; }

    // ---- Synchronous operations (answered on the calling thread)

    // Reads memory: the bytes read (from the start; fewer than the length when some are not
    // known or failed), -1 when the target refused.
    int ReadMem(U64 address, const char *zone, U32 length, U32 chunkSize, I8 accessWidth, U32 flags, U8 *data,
                U8 *status = nullptr);
    // A value of 1, 2, 4 or 8 bytes in host order: the size when the cache answered,
    // READ_VALUE_FROM_TARGET when the target gave all bytes, READ_VALUE_FAILED otherwise
    // (also for other sizes).
    int ReadMemValue(U64 address, U32 size, U32 flags, U8 *value);
    // The zero-terminated text at an address (at most 63 characters): 0, or -1.
    int ReadTargetString(U64 address, QByteArray *text);
    int ReadReg(U32 probeRegIndex, U64 *value, U8 *status = nullptr);
    int ReadSysReg(const char *name, U64 *value);
    // Up to 8 bytes of a symbol's data location: 0, or -1.
    int ReadSymData(const ELF_SYM_LOC &location, U32 length, U8 *value);

    // Writes: write jobs while connected, straight into the caches otherwise.
    void WriteReg(U32 probeRegIndex, U64 value);
    void WriteMem(U64 address, U32 length, const U8 *data, U32 chunkSize, I8 accessWidth, U32 flags,
                  const char *zone);
    // 0; -1 for sizes other than 1, 2, 4, 8 or a write that could not be started.
    int WriteMemValue(U64 address, U32 size, const U8 *value, U32 flags);
    // Always write jobs: 0 when every byte went to a job, else -1.
    int WriteSymDataAsync(const ELF_SYM_LOC &location, U32 length, const char *zone, U32 flags,
                          const U8 *data);
    // One multiple-range write job for the blocks' bytes: 0, or -1.
    int WriteMemBlocks(const QMemBlocks &blocks, U32 chunkSize, U32 flags, const char *zone);

    // ---- Asynchronous reads: DATA_VALID or DATA_FAILED answered now through the requester's
    // slot, DATA_PENDING when the answer comes later. A refused read is answered with its
    // failure (the slot's Failed form) and gives DATA_FAILED.

    int ReadMemAsync(CDeviceEventListener *requester, U64 address, U32 length, const char *zone,
                     U32 chunkSize, int accessWidth, U32 flags, int queue);
    // The probe register indexes are the first `count` entries of the register-request list.
    int ReadRegsAsync(CDeviceEventListener *requester, U32 count);
    int ReadSysRegAsync(CDeviceEventListener *requester, const char *name);
    int ReadSymDataAsync(CDeviceEventListener *requester, const ELF_SYM_LOC &location, U32 length, U32 flags,
                         const char *zone);

    // Forgets a listener's requests and makes the data they waited for invalid again, so the
    // next request reads them. The listener base calls it when a listener goes away.
    void DropRequestsOf(CDeviceEventListener *listener);
    // Empties the pending list without answering anybody; the data the requests waited for is
    // made invalid again, as DropRequestsOf does, so the next request reads it.
    void DropAllRequests();
    qsizetype GetPendingRequestCount() const { return m_Requests.size(); }
    // Who waits for an answer (a requester once per request).
    QList<const CDeviceEventListener *> GetPendingRequesters() const;

    // ---- Device events

    void OnDeviceConnectDone(CONNECT_MODES mode) override;
    void OnDeviceDisconnectDone() override;
    void OnDeviceResumeDone(RESUME_MODES mode) override;
    void OnDeviceHaltDone(U64 newPC, HALT_REASONS reason) override;
    void OnDeviceResetDone(U64 newPC, RESET_MODES mode) override;
    void OnDeviceStepped(U64 newPC) override;
    void OnDeviceReadMemDone(U64 addr, U32 numBytes, const char *zone, U8 *data, U8 *status) override;
    void OnDeviceReadMemFailed(U64 addr, U32 numBytes, const char *zone) override;
    void OnDeviceReadSysRegDone(const char *name, U64 value) override;
    void OnDeviceReadSysRegFailed(const char *name) override;
    void OnDeviceReadRegsDone(U32 count, U32 *regIndexes, U64 *values, U8 *statuses) override;
    void OnDeviceReadRegsFailed(U32 count, U32 *regIndexes) override;
    void OnDeviceResetExecStateDone() override;
    void OnDeviceEvalBPCondition(U64 addr) override;
    void OnDeviceEndianessChanged(int dataEndian, int codeEndian) override;
    void OnDeviceWriteAccess(bool isRegAccess) override;

private:
    friend class CDeviceDataRequest;

    CDeviceDataManager();

    void _AddRequest(int type, const QByteArray &payload, CDeviceEventListener *requester);
    void _ReplayRequests(int type);
    void _ForgetRequest(const CDeviceDataRequest &request);
    // After reads were started: answers at once when nothing is left to wait for (a read that
    // could not be posted failed its bytes). The status to return.
    int _SettleRequest(int type, int status);
    void _InvalidateAll(bool dropRequests);

    int _ReadMemFromCache(U64 address, U32 length, const std::string &zone, CDeviceEventListener *requester);
    int _ReadRegsFromCache(U32 count, const U32 *indexes, CDeviceEventListener *requester);
    int _ReadSysRegFromCache(const char *name, CDeviceEventListener *requester);
    int _ReadConstSymData(const ELF_SYM_LOC &location, U32 length, const std::string &zone, U8 *output,
                          CDeviceEventListener *requester);
    int _ReadSymDataFromCache(const ELF_SYM_LOC &location, U32 length, const std::string &zone, U8 *output);
    int _AnswerSymDataFromCache(const ELF_SYM_LOC &location, U32 length, const std::string &zone, U8 *output,
                                CDeviceEventListener *requester);
    void _ReadInvalidatedMemAsync(U64 address, U32 length, const std::string &zone, U32 chunkSize,
                                  int accessWidth, U32 flags, int queue);
    U32 _ReadInvalidatedRegsAsync(U32 count, const U32 *indexes);
    int ReadInvalidatedSymDataAsync(const ELF_SYM_LOC &location, U32 length, const std::string &zone,
                                    U32 flags);
    void _InvalidateCache(const ELF_SYM_LOC &location, U32 length, const std::string &zone);
    void _UpdateCache(bool failed, const ELF_SYM_LOC &location, U32 length, const std::string &zone,
                      const U8 *data);
    int _ReadSymDataFromTarget(const ELF_SYM_LOC &location, U32 length, const std::string &zone, U8 *output);

    static inline int s_CacheOnlyDepth = 0; // live CCacheOnlyScope objects; GUI thread only
    // In arrival order; a request with the same requester, type and payload is held once.
    QList<CDeviceDataRequest> m_Requests;
    // While answers are replayed: how deep, and the listeners that went away meanwhile (their
    // requests may sit in a replay's own copy of the list).
    int m_ReplayDepth = 0;
    QList<CDeviceEventListener *> m_GoneDuringReplay;
    // Counts DropAllRequests calls: a replay that sees it change drops what its copy still holds.
    U64 m_DropAllCount = 0;
};
