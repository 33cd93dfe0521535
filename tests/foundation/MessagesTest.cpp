/*
 * Checks the message table row by row against a golden file and against texts rebuilt from each
 * row's own parts, then the functions that work on those rows. A libdwarf error is turned into a
 * library code, the code into a row id, and an event with that code into a copy of the row whose
 * text has the event's arguments filled in; the tests take these steps one at a time and then
 * together. The last part sends texts through the log and reads back what reached the console, the
 * error handler and standard output. Those log tests share global capture lists and global log
 * settings, so they depend on their fixture to reset both.
 */
#include "foundation/Messages.h"
#include "common/LogCapture.h"
#include "foundation/Log.h"

#include <gtest/gtest.h>

#include <regex>

#include <QCoreApplication>

#include <libdwarf/libdwarf.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// A missing row yields a marker text instead of a null dereference, so a bad id shows up as a
// failed comparison and not as a crash.
std::string TextOf(I32 id)
{
    const MSG_ENTRY *entry = Msg_GetEntry(id);
    return entry ? entry->Text : "<absent>";
}

// ---------------------------------------------------------------------------------------------
// The table

struct GoldenRow
{
    int Id;
    unsigned Flags;
    int ArgCount;
    std::string Text;
};

// Each data line holds the id, the flags in hexadecimal, the argument count and the text, split by
// tabs. If the file can't be opened the loop never runs and the result is empty, which the
// caller's size check reports. A malformed number makes std::stoi or std::stoul throw.
std::vector<GoldenRow> ReadGolden()
{
    std::vector<GoldenRow> rows;
    std::ifstream in(TELVO_TEST_DATA_DIR "/data/messages.golden");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        GoldenRow row;
        std::string id, flags, count;
        std::getline(fields, id, '\t');
        std::getline(fields, flags, '\t');
        std::getline(fields, count, '\t');
        // Reads to the end of the line and not to the next tab, so a message text may itself
        // contain tabs.
        std::getline(fields, row.Text);
        row.Id = std::stoi(id);
        // Base 16 is needed because the flags are written in hexadecimal: "1A" gives 26, where
        // base 10 would stop at the letter and give 1.
        row.Flags = static_cast<unsigned>(std::stoul(flags, nullptr, 16));
        row.ArgCount = std::stoi(count);
        rows.push_back(row);
    }
    return rows;
}

// A row added to the table or changed in it must be changed in the golden file too. The size check
// comes first and ends the test, so a differing row count is reported once and not as a run of row
// mismatches.
TEST(MessageTable, EveryPreparedRowMatchesTheGoldenFile)
{
    std::vector<GoldenRow> golden = ReadGolden();
    ASSERT_EQ(golden.size(), size_t(MSG_COUNT));
    for (const GoldenRow &row : golden) {
        SCOPED_TRACE(row.Id);
        const MSG_ENTRY *entry = Msg_GetEntry(row.Id);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->Id, row.Id);
        EXPECT_EQ(entry->Flags, row.Flags);
        EXPECT_EQ(entry->ArgCount, row.ArgCount);
        EXPECT_EQ(std::string(entry->Text), row.Text);
    }
}

// The prepared text follows from the row's kind and help texts; glibc formats the expectation.
TEST(MessageTable, PreparedTextCarriesKindAndNumberOnlyForRowsWithHelp)
{
    int withHelp = 0;
    for (I32 id = 0; id < MSG_COUNT; ++id) {
        const MSG_ENTRY *entry = Msg_GetEntry(id);
        ASSERT_NE(entry, nullptr);
        // A null help text and an empty one both count as no help; one non-empty text out of the
        // three is enough.
        bool hasHelp = (entry->Description && *entry->Description) || (entry->Cause && *entry->Cause) ||
                       (entry->Remedy && *entry->Remedy);
        char expected[MSG_TEXT_SIZE];
        // Info rows never get the kind and number, even when they have help. The message goes in
        // as an argument, so a placeholder such as %s inside it stays as it is. Row 92 becomes
        // "warning (92): Insufficient memory." and a row without help just gains the period.
        if (hasHelp && !(entry->Flags & MSG_KIND_INFO)) {
            ++withHelp;
            std::snprintf(expected, sizeof expected, "%s (%u): %s.",
                          (entry->Flags & MSG_KIND_WARNING) ? "warning" : "error", unsigned(id),
                          entry->Message);
        } else {
            std::snprintf(expected, sizeof expected, "%s.", entry->Message);
        }
        EXPECT_STREQ(entry->Text, expected) << id;
    }
    // Pins how many rows carry a kind and number. Giving a row its first help text, or removing
    // its last one, changes this count and needs a new value here.
    EXPECT_EQ(withHelp, 51);
}

