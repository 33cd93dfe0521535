/*
 * Exercises the system variable table through its public functions: lookup, parsing, setting,
 * resetting, text output, device storage and stored preferences. The table and its set marks are
 * global, so the fixtures put the rows back to their defaults before and after each test. A test
 * takes a row by id, changes it through the setters and then compares the value slot, the saved
 * copy, the default and the set mark, which change independently. Three interface rows have their
 * value in a device parameter block that can be exchanged at run time. The preference tests add a
 * temporary home directory and pass values through a settings file, where saving has to come
 * before the table is initialised again and loading after it.
 */
#include "foundation/SysVars.h"

#include "foundation/Registry.h"
#include "foundation/ScriptConstants.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstring>

namespace {

SYS_VAR *Row(int id)
{
    return SysVar_GetRow(id);
}

// Reads the value slot as zero-terminated Latin-1 text, so the id must be that of a string
// variable inside the table; a number's slot has no terminator to stop at.
QString CurrentText(int id)
{
    return QString::fromLatin1(static_cast<const char *>(Row(id)->Value));
}

class SysVarsTest : public ::testing::Test
{
protected:
    void SetUp() override { ResetAll(); }
    void TearDown() override { ResetAll(); }

    // Defaults everywhere, the device rows on the foundation's own block at 0.
    static void ResetAll()
    {
        // Dropping the source comes first: the parameter pointers fetched below then lead to the
        // foundation's own block and not to a block that a test installed.
        SysVar_SetDeviceParamSource(nullptr);
        // SysVar_Init leaves device values as they are, so a speed left by one test would reach
        // the next unless these three words are cleared by hand.
        for (const int param : {SYSVAR_DEVICE_PARAM_TIF_SPEED, SYSVAR_DEVICE_PARAM_SCAN_CHAIN_POS,
                                SYSVAR_DEVICE_PARAM_SCAN_CHAIN_LEN})
            *SysVar_GetDeviceParamPtr(param) = 0;
        // Puts the other rows back to their defaults and clears the set marks, which several tests
        // expect to find clear.
        SysVar_Init();
    }
};

// ---- The table

// One line per variable as the golden file writes it.
QString DescribeRow(const SYS_VAR *row)
{
    // The loop runs over the names, so a row that has only two range bounds and no names gets an
    // empty choices field; its bounds still appear in the range field. The number -999 marks a
    // name that has no value beside it.
    QStringList choices;
    const QStringList names = SysVar_GetChoiceNames(row);
    const QList<I64> values = SysVar_GetChoiceValues(row);
    for (int i = 0; i < names.size(); ++i)
        choices.append(QStringLiteral("%1=%2").arg(names[i]).arg(i < values.size() ? values[i] : -999));
    // The fields are joined by tabs in a fixed order. Changing a field or its order means changing
    // each row of the golden file as well.
    return QStringList{QString::number(row->Id),
                       QString::fromLatin1(row->Name),
                       QString::fromLatin1(row->Type->TypeName()),
                       row->ProjectFlag ? "P" : "-",
                       SysVar_GetValueText(row),
                       choices.join(';'),
                       SysVar_GetRangeText(row),
                       QString::fromLatin1(row->Label),
                       QString::fromLatin1(row->Description)}
        .join('\t');
}

TEST_F(SysVarsTest, TableMatchesTheGoldenFile)
{
    QFile golden(QStringLiteral(TELVO_TEST_DATA_DIR) + "/data/sysvars.golden");
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly | QIODevice::Text)) << golden.fileName().toStdString();
    QStringList expected;
    QTextStream stream(&golden);
    while (!stream.atEnd()) {
        const QString line = stream.readLine();
        // Lines starting with # are skipped. Every other line counts as a row, even an empty one,
        // and its position among them is the id it is compared with.
        if (!line.startsWith('#'))
            expected.append(line);
    }
    // A fatal check, because the loop below indexes the expected lines by id and would run past
    // the end of a shorter list.
    ASSERT_EQ(expected.size(), SYSVAR_COUNT);
    for (int id = 0; id < SYSVAR_COUNT; ++id) {
        const SYS_VAR *row = Row(id);
        ASSERT_EQ(row->Id, U64(id));
        // Fatal as well, since DescribeRow calls through the type pointer.
        ASSERT_NE(row->Type, nullptr);
        EXPECT_NE(row->Value, nullptr) << id;
        EXPECT_NE(row->Default, nullptr) << id;
        EXPECT_NE(row->Saved, nullptr) << id;
        EXPECT_EQ(DescribeRow(row), expected[id]) << "row " << id;
        // The name has to lead back to the same id, so a name used by two rows would fail for one
        // of them.
        EXPECT_EQ(SysVar_FindIndex(QString::fromLatin1(row->Name), true), id);
        EXPECT_FALSE(SysVar_IsModified(row)) << id;
    }
    // The last valid id is SYSVAR_COUNT - 1; an id on either side of the table gives a null row.
    EXPECT_EQ(Row(SYSVAR_COUNT), nullptr);
    EXPECT_EQ(Row(-1), nullptr);
}

