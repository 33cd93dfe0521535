/*
 * Replaces the target behind CRegisterAccess with plain containers that a test fills and inspects
 * directly. The cached getters fail for a missing key, whereas the immediate reads succeed and
 * give 0 for it. Asynchronous reads log the request and return 0; with AnswerReads set, memory and
 * core register reads also call the listener before they return. Register and memory writes share
 * one log in call order, but only memory writes can change what later reads see.
 */
#pragma once

// A register access for the model tests: target memory, core and system registers held in
// maps, every read counted with its address and width, every write recorded. Installed while
// the object lives.

#include "views/data/RegisterAccess.h"

#include "device/DeviceEventListener.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

#include <cstring>

class CFakeRegisterAccess : public CRegisterAccess
{
public:
    struct MEM_READ
    {
        U64 Address;
        U32 Size;
        int AccessWidth;
        U32 Flags;
    };
    struct WRITE
    {
        QString Name; // SetRegister: the register's name or id; empty for memory
        U64 Address;
        U32 Size;
        U64 Value;
    };

    // The destructor installs null, not whatever was installed before, so keep just one instance
    // alive at a time.
    CFakeRegisterAccess() { CRegisterAccess::Set(this); }
    ~CFakeRegisterAccess() override { CRegisterAccess::Set(nullptr); }

    bool Connected = true;
    bool Halted = true;
    bool BgAccess = false;
    bool TrueBgAccess = false;
    int SelectedFrame = 0;
    // Looked up by exact address whatever the width: a value stored at 0x1000 is not found at
    // 0x1002.
    QMap<U64, U64> Memory;              // address -> value of the register there
    QHash<U32, U64> CpuRegisters;       // core register index -> value
    QHash<int, QHash<U32, U64>> Frames; // caller frames' registers
    QHash<QString, U64> SysRegisters;
    bool MemoryCached = true; // the memory image holds the values
    QList<MEM_READ> MemReads;
    QList<QString> SysRegReads;
    QList<QList<U32>> RegReads;
    int NowReads = 0;
    QList<WRITE> Writes;
    // Writes to these addresses are dropped (the target keeps its value).
    QList<U64> DroppingAddresses;

    bool IsConnected() const override { return Connected; }
    bool IsHalted() const override { return Halted; }
    bool IsBgMemAccessAvailable() const override { return BgAccess; }
    bool HasTrueBgMemAccess() const override { return TrueBgAccess; }
    int GetSelectedFrame() const override { return SelectedFrame; }
    bool IsRtosTaskActive() const override { return false; }

    bool GetCachedCpuRegister(U32 cpuIndex, U64 *value) const override
    {
        // The check tells a register holding 0 from an unknown one; on failure the output is left
        // untouched.
        if (!CpuRegisters.contains(cpuIndex))
            return false;
        *value = CpuRegisters.value(cpuIndex);
        return true;
    }
    bool GetFrameRegister(int frame, U32 cpuIndex, U64 *value) const override
    {
        // An unknown frame yields an empty temporary hash, so it fails like an unknown register
        // and adds no entry.
        if (!Frames.value(frame).contains(cpuIndex))
            return false;
        *value = Frames.value(frame).value(cpuIndex);
        return true;
    }
    bool GetCachedSysRegister(const QString &id, U64 *value) const override
    {
        if (!SysRegisters.contains(id))
            return false;
        *value = SysRegisters.value(id);
        return true;
    }
    bool GetCachedMemory(U64 address, U32, U64 *value) const override
    {
        // Clearing MemoryCached makes only this getter miss; the other memory reads still find the
        // value.
        if (!MemoryCached || !Memory.contains(address))
            return false;
        *value = Memory.value(address);
        return true;
    }
    // Cached values stay until the test changes the map.
    void InvalidateCpuRegister(U32) override {}
    // With the default offset core index 13 becomes 113, so mixing up the two kinds of index shows
    // in RegReads.
    int GetProbeRegIndex(U32 cpuIndex) const override { return int(cpuIndex) + ProbeIndexOffset; }
    int ProbeIndexOffset = 100; // probe indexes differ from core indexes, as on a real probe

    int ReadMemAsync(CDeviceEventListener *listener, U64 address, U32 size, int accessWidth,
                     U32 flags) override
    {
        MemReads.append({address, size, accessWidth, flags});
        if (AnswerReads && listener) {
            U64 value = Memory.value(address);
            // The buffer holds one 64-bit value in host byte order, so answered requests must not
            // exceed 8 bytes.
            U8 bytes[8];
            std::memcpy(bytes, &value, sizeof bytes);
            U8 status[8] = {};
            listener->OnDeviceReadMemDone(address, size, "", bytes, status);
        }
        return 0;
    }
    int ReadSysRegAsync(CDeviceEventListener *, const QString &id) override
    {
        // Only logged: the listener is not called here, even with AnswerReads set.
        SysRegReads.append(id);
        return 0;
    }
    int ReadRegsAsync(CDeviceEventListener *listener, const QList<U32> &probeIndexes) override
    {
        RegReads.append(probeIndexes);
        if (AnswerReads && listener) {
            // The callback gets a mutable pointer, so it works on a copy of the const list.
            QList<U32> copy = probeIndexes;
            listener->OnDeviceReadRegsDone(U32(copy.size()), copy.data(), nullptr, nullptr);
        }
        return 0;
    }
    bool AnswerReads = false;

    bool ReadMemNow(U64 address, U32, U32, U64 *value) override
    {
        ++NowReads;
        *value = Memory.value(address);
        return true;
    }
    bool ReadSysRegNow(const QString &id, U64 *value) override
    {
        ++NowReads;
        *value = SysRegisters.value(id);
        return true;
    }
    bool ReadCpuRegisterNow(U32 cpuIndex, U64 *value) override
    {
        ++NowReads;
        *value = CpuRegisters.value(cpuIndex);
        return true;
    }

    bool SetRegister(const QString &name, U64 value, bool) override
    {
        // The register maps keep their old values; a test that needs the new one must store it
        // itself.
        Writes.append({name, 0, 0, value});
        return true;
    }
    bool WriteMemory(U64 address, U32 size, U64 value) override
    {
        // Logged even when dropped: writing 7 over 5 at a dropping address records 7 while reads
        // still give 5.
        Writes.append({QString(), address, size, value});
        if (!DroppingAddresses.contains(address))
            Memory[address] = value;
        return true;
    }
};
