// Damaged and foreign files give the reader's numbered errors and leave no file
// open; the limits of the file table and of file access are reported too.

#include "ElfTestSupport.h"

#include "program/reader/dwarf/ElfDebugInfo.h"
#include "program/reader/elf/ElfApi.h"

#include "foundation/Messages.h"

#include <gtest/gtest.h>

using namespace ElfTest;

namespace {

// A fixture and the single error code that ELFAPI_Open must log when it refuses it.
struct MALFORMED_CASE
{
    const char *File;
    U32 Code;
};

TEST(ElfMalformedTest, DamagedFilesGiveNumberedErrors)
{
    const MALFORMED_CASE cases[] = {
        {"malformed/empty.elf", ELFAPI_ERR_FILE_SIZE},
        {"malformed/truncated-header.elf", ELFAPI_ERR_FILE_SIZE},
        {"malformed/truncated.elf", ELFAPI_ERR_FILE_SIZE},
        {"malformed/bad-shoff.elf", ELFAPI_ERR_FILE_SIZE},
        {"malformed/bad-shstrndx.elf", ELFAPI_ERR_READ_FAILED},
        {"malformed/text-file.elf", ELFAPI_ERR_NO_ELF_MAGIC},
        {"malformed/object-file.o", ELFAPI_ERR_NOT_EXECUTABLE},
        {"malformed/shared-library.so", ELFAPI_ERR_NOT_EXECUTABLE},
        {"cm3_demo.hex", ELFAPI_ERR_NO_ELF_MAGIC},
        {"does-not-exist.elf", ELFAPI_ERR_OPEN_FAILED},
    };
    for (const MALFORMED_CASE &c : cases) {
        // The refusal must be the same whether or not debug information is asked for: a null
        // handle and exactly one log record.
        for (bool debug : {false, true}) {
            SCOPED_TRACE(std::string(c.File) + (debug ? " with debug" : ""));
            LogCapture log;
            EXPECT_EQ(ELFAPI_Open(TargetPath(c.File).c_str(), debug), nullptr);
            // Comparing the whole list rules out follow-up errors as well as a wrong code. It is
            // an ASSERT because the next lines read Records[0].
            ASSERT_EQ(log.Codes(), std::vector<U32>{c.Code});
            EXPECT_EQ(log.Records[0].Flags, U32(ELFAPI_FLAGS_ERROR));
            EXPECT_STREQ(log.Records[0].Text, ELFAPI_GetErrorText(c.Code));
            // Holds only while no earlier test has left a file open, so each test here has to
            // close what it opens.
            EXPECT_EQ(ELFAPI_GetCurrentFile(), nullptr);
            // The catalogue has a message for every code the reader raises.
            MSG_ENTRY entry;
            EXPECT_EQ(Msg_FromLibraryEvent(&log.Records[0], &entry), 0);
            EXPECT_NE(std::string(entry.Text), "");
        }
    }
}

// Damage limited to debug information is not fatal, unlike the cases above: the handle is valid,
// the file counts as ready and its symbols can be read. The problem shows only in the log.
TEST(ElfMalformedTest, BadDebugInfoLengthStillOpensWithoutUnits)
{
    LogCapture log;
    ELF_FILE *file = ELFAPI_Open(TargetPath("malformed/bad-debug-info-length.elf").c_str(), true);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(ELFAPI_IsReady(file));
    EXPECT_GT(ELFAPI_GetElfSymCount(file), 0u);
    // The library's complaint is reported as a numbered library error or a unit warning.
    bool reported = false;
    // Any record above plain information is enough, because the exact code depends on how libdwarf
    // takes the damage.
    for (const ELFAPI_LOG_RECORD &record : log.Records)
        reported |= record.Flags != ELFAPI_FLAGS_INFO;
    EXPECT_TRUE(reported);
    ELFAPI_Close(file);
}

TEST(ElfMalformedTest, ThirdOpenFileIsRefused)
{
    std::string path = TargetPath("cm3_demo.elf");
    ELF_FILE *first = ELFAPI_Open(path.c_str(), false);
    ELF_FILE *second = ELFAPI_Open(path.c_str(), false);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Capturing starts after the two successful opens, so the list holds only what the third
    // attempt logs.
    LogCapture log;
    EXPECT_EQ(ELFAPI_Open(path.c_str(), false), nullptr);
    EXPECT_EQ(log.Codes(), std::vector<U32>{ELFAPI_ERR_TOO_MANY_FILES});
    EXPECT_STREQ(log.Records[0].Text, "a maximum number of ELF files are already open");
    ELFAPI_Close(first);
    ELFAPI_Close(second);
    // Stale handles are refused, not read.
    EXPECT_EQ(ELFAPI_GetSectionCount(first), 0u);
    // Both handles are closed by now, so accessors must answer with their neutral value, null for
    // a pointer and 0 for a count or flag.
    EXPECT_EQ(ELFAPI_GetSectionHeader(second, 0), nullptr);
    EXPECT_EQ(ELFAPI_IsReady(first), 0);
    ELFAPI_Close(first); // closing twice does nothing
}

TEST(ElfMalformedTest, ErrorTextsAndCopyString)
{
    EXPECT_STREQ(ELFAPI_GetErrorText(35), "Invalid ELF file handle");
    EXPECT_STREQ(ELFAPI_GetErrorText(65), "failed to initialize libdwarf library");
    // 34 and 66 lie just outside the two codes checked above. They give an empty string, not null,
    // so callers can print the result without testing it.
    EXPECT_STREQ(ELFAPI_GetErrorText(34), "");
    EXPECT_STREQ(ELFAPI_GetErrorText(66), "");
    char buffer[4];
    // The size includes the terminator: 4 leaves room for "abc" and the closing zero, and the
    // return value 3 counts characters only. A null source or a size of 0 copies no characters and
    // returns 0.
    EXPECT_EQ(ELFAPI_CopyString(buffer, "abcdef", 4), 3);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(ELFAPI_CopyString(buffer, nullptr, 4), 0);
    EXPECT_EQ(ELFAPI_CopyString(buffer, "x", 0), 0);
}

TEST(ElfMalformedTest, SizeCheckFailureIsInformation)
{
    LogCapture log;
    U64 size = 20000000;
    // The size is passed by pointer because the call also resets it to 0, telling the caller to go
    // on without the rejected value. The address appears in the text as hexadecimal without a
    // prefix, so 0x8001234 reads 8001234.
    ELFAPI_ReportSizeCheckFailure(0x8001234, &size);
    EXPECT_EQ(size, 0u);
    ASSERT_EQ(log.Records.size(), 1u);
    EXPECT_EQ(log.Records[0].Flags, U32(ELFAPI_FLAGS_INFO));
    EXPECT_STREQ(log.Records[0].Text, "Symbol at address 8001234: did not pass allocation size sanity check");
}

} // namespace