// Literal flag values and texts are used so that a change to the flag constants themselves is
// noticed too. Row 15 has the same flags as row 0 but no "error (15)" in front, because only rows
// with help get it. The closing period is added even after a message that ends in one, hence the
// two dots in row 94 and the four in row 215.
TEST(MessageTable, KnownRowsAndFlagGroups)
{
    struct Case
    {
        I32 Id;
        MSG_FLAGS Flags;
        const char *Text;
    } cases[] = {
        {0, 0x44, "error (0): File not tagged with ELF magic number."},
        {15, 0x44, "Cannot export code profile data: no data available."},
        {91, 0x44, "disassembly export as assembly code is only available on Cortex-M."},
        {92, 0x42, "warning (92): Insufficient memory."},
        {94, 0x42, "warning (94): ELF data section %s is empty.."},
        {122, 0x42, "No CPU register set description file specified, loading default: %s."},
        {160, 0x42, "Note: value of %s does not match its type."},
        {161, 0x41, "Logging terminal content to %s."},
        {183, 0x41, "Ready."},
        {211, 0x41, "Using stop mode for background memory accesses: docs/Memory_accesses.md."},
        {215, 0x41, "Searching text occurrences...."},
        {216, 0x1A, "Generic DWARF library error."},
        {223, 0x1A, "No call frame information for PC 0x%X."},
        {241, 0x1A, "Unknown cfi register table value type."},
    };
    for (const Case &c : cases) {
        const MSG_ENTRY *entry = Msg_GetEntry(c.Id);
        ASSERT_NE(entry, nullptr) << c.Id;
        EXPECT_EQ(entry->Flags, c.Flags) << c.Id;
        EXPECT_STREQ(entry->Text, c.Text) << c.Id;
    }
}

// The \ref and \em marks are stored untouched, and each doubled backslash here is a single one in
// the text. Row 122 shows that an absent help text is a null pointer, so callers must test for it
// before reading.
TEST(MessageTable, HelpTextsKeepTheirMarkup)
{
    const MSG_ENTRY *row93 = Msg_GetEntry(93);
    ASSERT_NE(row93, nullptr);
    EXPECT_STREQ(row93->Remedy, "Contact Morvex support (see \\ref{Support})");
    const MSG_ENTRY *row102 = Msg_GetEntry(102);
    ASSERT_NE(row102, nullptr);
    EXPECT_STREQ(row102->Description, "ELF data section \\em{debug_loc} has an unexpected byte size");
    const MSG_ENTRY *row122 = Msg_GetEntry(122);
    ASSERT_NE(row122, nullptr);
    EXPECT_EQ(row122->Description, nullptr);
}

// MSG_COUNT is the first id past the table and -1 the last one before it. Both functions must
// reject such ids rather than index with them. Preparing row 0 succeeds and leaves its text with
// one kind and number, not with a second prefix in front of the first.
TEST(MessageTable, OutOfRangeIdsHaveNoRow)
{
    for (I32 id : {-1, I32(MSG_COUNT), 1000}) {
        EXPECT_EQ(Msg_GetEntry(id), nullptr) << id;
        EXPECT_EQ(Msg_PrepareEntry(id), -1) << id;
    }
    EXPECT_EQ(Msg_PrepareEntry(0), 0);
    EXPECT_STREQ(TextOf(0).c_str(), "error (0): File not tagged with ELF magic number.");
}

