// The data-breakpoint record: its user-file line (read back equal to itself), odd lines, the
// location and description texts written out by hand, and the command-argument forms. The
// symbols come from cm3_demo.elf, their addresses from its symbol table.

#include "RecordTestSupport.h"

#include "common/GdbOracle.h"
#include "program/model/ProgramModel.h"
#include "views/breakpoints/WatchpointRecord.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QVariant>

namespace {

// A record that is in use and on, with no symbol name. Access type, access size and value keep
// their defaults, which the description texts below show as "Write, Automatic".
CWatchpoint AtAddress(U64 address, U64 addrMask = 0)
{
    CWatchpoint r;
    r.Address = address;
    r.AddrMask = addrMask;
    r.InUse = 1;
    r.State = BP_STATE_ON;
    return r;
}

// Opens cm3_demo.elf for each test, because names such as g_counter can only be resolved while a
// program model is open. The raw bytes of the same file are kept beside it as a second source for
// the expected addresses.
class WatchpointRecord : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Core.IsLoaded()) << "the ARM core plug-in is not built";
        QFile elf(kDemoElf);
        ASSERT_TRUE(elf.open(QIODevice::ReadOnly)) << "target program not built";
        m_Elf = elf.readAll();
        ASSERT_EQ(ELF_Open(kDemoElf), 0);
    }
    // GoogleTest calls this after a failed ASSERT too, so the test bodies may stop early without
    // leaving the program open.
    void TearDown() override { ELF_Close(); }

    // Looks in the ELF symbol table, not in the program model, so that the two can be compared.
    // Tests check the result against 0 before they rely on it.
    U64 Symbol(const char *name) const { return ElfFunctionAddress(m_Elf, name); }

    // Declared first, so the core is loaded before the other members are built and released after
    // them.
    CArmCoreLoaded m_Core;
    CConsoleLines m_Console;
    QByteArray m_Elf;
};

} // namespace

TEST_F(WatchpointRecord, UserLinesReadBackEqual)
{
    const U64 counter = Symbol("g_counter");
    ASSERT_NE(counter, 0u);
    struct CASE
    {
        const char *Label;
        CWatchpoint Record;
        QString Expected; // empty: only the round trip
    };
    std::vector<CASE> cases;
    cases.push_back({"default", CWatchpoint(), QString()});
    // Bits set in a value mask are ignored in the comparison, so ~0 means that no value is
    // compared. Write, any width and no value are the defaults, which leaves only the name and the
    // state in the line.
    cases.push_back({"write of a global, any width, value ignored, on",
                     CWatchpoint::FromSymbol("g_counter", BP_STATE_ON, AT_WRITE_ONLY, AW_ANY, 0, ~0ull),
                     QStringLiteral("DataBreakpoint=g_counter, State=On")});
    // AddrMask is written without 0x and padded to eight digits, unlike ValueMask, which carries
    // the prefix.
    cases.push_back({"address with a mask", AtAddress(0x20000010, 0xFF),
                     QStringLiteral("DataBreakpoint=0x20000010, AddrMask=000000FF, State=On")});
    {
        CWatchpoint r = AtAddress(0x20000010);
        r.AccessType = AT_READ_WRITE;
        r.AccessSize = AW_WORD;
        r.MatchValue = 0x12;
        // The upper 24 bits are ignored, so only the low byte is compared with 0x12. The line also
        // shows the quoting rule: "4 Bytes" is quoted for its blank, Read/Write with its slash is
        // not.
        r.ValueMask = 0xFFFFFF00;
        r.State = BP_STATE_DISABLED;
        cases.push_back(
            {"labels with blanks and slashes, a value", r,
             QStringLiteral("DataBreakpoint=0x20000010, AccessType=Read/Write, AccessSize=\"4 Bytes\", "
                            "MatchValue=0x12, ValueMask=0xFFFFFF00, State=Disabled")});
    }
    cases.push_back({"64-bit address and mask", AtAddress(0x123456789Aull, 0xF00000000ull),
                     QStringLiteral("DataBreakpoint=0x123456789A, AddrMask=F00000000, State=On")});
    // "cafe" consists of hex digits only, yet it must stay a name in the line and resolve to the
    // symbol's address, not to 0xCAFE.
    cases.push_back({"hex-digit name",
                     CWatchpoint::FromSymbol("cafe", BP_STATE_ON, AT_READ_ONLY, AW_ANY, 0, ~0ull),
                     QStringLiteral("DataBreakpoint=cafe, AccessType=Read, State=On")});
    cases.push_back(
        {"expression with blanks",
         CWatchpoint::FromSymbol("g_sensor.samples[1 + 2]", BP_STATE_MIXED, AT_WRITE_ONLY, AW_HALF_WORD, 0,
                                 ~0ull),
         QStringLiteral("DataBreakpoint=\"g_sensor.samples[1 + 2]\", AccessSize=\"2 Bytes\", State=Mixed")});
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Label);
        const QString line = c.Record.ToString();
        // Compared for each row, so the empty text of the default record means that its line must
        // be empty too.
        EXPECT_EQ(line.toStdString(), c.Expected.toStdString());
        EXPECT_TRUE(CWatchpoint::Parse(line) == c.Record) << line.toStdString();
    }
    EXPECT_EQ(cases[1].Record.Address, counter);
    EXPECT_EQ(cases[5].Record.Address, Symbol("cafe"));
    // The symbol table has no entry for an array element, so the test only asks that the
    // expression was resolved at all; ~0 stands for an unknown address.
    EXPECT_NE(cases[6].Record.Address, ~0ull);
    EXPECT_TRUE(m_Console.Lines().isEmpty()) << m_Console.Text().toStdString();
}