TEST_F(SysVarsTest, ValueSlotsHaveTheWidthOfTheirType)
{
    // Writing all ones must stay inside the slot: the neighbouring row keeps its value.
    for (const int id :
         {int(VAR_BREAK_AT_THIS_PC), int(VAR_TRACE_PORT_DELAY_0), int(PREF_MAX_POWER_SAMPLES)}) {
        // The neighbour is read before the write, so the comparison holds whatever its default is.
        // The ids chosen must not be the last row, as id + 1 has to exist.
        const U64 next = SysVar_GetValue(Row(id + 1));
        ASSERT_EQ(SysVar_SetValue(Row(id), ~0ull, false), 0);
        EXPECT_EQ(SysVar_GetValue(Row(id + 1)), next) << id;
    }
    EXPECT_EQ(SysVar_GetValue(Row(VAR_BREAK_AT_THIS_PC)), ~0ull);
    // Four bytes of ones come back as 0xFFFFFFFF with the upper half zero: reading does not extend
    // the sign. A caller that wants the signed number has to cast to I32 first, which gives -1.
    EXPECT_EQ(SysVar_GetValue(Row(VAR_TRACE_PORT_DELAY_0)), 0xFFFFFFFFull);
    EXPECT_EQ(I32(SysVar_GetValue(Row(VAR_TRACE_PORT_DELAY_0))), -1);
}

// ---- Lookup

