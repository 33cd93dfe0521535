/*
 * Checks how configuration values are read from text, stored in raw byte slots and printed back,
 * for six type handlers and the spec parsers SysVarSpec_ReadRange, SysVarSpec_FindChoiceValue and
 * SysVarSpec_FindChoiceName. Tables of cases pair an input with a result code and a value, and
 * handlers are reached through the function pointers of their SYS_VAR_TYPE. Slots are seeded with
 * a known value before a parse, so a refused text can be shown to leave the old value in place.
 * Rows built from TestRow share nothing with each other; the last test instead writes to the
 * process-wide table and therefore calls SysVar_Init first.
 */
#include "foundation/SysVarTypes.h"
#include "foundation/SysVars.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Spans every 32-bit value, so the range check of an unsigned row can't be what decides the
// result.
const char *const kRange32 = "SysVarMin=0,SysVarMax=0xFFFFFFFF";

// A row of its own with current and saved slots, outside the process-wide table.
struct TestRow
{
    // Sized for the string type, the largest slot, and aligned for the 8-byte integer, so one
    // buffer serves every type. It starts zeroed, which lets a test read an untouched saved slot
    // as 0.
    alignas(8) U8 Current[SYSVAR_STRING_SLOT_SIZE] = {};
    alignas(8) U8 Saved[SYSVAR_STRING_SLOT_SIZE] = {};
    // The braces zero the fields that the constructor leaves alone.
    SYS_VAR Row{};

    // Row points into this object's own buffers, so a copied TestRow would still refer to the
    // slots of the original. Build each one in place.
    TestRow(const SYS_VAR_TYPE *type, const char *valueSpec)
    {
        Row.Name = "VAR_TEST";
        Row.Type = type;
        Row.Value = Current;
        Row.Saved = Saved;
        Row.ValueSpec = valueSpec;
    }
    int Parse(const char *text, int alsoSaved = 0) { return Row.Type->Parse(&Row, alsoSaved, text); }
    // Returns the text and, on request, the handler's result code. The capacity must stay within
    // the 128 bytes of the local buffer.
    std::string Format(int *result = nullptr, int capacity = 100)
    {
        char buffer[128];
        // With the X fill, the text ends where the handler put its terminator and not at a stray
        // zero byte: with capacity 4, "123" comes back only if index 3 was written.
        std::memset(buffer, 'X', sizeof(buffer));
        const int r = Row.Type->Format(&Row, 0, buffer, capacity);
        if (result)
            *result = r;
        return std::string(buffer);
    }
    U32 U32Value() const
    {
        U32 v;
        // Copying the bytes avoids reading a byte array through a U32 pointer, which the aliasing
        // rules forbid.
        std::memcpy(&v, Current, 4);
        return v;
    }
    // Same four bytes read as signed: 0xFFFFFFFF gives -1.
    I32 I32Value() const { return I32(U32Value()); }
    U32 SavedU32() const
    {
        U32 v;
        std::memcpy(&v, Saved, 4);
        return v;
    }
    U64 U64Value() const
    {
        U64 v;
        std::memcpy(&v, Current, 8);
        return v;
    }
    // Bypasses the parser, so a test can plant values that Parse would refuse. The saved slot and
    // the bytes after the first four stay as they are.
    void SetU32(U32 v) { std::memcpy(Current, &v, 4); }
};

} // namespace

// The speed type reports the same name as the plain unsigned type, so a type name doesn't identify
// a handler; compare the type pointers for that.
TEST(SysVarTypesTest, TypeNamesAndSlotSizes)
{
    const struct
    {
        const SYS_VAR_TYPE *Type;
        const char *Name;
        int Size;
    } cases[] = {
        {&SysVarType_Selection, "string selection", 4},
        {&SysVarType_U32, "unsigned int", 4},
        {&SysVarType_I32, "signed int", 4},
        {&SysVarType_Speed, "unsigned int", 4},
        {&SysVarType_String, "string", 100},
        {&SysVarType_U64, "unsigned long long", 8},
    };
    for (const auto &c : cases) {
        EXPECT_STREQ(c.Type->TypeName(), c.Name);
        EXPECT_EQ(SysVarType_GetSlotSize(c.Type), c.Size) << c.Name;
    }
}