// The count is of percent signs, not of printf conversions: "100%%" gives 2 although printf would
// take no argument for it. Null and empty texts give 0.
TEST(MessageTable, CountPlaceholders)
{
    EXPECT_EQ(Msg_CountPlaceholders(nullptr), 0);
    EXPECT_EQ(Msg_CountPlaceholders(""), 0);
    EXPECT_EQ(Msg_CountPlaceholders("%s: no occurence of \"%s\" found"), 2);
    EXPECT_EQ(Msg_CountPlaceholders("100%%"), 2);
}

// ---------------------------------------------------------------------------------------------
// Formatting

TEST(MessageText, FormatsArgumentsIntoThePreparedText)
{
    char buffer[MSG_TEXT_SIZE];
    EXPECT_STREQ(Msg_GetText(84, buffer, sizeof buffer, "a.elf"), "Program file not found: a.elf.");
    EXPECT_STREQ(Msg_GetText(21, buffer, sizeof buffer, "x.hex", 12),
                 "Could not open file x.hex: file contains corrupt data record at line 12.");
    EXPECT_STREQ(Msg_GetText(140, buffer, sizeof buffer, 1099511627776ULL, 7u),
                 "Invalid trace timestamp detected at cycle 1099511627776, buffer index 7.");
    EXPECT_STREQ(Msg_GetText(199, buffer, sizeof buffer, "SYS_OPEN", -1LL),
                 "Semihosting operation SYS_OPEN completed with result code -1.");
    EXPECT_STREQ(Msg_GetText(213, buffer, sizeof buffer, "Find", "main"),
                 "Find: no occurence of \"main\" found.");
    EXPECT_STREQ(Msg_GetText(183, buffer, sizeof buffer), "Ready.");
}

TEST(MessageText, CutsToTheBufferAndAlwaysTerminates)
{
    char buffer[16];
    std::memset(buffer, 'x', sizeof buffer);
    // Size 10 leaves room for nine characters and the terminator at index 9. The byte at index 10
    // lies past the given size, although still inside the array, and must keep its fill value.
    const char *text = Msg_GetText(84, buffer, 10, "a.elf");
    EXPECT_EQ(text, buffer);
    EXPECT_STREQ(text, "Program f");
    EXPECT_EQ(buffer[10], 'x');

    std::string longName(400, 'n');
    // The name alone is 400 characters, so the shared buffer is filled to its last usable place:
    // MSG_TEXT_SIZE - 1 characters and the terminator.
    const char *shared = Msg_GetText(84, nullptr, 0, longName.c_str());
    EXPECT_EQ(std::strlen(shared), size_t(MSG_TEXT_SIZE - 1));
}

// An unknown id returns an empty text but leaves the buffer unterminated, so a caller must use the
// returned pointer and not read its own buffer afterwards.
TEST(MessageText, UnknownIdsGiveAnEmptyTextAndWriteNothing)
{
    for (I32 id : {I32(MSG_COUNT), 1000, -1}) {
        char buffer[8];
        std::memset(buffer, 'x', sizeof buffer);
        const char *text = Msg_GetText(id, buffer, sizeof buffer, "a");
        EXPECT_STREQ(text, "") << id;
        for (char c : buffer)
            EXPECT_EQ(c, 'x') << id;
    }
}

// A result in the shared buffer is good only until the same thread's next call that uses it. A
// caller that needs two texts at once has to pass its own buffer.
TEST(MessageText, WithoutABufferUsesTheSharedBuffer)
{
    const char *first = Msg_GetText(84, nullptr, 0, "one.elf");
    EXPECT_EQ(first, Msg_SharedBuffer());
    EXPECT_STREQ(first, "Program file not found: one.elf.");

    // Size 0 with a buffer also selects the shared buffer and leaves the caller's alone.
    char own[4] = {'x', 'x', 'x', 'x'};
    const char *second = Msg_GetText(84, own, 0, "two.elf");
    EXPECT_EQ(second, Msg_SharedBuffer());
    EXPECT_EQ(own[0], 'x');
    // The next call overwrites the earlier result.
    EXPECT_STREQ(first, "Program file not found: two.elf.");

    // Passing the shared buffer explicitly works the same way.
    EXPECT_STREQ(Msg_GetText(183, Msg_SharedBuffer(), MSG_TEXT_SIZE), "Ready.");
}

