#pragma once

// The check both plug-ins' CPU register description files share: the file the plug-in names for a
// core is beside it and well formed, every register index is a core register of that core
// (once), every system-register id is a name the plug-in's system-register slot accepts.

#include "CoreTestHost.h"

#include <set>
#include <string>

struct CpuRegisterFileSummary
{
    std::string name; // the file name the plug-in gave
    CORE_STATIC_INFO info{};
    std::set<unsigned long> indexes; // core register indexes listed
    int registers = 0;               // registers listed, by index or by id
};

// Starts the loaded plug-in on coreId and checks its file; fatal failures end the calling test
// when it is wrapped in ASSERT_NO_FATAL_FAILURE.
void CheckCpuRegisterFile(CoreTestHost &host, int coreId, CpuRegisterFileSummary *summary);