// Keys match in any case, blanks may follow the equals sign or the minus, and text after the
// maximum is ignored, but a blank after the comma is malformed. Negative limits come back as
// 32-bit patterns: -100000 is 4294867296.
TEST(SysVarTypesTest, RangeGrammar)
{
    const struct
    {
        const char *ValueSpec;
        int Result;
        U32 Min, Max;
    } cases[] = {
        {"SysVarMin=0,SysVarMax=100000", 0, 0, 100000},
        {"sysvarmin=0X10,SYSVARMAX=0x20", 0, 16, 32},
        {"SysVarMin=-100000,SysVarMax=100000", 0, U32(-100000), 100000},
        {"SysVarMin= - 5,SysVarMax= 7 and more", 0, U32(-5), 7},
        {"SysVarMin=0,SysVarMax=0xFFFFFFFFFFFFFFFF", 0, 0, 0xFFFFFFFFu}, // accumulated in 32 bits
        {"SysVarMin=0,SysVarMax=4294967296", 0, 0, 0},                   // wraps, no error
        {"SysVarMin=0x,SysVarMax=1", SYSVAR_ERR_MALFORMED, 0, 0},
        {"SysVarMin=0, SysVarMax=1", SYSVAR_ERR_MALFORMED, 0, 0},
        {"SysVarMin=0,SysVarMax=", SYSVAR_ERR_MALFORMED, 0, 0},
        {"no=0,yes=1", SYSVAR_ERR_MALFORMED, 0, 0},
        {"", SYSVAR_ERR_MALFORMED, 0, 0},
        {nullptr, SYSVAR_ERR_MALFORMED, 0, 0},
    };
    for (const auto &c : cases) {
        // Nonzero seeds prove that an expected limit of 0 was really written. After an error the
        // two outputs are not checked.
        U32 min = 1234, max = 5678;
        EXPECT_EQ(SysVarSpec_ReadRange(c.ValueSpec, &min, &max), c.Result)
            << (c.ValueSpec ? c.ValueSpec : "null");
        if (c.Result == 0) {
            EXPECT_EQ(min, c.Min) << c.ValueSpec;
            EXPECT_EQ(max, c.Max) << c.ValueSpec;
        }
    }
}