TEST(MessageText, EachThreadHasItsOwnSharedBuffer)
{
    const char *mine = Msg_GetText(84, nullptr, 0, "main.elf");
    const char *theirs = nullptr;
    std::thread other([&] { theirs = Msg_GetText(84, nullptr, 0, "other.elf"); });
    other.join();
    // Only the address is compared. The text behind it isn't read, because storage that belongs to
    // a thread ends with that thread.
    EXPECT_NE(mine, theirs);
    EXPECT_STREQ(mine, "Program file not found: main.elf.");
}

// Unlike Msg_GetText, this one doesn't fall back to the shared buffer: with no buffer the result
// is null. An unknown id still gives an empty text, and five bytes hold "Read" with its
// terminator.
TEST(MessageText, PlainMessageHasNoKindNumberOrPeriod)
{
    char buffer[MSG_TEXT_SIZE];
    EXPECT_STREQ(Msg_GetMessage(84, buffer, sizeof buffer, "a.elf"), "Program file not found: a.elf");
    EXPECT_STREQ(Msg_GetMessage(0, buffer, sizeof buffer), "File not tagged with ELF magic number");
    EXPECT_EQ(Msg_GetMessage(84, nullptr, 0, "a.elf"), nullptr);
    EXPECT_STREQ(Msg_GetMessage(MSG_COUNT, buffer, sizeof buffer), "");
    char small[5];
    EXPECT_STREQ(Msg_GetMessage(183, small, sizeof small), "Read");
}

// ---------------------------------------------------------------------------------------------
// Finding a row by its text

