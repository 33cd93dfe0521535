#pragma once

// The recorded cm3_trace.elf run (common/RecordedTrace.h) through the call-level analysis, served
// to the Code pane by its call-level source, with switch_to's entry (as readelf lists it) as the
// task-switch address. The switches the pane should mark are the positions at which the executed
// PCs of QEMU's log reach that entry. Hold it inside a CHarnessCode that filled the trace store
// with the positions; the destructor resets the analysis and unregisters the source.

#include "../trace/CallLevelsSupport.h"

#include "common/ChildProcess.h"
#include "common/ProgramWithCore.h"
#include "common/ReadelfSymbols.h"
#include "common/RecordedTrace.h"
#include "timeline/plot/CallLevelsCodeSource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace TimelineTest {

inline U64 g_RecordedSwitchAddress = 0;

inline void SwitchAtRecordedSwitchTo(CONTEXT_SWITCH_ADDRS *table)
{
    table->NumFuncAddrs = 1;
    table->aFuncAddr[0] = g_RecordedSwitchAddress;
}

class CRecordedCallLevels
{
public:
    // Records `length` instructions (once per run), analyses them in batches of `batch` and
    // registers the source. Failure() says why when it did not.
    void Load(U64 length, size_t batch)
    {
        ASSERT_RECORDED_TRACE_TOOLS();
        ASSERT_TOOL_INSTALLED("arm-none-eabi-readelf");
        const RECORDED_TRACE &trace = RecordedTrace(length);
        ASSERT_EQ(trace.Failure, "");
        const telvo_test::ChildResult readelf =
            telvo_test::runChild({"arm-none-eabi-readelf", "-sW", TRACE_ELF}, 60000);
        ASSERT_EQ(readelf.exitCode, 0) << readelf.err;
        g_RecordedSwitchAddress = 0;
        for (const telvo_test::ReadelfSymbol &symbol : telvo_test::ReadelfFunctionSymbols(readelf.out)) {
            if (symbol.Name == "switch_to")
                g_RecordedSwitchAddress = symbol.Value;
        }
        ASSERT_NE(g_RecordedSwitchAddress, 0u);
        Switches.clear();
        for (size_t i = 0; i < trace.Pcs.size(); i++) {
            if (trace.Pcs[i] == g_RecordedSwitchAddress)
                Switches.push_back(I64(i));
        }
        ASSERT_EQ(m_Program.Open(TRACE_ELF, CProgramWithCore::ARM_CORTEX_M3), CProgramWithCore::OPENED);
        ASSERT_EQ(CallLevels_InitFromProgram(SwitchAtRecordedSwitchTo), CALL_LEVELS_OK);
        call_test::FeedNewestFirst(trace.Pcs, batch);
        Count = trace.Pcs.size();
        CodePane_SetSource(&Source);
    }
    ~CRecordedCallLevels()
    {
        if (CodePane_GetSource() == &Source)
            CodePane_SetSource(nullptr);
        CallLevels_Reset();
    }

    U64 Count = 0;
    std::vector<I64> Switches; // positions of switch_to's entry, oldest first
    CCallLevelsCodeSource Source;

private:
    CProgramWithCore m_Program;
};

} // namespace TimelineTest