// A choice without a number takes the previous value plus one, starting from 0. In "A,B=5,C" that
// makes A 0, B 5 and C 6; in "A,B=-3,C" the negative number is passed over, so B is 1 and C is 2.
TEST(SysVarTypesTest, ChoiceListGrammar)
{
    const struct
    {
        const char *ValueSpec;
        const char *Name;
        int Result;
        I32 Value;
    } cases[] = {
        {"A,B=5,C", "A", 0, 0},
        {"A,B=5,C", "B", 0, 5},
        {"A,B=5,C", "C", 0, 6},
        {"A,B=-3,C", "B", 0, 1}, // a negative value counts as none
        {"A,B=-3,C", "C", 0, 2},
        {"X=0x10,Y=0XfF,Z= \t12", "Y", 0, 255},
        {"X=0x10,Y=0XfF,Z= \t12", "Z", 0, 12},
        {"Auto Speed=0,Adaptive Speed=0xFFFF,1 kHz=1000", "Adaptive Speed", 0, 0xFFFF},
        {"A,B", "a", SYSVAR_ERR_FAILED, 0}, // case counts
        {"A,B", "C", SYSVAR_ERR_FAILED, 0},
        {"A=,B", "B", SYSVAR_ERR_MALFORMED, 0},
        {"A,B=", "B", SYSVAR_ERR_MALFORMED, 0},
        {"A=1,B=x", "B", SYSVAR_ERR_MALFORMED, 0},
        {"A=1,B=2", "A", 0, 1}, // found before the walk reaches anything malformed
    };
    for (const auto &c : cases) {
        I32 value = -77;
        EXPECT_EQ(SysVarSpec_FindChoiceValue(c.ValueSpec, c.Name, &value), c.Result)
            << c.ValueSpec << " " << c.Name;
        if (c.Result == 0) {
            EXPECT_EQ(value, c.Value) << c.ValueSpec << " " << c.Name;
        }
    }

    char name[64];
    // The reverse lookup numbers choices by the same rule, so 6 finds C although the spec never
    // writes a 6.
    EXPECT_EQ(SysVarSpec_FindChoiceName("A,B=5,C", 6, name, sizeof(name)), 0);
    EXPECT_STREQ(name, "C");
    // The match is on the exact value: 3 is not taken as a mix of choices 1 and 2.
    EXPECT_EQ(SysVarSpec_FindChoiceName("1 bit=1,2 bit=2,4 bit=4", 3, name, sizeof(name)),
              SYSVAR_ERR_NO_CHOICE);
    EXPECT_EQ(SysVarSpec_FindChoiceName("A=,B", 1, name, sizeof(name)), SYSVAR_ERR_MALFORMED);
    // Capacity 6 leaves room for five characters and the terminator, and cutting the name still
    // counts as success.
    EXPECT_EQ(SysVarSpec_FindChoiceName("Reset & Halt=0", 0, name, 6), 0);
    EXPECT_STREQ(name, "Reset"); // cut to the capacity

    // Names are kept to 63 characters.
    const std::string longName(80, 'n');
    // The 80-character name fits neither the limit nor the 64-byte buffer, yet the lookup returns
    // 0 with the first 63 characters.
    const std::string valueSpec = longName + "=3";
    EXPECT_EQ(SysVarSpec_FindChoiceName(valueSpec.c_str(), 3, name, sizeof(name)), 0);
    EXPECT_EQ(std::string(name), longName.substr(0, 63));
}

// Reading stops at the first character that isn't a digit, so "12abc" is 12. A minus sign has its
// own result, SYSVAR_ERR_NO_CHOICE, distinct from text without digits. 4294967296 has become 0 by
// the time the range is checked, so it passes.
TEST(SysVarTypesTest, UnsignedIntParse)
{
    const struct
    {
        const char *Text;
        int Result;
        U32 Value;
    } cases[] = {
        {"512", 0, 512},
        {"0x200", 0, 512},
        {"  42", 0, 42},
        {"12abc", 0, 12},
        {"100000", 0, 100000},
        {"0", 0, 0},
        {"-1", SYSVAR_ERR_NO_CHOICE, 0},
        {"100001", SYSVAR_ERR_RANGE, 0},
        {"", SYSVAR_ERR_MALFORMED, 0},
        {"abc", SYSVAR_ERR_MALFORMED, 0},
        {"0x", SYSVAR_ERR_MALFORMED, 0},
        {"4294967296", 0, 0}, // wraps in 32 bits
    };
    for (const auto &c : cases) {
        TestRow row(&SysVarType_U32, "SysVarMin=0,SysVarMax=100000");
        // 777 lies within the range and matches no expected value, so finding it afterwards means
        // that nothing was written.
        row.SetU32(777);
        EXPECT_EQ(row.Parse(c.Text), c.Result) << c.Text;
        EXPECT_EQ(row.U32Value(), c.Result == 0 ? c.Value : 777u) << c.Text;
        EXPECT_EQ(row.SavedU32(), 0u) << c.Text; // not asked to save
    }
    // The number is fine here; the parse fails because the keys of the spec aren't the expected
    // ones and no range can be read.
    TestRow malformed(&SysVarType_U32, "Min=0,Max=1");
    EXPECT_EQ(malformed.Parse("1"), SYSVAR_ERR_MALFORMED);
}

