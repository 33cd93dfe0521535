// The tracepoint's user-file line (read back equal to itself), odd lines and location texts.

#include "RecordTestSupport.h"

#include "common/GdbOracle.h"
#include "program/model/ProgramModel.h"
#include "views/breakpoints/TracepointRecord.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

// Starts from TP_MakeDefault so that fields the caller does not pass compare equal to a default
// record's. The state goes in through TP_SetState, which also settles Enabled: the checks below
// find 1 for On and 0 for Disabled.
TP Tracepoint(U8 operation, U64 address, int state)
{
    TP r = TP_MakeDefault();
    r.Operation = operation;
    r.Address = address;
    TP_SetState(r, state);
    return r;
}

// GoogleTest builds a new fixture for each test, so the core plug-in and the console capture start
// afresh. The fatal check in SetUp keeps the test body from running without the core.
class TracepointRecord : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_Core.IsLoaded()) << "the ARM core plug-in is not built"; }

    CArmCoreLoaded m_Core;
    CConsoleLines m_Console;
};

} // namespace

TEST_F(TracepointRecord, UserLinesReadBackEqual)
{
    // Has to exist before the table is built: TP_FromLocation resolves the two main.c rows to the
    // file numbers checked after the loop.
    CTwoMainFiles files;
    struct CASE
    {
        const char *Label;
        TP Record;
        const char *Expected;
    };
    // Fields at their default are left out of the line: a start trace writes no Type, an off state
    // no State, and the default record nothing. Addresses are padded to eight hex digits, so 0x200
    // becomes 0x00000200, while 0x123456789A keeps its ten.
    const CASE cases[] = {
        {"default", TP_MakeDefault(), ""},
        {"start, on", Tracepoint(TP_OP_START_TRACE, 0x08000100, BP_STATE_ON),
         "Tracepoint=0x08000100, State=On"},
        {"stop, on", Tracepoint(TP_OP_STOP_TRACE, 0x08000100, BP_STATE_ON),
         "Tracepoint=0x08000100, Type=Stop, State=On"},
        {"disabled", Tracepoint(TP_OP_START_TRACE, 0x200, BP_STATE_DISABLED),
         "Tracepoint=0x00000200, State=Disabled"},
        {"64-bit address", Tracepoint(TP_OP_START_TRACE, 0x123456789Aull, BP_STATE_ON),
         "Tracepoint=0x123456789A, State=On"},
        {"util/main.c", TP_FromLocation(TP_OP_STOP_TRACE, "util/main.c:12"),
         "Tracepoint=util/main.c:12, Type=Stop"},
        {"main.c", TP_FromLocation(TP_OP_START_TRACE, "main.c:12"), "Tracepoint=main.c:12"},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Label);
        const QString line = TP_ToString(c.Record);
        EXPECT_EQ(line.toStdString(), c.Expected);
        EXPECT_TRUE(TP_Equals(TP_Parse(line), c.Record)) << line.toStdString();
    }
    // Rows are picked by position here and below, so a row inserted higher up in the table shifts
    // these indices.
    EXPECT_EQ(cases[5].Record.WindowFile, I32(CTwoMainFiles::kUtilMainNo));
    EXPECT_EQ(cases[6].Record.WindowFile, I32(CTwoMainFiles::kMainNo));
    // Only an "on" tracepoint is set in the probe.
    EXPECT_EQ(cases[1].Record.Enabled, 1);
    EXPECT_EQ(cases[3].Record.Enabled, 0);
    EXPECT_TRUE(m_Console.Lines().isEmpty()) << m_Console.Text().toStdString();
}

