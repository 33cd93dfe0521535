/*
 * Pins the script constant table, its lookups and the functions that turn values into text to
 * expected results. A golden file is compared with the table row by row and then used to predict
 * which row each name or label must find. Constants added with Const_Define stay in a list shared
 * by the whole process, and no test clears it. Counts are therefore checked against a lower bound
 * or a number taken just before.
 */
#include "foundation/ScriptConstants.h"
#include "foundation/NumberFormat.h"
#include "foundation/TextUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Holds its own copies of the texts, so a row outlives the line it was cut from.
struct ConstRow
{
    int Index;
    std::string Name;
    long long Value;
    std::string Label;
};

// Rows of data/constants.golden: index, name, value, label separated by tabs.
std::vector<ConstRow> ReadConstantsGolden()
{
    std::vector<ConstRow> rows;
    // The folder is a string literal joined to the file name at compile time. A file that cannot
    // be opened gives no rows, which the size check in TableMatchesGolden reports.
    std::ifstream in(TELVO_TEST_DATA_DIR "/data/constants.golden");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> fields;
        size_t start = 0;
        // Each turn cuts the text up to the next tab and moves start behind it. In "3, NAME, 5,
        // text", with tabs for the commas, the loop yields the first three fields.
        for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            fields.push_back(line.substr(start, tab - start));
        // The rest after the last tab is the label. It is added even when empty, so a line that
        // ends in a tab still has four fields.
        fields.push_back(line.substr(start));
        if (fields.size() != 4) {
            // Records the failure and goes on, so one run reports all the malformed lines.
            ADD_FAILURE() << "bad golden line: " << line;
            continue;
        }
        // stoi and stoll read decimal here, so "0x10" would be taken as 0; golden numbers must be
        // written in base ten. Text without a leading number makes them throw.
        rows.push_back({std::stoi(fields[0]), fields[1], std::stoll(fields[2]), fields[3]});
    }
    return rows;
}

bool SameNoCase(const std::string &a, const std::string &b)
{
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

// The starting value is one that no case expects, so a failed lookup cannot pass for a constant of
// 0.
I64 ValueOf(const char *text)
{
    I64 value = 0x5A5A;
    EXPECT_EQ(Const_GetValue(QString::fromLatin1(text), &value), 0) << text;
    return value;
}

} // namespace

TEST(ScriptConstantsTest, TableMatchesGolden)
{
    const std::vector<ConstRow> golden = ReadConstantsGolden();
    // Compared first and fatally: with rows missing from the golden file the loop would pass
    // without having seen the whole table.
    ASSERT_EQ(golden.size(), size_t(SCRIPT_CONST_TABLE_SIZE));
    for (const ConstRow &row : golden) {
        SCOPED_TRACE(row.Name);
        ASSERT_LT(row.Index, SCRIPT_CONST_TABLE_SIZE);
        const SCRIPT_CONST &constant = Const_Table[row.Index];
        EXPECT_STREQ(constant.Name, row.Name.c_str());
        EXPECT_EQ(constant.Value, row.Value);
        EXPECT_STREQ(constant.Label, row.Label.c_str());
        // The list starts as the table's rows in order.
        EXPECT_EQ(Const_GetAt(row.Index), &constant);
    }
    // Not an exact count, because another test may already have added constants in this process.
    EXPECT_GE(Const_GetCount(), SCRIPT_CONST_TABLE_SIZE);
}

// The same numbers are known to scripts by name and to the text functions as Util values; changing
// one side alone must fail here.
TEST(ScriptConstantsTest, LineEndingConstantsMatchTextUtil)
{
    EXPECT_EQ(Const_Find("EOL_FORMAT_WIN")->Value, Util::EolWin);
    EXPECT_EQ(Const_Find("EOL_FORMAT_UNIX")->Value, Util::EolUnix);
    EXPECT_EQ(Const_Find("EOL_FORMAT_MAC")->Value, Util::EolMac);
    EXPECT_EQ(Const_Find("EOL_FORMAT_NONE")->Value, Util::EolNone);
}