// Blanks are accepted after the minus but not before it, whereas the unsigned type skips leading
// blanks. Limits are compared as signed numbers, which is why 0xFFFFFFFF passes as -1.
TEST(SysVarTypesTest, SignedIntParse)
{
    const struct
    {
        const char *Text;
        int Result;
        I32 Value;
    } cases[] = {
        {"-2000", 0, -2000},
        {"- 2000", 0, -2000},
        {"2000", 0, 2000},
        {"100000", 0, 100000},
        {"-100000", 0, -100000},
        {"-100001", SYSVAR_ERR_RANGE, 0},
        {"100001", SYSVAR_ERR_RANGE, 0},
        {"0xFFFFFFFF", 0, -1}, // hexadecimal is the 32-bit pattern
        {"-", SYSVAR_ERR_MALFORMED, 0},
        {" -5", SYSVAR_ERR_MALFORMED, 0},
    };
    for (const auto &c : cases) {
        TestRow row(&SysVarType_I32, "SysVarMin=-100000,SysVarMax=100000");
        row.SetU32(777);
        EXPECT_EQ(row.Parse(c.Text), c.Result) << c.Text;
        EXPECT_EQ(row.I32Value(), c.Result == 0 ? c.Value : 777) << c.Text;
    }
}

TEST(SysVarTypesTest, AlsoSavedWritesTheSavedCopy)
{
    for (const SYS_VAR_TYPE *type : {&SysVarType_U32, &SysVarType_I32}) {
        TestRow row(type, "SysVarMin=0,SysVarMax=1000");
        EXPECT_EQ(row.Parse("5", 0), 0);
        EXPECT_EQ(row.SavedU32(), 0u);
        EXPECT_EQ(row.Parse("6", 1), 0);
        EXPECT_EQ(row.SavedU32(), 6u);
        // A refused text must leave both slots alone, even when saving was asked for.
        EXPECT_EQ(row.Parse("2000", 1), SYSVAR_ERR_RANGE);
        EXPECT_EQ(row.U32Value(), 6u);
        EXPECT_EQ(row.SavedU32(), 6u);
        // Asking to save on such a row isn't an error: the current value is still updated and the
        // result is 0.
        row.Row.Saved = nullptr; // rows without a saved slot
        EXPECT_EQ(row.Parse("7", 1), 0);
        EXPECT_EQ(row.U32Value(), 7u);
    }
}

// An error code doesn't mean an empty text: a value out of range, or a spec that can't be read,
// still prints the value with an explanation. Callers need the result code to tell the cases
// apart.
TEST(SysVarTypesTest, IntegerFormat)
{
    const struct
    {
        const SYS_VAR_TYPE *Type;
        const char *ValueSpec;
        U32 Value;
        int Result;
        const char *Text;
    } cases[] = {
        {&SysVarType_U32, "SysVarMin=0,SysVarMax=100000", 512, 0, "512"},
        {&SysVarType_U32, kRange32, 0xFFFFFFFFu, 0, "4294967295"},
        {&SysVarType_U32, "SysVarMin=0,SysVarMax=100000", 100001, SYSVAR_ERR_RANGE,
         "Value 100001 is out of range (Min: 0, Max: 100000)"},
        {&SysVarType_U32, "bad", 7, SYSVAR_ERR_MALFORMED, "7 (Could not check range)."},
        {&SysVarType_I32, "SysVarMin=-100000,SysVarMax=100000", U32(-2000), 0, "-2000"},
        {&SysVarType_I32, "SysVarMin=-100000,SysVarMax=100000", U32(-100001), SYSVAR_ERR_RANGE,
         "Value -100001 is out of range (Min: -100000, Max: 100000)"},
        {&SysVarType_I32, "bad", U32(-7), SYSVAR_ERR_MALFORMED, "-7 (Could not check range)."},
    };
    for (const auto &c : cases) {
        TestRow row(c.Type, c.ValueSpec);
        row.SetU32(c.Value);
        // 99 is no expected result, so the handler's own code must have replaced it.
        int result = 99;
        EXPECT_EQ(row.Format(&result), c.Text);
        EXPECT_EQ(result, c.Result) << c.Text;
    }
    // The text is bounded by the capacity and always terminated.
    TestRow row(&SysVarType_U32, kRange32);
    row.SetU32(123456);
    EXPECT_EQ(row.Format(nullptr, 4), "123");
}

