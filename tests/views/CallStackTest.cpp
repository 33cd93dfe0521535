// The call stack's frame services to the program model: location evaluation in a frame
// (a table of pieces; frame base and CFA of real code against readelf's call-frame table
// and llvm-dwarfdump's locations), the selected frame's PC, and the address of a local
// through the registered services.

#include "DwarfDumpOracle.h"
#include "ElfTestSupport.h"

#include "common/GdbOracle.h"

#include "device/plugins/CoreHostServices.h"
#include "device/plugins/CorePluginHost.h"
#include "program/links/FrameContext.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/SymAttributes.h"
#include "program/reader/dwarf/DwarfRegisterTable.h"
#include "program/reader/dwarf/ElfDebugInfo.h"
#include "program/reader/handles/SymHandleAccess.h"
#include "views/breakpoints/CallStack.h"

#include <QMutexLocker>

#include <gtest/gtest.h>

#include <libdwarf/dwarf.h>

#include <regex>
#include <sstream>
#include <string>

namespace {

// Builds a location of one 4-byte piece. It writes slot 0 directly instead of going through
// ElfLoc_AddPiece, so Count has to be set by hand. Fields that are not arguments keep what
// ElfLoc_Empty gives them.
ELF_SYM_LOC OnePiece(U32 kind, U32 reg, I64 offset)
{
    ELF_SYM_LOC location = ElfLoc_Empty();
    location.Count = 1;
    location.Pieces[0].Kind = kind;
    location.Pieces[0].Register = reg;
    location.Pieces[0].Offset = offset;
    location.Pieces[0].Size = 4;
    return location;
}

// Builds a nested piece: the inner kind, register and offset describe an operand, and the outer
// kind says what is done with it. With register 7 at 0x20001000, a memory piece around register 7
// plus 4 means memory at 0x20001004. The outer register and offset stay 0 because the operands
// live in the inner fields.
ELF_SYM_LOC InnerPiece(U32 kind, U32 innerKind, U32 reg, I64 offset)
{
    ELF_SYM_LOC location = OnePiece(kind, 0, 0);
    location.Pieces[0].InnerKind = innerKind;
    location.Pieces[0].InnerRegister = reg;
    location.Pieces[0].InnerOffset = offset;
    return location;
}

const QString kCorePluginDir = QStringLiteral(TELVO_BINARY_DIR "/plugins/core");
constexpr int kArmCoreId = 0x030000FF; // Cortex-M3

// The ARM core plug-in for the scope of a test, when it was built.
struct ArmPlugin
{
    // Stays false unless the setup reports CORE_SETUP_LOADED. A constructor cannot hold a gtest
    // ASSERT, so the result is kept here for the test body to check.
    bool Loaded = false;
    ArmPlugin()
    {
        // The folder has to be known before the setup call, which looks for the plug-in by core
        // id.
        CorePlugin_SetPluginDir(kCorePluginDir);
        Loaded = CorePlugin_Setup(kArmCoreId) == CORE_SETUP_LOADED;
    }
    // Runs as well when a failed ASSERT leaves the test early, so the next test starts without a
    // loaded core and without a plug-in folder.
    ~ArmPlugin()
    {
        CorePlugin_Deinit();
        CorePlugin_SetPluginDir(QString());
    }
};

} // namespace