TEST_F(SysVarsTest, FindIndexByNumberNameAndLegacyName)
{
    struct Case
    {
        const char *text;
        bool caseSensitive;
        int id;
    };
    // Numbers are read with their base prefix: 0x51 is 5 * 16 + 1 = 81, and 0121 is 64 + 16 + 1 =
    // 81. A text that is no valid id is then tried as a name, and -1 means nothing matched. The
    // case flag affects current names, while a legacy name has to match exactly with either
    // setting.
    const Case cases[] = {
        {"81", false, 81},
        {"0x51", false, 81},
        {"0121", false, 81}, // leading 0: octal
        {"0", true, 0},
        {"114", true, 114},
        {"116", false, -1}, // not an id, so a name, and there is none
        {"-1", false, -1},
        {"pref_show_tooltips", false, 81},
        {"pref_show_tooltips", true, -1},
        {"PREF_SHOW_TOOLTIPS", true, 81},
        {"PREF_SHOW_SIDEBAR_SRC", true, 69},
        {"PREF_SHOW_SIDEBAR_SRC", false, 69},
        {"pref_show_sidebar_src", false, -1}, // legacy names count case
        {"PREF_DATA_GRAPH_DATA_LIMIT", false, 50},
        {"PREF_PREPEND_FUNC_CLASS_NAMES", true, 61},
        {"", false, -1},
        {"VAR_", false, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SysVar_FindIndex(c.text, c.caseSensitive), c.id) << c.text << " " << c.caseSensitive;
}

TEST_F(SysVarsTest, FindIgnoresCaseButNotLegacyNames)
{
    EXPECT_EQ(SysVar_Find("pref_show_tooltips"), Row(81));
    EXPECT_EQ(SysVar_Find("0x51"), Row(81));
    // SysVar_FindIndex turns this legacy name into 50, but SysVar_Find does not follow legacy
    // names. Callers that must accept old scripts therefore cannot swap one function for the
    // other.
    EXPECT_EQ(SysVar_Find("PREF_DATA_GRAPH_DATA_LIMIT"), nullptr);
    EXPECT_EQ(SysVar_Find("116"), nullptr);

    // Maps a legacy name to its current one. A name that is already current has no target and
    // gives an empty text, so following aliases ends after this step.
    EXPECT_EQ(SysVar_GetAliasTarget("PREF_SHOW_CODE_PROFILE_ASM"), "PREF_SHOW_EXEC_COUNTERS_ASM");
    EXPECT_EQ(SysVar_GetAliasTarget("PREF_SHOW_EXEC_COUNTERS_ASM"), "");
    EXPECT_EQ(SysVar_GetName(114), "PREF_TRACE_SYNC_WITH_CODE");
    EXPECT_EQ(SysVar_GetName(115), "PREF_TRACE_QEMU_EXEC_LOG");
    EXPECT_EQ(SysVar_GetName(116), "");
    EXPECT_EQ(SysVar_GetName(-1), "");
}

TEST_F(SysVarsTest, GetIndexAcceptsOnlyRowsOfTheTable)
{
    EXPECT_EQ(SysVar_GetIndex(Row(0)), 0);
    EXPECT_EQ(SysVar_GetIndex(Row(114)), 114);
    EXPECT_EQ(SysVar_GetIndex(nullptr), -1);
    // The copy still carries Id 5, yet it is refused: the index comes from where the row lies and
    // not from its Id field.
    SYS_VAR copy = *Row(5);
    EXPECT_EQ(SysVar_GetIndex(&copy), -1);
    // Eight bytes into row 5 is inside the table's memory but not at the start of a row, so a
    // plain check of the table's bounds would let it through.
    const auto inside = reinterpret_cast<const SYS_VAR *>(reinterpret_cast<const char *>(Row(5)) + 8);
    EXPECT_EQ(SysVar_GetIndex(inside), -1);
    // Row 115 is the last one, so this pointer is just past the end. It is compared but not read
    // through.
    EXPECT_EQ(SysVar_GetIndex(Row(115) + 1), -1);
}

// ---- Parsing values

TEST_F(SysVarsTest, ParseValueForSelectionsAndNumbers)
{
    struct Case
    {
        int id;
        const char *text;
        bool ok;
        I64 value;
    };
    // For a row with choices the text is tried as a name or script constant, then as a choice
    // value, then as an index. With the access width, "1" is the value 1 although it could also be
    // an index, "3" is no value and so picks index 3, which holds 4, and "7" is neither. A refusal
    // gives -1 in the rows with choices here, but 0 for "abc" on the core clock, so the flag and
    // not the number tells failure.
    const Case cases[] = {
        {VAR_ACCESS_WIDTH, "2 bytes", true, 2}, // choice name, ignoring case
        {VAR_ACCESS_WIDTH, "AW_WORD", true, 4}, // script constant among the choices
        {VAR_ACCESS_WIDTH, "4 Bytes", true, 4}, // choice name (also the constant's label)
        {VAR_ACCESS_WIDTH, "1", true, 1},       // a choice value wins over the index
        {VAR_ACCESS_WIDTH, "3", true, 4},       // index 3
        {VAR_ACCESS_WIDTH, "0x2", true, 2},     // value with base prefix
        {VAR_ACCESS_WIDTH, "7", false, -1},
        {VAR_ACCESS_WIDTH, "RM_RESET_AND_RUN", true, 2}, // a constant whose value is a choice value
        {VAR_ACCESS_WIDTH, "", false, -1},
        {VAR_TIF_SPEED, "4 MHz", true, 4000000},
        {VAR_TIF_SPEED, "Adaptive Speed", true, 0xFFFF},
        {VAR_TIF_SPEED, "22", true, 50000000}, // the last index
        {VAR_TIF_SPEED, "23", false, -1},
        {VAR_TRACE_CORE_CLOCK, "72 MHz", true, 72000000},
        {VAR_TRACE_CORE_CLOCK, "0x10", true, 16},
        {VAR_TRACE_CORE_CLOCK, "-5", true, -5},
        {VAR_TRACE_CORE_CLOCK, "abc", false, 0},
        {VAR_TRACE_PORT_DELAY_0, "-2000", true, -2000},
        {VAR_SWO_SPEED, "max", true, 1000000},
        {VAR_BREAK_AT_THIS_SYMBOL, "main", false, -1}, // string variables take no number
    };
    for (const Case &c : cases) {
        // Starts as the opposite of the expected result, so a call that forgot to write the flag
        // would fail the check below.
        bool ok = !c.ok;
        EXPECT_EQ(SysVar_ParseValue(Row(c.id), c.text, &ok), c.value) << c.id << " " << c.text;
        EXPECT_EQ(ok, c.ok) << c.id << " " << c.text;
    }
    // A null row or null text returns -1 before the flag is written, so a caller has to initialise
    // the flag itself.
    bool untouched = true;
    EXPECT_EQ(SysVar_ParseValue(nullptr, "1", &untouched), -1);
    EXPECT_EQ(SysVar_ParseValue(Row(0), nullptr, &untouched), -1);
    EXPECT_TRUE(untouched);
    // The flag pointer is optional.
    EXPECT_EQ(SysVar_ParseValue(Row(0), "2 Bytes", nullptr), 2);
}

TEST_F(SysVarsTest, SetFromTextGoesThroughTheTypeAndCountsAsSet)
{
    // The quotes around the choice name are accepted and do not take part in the match.
    EXPECT_EQ(SysVar_SetValueFromText(Row(VAR_RESET_MODE), "\"Reset & Run\"", true), 0);
    EXPECT_EQ(SysVar_GetValue(Row(VAR_RESET_MODE)), 2u);
    // The last argument was true, so the saved copy received the value too; four bytes is the
    // width of this slot.
    EXPECT_EQ(std::memcmp(Row(VAR_RESET_MODE)->Saved, Row(VAR_RESET_MODE)->Value, 4), 0);
    EXPECT_TRUE(SysVar_IsSet(Row(VAR_RESET_MODE)));

    // A refused text changes nothing, but the variable was still asked to be set.
    EXPECT_LT(SysVar_SetValueFromText(Row(PREF_CALLSTACK_DEPTH_LIMIT), "100001", false), 0);
    EXPECT_EQ(SysVar_GetValue(Row(PREF_CALLSTACK_DEPTH_LIMIT)), 50u);
    EXPECT_TRUE(SysVar_IsSet(Row(PREF_CALLSTACK_DEPTH_LIMIT)));

    EXPECT_EQ(SysVar_SetValueFromText(nullptr, "1", false), -1);
    EXPECT_EQ(SysVar_SetValueFromText(Row(0), nullptr, false), -1);
    // With a null text the call returns before marking the row, unlike the refused text above,
    // which leaves the mark behind.
    EXPECT_FALSE(SysVar_IsSet(Row(0)));
}

TEST_F(SysVarsTest, StringVariablesAreSetOnlyFromText)
{
    SYS_VAR *symbol = Row(VAR_BREAK_AT_THIS_SYMBOL);
    EXPECT_TRUE(SysVar_IsString(symbol));
    EXPECT_FALSE(SysVar_HasChoices(symbol));
    // A number is refused for a string variable without marking it as set. A refused text on a
    // number variable does mark it.
    EXPECT_EQ(SysVar_SetValue(symbol, 1, true), -1);
    EXPECT_EQ(CurrentText(VAR_BREAK_AT_THIS_SYMBOL), "main");
    EXPECT_FALSE(SysVar_IsSet(symbol));

    ASSERT_EQ(SysVar_SetValueFromText(symbol, "mainLoop", false), 0);
    EXPECT_EQ(CurrentText(VAR_BREAK_AT_THIS_SYMBOL), "mainLoop");
    EXPECT_EQ(SysVar_GetValueText(symbol), "mainLoop");
    EXPECT_EQ(SysVar_GetValueText(symbol, 5), "mainLoop"); // a given value is ignored for texts
    EXPECT_TRUE(SysVar_IsModified(symbol));                // differs although both start with "main"
    // The last argument of the set call was false, so the saved copy keeps the old text while the
    // current value changes.
    EXPECT_EQ(QString::fromLatin1(static_cast<const char *>(symbol->Saved)), "main");

    SysVar_ResetToDefault(VAR_BREAK_AT_THIS_SYMBOL);
    EXPECT_EQ(CurrentText(VAR_BREAK_AT_THIS_SYMBOL), "main");
    EXPECT_FALSE(SysVar_IsModified(symbol));
}

// ---- Setting, resetting, set tracking

TEST_F(SysVarsTest, SetValueWritesTheSlotWidthAndOptionallyTheSavedCopy)
{
    SYS_VAR *clock = Row(VAR_TRACE_CORE_CLOCK);
    // The number needs 33 bits, so reading it back whole shows that the slot is eight bytes wide.
    ASSERT_EQ(SysVar_SetValue(clock, 0x123456789ull, false), 0);
    EXPECT_EQ(SysVar_GetValue(clock), 0x123456789ull);
    U64 saved = 0;
    // The saved copy is reached through an untyped pointer, so its bytes are copied into a
    // variable of the slot's width. It still holds the default, as saving was not asked for.
    std::memcpy(&saved, clock->Saved, sizeof saved);
    EXPECT_EQ(saved, 100000000u);
    EXPECT_TRUE(SysVar_IsModified(clock));

    SYS_VAR *depth = Row(PREF_CALLSTACK_DEPTH_LIMIT);
    // 0x100000007 is 2^32 + 7. The upper part is dropped without an error, and the value and the
    // saved copy both end up as 7.
    ASSERT_EQ(SysVar_SetValue(depth, 0x100000007ull, true), 0); // low 4 bytes only
    EXPECT_EQ(SysVar_GetValue(depth), 7u);
    U32 saved32 = 0;
    std::memcpy(&saved32, depth->Saved, sizeof saved32);
    EXPECT_EQ(saved32, 7u);

    EXPECT_EQ(SysVar_SetValue(nullptr, 1, true), -1);
}

TEST_F(SysVarsTest, SetTrackingAndResetToDefault)
{
    for (int id = 0; id < SYSVAR_COUNT; ++id)
        ASSERT_FALSE(SysVar_IsSet(Row(id))) << id;
    EXPECT_FALSE(SysVar_IsSet(nullptr));

    SysVar_SetValue(Row(PREF_TAB_SPACING), 4, false);
    EXPECT_TRUE(SysVar_IsSet(Row(PREF_TAB_SPACING)));
    EXPECT_TRUE(SysVar_IsModified(Row(PREF_TAB_SPACING)));
    // Goes back to the default of 2, after which the row no longer counts as modified. Being set
    // and being modified are separate: the next reset marks an untouched row as set although its
    // value stays the default.
    SysVar_ResetToDefault(PREF_TAB_SPACING);
    EXPECT_EQ(SysVar_GetValue(Row(PREF_TAB_SPACING)), 2u);
    EXPECT_FALSE(SysVar_IsModified(Row(PREF_TAB_SPACING)));

    SysVar_ResetToDefault(VAR_TRACE_PORT_DELAY_1); // a reset counts as setting it
    EXPECT_TRUE(SysVar_IsSet(Row(VAR_TRACE_PORT_DELAY_1)));
    SysVar_ResetToDefault(SYSVAR_COUNT); // ignored
    SysVar_ResetToDefault(-1);

    // Initialising clears the set marks, which resetting a single row does not do.
    SysVar_Init();
    EXPECT_FALSE(SysVar_IsSet(Row(PREF_TAB_SPACING)));
}

TEST_F(SysVarsTest, ResetSystemVariablesLeavesPreferencesAndTheDeviceAlone)
{
    // These writes also fill the saved copies, so the reset has to restore both places. The rows
    // cover a number, a text, a device value and two rows whose names start with PREF_.
    SysVar_SetValue(Row(VAR_RESET_MODE), 0, true);
    SysVar_SetValueFromText(Row(VAR_MEM_ZONE_RUNNING), "AHB", true);
    SysVar_SetValue(Row(VAR_TIF_SPEED), 4000000, true);
    // This row belongs to neither group in practice: the reset below leaves it at 0, and
    // PreferencesSurviveARun shows that it is not stored with the preferences either.
    SysVar_SetValue(Row(PREF_ASK_MAX_SYM_MEMBERS), 0, true);
    SysVar_SetValue(Row(PREF_TAB_SPACING), 8, true);

    SysVar_ResetSystemVariables();
    EXPECT_EQ(SysVar_GetValue(Row(VAR_RESET_MODE)), 1u);
    U32 saved = 0;
    std::memcpy(&saved, Row(VAR_RESET_MODE)->Saved, sizeof saved);
    EXPECT_EQ(saved, 1u);
    EXPECT_EQ(CurrentText(VAR_MEM_ZONE_RUNNING), "Default");
    EXPECT_EQ(SysVar_GetValue(Row(VAR_TIF_SPEED)), 4000000u); // the device keeps its setting
    EXPECT_EQ(SysVar_GetValue(Row(PREF_ASK_MAX_SYM_MEMBERS)), 0u);
    EXPECT_EQ(SysVar_GetValue(Row(PREF_TAB_SPACING)), 8u);
}

// ---- Texts

TEST_F(SysVarsTest, ValueTextOfAGivenValueChangesNothing)
{
    SYS_VAR *speed = Row(VAR_TIF_SPEED);
    EXPECT_EQ(SysVar_GetValueText(speed, 4000000), "4 MHz");
    EXPECT_EQ(SysVar_GetValueText(speed, 0xFFFF), "Adaptive Speed");
    // Not a choice: shown as a frequency.
    EXPECT_EQ(SysVar_GetValueText(speed, 4500000), QString::fromLatin1(Const_GetSpeedText(4500000, true)));
    // The calls above formatted other values, yet the current value is still 0, shown as "Auto
    // Speed", and the row is not marked as set.
    EXPECT_EQ(SysVar_GetValueText(speed), "Auto Speed");
    EXPECT_FALSE(SysVar_IsSet(speed));

    // This row prints as unsigned, so 2^64 - 2 appears in full; the port delay below prints the
    // same kind of bit pattern as a negative number.
    EXPECT_EQ(SysVar_GetValueText(Row(VAR_TRACE_FILE_MAX_SIZE), 0xFFFFFFFFFFFFFFFEull),
              "18446744073709551614");
    EXPECT_EQ(SysVar_GetValueText(Row(VAR_TRACE_PORT_DELAY_2), U64(-7)), "-7");
    // Out of range for the type: the range message never reaches the caller.
    EXPECT_EQ(SysVar_GetValueText(Row(PREF_MAX_SYMBOL_MEMBERS), 100001),
              QString::fromLatin1(Const_GetSpeedText(100001, true)));
    // The refused value was not stored: the default of 512 is still there.
    EXPECT_EQ(SysVar_GetValue(Row(PREF_MAX_SYMBOL_MEMBERS)), 512u);

    EXPECT_EQ(SysVar_GetValueTextById(VAR_CONNECT_MODE, 2), "Attach & Halt Program");
    EXPECT_EQ(SysVar_GetValueTextById(SYSVAR_COUNT, 0), "");
    EXPECT_EQ(SysVar_GetValueText(nullptr), "");
}

TEST_F(SysVarsTest, ChoicesAndRanges)
{
    const QStringList speeds = SysVar_GetChoiceNames(Row(VAR_TIF_SPEED));
    // 23 names give the indexes 0 to 22, which is why the parse test accepts "22" and refuses "23"
    // for this row.
    ASSERT_EQ(speeds.size(), 23);
    EXPECT_EQ(speeds.first(), "Auto Speed");
    EXPECT_EQ(SysVar_GetChoiceValues(Row(VAR_TIF_SPEED)).at(1), 0xFFFF);

    // A row with a range has no names, and its value list holds the two bounds. Code that walks
    // both lists together must not assume equal lengths.
    EXPECT_TRUE(SysVar_GetChoiceNames(Row(VAR_TIF_SCAN_CHAIN_POS)).isEmpty());
    EXPECT_EQ(SysVar_GetChoiceValues(Row(VAR_TIF_SCAN_CHAIN_POS)), (QList<I64>{0, 1000000000}));

    EXPECT_EQ(SysVar_GetRangeText(Row(PREF_SESSION_SAVE_FLAGS)), "0 - 4294967295");  // R32
    EXPECT_EQ(SysVar_GetRangeText(Row(VAR_TRACE_CORE_CLOCK)), "0 - 0");              // R64: no signed number
    EXPECT_EQ(SysVar_GetRangeText(Row(VAR_TRACE_PORT_DELAY_0)), "-100000 - 100000"); // signed order
    EXPECT_EQ(SysVar_GetRangeText(Row(VAR_TIF_SPEED)), "0 - 50000000");              // sorted choices
    EXPECT_EQ(SysVar_GetRangeText(nullptr), "");
    EXPECT_TRUE(SysVar_GetChoiceNames(nullptr).isEmpty());
}

// ---- Device seam

U32 g_deviceBlock[SYSVAR_DEVICE_PARAM_COUNT];

// Parameter ids start at 1, so id 6 lies at index 5. An id outside the range leads to the first
// word, the same rule the foundation's own block follows, so the result is never null.
U32 *DeviceParam(int paramId)
{
    return &g_deviceBlock[paramId >= 1 && paramId <= SYSVAR_DEVICE_PARAM_COUNT ? paramId - 1 : 0];
}

TEST_F(SysVarsTest, InterfaceRowsWriteTheDeviceConfiguration)
{
    // The foundation's own block until the device installs its storage.
    EXPECT_EQ(Row(VAR_TIF_SPEED)->Value, SysVar_GetDeviceParamPtr(SYSVAR_DEVICE_PARAM_TIF_SPEED));
    EXPECT_EQ(SysVar_GetDeviceParamPtr(0), SysVar_GetDeviceParamPtr(99)); // any other id: the start

    std::memset(g_deviceBlock, 0, sizeof g_deviceBlock);
    // From here on the value pointers of the interface rows lead into g_deviceBlock, so the writes
    // below land there directly, with or without the saved copy.
    SysVar_SetDeviceParamSource(DeviceParam);
    ASSERT_EQ(SysVar_SetValueFromText(Row(VAR_TIF_SPEED), "4 MHz", true), 0);
    ASSERT_EQ(SysVar_SetValueFromText(Row(VAR_TIF_SCAN_CHAIN_POS), "3", true), 0);
    ASSERT_EQ(SysVar_SetValue(Row(VAR_TIF_SCAN_CHAIN_LEN), 5, false), 0);
    // Ids 6, 10 and 11 are the speed, the scan chain position and the scan chain length.
    EXPECT_EQ(g_deviceBlock[6 - 1], 4000000u);
    EXPECT_EQ(g_deviceBlock[10 - 1], 3u);
    EXPECT_EQ(g_deviceBlock[11 - 1], 5u);
    EXPECT_TRUE(SysVar_IsModified(Row(VAR_TIF_SPEED)));

    SysVar_Init(); // the device keeps its own values
    EXPECT_EQ(g_deviceBlock[6 - 1], 4000000u);
    EXPECT_EQ(SysVar_GetValueText(Row(VAR_TIF_SPEED)), "4 MHz");

    SysVar_SetDeviceParamSource(nullptr);
    EXPECT_EQ(Row(VAR_TIF_SPEED)->Value, SysVar_GetDeviceParamPtr(SYSVAR_DEVICE_PARAM_TIF_SPEED));
    // The row points at the foundation's block again, so this write must not reach the block that
    // was just detached.
    SysVar_SetValue(Row(VAR_TIF_SPEED), 0, false);
    EXPECT_EQ(g_deviceBlock[6 - 1], 4000000u);
}

// ---- Preferences through a real settings file

class SysVarPreferencesTest : public SysVarsTest
{
protected:
    // The order matters: the environment and the settings path are redirected before StartRun, or
    // the registry would be read from the user's own configuration. The base SetUp is not called,
    // so ResetAll is called here instead.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Has to be read before HOME changes. QSettings has no function that returns its path, so
        // this is what TearDown puts back.
        m_defaultConfigPath = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        // qgetenv returns a null array for a variable that is not set, and TearDown uses this to
        // tell unset from empty.
        for (const char *name : kEnvNames)
            m_savedEnv.append(qgetenv(name));
        qputenv("HOME", m_dir.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (m_dir.path() + "/config").toUtf8());
        qputenv("XDG_DATA_HOME", (m_dir.path() + "/data").toUtf8());
        // QSettings may already have worked out its default paths earlier in the process, so
        // changing the environment alone could come too late.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path() + "/config");
        ResetAll();
        StartRun();
    }

    void TearDown() override
    {
        // Drops the registry loaded from the temporary directory before the paths change back, so
        // the next user of the registry does not see this test's entries.
        CRegistry::Discard();
        for (int i = 0; i < 3; ++i) {
            // A variable that did not exist before is removed again; writing it back as an empty
            // text would leave it defined.
            if (m_savedEnv[i].isNull())
                qunsetenv(kEnvNames[i]);
            else
                qputenv(kEnvNames[i], m_savedEnv[i]);
        }
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_defaultConfigPath);
        ResetAll();
    }

    // What the main window does when it is built, and at exit.
    static void StartRun()
    {
        // Without this, entries kept in memory could hide what is really in the file.
        CRegistry::Discard();
        ASSERT_EQ(CRegistry::Load(), 0);
        // Initialising has to come before loading, since it puts the rows back to their defaults
        // and would wipe out loaded preferences.
        SysVar_Init();
        SysVar_LoadPreferences();
    }
    static void EndRun()
    {
        // The rows are copied to the registry before they are initialised; in the other order the
        // defaults would be stored. Clearing the rows also means that a value seen in the next run
        // came from the file.
        SysVar_SavePreferences();
        SysVar_Init();
        ASSERT_EQ(CRegistry::Save(), 0);
        CRegistry::Discard();
    }

    // Reads the file through its own QSettings object and not through the registry, so it shows
    // what was written by EndRun. A missing entry gives an empty text.
    QString StoredText(const char *name) const
    {
        QSettings store(m_dir.path() + "/config/Morvex/Telvo.conf", QSettings::IniFormat);
        return store.value(QStringLiteral("AppData/Preferences/Preferences/") + name).toString();
    }

    static constexpr const char *kEnvNames[3] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"};
    QTemporaryDir m_dir;
    QString m_defaultConfigPath;
    QList<QByteArray> m_savedEnv;
};