TEST(MessageFind, LongestCommonPrefixWins)
{
    struct Case
    {
        const char *Text;
        I32 Id;
    } cases[] = {
        {"error (0): File not", 0},
        {"Connected", 184},
        {"Connected to target device.", 187},
        {"Program file not found: a.elf.", 84},
        {"warning (94): ELF data section .debug_info is empty..", 94},
        {"File not found.", 41},
        {"File not found: x.c.", 155},
        {"xyz", -1},
        {"", -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Msg_FindByText(c.Text), c.Id) << c.Text;
    EXPECT_EQ(Msg_FindByText(nullptr), -1);
}

// This also keeps the prepared texts distinct: if two rows had the same text, the search could
// return only one of their ids and the other would fail here.
TEST(MessageFind, EveryPreparedTextFindsItsRow)
{
    for (I32 id = 0; id < MSG_COUNT; ++id)
        EXPECT_EQ(Msg_FindByText(TextOf(id).c_str()), id);
}

// ---------------------------------------------------------------------------------------------
// Library events

TEST(MessageLibraryCodes, CodesMapToRows)
{
    const std::pair<U32, I32> cases[] = {
        {1, 92},   {6, 97},   {7, 99},   {8, 100},  {9, 101},          {10, 98},  {11, 102}, {12, 103},
        {13, 105}, {14, 106}, {15, 104}, {16, 107}, {23, 114},         {24, 216}, {34, 226}, {35, 227},
        {42, 234}, {43, 116}, {45, 118}, {46, 235}, {52, 241},         {53, 115}, {54, 0},   {62, 8},
        {63, 9},   {65, 11},  {0, -1},   {66, -1},  {0xFFFFFFFFu, -1},
    };
    for (const auto &[code, id] : cases)
        EXPECT_EQ(Msg_IdFromLibraryCode(code), id) << code;

    std::set<I32> ids;
    for (U32 code = 1; code <= MSG_LIBRARY_LAST_CODE; ++code)
        ids.insert(Msg_IdFromLibraryCode(code));
    // A full-sized set means that no two codes share a row. That alone would let one unmapped code
    // through, since a single -1 also counts as a distinct value, so its absence is checked
    // separately.
    EXPECT_EQ(ids.size(), size_t(MSG_LIBRARY_LAST_CODE));
    EXPECT_EQ(ids.count(-1), 0u);
}

// Several errors may share a row when they mean the same to the user, as both memory errors give
// row 92. Everything without a closer match, negative and user-range numbers included, falls back
// to row 216.
TEST(MessageLibraryCodes, LibdwarfErrorsMapByMeaning)
{
    const std::pair<I64, I32> cases[] = {
        {DW_DLE_MAF, 92},
        {DW_DLE_ALLOC_FAIL, 92},
        {DW_DLE_ELF_GETSHDR_ERROR, 93},
        {DW_DLE_DEBUG_LOC_NULL, 94},
        {DW_DLE_ATTR_FORM_BAD, 97},
        {DW_DLE_DEBUG_INFO_NULL, 99},
        {DW_DLE_CU_LENGTH_ERROR, 100},
        {DW_DLE_VERSION_STAMP_ERROR, 101},
        {DW_DLE_BAD_EXPR_OPCODE, 98},
        {DW_DLE_LOCLIST_OFFSET_BAD, 96},
        {DW_DLE_LINE_FILE_NUM_BAD, 105},
        {DW_DLE_DEBUG_FRAME_LENGTH_BAD, 104},
        {DW_DLE_FRAME_AUGMENTATION_UNKNOWN, 110},
        {DW_DLE_FRAME_VERSION_BAD, 112},
        {DW_DLE_ARANGE_OFFSET_BAD, 113},
        {DW_DLE_DEBUG_MACRO_INCONSISTENT, 114},
        {DW_DLE_IA, 217},
        {DW_DLE_PC_NOT_IN_FDE_RANGE, 223},
        {DW_DLE_DIE_NO_CU_CONTEXT, 225},
        // No row of their own: the generic library error.
        {DW_DLE_NE, 216},
        {DW_DLE_VMM, 216},
        {DW_DLE_NEGATIVE_SIZE, 216},
        {DW_DLE_LO_USER, 216},
        {-3, 216},
    };
    for (const auto &[error, id] : cases)
        EXPECT_EQ(Msg_IdFromDwarfError(error), id) << error;
}

// libdwarf numbers overlap the reader's own codes: none may land on a reader row.
TEST(MessageLibraryCodes, LibdwarfErrorsNeverBecomeReaderMessages)
{
    // Goes one step past the library's last error and starts below zero, so that numbers unknown
    // to the mapping are covered. The lower bound of 1 matters because code 0 has no row.
    for (I64 error = -1; error <= DW_DLE_LAST + 1; ++error) {
        U32 code = Msg_LibraryCodeFromDwarfError(error);
        EXPECT_GE(code, 1u) << error;
        EXPECT_LT(code, U32(MSG_READER_FIRST_CODE)) << error;
    }
}

// At most four arguments are copied, while ArgCount takes the full size of the list, so tests
// should pass no more than four. The empty initialiser leaves unused arguments at zero and the
// event without a text.
MSG_LIBRARY_EVENT Event(U32 code, std::vector<U64> args = {})
{
    MSG_LIBRARY_EVENT event = {};
    event.Code = code;
    event.Flags = 0x44;
    event.ArgCount = static_cast<I32>(args.size());
    for (size_t i = 0; i < args.size() && i < 4; ++i)
        event.Args[i] = args[i];
    return event;
}

// Event arguments are plain 64-bit words, so a text travels as its address. Only the address is
// stored: the characters must outlive the event that refers to them.
U64 Word(const char *text)
{
    return static_cast<U64>(reinterpret_cast<uintptr_t>(text));
}

// The text is the row's prepared one, but the message and the remedy are compared by address: the
// copy points at the row's own strings and doesn't duplicate them.
TEST(MessageLibraryEvent, CopiesTheMappedRow)
{
    MSG_LIBRARY_EVENT event = Event(54);
    MSG_ENTRY entry;
    ASSERT_EQ(Msg_FromLibraryEvent(&event, &entry), 0);
    const MSG_ENTRY *row = Msg_GetEntry(0);
    EXPECT_EQ(entry.Id, 0);
    EXPECT_EQ(entry.Flags, row->Flags);
    EXPECT_EQ(entry.ArgCount, 0);
    EXPECT_STREQ(entry.Text, "error (0): File not tagged with ELF magic number.");
    EXPECT_EQ(entry.Message, row->Message);
    EXPECT_EQ(entry.Remedy, row->Remedy);
}

// Each argument is read as the row's conversion demands, a text for %s and a number for %X. A
// missing or null text becomes "?", and a missing number does too, which gives "0x?" because the
// "0x" belongs to the row. For code 9 a path is cut to its file name, after either kind of slash.
TEST(MessageLibraryEvent, FormatsArgumentsByTheirConversion)
{
    std::string longText(400, 'z');
    struct Case
    {
        U32 Code;
        std::vector<U64> Args;
        std::string Text;
    } cases[] = {
        {3, {Word(".debug_info")}, "warning (94): ELF data section .debug_info is empty.."},
        {9,
         {Word("C:/src/main.c")},
         "warning (101): The debug information for symbol main.c is encoded in an "
         "unsupported version."},
        {9,
         {Word("C:\\src\\util.c")},
         "warning (101): The debug information for symbol util.c is encoded in an "
         "unsupported version."},
        {9, {}, "warning (101): The debug information for symbol ? is encoded in an unsupported version."},
        {9, {0}, "warning (101): The debug information for symbol ? is encoded in an unsupported version."},
        {6,
         {Word("DW_AT_location"), Word("counter"), Word("DW_FORM_exprloc")},
         "warning (97): Attribute DW_AT_location of symbol counter has unsupported format DW_FORM_exprloc."},
        {6, {Word("DW_AT_name")}, "warning (97): Attribute DW_AT_name of symbol ? has unsupported format ?."},
        {53,
         {Word("0x1f4"), Word(".debug_info")},
         "warning (115): The DWARF parser reports that a debugging information entry (DIE) at section offset "
         "0x1f4, section .debug_info, could not be parsed/generated."},
        // A number where the row reads one, never a pointer taken as a text or the reverse.
        {31, {0x8000ABCDu}, "No call frame information for PC 0x8000ABCD."},
        {31, {}, "No call frame information for PC 0x?."},
        {35, {}, "Invalid ELF file handle."},
        {24, {}, "Generic DWARF library error."},
    };
    for (const Case &c : cases) {
        MSG_LIBRARY_EVENT event = Event(c.Code, c.Args);
        MSG_ENTRY entry;
        ASSERT_EQ(Msg_FromLibraryEvent(&event, &entry), 0) << c.Code;
        EXPECT_EQ(std::string(entry.Text), c.Text) << c.Code;
        // The arguments are already in the text, so the copy must not ask for them again.
        EXPECT_EQ(entry.ArgCount, 0);
    }

    MSG_LIBRARY_EVENT event = Event(3, {Word(longText.c_str())});
    MSG_ENTRY entry;
    ASSERT_EQ(Msg_FromLibraryEvent(&event, &entry), 0);
    EXPECT_EQ(std::strlen(entry.Text), size_t(MSG_TEXT_SIZE - 1));
}

// The library's text is inserted before the closing period and only for the catch-all row 216,
// which would otherwise say nothing about the cause. An event of that row without a text keeps the
// plain sentence, as code 24 does in the test above.
TEST(MessageLibraryEvent, GenericLibraryErrorShowsTheLibraryText)
{
    MSG_LIBRARY_EVENT event = Event(Msg_LibraryCodeFromDwarfError(DW_DLE_VMM));
    event.Text = "DW_DLE_VMM (1)";
    MSG_ENTRY entry;
    ASSERT_EQ(Msg_FromLibraryEvent(&event, &entry), 0);
    EXPECT_EQ(entry.Id, 216);
    EXPECT_STREQ(entry.Text, "Generic DWARF library error: DW_DLE_VMM (1).");

    // Rows of their own ignore the library's text.
    event = Event(Msg_LibraryCodeFromDwarfError(DW_DLE_PC_NOT_IN_FDE_RANGE), {0x100});
    event.Text = "DW_DLE_PC_NOT_IN_FDE_RANGE (97)";
    ASSERT_EQ(Msg_FromLibraryEvent(&event, &entry), 0);
    EXPECT_STREQ(entry.Text, "No call frame information for PC 0x100.");
}

TEST(MessageLibraryEvent, RejectsWhatCannotBeMapped)
{
    MSG_ENTRY entry;
    // The fill pattern shows whether a rejected event wrote to the entry: after three failures the
    // id must still read 0x5A5A5A5A.
    std::memset(&entry, 0x5A, sizeof entry);
    MSG_LIBRARY_EVENT event = Event(0);
    EXPECT_EQ(Msg_FromLibraryEvent(&event, &entry), -1);
    event = Event(66);
    EXPECT_EQ(Msg_FromLibraryEvent(&event, &entry), -1);
    EXPECT_EQ(Msg_FromLibraryEvent(nullptr, &entry), -1);
    EXPECT_EQ(entry.Id, 0x5A5A5A5A);
    event = Event(54);
    EXPECT_EQ(Msg_FromLibraryEvent(&event, nullptr), -1);
}

// ---------------------------------------------------------------------------------------------
// Log

class LogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_ConsoleLines.clear();
        g_ErrorHandlerLines.clear();
        LOG_SetConsoleSink(CaptureConsole);
        LOG_SetErrorHandler(CaptureErrorHandler);
        LOG_SetStdoutEnabled(false);
    }
    void TearDown() override
    {
        LOG_SetConsoleSink(nullptr);
        LOG_SetErrorHandler(nullptr);
        LOG_SetStdoutEnabled(false);
    }
};