TEST_F(TracepointRecord, OddLinesReadAsDocumented)
{
    struct CASE
    {
        const char *Line;
        U8 Operation;
        int State;
        const char *Console;
    };
    // Type is accepted as a label in either case, as the enumerator's name or as a number. A value
    // out of range falls back to the default and is reported: 0x101 is refused whole, not cut to
    // its low byte. Keys are case-sensitive, so "type=stop" is passed over without a message, like
    // the blank item and the unknown key.
    const CASE cases[] = {
        {"Type=stop", TP_OP_STOP_TRACE, BP_STATE_OFF, ""},
        {"Type=TP_OP_STOP_TRACE", TP_OP_STOP_TRACE, BP_STATE_OFF, ""},
        {"Type=1", TP_OP_STOP_TRACE, BP_STATE_OFF, ""},
        {"Type=2", TP_OP_START_TRACE, BP_STATE_OFF,
         "Configuration error. not a valid tracepoint operation 2"},
        {"State=on", TP_OP_START_TRACE, BP_STATE_ON, ""},
        {"State=6", TP_OP_START_TRACE, BP_STATE_OFF, "Configuration error. not a valid breakpoint state 6"},
        {"State=0x101", TP_OP_START_TRACE, BP_STATE_OFF,
         "Configuration error. not a valid breakpoint state 0x101"},
        {"type=stop, , Other=1", TP_OP_START_TRACE, BP_STATE_OFF, ""},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Line);
        // Without this, the message of the "Type=2" row would still be there when "State=on"
        // expects an empty console.
        CConsoleLines::Clear();
        const TP r = TP_Parse(QString::fromUtf8(c.Line));
        EXPECT_EQ(r.Operation, c.Operation);
        EXPECT_EQ(TP_GetState(r), c.State);
        EXPECT_EQ(CConsoleLines::Text().toStdString(), c.Console);
    }
    EXPECT_EQ(TP_Parse(QStringLiteral("Tracepoint=0xface")).Address, 0xFACEu);
    // Without a program, a name that is no address leaves the address unknown.
    EXPECT_EQ(TP_Parse(QStringLiteral("Tracepoint=face")).Address, ~0ull);
    EXPECT_TRUE(TP_GetExtrasText(TP_MakeDefault()).isEmpty());
}

TEST_F(TracepointRecord, LocationsOfTheProgram)
{
    const QString path = QStringLiteral(TELVO_TARGETS_DIR "/cm3_demo.elf");
    QFile elf(path);
    ASSERT_TRUE(elf.open(QIODevice::ReadOnly)) << "target program not built";
    const QByteArray bytes = elf.readAll();
    // The expected address is read from the file's own symbol table, so it does not depend on the
    // program model being tested.
    const U64 face = ElfFunctionAddress(bytes, "face");
    ASSERT_NE(face, 0u);
    ASSERT_EQ(ELF_Open(path), 0);
    // A function named by hexadecimal digits is the function, at its first code address.
    const TP named = TP_FromLocation(TP_OP_START_TRACE, "face");
    // "face" would also read as the number 0xFACE; with the program open the symbol wins.
    EXPECT_EQ(named.Address, face);
    EXPECT_TRUE(TP_HasValidSrcLoc(named));
    EXPECT_EQ(TP_GetDisplayLocation(named).toStdString(), "face");
    EXPECT_TRUE(TP_Equals(TP_Parse(TP_ToString(named)), named)) << TP_ToString(named).toStdString();
    // By address: the address in blocks of four.
    const TP byAddress = TP_FromLocation(TP_OP_STOP_TRACE, QStringLiteral("0x%1").arg(face, 0, 16));
    EXPECT_EQ(byAddress.Address, face);
    EXPECT_FALSE(TP_HasValidSrcLoc(byAddress));
    // The expected text is built from the two 16-bit halves, each padded to four digits:
    // 0x08000123 would give "0800 0123".
    EXPECT_EQ(TP_GetDisplayLocation(byAddress).toStdString(), QStringLiteral("%1 %2")
                                                                  .arg(face >> 16, 4, 16, QLatin1Char('0'))
                                                                  .arg(face & 0xFFFF, 4, 16, QLatin1Char('0'))
                                                                  .toUpper()
                                                                  .toStdString());
    // Only EXPECT checks follow ELF_Open, so a failed one still gets here. An ASSERT in between
    // would return early and leave the program open for later tests.
    ELF_Close();
}