// Words stand for fixed speeds, such as 65535 for "Adaptive", and units scale a decimal number:
// 12.5 kHz is 12500. An unknown word such as "fast" yields the range error, not the malformed one.
TEST(SysVarTypesTest, InterfaceSpeed)
{
    const char *const valueSpec = "SysVarMin=0,SysVarMax=2000000000";
    const struct
    {
        const char *Text;
        int Result;
        U32 Value;
    } cases[] = {
        {"Adaptive", 0, 65535}, {"4 MHz", 0, 4000000}, {"max", 0, 1000000},           {"auto", 0, 0},
        {"12.5 kHz", 0, 12500}, {"1000", 0, 1000},     {"fast", SYSVAR_ERR_RANGE, 0},
    };
    for (const auto &c : cases) {
        TestRow row(&SysVarType_Speed, valueSpec);
        row.SetU32(777);
        EXPECT_EQ(row.Parse(c.Text), c.Result) << c.Text;
        EXPECT_EQ(row.U32Value(), c.Result == 0 ? c.Value : 777u) << c.Text;
    }
    TestRow row(&SysVarType_Speed, valueSpec);
    const struct
    {
        U32 Value;
        const char *Text;
    } formats[] = {{0, "Automatic"}, {65535, "Adaptive"}, {4000000, "4 MHz"}, {U32(-5), "0"}};
    for (const auto &f : formats) {
        row.SetU32(f.Value);
        int result = 99;
        EXPECT_EQ(row.Format(&result), f.Text);
        EXPECT_EQ(result, 0);
    }
}

TEST(SysVarTypesTest, StringRefusesTextsThatDoNotFit)
{
    TestRow row(&SysVarType_String, kRange32);
    EXPECT_EQ(row.Parse("main", 1), 0);
    EXPECT_STREQ(reinterpret_cast<const char *>(row.Current), "main");
    EXPECT_STREQ(reinterpret_cast<const char *>(row.Saved), "main");
    // A shorter text clears what the longer one left behind.
    EXPECT_EQ(row.Parse("mainLoop"), 0);
    EXPECT_EQ(row.Parse("x"), 0);
    // Nine bytes cover the eight letters of "mainLoop" and its terminator, so leftovers behind the
    // new terminator would show.
    EXPECT_EQ(std::memcmp(row.Current, "x\0\0\0\0\0\0\0\0", 9), 0);

    // 99 characters and a terminator exactly fill the 100-byte slot; 100 is the first length
    // refused.
    const std::string fits(99, 'a');
    EXPECT_EQ(row.Parse(fits.c_str()), 0);
    EXPECT_EQ(row.Format(), fits);
    // Texts that would lose characters are refused and change nothing.
    for (size_t length : {100, 101, 500}) {
        const std::string tooLong(length, 'b');
        EXPECT_EQ(row.Parse(tooLong.c_str(), 1), SYSVAR_ERR_FAILED) << length;
        EXPECT_EQ(row.Format(), fits) << length;
        // The saved slot still holds "main" because the parses in between didn't ask to save.
        EXPECT_STREQ(reinterpret_cast<const char *>(row.Saved), "main") << length;
    }
    EXPECT_EQ(row.Format(nullptr, 3), "aa");

    // Only a row whose type is the string type takes texts this way.
    TestRow wrongType(&SysVarType_U32, kRange32);
    // The handler checks the type of the row, since a string written to a 4-byte slot could run
    // past its end.
    EXPECT_EQ(SysVarType_String.Parse(&wrongType.Row, 0, "abc"), SYSVAR_ERR_FAILED);
}