TEST_F(WatchpointRecord, OddLinesReadAsDocumented)
{
    struct CASE
    {
        QString Line;
        U32 AccessType;
        U32 AccessSize;
        I32 State;
        U64 MatchValue;
        QString Console;
    };
    // Type and size are each accepted as a label, an enumerator's name or a number. A refused type
    // or size keeps its default and is reported. State differs: when it is missing the record says
    // unknown, but when it is refused, as with 7, it says off. MatchValue is read as hex without a
    // prefix, so 1F gives 0x1F, and "zz" gives 0 without a message. Unknown keys, blank items and
    // a key without a value are passed over silently.
    const CASE cases[] = {
        {"AccessType=Read/Write", AT_READ_WRITE, AW_ANY, BP_STATE_UNKNOWN, 0, {}},
        {"AccessType=AT_READ_WRITE", AT_READ_WRITE, AW_ANY, BP_STATE_UNKNOWN, 0, {}},
        {"AccessType=2", AT_READ_WRITE, AW_ANY, BP_STATE_UNKNOWN, 0, {}},
        {"AccessType=4", AT_READ_WRITE, AW_ANY, BP_STATE_UNKNOWN, 0,
         "Configuration error. not a valid access type 4"},
        {"AccessSize=4 Bytes", AT_WRITE_ONLY, AW_WORD, BP_STATE_UNKNOWN, 0, {}},
        {"AccessSize=AW_AUTO", AT_WRITE_ONLY, AW_ANY, BP_STATE_UNKNOWN, 0, {}},
        {"AccessSize=8", AT_WRITE_ONLY, AW_ANY, BP_STATE_UNKNOWN, 0,
         "Configuration error. not a valid access size 8"},
        {"AccessSize=3", AT_WRITE_ONLY, AW_ANY, BP_STATE_UNKNOWN, 0,
         "Configuration error. not a valid access size 3"},
        {"State=7", AT_WRITE_ONLY, AW_ANY, BP_STATE_OFF, 0,
         "Configuration error. not a valid breakpoint state 7"},
        {"State=On", AT_WRITE_ONLY, AW_ANY, BP_STATE_ON, 0, {}},
        {"MatchValue=zz", AT_WRITE_ONLY, AW_ANY, BP_STATE_UNKNOWN, 0, {}},
        {"MatchValue=1F, Bogus=1, , MatchValue", AT_WRITE_ONLY, AW_ANY, BP_STATE_UNKNOWN, 0x1F, {}},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Line.toStdString());
        // Each row expects only its own message, so what the row before it printed has to go
        // first.
        CConsoleLines::Clear();
        const CWatchpoint r = CWatchpoint::Parse(c.Line);
        EXPECT_EQ(r.AccessType, c.AccessType);
        EXPECT_EQ(r.AccessSize, c.AccessSize);
        EXPECT_EQ(r.State, c.State);
        EXPECT_EQ(r.MatchValue, c.MatchValue);
        EXPECT_EQ(CConsoleLines::Text().toStdString(), c.Console.toStdString());
    }
    EXPECT_TRUE(CWatchpoint::Parse(QString()) == CWatchpoint());
    // The 0x prefix makes this an address although "add" could be a name; a name that cannot be
    // resolved gives ~0 instead.
    EXPECT_EQ(CWatchpoint::Parse(QStringLiteral("DataBreakpoint=0xadd")).Address, 0xADDu);
    EXPECT_EQ(CWatchpoint::Parse(QStringLiteral("DataBreakpoint=no_such_symbol_here")).Address, ~0ull);
}

