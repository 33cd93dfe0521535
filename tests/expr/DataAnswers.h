/*
 * Stores what the device data manager reports, so a test can pass an object as requester, wait
 * until a list reaches the expected size and then compare the contents. Answers are appended in
 * order of arrival and stay until the object is destroyed. There is no lock, so reading the lists
 * while callbacks may run needs care.
 */
#pragma once

// A requester of the device data manager that keeps every answer it is given.

#include "device/DeviceEventListener.h"
#include "program/reader/handles/SymLocation.h"

#include <string>
#include <vector>

class CDataAnswers : public CDeviceEventListener
{
public:
    struct MEMORY
    {
        U64 Address;
        std::vector<U8> Data;
        std::vector<U8> Statuses;
        std::string Zone;
    };
    struct REGISTERS
    {
        std::vector<U32> Indexes;
        std::vector<U64> Values;
        std::vector<U8> Statuses;
    };
    std::vector<MEMORY> Memory;
    int MemoryFailed = 0;
    std::vector<REGISTERS> Registers;
    int RegistersFailed = 0;
    std::vector<std::pair<std::string, U64>> SysRegs;
    std::vector<std::string> SysRegsFailed;
    std::vector<std::vector<U8>> SymData;
    int SymDataFailed = 0;

    void OnDeviceReadMemDone(U64 addr, U32 numBytes, const char *zone, U8 *data, U8 *status) override
    {
        // The buffers are copied, so the answer stays valid whatever the caller does with them
        // later. A null zone is stored as an empty string.
        Memory.push_back({addr, std::vector<U8>(data, data + numBytes),
                          std::vector<U8>(status, status + numBytes), zone ? zone : ""});
    }
    void OnDeviceReadMemFailed(U64, U32, const char *) override { MemoryFailed++; }
    void OnDeviceReadRegsDone(U32 count, U32 *indexes, U64 *values, U8 *statuses) override
    {
        // The three lists run in parallel: entry i of each belongs to the same register.
        Registers.push_back({std::vector<U32>(indexes, indexes + count),
                             std::vector<U64>(values, values + count),
                             std::vector<U8>(statuses, statuses + count)});
    }
    void OnDeviceReadRegsFailed(U32, U32 *) override { RegistersFailed++; }
    void OnDeviceReadSysRegDone(const char *name, U64 value) override { SysRegs.emplace_back(name, value); }
    void OnDeviceReadSysRegFailed(const char *name) override { SysRegsFailed.emplace_back(name); }
    void OnDeviceReadSymDataDone(const void *, U32 numBytes, const char *, U8 *data) override
    {
        // The symbol and the zone are dropped, so answers can be told apart only by their order.
        SymData.emplace_back(data, data + numBytes);
    }
    void OnDeviceReadSymDataFailed(const void *, U32, const char *) override { SymDataFailed++; }
};