// Stricter than the 32-bit types: the whole text must be a number, blanks around it aside, and
// overflow is refused instead of wrapping. A leading zero means octal, so "010" is 8.
TEST(SysVarTypesTest, UnsignedLongLong)
{
    const struct
    {
        const char *Text;
        int Result;
        U64 Value;
    } cases[] = {
        {"0xFFFFFFFFFFFFFFFF", 0, ~U64(0)},
        {"18446744073709551615", 0, ~U64(0)},
        {"18446744073709551616", SYSVAR_ERR_FAILED, 0}, // 2^64
        {"010", 0, 8},
        {"0x8000000000000000", 0, U64(1) << 63},
        {" 42 ", 0, 42},
        {"-1", SYSVAR_ERR_FAILED, 0}, // no silent wrap to all ones
        {"12abc", SYSVAR_ERR_FAILED, 0},
        {"", SYSVAR_ERR_FAILED, 0},
        {"0x", SYSVAR_ERR_FAILED, 0},
    };
    for (const auto &c : cases) {
        TestRow row(&SysVarType_U64, "SysVarMin=0,SysVarMax=0xFFFFFFFFFFFFFFFF");
        const U64 before = 0x1234;
        std::memcpy(row.Current, &before, 8);
        EXPECT_EQ(row.Parse(c.Text), c.Result) << c.Text;
        EXPECT_EQ(row.U64Value(), c.Result == 0 ? c.Value : before) << c.Text;
    }
    // Neither Parse nor Format needs a spec for this type.
    TestRow row(&SysVarType_U64, nullptr);
    EXPECT_EQ(row.Parse("0xFFFFFFFFFFFFFFFF", 1), 0);
    int result = 99;
    EXPECT_EQ(row.Format(&result), "18446744073709551615");
    EXPECT_EQ(result, 0);
    U64 saved;
    std::memcpy(&saved, row.Saved, 8);
    EXPECT_EQ(saved, ~U64(0));
}

TEST(SysVarTypesTest, SelectionExactChoiceAndFormat)
{
    TestRow row(&SysVarType_Selection, "Reset & Halt=0,Reset & Break At Symbol=1,Reset & Run=2");
    EXPECT_EQ(row.Parse("Reset & Run"), 0);
    EXPECT_EQ(row.U32Value(), 2u);
    // Quotes around the name are dropped before matching.
    EXPECT_EQ(row.Parse("\"Reset & Halt\"", 1), 0);
    EXPECT_EQ(row.U32Value(), 0u);
    EXPECT_EQ(row.SavedU32(), 0u);
    row.SetU32(1);
    int result = 99;
    EXPECT_EQ(row.Format(&result), "Reset & Break At Symbol");
    EXPECT_EQ(result, 0);

    TestRow width(&SysVarType_Selection, "1 bit=1,2 bit=2,4 bit=4");
    width.SetU32(3);
    // A value without a choice gives an empty text, unlike the integer types, which still print
    // the number.
    EXPECT_EQ(width.Format(&result), "");
    EXPECT_EQ(result, SYSVAR_ERR_NO_CHOICE);

    TestRow malformed(&SysVarType_Selection, "A=,B");
    EXPECT_EQ(malformed.Format(&result), "");
    EXPECT_EQ(result, SYSVAR_ERR_MALFORMED);
    malformed.SetU32(9);
    // Format reports this spec as malformed, but Parse returns the general failure once no reading
    // of the text succeeds.
    EXPECT_EQ(malformed.Parse("B"), SYSVAR_ERR_FAILED);
    EXPECT_EQ(malformed.U32Value(), 9u);
}