TEST_F(WatchpointRecord, LocationAndDescriptionTexts)
{
    struct CASE
    {
        const char *Label;
        CWatchpoint Record;
        const char *File;
        const char *Display;
        const char *Extras;
    };
    // Takes the record by value and returns the changed copy, so a row can build on AtAddress
    // within a single expression.
    auto with = [](CWatchpoint r, U32 type, U32 size, U64 value, U64 mask) {
        r.AccessType = type;
        r.AccessSize = size;
        r.MatchValue = value;
        r.ValueMask = mask;
        return r;
    };
    // Ignored bits that fill whole hex digits are shown as X: mask 0xFF turns 0x20000010 into
    // "2000 00XX". Mask 0x3 covers only half a digit, so the address stays whole and the extras
    // spell out the comparison: 0x20000013 & 0xFFFFFFFC = 0x20000010. Values follow the same rule:
    // 0x1234 under 0xFFFFFFF0 compares only the last digit, "0xXXX4", while 0x13 under 0xFFFFFFFE
    // leaves bit 0, "& 0x01 = 0x1". A mask that covers the full access width drops the value text.
    const CASE cases[] = {
        {"plain address", AtAddress(0x20000010), "0x20000010", "0x20000010", "Write, Automatic"},
        {"last two digits ignored", AtAddress(0x20000010, 0xFF), "0x20000010", "2000 00XX",
         "Write, Automatic"},
        {"last four ignored", with(AtAddress(0x20001234, 0xFFFF), AT_READ_WRITE, AW_WORD, 0, ~0ull),
         "0x20001234", "2000 XXXX", "Read/Write, 4 Bytes"},
        {"a mask that splits a digit", with(AtAddress(0x20000013, 0x3), AT_READ_ONLY, AW_BYTE, 0, ~0ull),
         "0x20000013", "2000 0013", "Read, 1 Byte, Addr & 0xFFFFFFFC = 0x20000010"},
        {"value in whole digits", with(AtAddress(0x100), AT_WRITE_ONLY, AW_WORD, 0x1234, 0xFFFFFFF0),
         "0x00000100", "0x100", "Write, 4 Bytes, Value = 0xXXX4"},
        {"value under a split mask", with(AtAddress(0x100), AT_WRITE_ONLY, AW_WORD, 0x13, 0xFFFFFFFE),
         "0x00000100", "0x100", "Write, 4 Bytes, Value & 0x01 = 0x1"},
        {"a word's all-ones mask compares nothing",
         with(AtAddress(0x100), AT_WRITE_ONLY, AW_WORD, 5, 0xFFFFFFFF), "0x00000100", "0x100",
         "Write, 4 Bytes"},
        {"a byte's all-ones mask compares nothing", with(AtAddress(0x100), AT_WRITE_ONLY, AW_BYTE, 5, 0xFF),
         "0x00000100", "0x100", "Write, 1 Byte"},
        {"64-bit address", AtAddress(0x123456789Aull), "0x123456789A", "0x123456789A", "Write, Automatic"},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Label);
        // The file form keeps every address digit even under a mask and pads to eight, so 0x100
        // becomes 0x00000100 here but stays 0x100 on display.
        EXPECT_EQ(c.Record.GetFileLocation().toStdString(), c.File);
        EXPECT_EQ(c.Record.GetDisplayLocation().toStdString(), c.Display);
        EXPECT_EQ(c.Record.GetExtrasText().toStdString(), c.Extras);
    }
    const CWatchpoint named =
        CWatchpoint::FromSymbol("g_counter", BP_STATE_ON, AT_WRITE_ONLY, AW_ANY, 0, ~0ull);
    EXPECT_EQ(named.GetFileLocation().toStdString(), "g_counter");
    EXPECT_EQ(named.GetDisplayLocation().toStdString(), "g_counter");
    // A function or an expression without an address makes no data breakpoint.
    EXPECT_TRUE(CWatchpoint::FromSymbol("bump", BP_STATE_ON, AT_WRITE_ONLY, AW_ANY, 0, ~0ull) ==
                CWatchpoint());
    EXPECT_TRUE(CWatchpoint::FromSymbol("1 + 2", BP_STATE_ON, AT_WRITE_ONLY, AW_ANY, 0, ~0ull) ==
                CWatchpoint());
    // The name is cut at 255 bytes, never inside a character.
    CWatchpoint longName;
    // 254 one-byte letters plus a two-byte one make 256 bytes. A cut at exactly 255 would keep
    // half of the last character, so the whole character goes and 254 remain.
    longName.SetSymbolName(QString(254, u'a') + QString::fromUtf8("\xc3\xa9"));
    EXPECT_EQ(longName.GetSymbolName().size(), 254);
}

