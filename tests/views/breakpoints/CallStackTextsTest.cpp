// The call stack without a target: its stop texts, a frame's return-address text and its
// stack-use sums over frames set directly.

#include "views/breakpoints/CallStack.h"

#include "foundation/NumberFormat.h"
#include "program/reader/handles/SymLocation.h"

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

// Where the return address was read from, then the address; the rule itself where this frame
// cannot place it, and no address that was not read.
TEST(CallStackTexts, ReturnAddressLocations)
{
    ELF_SYM_LOC savedBelowCfa = ElfLoc_Empty(); // [CFA - 4], as the call-frame rules give it
    savedBelowCfa.Count = 1;
    savedBelowCfa.Pieces[0].Kind = ELF_LOC_MEM_CFA_OFFSET;
    savedBelowCfa.Pieces[0].Offset = -4;
    ELF_SYM_LOC lost = ElfLoc_Empty();
    lost.Count = 1;
    lost.Pieces[0].Kind = ELF_LOC_REGISTER;
    lost.Pieces[0].Register = ELF_REG_UNDEFINED;
    const struct
    {
        const char *Name;
        bool Inlined;
        ELF_SYM_LOC Rule;
        bool CfaKnown;
        bool RetAddrRead;
        const char *Text;      // with "0x"
        const char *PlainText; // without, digits grouped by "_"
    } cases[] = {
        {"inlined", true, savedBelowCfa, true, true, "<inline>", "<inline>"},
        {"no rule", false, ElfLoc_Empty(), true, true, "<no symbols>", "<no symbols>"},
        {"evaluated", false, savedBelowCfa, true, true, "[0x20000FFC]: 0x00000124", "[2000_0FFC]: 0000_0124"},
        {"not evaluable", false, savedBelowCfa, false, true, "[CFA - 4]: 0x00000124", "[CFA - 4]: 0000_0124"},
        {"not read", false, savedBelowCfa, true, false, "[0x20000FFC]: N/A", "[2000_0FFC]: N/A"},
        {"undefined", false, lost, true, false, "<undefined>: N/A", "<undefined>: N/A"},
    };
    Util::SetBlockSeparator(Util::UTIL_SEPARATOR_HEX, 5);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        CCallFrame frame; // no PC: nothing but its own CFA places the rule
        frame.IsInlined = c.Inlined;
        frame.RetAddrRule = c.Rule;
        if (c.CfaKnown)
            frame.SetCFA(0x20001000);
        frame.RetAddr = c.RetAddrRead ? 0x124 : ~0ull;
        frame.RetAddrStatus = c.RetAddrRead ? FRAME_VALUE_VALID : FRAME_VALUE_INVALID;
        EXPECT_EQ(frame.GetRetAddrLocText(false).toStdString(), c.Text);
        EXPECT_EQ(frame.GetRetAddrLocText(true).toStdString(), c.PlainText);
    }
    Util::SetBlockSeparator(Util::UTIL_SEPARATOR_HEX, 1); // the initial half space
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
