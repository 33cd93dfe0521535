// The probe command grammar: exactly the forms the debugger builds are accepted, nothing else.
#include "core/command_parser.h"

#include <gtest/gtest.h>

using vorta::CommandKind;
using vorta::ProbeCommand;

namespace {

// One table row: the line to parse and the verdict expected of command_parse. The pointer refers
// to a string literal, so the copies GoogleTest makes of a row stay valid.
struct GrammarCase
{
    const char *line;
    bool accepted;
};

// GoogleTest finds this overload through the argument's namespace and uses it to show a row.
// Without it, a failing row would be printed as raw bytes.
void PrintTo(const GrammarCase &c, std::ostream *os)
{
    *os << (c.accepted ? "accept " : "reject ") << c.line;
}

class CommandGrammar : public ::testing::TestWithParam<GrammarCase>
{
};

// Runs once for each row of kCases, and checks only the verdict and the presence of a reason.
// CommandGrammarValues below looks at what was parsed.
TEST_P(CommandGrammar, AcceptsOnlyTheFixedForms)
{
    const GrammarCase &c = GetParam();
    ProbeCommand command;
    // Fresh for each row, so a message found here after a refusal comes from this very call.
    std::string error;
    int result = vorta::command_parse(c.line, &command, &error);
    // Two booleans are compared, so any nonzero result counts as a refusal here. The exact value
    // -1 is checked in the limits test.
    EXPECT_EQ(result == 0, c.accepted) << '"' << c.line << "\" error: " << error;
    // A refusal must come with a reason. What the error text holds after an accepted line is left
    // open.
    if (!c.accepted) {
        EXPECT_FALSE(error.empty());
    }
}

const GrammarCase kCases[] = {
    // The texts the debugger builds.
    {"SetQLTAddr 0x20000400", true},
    {"SetQLTSearchRanges 0x20000000 0x10000", true},
    {"SetQLTSearchRanges 0x20000000 0x10000, 0x20010000 0x8000", true},
    {"ReadIntoTraceCache 0x08000100 0x40", true},
    {"ReadIntoTraceCache 0x0000000008000100 0x4", true},
    {"TraceSampleAdjust TD = 2000", true},
    {"TraceSampleAdjust TD0 = 2000 TD1 = 1500 ", true},
    {"PortWidth=4", true},
    {"TRACE_SetEnableTimestamps=1", true},
    {"TRACE_SetEnableTimestamps=0", true},
    {"SelectTraceSource=1", true},
    {"ScriptFile=/home/user/project/demo.vorta", true},
    {"ScriptFile=/home/user/my project/demo.vorta", true},
    {"device=MPS2-AN385", true},
    {"device=RISC-V virt (RV32)", true},
    {"HideDeviceSelection=1", true},
    {"SupplyPower=0", true},
    {"DisableAutoUpdateFW", true},
    {"SuppressControlPanel", true},
    {"SuppressBGThread", true},
    {"SuppressEmuUSBDialog", true},
    // Unknown commands and passthrough attempts.
    {"", false},
    {"   ", false},
    {"monitor reset halt", false},
    {"exec rm -rf /", false},
    {"help", false},
    {"Device=MPS2-AN385", false}, // keywords are case-sensitive
    {"setqltaddr 0x20000400", false},
    {"dump-guest-memory /tmp/x", false},
    // Values out of range or malformed.
    {"SetQLTAddr", false},
    {"SetQLTAddr 0x", false},
    {"SetQLTAddr 0x20000400 0x10", false},
    {"SetQLTAddr -1", false},
    {"SetQLTAddr 0x1FFFFFFFFFFFFFFFFF", false},
    {"SetQLTSearchRanges 0x20000000", false},
    {"SetQLTSearchRanges 0x20000000 0x0", false},
    {"SetQLTSearchRanges 0x20000000 0x10000,", false},
    {"SetQLTSearchRanges 0x20000000 0x10000; 0x20010000 0x8000", false},
    {"PortWidth=3", false},
    {"PortWidth=", false},
    {"HideDeviceSelection=2", false},
    {"SupplyPower=on", false},
    {"TraceSampleAdjust XD = 1", false},
    {"TraceSampleAdjust TD = ", false},
    {"DisableAutoUpdateFW=1", false},
    {"device=", false},
    {"device MPS2-AN385", false},
    {"ScriptFile", false},
    // Control characters never pass, so nothing can be smuggled onto a second line.
    {"device=MPS2-AN385\nmonitor quit", false},
    {"device=MPS2\r", false},
    {"SetQLTAddr\t0x20000400", false},
    {"device=\x1b[31m", false},
    {"device=caf\xc3\xa9", false},
};

// ValuesIn copies the array, which must therefore be defined above this point.
INSTANTIATE_TEST_SUITE_P(Table, CommandGrammar, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<GrammarCase> &info) {
                             // Test names may hold only letters, digits and underscores, so a row
                             // is named by its index, not its text. The index starts at 0: the
                             // first row is "line0", and a row inserted in the middle renames
                             // those after it.
                             return "line" + std::to_string(info.index);
                         });