// Every name and label of the golden table, in any case, finds the first row whose
// label or name matches: the table order decides.
TEST(ScriptConstantsTest, LookupFindsFirstMatchingRow)
{
    const std::vector<ConstRow> golden = ReadConstantsGolden();
    // Label and name are tested on one row before the next is tried, so an earlier row's name wins
    // over a later row's label. The result is the golden index, which TableMatchesGolden ties to
    // the table index.
    auto firstMatch = [&](const std::string &text) {
        for (const ConstRow &row : golden)
            if (SameNoCase(row.Label, text) || SameNoCase(row.Name, text))
                return row.Index;
        return -1;
    };
    for (const ConstRow &row : golden)
        for (const std::string &text : {row.Name, row.Label}) {
            const QString lower = QString::fromStdString(text).toLower();
            EXPECT_EQ(Const_FindIndex(lower), firstMatch(text)) << text;
            EXPECT_EQ(Const_FindIndex(QString::fromStdString(text)), firstMatch(text)) << text;
        }
}

// Names, labels and numbers go through one function. A label may begin with a digit: "2 Bytes"
// gives 2 and "4 MHz" gives 4000000, while "12abc", which is no label, is refused in the next
// test.
TEST(ScriptConstantsTest, GetValueCases)
{
    const struct
    {
        const char *Text;
        I64 Value;
    } cases[] = {
        {"yes", 1},
        {"YES", 1},
        {"On", 1},
        {"true", 1},
        {"0x1", 1},
        {"1", 1},
        {"no", 0},
        {"OFF", 0},
        {"0x0", 0},
        {"DISABLED", 2}, // the label "Disabled" of BP_STATE_DISABLED comes first
        {"None", 0},     // TRACE_SOURCE_NONE, not EOL_FORMAT_NONE
        {"Automatic", 0},
        {"Binary", 2},
        {"2 Bytes", 2},
        {"RM_BREAK_AT_MAIN", 1}, // legacy name
        {"aw_auto", 0},          // legacy names ignore case
        {"\"AW_WORD\"", 4},
        {"42", 42},
        {"0x20", 32},
        {"010", 8}, // leading 0: octal
        {"-5", -5},
        {"BP_TYPE_PENDING", 5},
        {"BP_TYPE_RAM", 4},
        {"EXPORT_AS_CSV", 2},
        {"DISABLE_SAVE_ANY", -1},
        {"Do Not Save Any Session Information", -1},
        {"FREQ_4_MHZ", 4000000},
        {"4 MHz", 4000000},
        {"Save the console log", 32},
        {"TIME_ORIGIN_FIRST_DATA_SAMPLE", 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ValueOf(c.Text), c.Value) << c.Text;
}

// An unknown name is reported by the status, never as the value -1, which is the
// real value of DISABLE_SAVE_ANY.
TEST(ScriptConstantsTest, UnknownTextIsAnErrorNotMinusOne)
{
    // "0x" has no digits, and "08" is octal because of its leading 0, where 8 is not a digit. The
    // row of nines is above 18446744073709551615, the largest 64-bit number, and the last text is
    // empty once its quotes are removed.
    for (const char *text : {"bogus", "", "0x", "08", "12abc", "0b101", "99999999999999999999", "\"\""}) {
        // A failed call must leave the output untouched, so callers may set a default beforehand.
        I64 value = 77;
        EXPECT_EQ(Const_GetValue(QString::fromLatin1(text), &value), -1) << text;
        EXPECT_EQ(value, 77) << text;
    }
    // The output pointer is optional: with null the call only tells whether the text is known.
    EXPECT_EQ(Const_GetValue("DISABLE_SAVE_ANY", nullptr), 0);
}

TEST(ScriptConstantsTest, FindAndLabel)
{
    EXPECT_EQ(Const_Find(nullptr), nullptr);
    EXPECT_EQ(Const_Find("bogus"), nullptr);
    // Fatal, because the next line uses the returned pointer. Quotes and case are ignored for
    // table names.
    ASSERT_NE(Const_Find("\"aw_word\""), nullptr);
    EXPECT_STREQ(Const_Find("\"aw_word\"")->Name, "AW_WORD");
    EXPECT_EQ(Const_GetLabel("AW_WORD"), QString("4 Bytes"));
    EXPECT_EQ(Const_FindIndex("\"RM_BREAK_AT_MAIN\""), -1); // legacy names are matched as passed in
    EXPECT_EQ(Const_GetLabel("RM_BREAK_AT_MAIN"), QString("Reset & Break at Symbol"));
    // Neither an unknown nor a null name is an error here; both give an empty label.
    EXPECT_EQ(Const_GetLabel("nothing"), QString());
    EXPECT_EQ(Const_GetLabel(nullptr), QString());
}

TEST(ScriptConstantsTest, AliasPartners)
{
    const SCRIPT_CONST_ALIAS *aliases = nullptr;
    // The call returns the number of pairs and points aliases at them.
    ASSERT_EQ(Const_GetAliases(&aliases), 11);
    EXPECT_STREQ(Const_GetAliasPartner("AW_AUTO"), "AW_ANY");
    EXPECT_STREQ(Const_GetAliasPartner("AW_ANY"), "AW_AUTO");
    EXPECT_STREQ(Const_GetAliasPartner("PREF_TIMELINE_TOOLTIPS"), "PREF_TIMELINE_CURSOR_LABELS");
    // Const_GetValue accepts the same spelling and gives 0; only the partner lookup depends on
    // case.
    EXPECT_EQ(Const_GetAliasPartner("aw_auto"), nullptr); // exact comparison
    EXPECT_EQ(Const_GetAliasPartner("AW_WORD"), nullptr);
    EXPECT_EQ(Const_GetAliasPartner(nullptr), nullptr);
}

TEST(ScriptConstantsTest, DefineConstAppendsAndIsFound)
{
    const int before = Const_GetCount();
    const int index = Const_Define("MY_LIMIT", 100);
    // A new constant goes to the end, so its index equals the count before the call.
    ASSERT_EQ(index, before);
    EXPECT_EQ(Const_GetCount(), before + 1);
    EXPECT_EQ(ValueOf("my_limit"), 100);
    // A user constant has no label text of its own, so its name, in the case it was defined with,
    // serves as one.
    EXPECT_EQ(Const_GetLabel("my_limit"), QString("MY_LIMIT"));
    // Table rows stay first: a user constant cannot shadow them.
    Const_Define("AW_WORD", 9);
    // The call above is not refused, but a lookup stops at the table row and returns 4 instead of
    // 9.
    EXPECT_EQ(ValueOf("AW_WORD"), 4);
    // Names are kept to 127 characters; the list grows past any capacity.
    const std::string longName(200, 'Q');
    const int longIndex = Const_Define(longName.c_str(), -7);
    ASSERT_GE(longIndex, 0);
    // Of the 200 characters given only the first part is kept; the name is shortened, not
    // rejected.
    EXPECT_EQ(std::strlen(Const_GetAt(longIndex)->Name), size_t(SCRIPT_CONST_USER_NAME_MAX));
    for (int i = 0; i < 300; ++i)
        ASSERT_GE(Const_Define(("GROW_" + std::to_string(i)).c_str(), i), 0);
    EXPECT_EQ(ValueOf("grow_299"), 299);
    // An empty or null name is refused with -1, which cannot be mistaken for an index.
    EXPECT_EQ(Const_Define("", 1), -1);
    EXPECT_EQ(Const_Define(nullptr, 1), -1);
}

TEST(ScriptConstantsTest, ValueToNameFunctions)
{
    const struct
    {
        // A function pointer in each row lets one loop cover all the functions, which share this
        // signature. Values without a name, including gaps such as width 3 between 2 and 4, must
        // give an empty string; EXPECT_STREQ would not accept null for it.
        const char *(*Function)(U32);
        U32 Value;
        const char *Name;
    } cases[] = {
        {Const_GetAccessTypeName, 0, "AT_READ_ONLY"},
        {Const_GetAccessTypeName, 3, "AT_NO_ACCESS"},
        {Const_GetAccessTypeName, 4, ""},
        {Const_GetAccessWidthName, 2, "AW_HALF_WORD"},
        {Const_GetAccessWidthName, 4, "AW_WORD"},
        {Const_GetAccessWidthName, 3, ""},
        {Const_GetBPStateName, 3, "BP_STATE_ON_HIDDEN"},
        {Const_GetBPStateName, 5, "BP_STATE_UNKNOWN"},
        {Const_GetBPStateName, 6, ""},
        {Const_GetBPTypeName, 3, "BP_TYPE_FLASH"},
        {Const_GetBPTypeName, 4, "BP_TYPE_RAM"},
        {Const_GetBPTypeName, 5, "BP_TYPE_PENDING"},
        {Const_GetBPTypeName, 0xFFFFFFFFu, ""},
        {Const_GetTargetInterfaceName, 1, "SWD"},
        {Const_GetTargetInterfaceName, 7, "cJTAG"},
        {Const_GetTargetInterfaceName, 2, ""},
        {Const_GetHostInterfaceName, 2, "IP"},
        {Const_GetHostInterfaceName, 0, ""},
        {Const_GetDisplayFormatName, 8, "DISPLAY_FORMAT_CHAR"},
        {Const_GetDisplayFormatName, 16, "DISPLAY_FORMAT_HEX"},
        {Const_GetDisplayFormatName, 1, ""},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(c.Function(c.Value), c.Name) << c.Value;
}

// Two kinds of code share one number range. U32(-5) is 0xFFFFFFFB, with bits 31 and 0 set, so
// testing masks first would answer "no more events"; small negative codes must be recognised
// before that. Among the masks the order of tests decides too: 0x80000003 has bits 0 and 1, and
// bit 0 wins.
TEST(ScriptConstantsTest, DataEventErrorTexts)
{
    const struct
    {
        U32 Code;
        const char *Text;
    } cases[] = {
        {0x80000000u, "unknown error"},
        {0x80000003u, "no more events"}, // bit 0 is tested first
        {0x80000001u, "no more events"},
        {0x80000002u, "no more address comparison units"},
        {0x80000004u, "no more data comparison units"},
        {0x80000020u, "address mask invalid or not supported by target device"},
        {0x800000C0u, "access mask invalid or not supported by target device"}, // 0x80 before 0x40
        {0x80000040u, "value mask invalid or not supported by target device"},
        {0x00000001u, ""}, // bit 31 is part of every mask
        {0x80000008u, ""},
        {0u, ""},
        // Our probe library's codes and the device's own.
        {U32(-1), "unknown error"},
        {U32(-2), "address mask invalid or not supported by target device"},
        {U32(-3), "value mask invalid or not supported by target device"},
        {U32(-4), "no more address comparison units"},
        {U32(-100), "address beyond the probe's 32-bit range"},
        {U32(-5), "unknown error"}, // read as masks it would be "no more events"
    };
    // The table keeps codes unsigned so that masks can be written in hex; the function takes the
    // same bits as a signed number.
    for (const auto &c : cases)
        EXPECT_STREQ(Const_GetDataEventErrorText(I32(c.Code)), c.Text) << std::hex << c.Code;
}

TEST(ScriptConstantsTest, SpeedText)
{
    EXPECT_EQ(std::string(Const_GetSpeedText(4000000, true)), Util::FormatFrequency(4000000).toStdString());
    EXPECT_STREQ(Const_GetSpeedText(4000000, true), "4 MHz");
    EXPECT_STREQ(Const_GetSpeedText(12500, true), "12.5 kHz");
    EXPECT_STREQ(Const_GetSpeedText(4000000, false), "4000000");
    // The special speeds read the same with and without a unit: 0 and 65535 are words, not
    // frequencies, and a negative speed is shown as "0".
    for (bool withUnit : {true, false}) {
        EXPECT_STREQ(Const_GetSpeedText(0, withUnit), "Automatic");
        EXPECT_STREQ(Const_GetSpeedText(65535, withUnit), "Adaptive");
        EXPECT_STREQ(Const_GetSpeedText(-5, withUnit), "0");
    }
}

// "12.5 kHz" is 12.5 * 1000 = 12500. "3 GHz" is 3000000000, above the I32 limit of 2147483647, so
// it gives -1. The limit must be tested while the number is still a double, because converting
// 1e300 to an integer has no defined result.
TEST(ScriptConstantsTest, ParseSpeed)
{
    const struct
    {
        const char *Text;
        I32 Speed;
    } cases[] = {
        {"auto", 0},        {"AUTOMATIC", 0},  {"MAX", 1000000}, {"adaptive", 0xFFFF}, {"12.5 kHz", 12500},
        {"4 MHz", 4000000}, {"4MHz", 4000000}, {"1000", 1000},   {"1.5 Hz", 1}, // truncated
        {"fast", -1},       {"", -1},          {"-5 kHz", -1}, // a negative frequency is no speed
        {"3 GHz", -1},                                         // beyond 32 bits
        {"1e300 Hz", -1},                                      // no undefined conversion
    };
    for (const auto &c : cases)
        EXPECT_EQ(Const_ParseSpeed(c.Text), c.Speed) << c.Text;
    // Null is answered like unknown text, so callers need only one check.
    EXPECT_EQ(Const_ParseSpeed(nullptr), -1);
}