TEST(SysVarTypesTest, NullArgumentsFail)
{
    char buffer[16];
    for (const SYS_VAR_TYPE *type : {&SysVarType_Selection, &SysVarType_U32, &SysVarType_I32,
                                     &SysVarType_Speed, &SysVarType_String, &SysVarType_U64}) {
        // Names the type in failure messages, as the loop runs the same checks for each handler.
        SCOPED_TRACE(type->TypeName());
        EXPECT_EQ(type->Format(nullptr, 0, buffer, sizeof(buffer)), SYSVAR_ERR_FAILED);
        EXPECT_EQ(type->Parse(nullptr, 0, "1"), SYSVAR_ERR_FAILED);
        TestRow row(type, kRange32);
        EXPECT_EQ(type->Format(&row.Row, 0, nullptr, 16), SYSVAR_ERR_FAILED);
        EXPECT_EQ(type->Format(&row.Row, 0, buffer, 0), SYSVAR_ERR_FAILED);
        EXPECT_EQ(type->Parse(&row.Row, 0, nullptr), SYSVAR_ERR_FAILED);
        // Cleared last, because the checks above need a row that is otherwise valid to show that
        // the buffer, capacity or text alone causes the failure.
        row.Row.Value = nullptr;
        EXPECT_EQ(type->Format(&row.Row, 0, buffer, sizeof(buffer)), SYSVAR_ERR_FAILED);
        EXPECT_EQ(type->Parse(&row.Row, 0, "1"), SYSVAR_ERR_FAILED);
    }
}

// The selection type falls back to the table's reading of the text: choice names in
// another case, script constants among the choice values, choice values and indexes.
TEST(SysVarTypesTest, SelectionFallsBackToTableReading)
{
    // The rows used below live in the process-wide table, which has to be set up before they are
    // looked up.
    SysVar_Init();
    SYS_VAR *resetMode = SysVar_GetRow(VAR_RESET_MODE);
    // ASSERT ends the test here, before a null row could be dereferenced.
    ASSERT_NE(resetMode, nullptr);
    ASSERT_EQ(resetMode->Type, &SysVarType_Selection);
    const struct
    {
        const char *Text;
        int Result;
        I32 Value;
    } cases[] = {
        {"Reset & Run", 0, 2},
        {"\"Reset & Run\"", 0, 2},
        {"reset & run", 0, 2},
        {"1", 0, 1},
        {"RM_RESET_AND_RUN", 0, 2},
        {"\"RM_RESET_HALT\"", 0, 0},
        {"Reset & Sleep", SYSVAR_ERR_FAILED, 0},
        {"7", SYSVAR_ERR_FAILED, 0},
    };
    for (const auto &c : cases) {
        const U32 before = 1;
        // Each case starts again from 1, so a failed parse can be told from one that stored 0 or
        // 2.
        std::memcpy(resetMode->Value, &before, 4);
        EXPECT_EQ(resetMode->Type->Parse(resetMode, 0, c.Text), c.Result) << c.Text;
        U32 now;
        std::memcpy(&now, resetMode->Value, 4);
        EXPECT_EQ(now, c.Result == 0 ? U32(c.Value) : before) << c.Text;
    }

    SYS_VAR *portWidth = SysVar_GetRow(VAR_TRACE_PORT_WIDTH);
    ASSERT_NE(portWidth, nullptr);
    const U32 three = 3;
    // Written straight into the slot, since 3 is a width that Format is expected to find no choice
    // for.
    std::memcpy(portWidth->Value, &three, 4);
    char buffer[100];
    EXPECT_EQ(portWidth->Type->Format(portWidth, 0, buffer, sizeof(buffer)), SYSVAR_ERR_NO_CHOICE);
    // Sets the table up again after the writes above; a failed ASSERT returns early and skips this
    // call.
    SysVar_Init();
}
