/*
 * Answers breakpoint queries from a map keyed by address, which a test fills and reads directly.
 * Run-to breakpoints and hits change the map.
 */
#pragma once

// A breakpoint list of a few entries for the halt tests, standing in for the real lists.

#include "device/common/TargetState.h"

#include <map>

class CTestBreakpoints final : public CDeviceBreakpoints
{
public:
    struct Entry
    {
        int State = BP_STATE_ON;
        bool HasCondition = false;
        int Hits = 0;
    };
    std::map<U64, Entry> Entries;
    int HiddenClears = 0;

    int GetStateAt(U64 address) override
    {
        auto it = Entries.find(address);
        return it == Entries.end() ? BP_STATE_OFF : it->second.State;
    }
    bool HasConditionAt(U64 address) override
    {
        auto it = Entries.find(address);
        return it != Entries.end() && it->second.HasCondition;
    }
    // operator[] adds a missing entry, so a hit at an unknown address makes GetStateAt report
    // BP_STATE_ON there afterwards.
    void CountHitAt(U64 address) override { Entries[address].Hits++; }
    bool IsRunToAddress(U64) override { return false; }
    int ClearAllHidden() override
    {
        // Counts the call only: hidden entries stay in the map.
        HiddenClears++;
        return 0;
    }
    int SetRunToBreakpoint(U64 address, int) override
    {
        Entries[address].State = BP_STATE_ON_HIDDEN;
        return 0;
    }
};
