#pragma once

// Where the register model gets its values from and sends its writes to: the register cache,
// the system-register cache, the selected call frame's registers and the memory image (cached
// values); the device data manager (reads); the user actions Target.SetReg and Target.WriteU8
// to Target.WriteU64 (writes). The model holds an access object instead of calling these
// directly so that tests can count every read and record every write. GUI thread only.

#include "foundation/Types.h"

#include <QList>
#include <QString>

class CDeviceEventListener;

// Results of a register write.
enum REGISTER_WRITE_RESULT : int
{
    REGISTER_WRITE_DONE = 0,
    REGISTER_WRITE_REFUSED = 1,   // the write constraint refused the value; nothing written
    REGISTER_WRITE_FAILED = 2,    // the action failed or the register cannot be written
    REGISTER_WRITE_NOT_TAKEN = 3, // written, but the target kept its value
};

// Memory-access flags the reads pass to the data manager.
enum REGISTER_MEM_ACCESS_FLAGS : U32
{
    REGISTER_MEM_ACCESS_ALWAYS = 0x10,
    REGISTER_MEM_ACCESS_HALT_AROUND = 0x08,
    REGISTER_MEM_ACCESS_DIRECT = 0x02,
    REGISTER_MEM_ACCESS_BACKGROUND = REGISTER_MEM_ACCESS_ALWAYS | REGISTER_MEM_ACCESS_DIRECT,
    REGISTER_MEM_ACCESS_HALTING = REGISTER_MEM_ACCESS_BACKGROUND | REGISTER_MEM_ACCESS_HALT_AROUND,
};

class CRegisterAccess
{
public:
    virtual ~CRegisterAccess() = default;

    // The access the models use: the device's unless a test set another.
    static CRegisterAccess *Get();
    // Null returns to the device's. The caller keeps the object alive while it is set.
    static void Set(CRegisterAccess *access);

    // ---- Target state
    virtual bool IsConnected() const = 0;
    virtual bool IsHalted() const = 0;
    // Memory can be read while the target runs (true background access, or its emulation).
    virtual bool IsBgMemAccessAvailable() const = 0;
    // The probe reads memory while the target runs without halting it.
    virtual bool HasTrueBgMemAccess() const = 0;
    // The call stack's selected frame (0 the innermost, negative none).
    virtual int GetSelectedFrame() const = 0;
    virtual bool IsRtosTaskActive() const = 0;

    // ---- Cached values (never a target access): true with the value when known.
    virtual bool GetCachedCpuRegister(U32 cpuIndex, U64 *value) const = 0;
    virtual bool GetFrameRegister(int frame, U32 cpuIndex, U64 *value) const = 0;
    virtual bool GetCachedSysRegister(const QString &id, U64 *value) const = 0;
    virtual bool GetCachedMemory(U64 address, U32 size, U64 *value) const = 0;
    // Marks a CPU register's cached value stale, so the next read asks the target.
    virtual void InvalidateCpuRegister(U32 cpuIndex) = 0;
    // The probe register index of a core register index; negative when none.
    virtual int GetProbeRegIndex(U32 cpuIndex) const = 0;

    // ---- Asynchronous reads, answered through the listener (the data manager's statuses).
    // `accessWidth` in bytes: peripheral registers are read at their own width.
    virtual int ReadMemAsync(CDeviceEventListener *listener, U64 address, U32 size, int accessWidth,
                             U32 flags) = 0;
    virtual int ReadSysRegAsync(CDeviceEventListener *listener, const QString &id) = 0;
    // The core registers, by probe register index.
    virtual int ReadRegsAsync(CDeviceEventListener *listener, const QList<U32> &probeIndexes) = 0;

    // ---- Synchronous reads (tool tips while halted): true with the value.
    virtual bool ReadMemNow(U64 address, U32 size, U32 flags, U64 *value) = 0;
    virtual bool ReadSysRegNow(const QString &id, U64 *value) = 0;
    virtual bool ReadCpuRegisterNow(U32 cpuIndex, U64 *value) = 0;

    // ---- Writes (the user actions); true when the action accepted the write.
    virtual bool SetRegister(const QString &name, U64 value, bool byId) = 0;
    virtual bool WriteMemory(U64 address, U32 size, U64 value) = 0;
};

// The device's access: the caches, the device data manager and the user actions.
class CDeviceRegisterAccess : public CRegisterAccess
{
public:
    bool IsConnected() const override;
    bool IsHalted() const override;
    bool IsBgMemAccessAvailable() const override;
    bool HasTrueBgMemAccess() const override;
    int GetSelectedFrame() const override;
    bool IsRtosTaskActive() const override;
    bool GetCachedCpuRegister(U32 cpuIndex, U64 *value) const override;
    bool GetFrameRegister(int frame, U32 cpuIndex, U64 *value) const override;
    bool GetCachedSysRegister(const QString &id, U64 *value) const override;
    bool GetCachedMemory(U64 address, U32 size, U64 *value) const override;
    void InvalidateCpuRegister(U32 cpuIndex) override;
    int GetProbeRegIndex(U32 cpuIndex) const override;
    int ReadMemAsync(CDeviceEventListener *listener, U64 address, U32 size, int accessWidth,
                     U32 flags) override;
    int ReadSysRegAsync(CDeviceEventListener *listener, const QString &id) override;
    int ReadRegsAsync(CDeviceEventListener *listener, const QList<U32> &probeIndexes) override;
    bool ReadMemNow(U64 address, U32 size, U32 flags, U64 *value) override;
    bool ReadSysRegNow(const QString &id, U64 *value) override;
    bool ReadCpuRegisterNow(U32 cpuIndex, U64 *value) override;
    bool SetRegister(const QString &name, U64 value, bool byId) override;
    bool WriteMemory(U64 address, U32 size, U64 value) override;
};

// The text form of a number the user actions take: upper-case hexadecimal with "0x".
QString RegisterAccess_FormatArgument(U64 value);