TEST_F(SysVarPreferencesTest, LoadingMarksEveryPreferenceSetAndNoSystemVariable)
{
    // SetUp has already done one load from an empty store. Loading marks the preferences as set
    // even if there was no entry for them, while ids below SYSVAR_FIRST_PREF stay unmarked.
    for (int id = 0; id < SYSVAR_COUNT; ++id)
        EXPECT_EQ(SysVar_IsSet(Row(id)), id >= SYSVAR_FIRST_PREF) << id;
    for (int id = 0; id < SYSVAR_COUNT; ++id)
        EXPECT_FALSE(SysVar_IsModified(Row(id))) << id; // an empty store gives the defaults
}

TEST_F(SysVarPreferencesTest, PreferencesSurviveARun)
{
    SysVar_SetValue(Row(PREF_TAB_SPACING), 8, false);
    SysVar_SetValue(Row(PREF_TERMINAL_DATA_LIMIT), 0xFFFFFFFF, false);
    // Three thousand million is above 2^31 - 1 and the next value needs 45 bits, so both would
    // come back damaged if they were stored as signed 32-bit numbers.
    SysVar_SetValue(Row(PREF_MAX_POWER_SAMPLES), 3000000000ull, false);
    SysVar_SetValue(Row(PREF_DATA_SAMPLING_DATA_LIMIT), 0x123456789ABCull, false);
    SysVar_SetValue(Row(PREF_ASK_MAX_SYM_MEMBERS), 0, false); // named like one, but no preference
    SysVar_SetValue(Row(VAR_TRACE_MAX_INST_CNT), 5, false);   // system variables are not kept
    EndRun();

    EXPECT_EQ(StoredText("PREF_MAX_POWER_SAMPLES"), "3000000000");
    // A four-byte preference is stored as a signed number, so 0xFFFFFFFF is written as -1. The
    // eight-byte one above keeps its positive form.
    EXPECT_EQ(StoredText("PREF_TERMINAL_DATA_LIMIT"), "-1");
    EXPECT_EQ(StoredText("PREF_ASK_MAX_SYM_MEMBERS"), "");
    EXPECT_EQ(StoredText("VAR_TRACE_MAX_INST_CNT"), "");

    StartRun();
    EXPECT_EQ(SysVar_GetValue(Row(PREF_TAB_SPACING)), 8u);
    EXPECT_EQ(SysVar_GetValue(Row(PREF_TERMINAL_DATA_LIMIT)), 0xFFFFFFFFu);
    EXPECT_EQ(SysVar_GetValue(Row(PREF_MAX_POWER_SAMPLES)), 3000000000ull);
    EXPECT_EQ(SysVar_GetValue(Row(PREF_DATA_SAMPLING_DATA_LIMIT)), 0x123456789ABCull);
    EXPECT_EQ(SysVar_GetValue(Row(PREF_ASK_MAX_SYM_MEMBERS)), 1u);
    EXPECT_EQ(SysVar_GetValue(Row(VAR_TRACE_MAX_INST_CNT)), 10000000u);
    // Loading fills the saved copy along with the value.
    EXPECT_EQ(std::memcmp(Row(PREF_MAX_POWER_SAMPLES)->Saved, Row(PREF_MAX_POWER_SAMPLES)->Value, 8), 0);
}