// Evaluates single pieces against one frame whose registers and CFA are set by hand, then pieces
// that must pass through unchanged, then a location of two pieces. Register 9 is left unset on
// purpose: the row that reads it has to fail.
TEST(CallFrame, EvaluatesEachKindOfPiece)
{
    ArmPlugin plugin; // the stack pointer's register index comes from the core
    ASSERT_TRUE(plugin.Loaded) << "no ARM core plug-in in " << kCorePluginDir.toStdString();
    CCallFrame frame(0x100);
    frame.SetRegValue(7, 0x20001000);
    frame.SetRegValue(13, 0x20000FF0);
    // A small value, so that an offset of -8 goes below zero: 4 - 8 has to wrap to 0xFFFFFFFC in
    // 32 bits and not become a 64-bit 0xFFFFFFFFFFFFFFFC.
    frame.SetRegValue(0, 4);
    // The CFA differs from both register 7 and register 13, so a result computed from the wrong
    // base shows up as a wrong number.
    frame.SetCFA(0x20001010);
    // A register plus an offset is a computed number and comes back as a constant: 0x20001000 - 8
    // gives 0x20000FF8. The memory kinds use the same sum as an address and come back as memory.
    // In rows with status -1, Kind and Result are not looked at.
    const struct
    {
        const char *What;
        ELF_SYM_LOC In;
        int Status;
        U32 Kind;
        U64 Result; // address or value
    } cases[] = {
        {"register plus offset", OnePiece(ELF_LOC_REGISTER_OFFSET, 7, -8), 0, ELF_LOC_CONST, 0x20000FF8},
        {"memory at register", InnerPiece(ELF_LOC_MEM_REGISTER_OFFSET, ELF_LOC_REGISTER_OFFSET, 7, 4), 0,
         ELF_LOC_MEMORY, 0x20001004},
        {"stack pointer", OnePiece(ELF_LOC_SP_OFFSET, 0, 8), 0, ELF_LOC_CONST, 0x20000FF8},
        {"memory at stack pointer", OnePiece(ELF_LOC_MEM_SP_OFFSET, 0, 12), 0, ELF_LOC_MEMORY, 0x20000FFC},
        {"CFA", OnePiece(ELF_LOC_CFA_OFFSET, 0, 0), 0, ELF_LOC_CONST, 0x20001010},
        {"memory at CFA", OnePiece(ELF_LOC_MEM_CFA_OFFSET, 0, -4), 0, ELF_LOC_MEMORY, 0x2000100C},
        {"32-bit wrap", OnePiece(ELF_LOC_REGISTER_OFFSET, 0, -8), 0, ELF_LOC_CONST, 0xFFFFFFFC},
        {"stack value of a register", InnerPiece(ELF_LOC_STACK_VALUE, ELF_LOC_REGISTER_OFFSET, 7, 1), 0,
         ELF_LOC_CONST, 0x20001001},
        {"unknown register", OnePiece(ELF_LOC_REGISTER_OFFSET, 9, 0), -1, 0, 0},
        // Off the call stack nothing tells the value on entry: it is optimised out (an empty piece).
        {"entry value", InnerPiece(ELF_LOC_ENTRY_VALUE, ELF_LOC_REGISTER, 0, 0), 0, ELF_LOC_NONE, 0},
        // No program is open: the frame base is unknown.
        {"frame base", OnePiece(ELF_LOC_MEM_FRAME_BASE_OFFSET, 0, -8), -1, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        // A marker value: if a failing evaluation wrote to the output before giving up, the
        // comparison below would notice.
        ELF_SYM_LOC out = ElfLoc_Const(0xBAD);
        ASSERT_EQ(frame.EvalDataLocation(&out, c.In), c.Status);
        if (c.Status < 0) {
            EXPECT_TRUE(ElfLoc_Equal(out, ElfLoc_Const(0xBAD))); // untouched
            continue;
        }
        // An optimised-out value still counts as one piece, of kind ELF_LOC_NONE, so this holds
        // for the entry value row too.
        ASSERT_EQ(out.Count, 1u);
        EXPECT_EQ(out.Pieces[0].Kind, c.Kind);
        // A memory piece carries its result in Address, the other kinds in Value, so the field to
        // compare depends on the expected kind.
        EXPECT_EQ(c.Kind == ELF_LOC_MEMORY ? out.Pieces[0].Address : out.Pieces[0].Value, c.Result);
        // Evaluation replaces the kind and the operands but has to carry the size of the input
        // piece over.
        EXPECT_EQ(out.Pieces[0].Size, 4u);
    }
    // Pieces that need no frame stay as they are; two pieces are evaluated each.
    for (const ELF_SYM_LOC &kept : {ElfLoc_Memory(0x1234), ElfLoc_Const(7), OnePiece(ELF_LOC_REGISTER, 7, 0),
                                    OnePiece(ELF_LOC_PARENT_LOC_OFFSET, 0, 8)}) {
        ELF_SYM_LOC out;
        // The register piece has to come back as register 7 and not as the 0x20001000 it holds: it
        // names a place, which a caller may want to write to.
        ASSERT_EQ(frame.EvalDataLocation(&out, kept), 0);
        EXPECT_TRUE(ElfLoc_Equal(out, kept));
    }
    // The two pieces use different bases, register 13 and the CFA, so a mix-up of their order or a
    // result copied to both would be seen.
    ELF_SYM_LOC two = OnePiece(ELF_LOC_MEM_SP_OFFSET, 0, 0);
    ASSERT_EQ(ElfLoc_AddPiece(&two, OnePiece(ELF_LOC_MEM_CFA_OFFSET, 0, 0).Pieces[0]), 2);
    ELF_SYM_LOC out;
    ASSERT_EQ(frame.EvalDataLocation(&out, two), 0);
    EXPECT_EQ(out.Pieces[0].Address, 0x20000FF0u);
    EXPECT_EQ(out.Pieces[1].Address, 0x20001010u);
}

// A value on entry to a function is what its caller frame recovered from where the function saved
// it; a register only carried over into the caller may have been reused since, so it gives none
// (an empty piece: optimised out), as does a frame with no caller.
TEST(CallFrame, EntryValuesComeFromTheCaller)
{
    ArmPlugin plugin;
    ASSERT_TRUE(plugin.Loaded) << "no ARM core plug-in in " << kCorePluginDir.toStdString();
    // StackKind and StackPos place the frame in the published stack, and the position has to agree
    // with its index in SetFrames below. The caller of position 0 is position 1. The frame of the
    // previous test had neither and got no entry value.
    CCallFrame inner(0x100);
    inner.StackKind = STACK_KIND_PUBLISHED;
    inner.StackPos = 0;
    inner.SetRegValue(13, 0x20000FF0);
    // Register 0 holds 0x66 in both frames. Equal values must not make it count as known on entry;
    // what decides is where the caller's value was found.
    inner.SetRegValue(0, 0x66);
    // Differs from the 0x1234 in the outer frame, so the expected 0x1234, and 0x1234 + 8 = 0x123C,
    // can come only from the caller.
    inner.SetRegValue(4, 0x55);
    CCallFrame outer(0x200);
    outer.StackKind = STACK_KIND_PUBLISHED;
    outer.StackPos = 1;
    // No location is recorded for register 13, yet its entry value is expected to be 0x20001000:
    // the stack pointer needs no save slot to be accepted.
    outer.SetRegValue(13, 0x20001000);
    outer.SetRegValue(0, 0x66);
    outer.SetRegLocation(0, OnePiece(ELF_LOC_REGISTER, 0, 0).Pieces[0]); // carried over
    outer.SetRegValue(4, 0x1234);
    // The slot lies between the two stack pointers, 0x20000FF0 and 0x20001000, thus in the inner
    // frame's part of the stack. Being a memory piece and not a register piece is what makes the
    // value usable.
    outer.SetRegLocation(4, ElfLoc_Memory(0x20000FF8).Pieces[0]); // saved by the inner frame
    // The caller is looked up in the shared call stack, so both frames must be there before the
    // first evaluation, innermost first.
    CCallStack::GetInstance()->SetFrames({inner, outer});
    // Nesting works both ways: an entry value may wrap a register, or a memory piece may wrap an
    // entry value, which gives memory at 0x1234. A missing value is a successful answer, status 0
    // with an empty piece, while asking for memory on entry is an error.
    const struct
    {
        const char *What;
        const CCallFrame &Frame;
        ELF_SYM_LOC In;
        int Status;
        U32 Kind;
        U64 Result; // address or value
    } cases[] = {
        {"saved register", inner, InnerPiece(ELF_LOC_ENTRY_VALUE, ELF_LOC_REGISTER, 4, 0), 0, ELF_LOC_CONST,
         0x1234},
        {"saved register plus offset", inner, InnerPiece(ELF_LOC_ENTRY_VALUE, ELF_LOC_REGISTER_OFFSET, 4, 8),
         0, ELF_LOC_CONST, 0x123C},
        {"stack pointer", inner, InnerPiece(ELF_LOC_ENTRY_VALUE, ELF_LOC_REGISTER, 13, 0), 0, ELF_LOC_CONST,
         0x20001000},
        {"memory at a saved register", inner,
         InnerPiece(ELF_LOC_MEM_REGISTER_OFFSET, ELF_LOC_ENTRY_VALUE, 4, 0), 0, ELF_LOC_MEMORY, 0x1234},
        {"carried-over register", inner, InnerPiece(ELF_LOC_ENTRY_VALUE, ELF_LOC_REGISTER, 0, 0), 0,
         ELF_LOC_NONE, 0},
        {"memory on entry", inner, InnerPiece(ELF_LOC_ENTRY_VALUE, ELF_LOC_MEMORY, 0, 0), -1, 0, 0},
        {"outermost frame", outer, InnerPiece(ELF_LOC_ENTRY_VALUE, ELF_LOC_REGISTER, 4, 0), 0, ELF_LOC_NONE, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        ELF_SYM_LOC out = ElfLoc_Const(0xBAD);
        ASSERT_EQ(c.Frame.EvalDataLocation(&out, c.In), c.Status);
        if (c.Status < 0) {
            EXPECT_TRUE(ElfLoc_Equal(out, ElfLoc_Const(0xBAD)));
            continue;
        }
        ASSERT_EQ(out.Count, 1u);
        EXPECT_EQ(out.Pieces[0].Kind, c.Kind);
        EXPECT_EQ(c.Kind == ELF_LOC_MEMORY ? out.Pieces[0].Address : out.Pieces[0].Value, c.Result);
    }
    // The call stack is one object for the whole process, so frames left in it would reach the
    // tests that follow.
    CCallStack::GetInstance()->Clear();
}

// Asks for the selected PC by two routes, directly and through the services registered with the
// program model. Both have to agree, and ~0 stands for no usable frame.
TEST(CallStack, SelectedFramePC)
{
    CCallStack *stack = CCallStack::GetInstance();
    ASSERT_EQ(stack, CCallStack::GetInstance());
    CallStack_RegisterFrameContext();
    // Earlier tests use the same call stack, so the empty case has to be made explicitly.
    stack->Clear();
    EXPECT_EQ(Expr_GetSelectedFramePC(), ~0ull);
    EXPECT_EQ(FrameContext_GetSelectedFramePC(), ~0ull);
    // Has a PC of its own, 0x300, which must not be reported once the frame is selected, because
    // the frame is marked invalid.
    CCallFrame invalid(0x300);
    invalid.SetValid(false);
    stack->SetFrames({CCallFrame(0x100), CCallFrame(0x200), invalid}, 1);
    EXPECT_EQ(Expr_GetSelectedFramePC(), 0x200u);
    EXPECT_EQ(FrameContext_GetSelectedFramePC(), 0x200u);
    stack->SetSelectedFrame(2);
    EXPECT_EQ(Expr_GetSelectedFramePC(), ~0ull);
    // There are three frames, so 7 is out of range. The selection is then dropped to -1; it is
    // neither clamped to the last frame nor left at 2.
    stack->SetSelectedFrame(7);
    EXPECT_EQ(stack->GetSelectedFrameIndex(), -1);
    EXPECT_EQ(Expr_GetSelectedFramePC(), ~0ull);
    // Without the services the program model sees no frame.
    FrameContext_RegisterFrameServices(nullptr);
    // Selects a valid frame again, so that the ~0 below can come only from the missing services
    // and not from the missing selection.
    stack->SetSelectedFrame(0);
    EXPECT_EQ(FrameContext_GetSelectedFramePC(), ~0ull);
    ELF_SYM_LOC out;
    // Without services the call fails but still hands the input back in the output. This differs
    // from a frame's own EvalDataLocation, which leaves the output untouched when it fails.
    EXPECT_LT(FrameContext_EvalDataLocation(ElfLoc_Const(1), &out), 0);
    EXPECT_TRUE(ElfLoc_Equal(out, ElfLoc_Const(1)));
    stack->Clear();
}

// The core plug-in's host service reads a register as the frame of that number holds it.
TEST(CallStack, CorePluginReadsFrameRegisters)
{
    CCallStack *stack = CCallStack::GetInstance();
    CallStack_RegisterCoreHostFrameRegs();
    CCallFrame inner(0x100), outer(0x200), lost(0x300);
    inner.SetRegValue(13, 0x20000FF0);
    outer.SetRegValue(13, 0x20001000);
    // Register 14 is known in the outer frame alone, so the same register number succeeds for
    // frame 1 and fails for frame 0.
    outer.SetRegValue(14, 0x151);
    lost.SetRegValue(13, 0x20001100);
    // The frame has a value for register 13, but an invalid frame must not hand it out.
    lost.SetValid(false);
    stack->SetFrames({inner, outer, lost}, 0);
    struct CASE
    {
        int FrameNo;
        U32 CoreReg;
        int Result;
        U64 Value;
    };
    // Frames 3 and -1 lie just outside the list of three and have to give -1 like an unknown
    // register.
    const CASE cases[] = {
        {0, 13, 0, 0x20000FF0}, {1, 13, 0, 0x20001000}, {1, 14, 0, 0x151}, {0, 14, -1, 0},
        {2, 13, -1, 0},         {3, 13, -1, 0},         {-1, 13, -1, 0},
    };
    for (const CASE &c : cases) {
        U64 value = 0;
        // The frame number travels by address as the context of the call, so the object behind it
        // has to live until the call returns.
        EXPECT_EQ(CoreHost_GetFrameReg(&c.FrameNo, c.CoreReg, 0, &value), c.Result)
            << c.FrameNo << "," << c.CoreReg;
        if (c.Result == 0) {
            EXPECT_EQ(value, c.Value) << c.FrameNo << "," << c.CoreReg;
        }
    }
    CoreHost_SetProviders(nullptr);
    stack->Clear();
}

namespace {

// readelf's interpreted call-frame table: for each row address, the CFA as (register, offset).
struct CFA_ROW
{
    // A row holds from this address up to the address of the next row.
    U64 Address;
    U32 Register;
    I64 Offset;
};

// Runs readelf and turns its text into rows with low <= address < high, in the order printed. A
// line such as "00008004 r13+16" becomes {0x8004, 13, 16}. When the tool prints nothing usable the
// result is empty, so callers have to check the count.
std::vector<CFA_ROW> ReadCfaRows(const std::string &path, U64 low, U64 high)
{
    std::vector<CFA_ROW> rows;
    std::istringstream lines(
        ElfTest::RunCommand(ElfTest::ToolFor(path, "readelf") + " -wF " + ElfTest::ShellQuote(path)));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string loc, cfa;
        // Drops blank lines, headings and rows whose CFA is not a register plus an offset: the
        // second field has to start with "r".
        if (!(fields >> loc >> cfa) || cfa.size() < 3 || cfa[0] != 'r')
            continue;
        char *end = nullptr;
        const U64 address = std::strtoull(loc.c_str(), &end, 16);
        // A non-zero *end means that the first field was not a hexadecimal number to its last
        // character, as in a heading.
        if (*end || address < low || address >= high)
            continue;
        const size_t sign = cfa.find_first_of("+-");
        if (sign == std::string::npos)
            continue;
        // The register number is the text between "r" and the sign. The sign stays with the
        // offset, so "r7+16" gives 7 and 16, and a minus would be kept.
        rows.push_back({address, U32(std::stoul(cfa.substr(1, sign - 1))), std::stoll(cfa.substr(sign))});
    }
    return rows;
}

} // namespace

// Walks the call-frame rows of one compiled function and, at each row's address, compares a
// frame's CFA with readelf's rule and a parameter's address with the offset from the debug
// information.
TEST(CallFrame, FrameBaseAndCfaOfRealCodeMatchReadelf)
{
    ArmPlugin plugin;
    const std::string path = ElfTest::TargetPath("cm3_demo.elf");
    const DwarfOracle::Dump *dump = DwarfOracle::Load(path);
    ASSERT_TRUE(dump->Ok) << dump->Error;
    ElfTest::CloseAll();
    ASSERT_EQ(ELF_Open(QString::fromStdString(path)), 0);
    // The rows the core layer sets for ARM when it binds the program.
    ELFAPI_SetStackPointerRow(13);
    ELFAPI_SetProgramCounterRow(15);

    const DwarfOracle::Entry *function = nullptr;
    for (const DwarfOracle::Entry &entry : dump->Entries)
        if (entry.Tag == "DW_TAG_subprogram" && entry.StringOf("DW_AT_name") == "accumulate")
            function = &entry;
    ASSERT_NE(function, nullptr);
    // The expected addresses below are CFA plus offset, which holds only while the frame base of
    // this function is the CFA itself.
    ASSERT_EQ(function->Find("DW_AT_frame_base")->Text, "DW_OP_call_frame_cfa");
    const U64 low = function->NumberOf("DW_AT_low_pc");
    const DwarfOracle::Entry *param = nullptr;
    for (int child : function->Children)
        if (dump->Entries[child].Tag == "DW_TAG_formal_parameter")
            param = &dump->Entries[child];
    ASSERT_NE(param, nullptr);
    const std::string expression = param->Find("DW_AT_location")->Text; // "DW_OP_fbreg -24"
    ASSERT_EQ(expression.rfind("DW_OP_fbreg ", 0), 0u) << expression;
    // 12 is the length of "DW_OP_fbreg " with its blank, so the signed number behind it is read:
    // -24 in the example above.
    const I64 fbOffset = std::stoll(expression.substr(12));
    const ELF_SYM_HANDLE handle =
        ELFAPI_MakeDieHandle(ELF_ProgramFile, param->Offset | ELF_HANDLE_DEBUG_INFO);

    const std::vector<CFA_ROW> rows = ReadCfaRows(path, low, low + 0x1000);
    // Guards the loop below, which would pass without a single check if readelf had given no rows.
    ASSERT_GE(rows.size(), 2u);
    for (const CFA_ROW &row : rows) {
        // The rows were read for a range that may reach past the function. The break relies on
        // them coming in rising address order.
        if (row.Address >= function->NumberOf("DW_AT_high_pc"))
            break;
        SCOPED_TRACE(testing::Message() << "pc 0x" << std::hex << row.Address);
        CCallFrame frame(row.Address);
        // Invented values, 0x20 apart, so that a CFA taken from register 7 instead of 13, or the
        // reverse, cannot give the right sum by chance.
        frame.SetRegValue(7, 0x20003F00);
        frame.SetRegValue(13, 0x20003EE0);
        const U64 cfa = (row.Register == 7 ? 0x20003F00 : 0x20003EE0) + U64(row.Offset);
        U64 computed = 0;
        // SetCFA is not called here, so the frame has to work the CFA out from the program's
        // call-frame information at its PC.
        ASSERT_TRUE(frame.GetCFA(&computed));
        EXPECT_EQ(computed, cfa);
        ELF_SYM_LOC out;
        ASSERT_EQ(frame.EvalDataLocation(&out, ELF_GetSymLocation(handle, row.Address)), 0);
        EXPECT_EQ(out.Pieces[0].Kind, U32(ELF_LOC_MEMORY));
        // For a CFA rule of r7+16 and an offset of -24, the CFA is 0x20003F10 and the parameter
        // lies at 0x20003EF8.
        EXPECT_EQ(out.Pieces[0].Address, cfa + U64(fbOffset));

        // The same through the call stack and the program model's address query.
        CCallStack::GetInstance()->SetFrames({frame}, 0);
        CallStack_RegisterFrameContext();
        EXPECT_EQ(ELF_GetSymAddr(handle, false), cfa + U64(fbOffset));
        EXPECT_EQ(ELF_GetSymAddr(handle, true), ~0ull);
    }
    // The services, the call stack, the register rows and the open program are shared by all tests
    // of the process, so each is put back here.
    FrameContext_RegisterFrameServices(nullptr);
    CCallStack::GetInstance()->Clear();
    ELFAPI_SetStackPointerRow(0);
    ELFAPI_SetProgramCounterRow(0);
    ELF_Close();
}

namespace {

// The values gdb prints for "print" commands, in order (the last hexadecimal number of
// each "$N = ..." line).
std::vector<U64> PrintedValues(const std::string &text)
{
    std::vector<U64> values;
    // Takes the hexadecimal number at the end of the line, so a type in front does no harm: "$4 =
    // (int *) 0x20003f10" gives 0x20003f10. A line with text after the number does not match and
    // is left out, which shifts the later values; the caller therefore checks the count.
    static const std::regex printed(R"(^\$[0-9]+ = .*?(0x[0-9a-fA-F]+)\s*$)");
    std::istringstream lines(text);
    std::string line;
    std::smatch match;
    while (std::getline(lines, line))
        if (std::regex_match(line, match, printed))
            values.push_back(std::stoull(match[1].str(), nullptr, 16));
    return values;
}

} // namespace

// The oracle: gdb at a breakpoint in accumulate on QEMU prints the registers and the
// addresses of the parameters; the same frame in the call stack gives the same addresses.
TEST(CallFrame, LocalAddressesMatchGdbOnQemu)
{
    const std::string elf = ElfTest::TargetPath("cm3_demo.elf");
    CHaltedQemu qemu(QStringLiteral("qemu-system-arm"), {"-M", "mps2-an385"}, QString::fromStdString(elf));
    ASSERT_TRUE(qemu.WaitListening()) << "qemu-system-arm did not start";
    GDB_VIEW gdb;
    // The order of the print commands fixes the indexes used below: 0 is the PC, 1 the stack
    // pointer, 2 register 7, 3 the address of s and 4 that of v. The final "detach" adds no value.
    ASSERT_TRUE(RunGdb(QString::fromStdString(elf), qemu.Port(), QStringLiteral("accumulate"),
                       {"print/x $pc", "print/x $sp", "print/x $r7", "print &s", "print &v", "detach"}, &gdb))
        << gdb.Text.toStdString();
    const std::string output = gdb.Text.toStdString();
    const std::vector<U64> values = PrintedValues(output);
    ASSERT_EQ(values.size(), 5u) << output;
    const U64 pc = values[0], sp = values[1], r7 = values[2];

    ArmPlugin plugin;
    const DwarfOracle::Dump *dump = DwarfOracle::Load(elf);
    ASSERT_TRUE(dump->Ok) << dump->Error;
    ElfTest::CloseAll();
    ASSERT_EQ(ELF_Open(QString::fromStdString(elf)), 0);
    ELFAPI_SetStackPointerRow(13);
    ELFAPI_SetProgramCounterRow(15);
    // Only registers 7 and 13 are given besides the PC, which suffices as long as the CFA rule at
    // the breakpoint is based on one of them.
    CCallFrame frame(pc);
    frame.SetRegValue(7, r7);
    frame.SetRegValue(13, sp);
    CCallStack::GetInstance()->SetFrames({frame}, 0);
    CallStack_RegisterFrameContext();

    const DwarfOracle::Entry *function = nullptr;
    for (const DwarfOracle::Entry &entry : dump->Entries)
        if (entry.Tag == "DW_TAG_subprogram" && entry.StringOf("DW_AT_name") == "accumulate")
            function = &entry;
    ASSERT_NE(function, nullptr);
    // Counts the comparisons made, so that renamed or missing parameters fail the test instead of
    // silently skipping the loop body.
    int checked = 0;
    for (int child : function->Children) {
        const DwarfOracle::Entry &param = dump->Entries[child];
        const std::string name = param.StringOf("DW_AT_name");
        if (param.Tag != "DW_TAG_formal_parameter" || (name != "s" && name != "v"))
            continue;
        ++checked;
        const ELF_SYM_HANDLE handle =
            ELFAPI_MakeDieHandle(ELF_ProgramFile, param.Offset | ELF_HANDLE_DEBUG_INFO);
        EXPECT_EQ(ELF_GetSymAddr(handle, false), name == "s" ? values[3] : values[4]) << name << "\n"
                                                                                      << output;
    }
    EXPECT_EQ(checked, 2);
    FrameContext_RegisterFrameServices(nullptr);
    CCallStack::GetInstance()->Clear();
    ELFAPI_SetStackPointerRow(0);
    ELFAPI_SetProgramCounterRow(0);
    ELF_Close();
}