TEST_F(WatchpointRecord, CommandArgumentForms)
{
    struct CASE
    {
        QStringList Args;
        // 0 means the first argument was an address, 1 that it was a symbol. A negative result
        // gives the position of the refused argument, so -5 is the fifth; an empty list counts as
        // a bad first argument.
        int Result;
        U64 Address;
        U64 AddrMask;
        U32 AccessType;
        U32 AccessSize;
        U64 MatchValue;
        U64 ValueMask;
    };
    const U64 cafe = Symbol("cafe");
    const U64 counter = Symbol("g_counter");
    ASSERT_NE(cafe, 0u);
    // After an address the second argument is the address mask, after a symbol it is already the
    // access type; that is why "zz" and "AT_BOGUS" both fail with -2. Numbers are read as hex with
    // or without 0x, so "12" gives 0x12. A value mask that covers the whole access width, such as
    // FF for a byte or 0xFFFFFFFF for a word, is stored as ~0, whereas 0xFFFF0000 for a word is
    // kept.
    const CASE cases[] = {
        {{"0x100", "zz"}, -2, 0, 0, 0, 0, 0, 0},
        {{"g_counter", "AT_BOGUS"}, -2, 0, 0, 0, 0, 0, 0},
        {{"no_such_symbol_here"}, -1, 0, 0, 0, 0, 0, 0},
        {{"bump"}, -1, 0, 0, 0, 0, 0, 0},
        {{}, -1, 0, 0, 0, 0, 0, 0},
        {{"0x100", "0", "AT_READ_WRITE", "AW_BOGUS"}, -4, 0, 0, 0, 0, 0, 0},
        {{"0x100", "0", "Read", "4 Bytes", "q"}, -5, 0, 0, 0, 0, 0, 0},
        {{"0x100", "0", "Read", "4 Bytes", "1", "x"}, -6, 0, 0, 0, 0, 0, 0},
        {{"0x100", "0", "AT_READ_ONLY", "AW_BYTE", "12", "FF"},
         0,
         0x100,
         0,
         AT_READ_ONLY,
         AW_BYTE,
         0x12,
         ~0ull},
        {{"0x100", "0", "AT_WRITE_ONLY", "AW_WORD", "5", "0xFFFFFFFF"},
         0,
         0x100,
         0,
         AT_WRITE_ONLY,
         AW_WORD,
         5,
         ~0ull},
        {{"0x100", "0", "AT_WRITE_ONLY", "AW_WORD", "5", "0xFFFF0000"},
         0,
         0x100,
         0,
         AT_WRITE_ONLY,
         AW_WORD,
         5,
         0xFFFF0000},
        {{"0x123456789A", "0xF00000000"},
         0,
         0x123456789Aull,
         0xF00000000ull,
         AT_WRITE_ONLY,
         AW_ANY,
         0,
         ~0ull},
        {{"0xadd"}, 0, 0xADD, 0, AT_WRITE_ONLY, AW_ANY, 0, ~0ull},
        {{"cafe"}, 1, cafe, 0, AT_WRITE_ONLY, AW_ANY, 0, ~0ull},
        {{"g_counter", "Read/Write", "AW_WORD", "7"}, 1, counter, 0, AT_READ_WRITE, AW_WORD, 7, ~0ull},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Args.join(u' ').toStdString());
        CWatchpoint r;
        // An address no row uses makes the record differ from a default one, so a failing call
        // that resets or partly fills it is noticed.
        r.Address = 0x55;
        const CWatchpoint before = r;
        // Fatal, because the field checks below depend on which kind of result the row has.
        ASSERT_EQ(CWatchpoint::FromCommandArgs(c.Args, r), c.Result);
        if (c.Result < 0) {
            EXPECT_TRUE(r == before) << "a failure leaves the record alone";
            continue;
        }
        EXPECT_EQ(r.Address, c.Address);
        EXPECT_EQ(r.AddrMask, c.AddrMask);
        EXPECT_EQ(r.AccessType, c.AccessType);
        EXPECT_EQ(r.AccessSize, c.AccessSize);
        EXPECT_EQ(r.MatchValue, c.MatchValue);
        EXPECT_EQ(r.ValueMask, c.ValueMask);
        // The arguments carry no state, so a parsed record is in use but its state is unknown.
        EXPECT_EQ(r.State, BP_STATE_UNKNOWN);
        EXPECT_EQ(r.InUse, 1);
        EXPECT_EQ(r.GetSymbolName().isEmpty(), c.Result != 1);
        // The argument list it gives designates it again.
        CWatchpoint back;
        // The same result code is required, so a symbol has to come back as a symbol and not as
        // its address.
        EXPECT_EQ(CWatchpoint::FromCommandArgs(r.GetCommandArgs(), back), c.Result);
        EXPECT_TRUE(back == r) << r.GetCommandArgs().join(u' ').toStdString();
        EXPECT_TRUE(r.MatchesCommandArgs(r.GetCommandArgs()));
    }

    const CWatchpoint counterRead =
        CWatchpoint::FromSymbol("g_counter", BP_STATE_ON, AT_READ_ONLY, AW_WORD, 0, ~0ull);
    // A symbol's list has five entries and no address mask; the address form further down has six,
    // with the mask in second place.
    EXPECT_EQ(counterRead.GetCommandArgs().join(u' ').toStdString(),
              "g_counter AT_READ_ONLY AW_WORD 0x0 0xFFFFFFFFFFFFFFFF");
    // Arguments that are left out match anything, while those given have to agree. Names are
    // compared with their case, so G_COUNTER does not match.
    EXPECT_TRUE(counterRead.MatchesCommandArgs({"g_counter"}));
    EXPECT_TRUE(counterRead.MatchesCommandArgs({"g_counter", "AT_READ_ONLY"}));
    EXPECT_FALSE(counterRead.MatchesCommandArgs({"g_counter", "AT_WRITE_ONLY"}));
    EXPECT_FALSE(counterRead.MatchesCommandArgs({"G_COUNTER"}));
    const CWatchpoint byAddress = AtAddress(0x100, 0xF);
    EXPECT_EQ(byAddress.GetCommandArgs().join(u' ').toStdString(),
              "0x100 0xF AT_WRITE_ONLY AW_ANY 0x0 0xFFFFFFFFFFFFFFFF");
    EXPECT_TRUE(byAddress.MatchesCommandArgs({"0x100"}));
    // A mask of 0 that is given explicitly is compared with the record's 0xF and fails, although
    // leaving the mask out matched.
    EXPECT_FALSE(byAddress.MatchesCommandArgs({"0x100", "0"}));
    EXPECT_FALSE(byAddress.MatchesCommandArgs({"0x104"}));
}