// The steps run in a fixed order: cut to 2,048 characters, strip blanks and line ends from the
// end, then capitalise the first character. In the last case the cut keeps 2,040 letters and 8 of
// the 10 spaces, and stripping leaves 2,040 letters. The accented case shows that the first
// character is a whole character and not a byte.
TEST_F(LogTest, NormalisesTheText)
{
    struct Case
    {
        std::string In;
        std::string Out;
    } cases[] = {
        {"hello\r\n", "Hello"},
        {"abc \n \r ", "Abc"},
        {"  leading spaces stay  ", "  leading spaces stay"},
        {"\xC3\xA9lan", "\xC3\x89lan"},
        {"1st line\nsecond line\n", "1st line\nsecond line"},
        {"\n", ""},
        {std::string(3000, 'a'), "A" + std::string(2047, 'a')},
        // The cut comes first, so spaces it leaves at the end are stripped too.
        {std::string(2040, 'b') + std::string(10, ' ') + "tail", "B" + std::string(2039, 'b')},
    };
    for (const Case &c : cases) {
        g_ConsoleLines.clear();
        EXPECT_EQ(LOG_Output(c.In.c_str(), MSG_TO_CONSOLE), 0);
        ASSERT_EQ(g_ConsoleLines.size(), 1u);
        EXPECT_EQ(g_ConsoleLines[0].Text, c.Out) << c.In.substr(0, 40);
    }
    // Null and empty input is refused with -1, whereas "\n" above is accepted and reaches the
    // console as an empty line. The count stays at the one line of the last case.
    EXPECT_EQ(LOG_Output(static_cast<const char *>(nullptr), MSG_TO_CONSOLE), -1);
    EXPECT_EQ(LOG_Output("", MSG_TO_CONSOLE), -1);
    EXPECT_EQ(LOG_Output(QString(), MSG_TO_CONSOLE), -1);
    EXPECT_EQ(g_ConsoleLines.size(), 1u);
}