TEST(CommandGrammarValues, NumbersAndLiteralTextsComeThrough)
{
    // The three parses below share this object, so each one must replace what the call before it
    // left behind.
    ProbeCommand command;
    std::string error;
    ASSERT_EQ(
        vorta::command_parse("SetQLTSearchRanges 0x20000000 0x10000, 0x20010000 0x8000", &command, &error),
        0);
    EXPECT_EQ(command.kind, CommandKind::SetQLTSearchRanges);
    // The ranges arrive as one flat list in the order of the text, address then size: two ranges
    // give four numbers.
    EXPECT_EQ(command.numbers, (std::vector<uint64_t>{0x20000000, 0x10000, 0x20010000, 0x8000}));

    // Spaces around the line are dropped, while those inside the device name are kept.
    ASSERT_EQ(vorta::command_parse("  device=RISC-V virt (RV32)  ", &command, &error), 0);
    EXPECT_EQ(command.kind, CommandKind::Device);
    EXPECT_EQ(command.text, "RISC-V virt (RV32)");

    ASSERT_EQ(vorta::command_parse("SetQLTAddr 010", &command, &error), 0);
    // Index 0 also shows that the list was replaced: had the number been appended to the first
    // command's list, 0x20000000 would still be in front.
    EXPECT_EQ(command.numbers[0], 8u); // C notation: octal
}

TEST(CommandGrammarLimits, LongCommandsAreRefusedNotCut)
{
    ProbeCommand command;
    std::string error;
    // "device=" takes 7 characters, so 1016 letters make a line of exactly 1023, the longest
    // accepted. The extra "B" below makes it 1024.
    std::string name(1023 - 7, 'A');
    EXPECT_EQ(vorta::command_parse("device=" + name, &command, &error), 0);
    EXPECT_EQ(vorta::command_parse("device=" + name + "B", &command, &error), -1);

    // One range here and 49 from the loop make 50, the most accepted. That line has 26 + 49 * 9 =
    // 467 characters, so the refusal of the 51st range comes from the count and not from the line
    // length.
    std::string ranges = "SetQLTSearchRanges 0x1 0x1";
    for (int i = 1; i < 50; ++i) {
        ranges += ", 0x1 0x1";
    }
    EXPECT_EQ(vorta::command_parse(ranges, &command, &error), 0);
    EXPECT_EQ(vorta::command_parse(ranges + ", 0x1 0x1", &command, &error), -1);
}

TEST(CommandScript, RunsLinesCommentsAndRefusesNesting)
{
    std::vector<ProbeCommand> commands;
    std::string error;
    // Covers a comment ending in CR LF, an empty line and an indented command in one script.
    ASSERT_EQ(vorta::command_parseScript("# set-up\r\n\nSetQLTAddr 0x20000400\n  HideDeviceSelection=1\n",
                                         &commands, &error),
              0)
        << error;
    // Comments and empty lines leave no entry behind, so index 1 is the second command and not the
    // second line.
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[1].kind, CommandKind::HideDeviceSelection);

    // ScriptFile is a valid command by itself, as the table shows. It is refused here because it
    // stands inside a script.
    EXPECT_EQ(vorta::command_parseScript("SetQLTAddr 0x1\nScriptFile=/tmp/other.vorta\n", &commands, &error),
              -1);
    EXPECT_NE(error.find("line 2"), std::string::npos) << error;

    EXPECT_EQ(vorta::command_parseScript("SetQLTAddr 0x1\nmonitor system_powerdown\n", &commands, &error),
              -1);
    // Script lines are counted from 1, and the error names the line that failed, even though the
    // one before it was valid.
    EXPECT_NE(error.find("line 2"), std::string::npos) << error;

    // A settings document in the same file is not a script: nothing runs.
    ASSERT_EQ(vorta::command_parseScript("  <?xml version=\"1.0\"?>\n<VortaSettings/>", &commands, &error),
              0);
    // The first script put two commands into this same vector, so finding it empty shows that old
    // entries do not survive a later call.
    EXPECT_TRUE(commands.empty());
}

TEST(CommandGrammarRobustness, ArbitraryBytesNeverCrash)
{
    // A cheap deterministic fuzz: random lines from a biased alphabet.
    const std::string alphabet = "SetQLTAddrdevice=ScriptFile0x123456789ABCDEF ,=\n\t\x01\xff#<>TD";
    // A fixed seed makes every run try the same lines, so a failure can be repeated.
    uint32_t seed = 12345;
    // A linear congruential generator. Unsigned overflow wraps by definition, and the upper 16
    // bits are returned because the low bits of such a generator repeat after short periods.
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    for (int i = 0; i < 20000; ++i) {
        std::string line;
        // Lengths run from 0 to 79, so empty lines are tried too.
        size_t length = next() % 80;
        for (size_t j = 0; j < length; ++j) {
            line += alphabet[next() % alphabet.size()];
        }
        ProbeCommand command;
        std::string error;
        std::vector<ProbeCommand> commands;
        // The results are ignored on purpose: random text may be valid or not, and the test passes
        // when every call returns.
        vorta::command_parse(line, &command, &error);
        vorta::command_parseScript(line, &commands, &error);
    }
}

} // namespace