TEST_F(WatchpointRecord, IsTheDevicesEntryByteForByte)
{
    // Mask 0xFF00 ignores the high byte of the half word, so only the low byte is compared with
    // 0x42. The mask does not cover the full width and therefore reaches the device unchanged.
    CWatchpoint r =
        CWatchpoint::FromSymbol("g_counter", BP_STATE_ON, AT_READ_WRITE, AW_HALF_WORD, 0x42, 0xFF00);
    const WP entry = r.ToDeviceEntry();
    EXPECT_EQ(entry.Address, r.Address);
    EXPECT_EQ(entry.Data, 0x42u);
    EXPECT_EQ(entry.DataMask, 0xFF00u);
    EXPECT_EQ(entry.AccessType, AT_READ_WRITE);
    EXPECT_EQ(entry.AccessWidth, AW_HALF_WORD);
    EXPECT_STREQ(entry.WindowText, "g_counter");
    // The way back must restore the whole record, including the symbol name carried in WindowText.
    EXPECT_TRUE(CWatchpoint::FromDeviceEntry(entry) == r);
    // A half word's all-ones mask reaches the device as "not compared".
    r.ValueMask = 0xFFFF;
    EXPECT_EQ(r.ToDeviceEntry().DataMask, ~0ull);

    // QMetaType::fromName finds only registered types, so this call has to come before the two
    // lookups.
    Watchpoint_RegisterMetaTypes();
    EXPECT_TRUE(QMetaType::fromName("CWatchpoint").isValid());
    EXPECT_TRUE(QMetaType::fromName("QWatchpoints").isValid());
    const QVariant carried = QVariant::fromValue(QWatchpoints{r});
    EXPECT_TRUE(carried.value<QWatchpoints>().value(0) == r);
}