// LOG_Output returns 0 for the file-only and stdout-only texts although neither output is on, so 0
// doesn't mean that the text was written anywhere. The console sink gets the flags as they were
// passed: the last line has just the two bits named in its call.
TEST_F(LogTest, RoutesByTheOutputBits)
{
    LOG_Info("info");
    LOG_Warning("warning");
    LOG_Error("error");
    LOG_Debug("debug, log file only");
    EXPECT_EQ(LOG_Output("file only", MSG_TO_LOG_FILE), 0);
    EXPECT_EQ(LOG_Output("stdout only", MSG_TO_STDOUT), 0);
    EXPECT_EQ(LOG_Output("console", MSG_TO_CONSOLE | MSG_KIND_WARNING), 0);
    ASSERT_EQ(g_ConsoleLines.size(), 4u);
    EXPECT_EQ(g_ConsoleLines[0].Text, "Info");
    EXPECT_EQ(g_ConsoleLines[0].Flags, 0x841u);
    EXPECT_EQ(g_ConsoleLines[1].Flags, 0x842u);
    EXPECT_EQ(g_ConsoleLines[2].Flags, 0x844u);
    EXPECT_EQ(g_ConsoleLines[3].Flags, 0x22u);
}

TEST_F(LogTest, WritesStandardOutputOnlyWhenEnabled)
{
    testing::internal::CaptureStdout();
    LOG_Warning("not shown\n");
    LOG_SetStdoutEnabled(true);
    LOG_Warning("disk full\n");
    LOG_Output("to the console only", MSG_TO_CONSOLE);
    std::string out = testing::internal::GetCapturedStdout();
    // The first letter is left out of the search because the log would have capitalised it. The
    // match below must cover the whole output, so it also proves that the console-only text stayed
    // away and that exactly one line end follows.
    EXPECT_EQ(out.find("ot shown"), std::string::npos) << out;
    EXPECT_TRUE(std::regex_match(out, std::regex(R"(\[W\]  GUI  \d{4}:\d{3}  Disk full\n)"))) << out;
}

