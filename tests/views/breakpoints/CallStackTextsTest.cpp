// The call stack without a target: its stop texts and its stack-use sums over frames set directly.

#include "views/breakpoints/CallStack.h"

#include <gtest/gtest.h>

TEST(CallStackTexts, StopReasons)
{
    CCallFrame last(0x1F0);
    last.RetAddr = 0xFFFFFFFF;
    const struct
    {
        I32 Reason;
        const char *Text;
    } cases[] = {
        {STOP_REASON_NONE, "Top of stack"},
        {99, "Top of stack"},
        {-1, "Top of stack"},
        {STOP_REASON_RET_ADDR_OUT_OF_RANGE, "Top of stack - return address out of range: 0xFFFFFFFF"},
        {STOP_REASON_NO_SP_RULE, "Top of stack - no unwinding symbols at 0x1F0"},
        {STOP_REASON_NO_PC_RULE, "Top of stack - no unwinding symbols at 0x1F0"},
        {STOP_REASON_PC_OUT_OF_RANGE, "Top of stack - PC out of range"},
        {STOP_REASON_DEPTH_LIMIT, "Top of stack - depth limit reached"},
        {STOP_REASON_RET_ADDR_READ_FAILED, "Top of stack - return address location out of range: [CFA - 4]"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CCallStack::StopReasonText(c.Reason, last, QStringLiteral("[CFA - 4]")).toStdString(),
                  c.Text)
            << c.Reason;
}

TEST(CallStackTexts, StackUseSums)
{
    CCallStack *stack = CCallStack::GetInstance();
    QList<CCallFrame> frames(4);
    const U32 used[] = {8, 16, 24, 32};
    for (int i = 0; i < 4; ++i)
        frames[i].StackUsed = used[i];
    const struct
    {
        int Boundary; // frame that starts a stack of its own; -1 none
        U32 Sums[4];  // GetStackUsed(0..3)
    } cases[] = {
        {-1, {80, 72, 56, 32}}, {2, {48, 40, 24, 32}}, // frame 3 ran on another stack
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Boundary);
        for (int i = 0; i < 4; ++i)
            frames[i].IsStackBoundary = i == c.Boundary;
        stack->SetFrames(frames, 0);
        for (int from = 0; from < 4; ++from)
            EXPECT_EQ(stack->GetStackUsed(from), c.Sums[from]) << from;
    }
    stack->Clear();
}