TEST_F(SysVarPreferencesTest, StoredFormsFromOlderRunsAndDamagedEntries)
{
    CRegistry::Discard();
    {
        // The inner block matters: the QSettings destructor writes the entries to the file, which
        // has to happen before StartRun reads it.
        QSettings store(m_dir.path() + "/config/Morvex/Telvo.conf", QSettings::IniFormat);
        const QString group = "AppData/Preferences/Preferences/";
        store.setValue(group + "PREF_MAX_POWER_SAMPLES", -1294967296); // old: low 32 bits of 3e9, signed
        store.setValue(group + "PREF_DATA_SAMPLING_DATA_LIMIT", 32000);
        store.setValue(group + "PREF_TERMINAL_DATA_LIMIT", "4294967295"); // unsigned form of -1
        store.setValue(group + "PREF_CALLSTACK_DEPTH_LIMIT", "lots");     // damaged: keeps the default
        store.setValue(group + "PREF_MAX_SYMBOL_MEMBERS", "99999999999"); // beyond 32 bits: default
        store.setValue(group + "PREF_TAB_SPACING", "-1");
    }
    StartRun();
    // The negative entry is taken as the low 32 bits: -1294967296 + 2^32 = 3000000000.
    EXPECT_EQ(SysVar_GetValue(Row(PREF_MAX_POWER_SAMPLES)), 3000000000ull);
    EXPECT_EQ(SysVar_GetValue(Row(PREF_DATA_SAMPLING_DATA_LIMIT)), 32000u);
    EXPECT_EQ(SysVar_GetValue(Row(PREF_TERMINAL_DATA_LIMIT)), 0xFFFFFFFFu);
    EXPECT_EQ(SysVar_GetValue(Row(PREF_CALLSTACK_DEPTH_LIMIT)), 50u);
    EXPECT_EQ(SysVar_GetValue(Row(PREF_MAX_SYMBOL_MEMBERS)), 512u);
    EXPECT_EQ(SysVar_GetValue(Row(PREF_TAB_SPACING)), 0xFFFFFFFFu);
    // The damaged entry kept the default, but the preference still counts as set, just as after a
    // load with no entry.
    EXPECT_TRUE(SysVar_IsSet(Row(PREF_CALLSTACK_DEPTH_LIMIT)));
}

} // namespace