// Unlike LOG_Output, this function answers -1 when no active output takes the text. Flags 0x1A
// include standard output but not the console, so the same call succeeds once standard output is
// on. With MSG_TO_ALL a single active output is enough.
TEST_F(LogTest, OutputToSinksDropsTextsNoOutputTakes)
{
    EXPECT_EQ(LOG_OutputToSinks("memory map warning", 0x1A), -1);
    EXPECT_TRUE(g_ConsoleLines.empty());
    LOG_SetStdoutEnabled(true);
    testing::internal::CaptureStdout();
    EXPECT_EQ(LOG_OutputToSinks("memory map warning", 0x1A), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Memory map warning"), std::string::npos);
    LOG_SetStdoutEnabled(false);
    EXPECT_EQ(LOG_OutputToSinks("console", MSG_TO_CONSOLE), 0);
    EXPECT_EQ(LOG_OutputToSinks("everywhere", MSG_TO_ALL), 0);
    EXPECT_EQ(g_ConsoleLines.size(), 2u);
    EXPECT_EQ(LOG_OutputToSinks(nullptr, MSG_TO_ALL), -1);
}

TEST_F(LogTest, ErrorsOnTheGuiThreadReachTheErrorHandler)
{
    // The GUI thread is the application object's thread; make one when the test main did not.
    static int argc = 1;
    // QCoreApplication keeps references to argc and argv for as long as it lives, so these are
    // static and outlast the test.
    static char name[] = "foundation_tests";
    static char *argv[] = {name, nullptr};
    // Qt allows one application object per process, so an existing one is used as it is.
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv); // lives until exit; Qt keeps the instance pointer
    LOG_Error("script failed");
    LOG_Warning("only a warning");
    std::thread worker([] { LOG_Error("from the device thread"); });
    worker.join();
    // Of the two errors only the one raised on the GUI thread reaches the handler, while all three
    // texts reach the console. Joining the worker first makes it certain that its line is in the
    // list before the counts are read.
    ASSERT_EQ(g_ErrorHandlerLines.size(), 1u);
    EXPECT_EQ(g_ErrorHandlerLines[0], "Script failed");
    EXPECT_EQ(g_ConsoleLines.size(), 3u);
}

TEST_F(LogTest, ConcurrentWritersKeepLinesWhole)
{
    // The sink keeps no lock of its own: the log's lock must serialise it.
    std::vector<std::thread> writers;
    // Four threads with 500 lines each make the 2,000 expected below. Overlapping calls to the
    // sink could lose lines or damage the list, as it is a plain vector.
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([t] {
            for (int i = 0; i < 500; ++i)
                LOG_Output(("thread " + std::to_string(t) + " line " + std::to_string(i)).c_str(),
                           MSG_TO_CONSOLE);
        });
    // The threads must be joined before the list is read, and also because destroying a
    // std::thread that is still joinable ends the program.
    for (std::thread &w : writers)
        w.join();
    ASSERT_EQ(g_ConsoleLines.size(), 2000u);
    for (const CAPTURED_LINE &line : g_ConsoleLines)
        EXPECT_EQ(line.Text.rfind("Thread ", 0), 0u);
}

} // namespace
