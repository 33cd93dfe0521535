// The instruction caches bring code the program file does not hold from the target: one read
// per range while it is pending, the analysis once the last read is answered, a failed read
// asked again by the next update; the user's range read is analysed when it arrives. Where a
// view starts analysing, and the ranges the line analysis refuses.
#include "DeviceTestHelpers.h"
#include "device/InstCacheReader.h"
#include "device/common/DataStatus.h"
#include "device/plugins/CoreModelLink.h"
#include "device/plugins/CorePluginHost.h"
#include "device/plugins/InstAnalysis.h"
#include "device/plugins/InstCache.h"
#include "foundation/Log.h"
#include "foundation/SysVars.h"
#include "program/links/CoreLink.h"
#include "program/model/ProgramModel.h"
#include "program/reader/elf/ElfApi.h"

#include "common/DeviceTestSupport.h"
#include "common/ObjdumpListing.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

#include <memory>
#include <vector>

namespace {

// A read the caches asked for; answered by the test.
struct READ_REQUEST
{
    U64 Address;
    U32 Length;
};
std::vector<READ_REQUEST> s_Requests;
// Bytes the service answers at once (empty: the test answers later).
QByteArray s_AnswerNow;

// Answers the reads as the device would answer the application's service.
CInstCacheReader *s_Reader = nullptr;

int RecordRead(U64 address, U32 length)
{
    s_Requests.push_back({address, length});
    CInstCacheReader *requester = s_Reader;
    if (s_AnswerNow.size() == qsizetype(length)) {
        std::vector<U8> statuses(length, DATA_VALID);
        requester->OnDeviceReadMemDone(address, length, nullptr, reinterpret_cast<U8 *>(s_AnswerNow.data()),
                                       statuses.data());
        return DATA_VALID;
    }
    return DATA_PENDING;
}

QStringList s_Logged;
int s_Updates = 0;

// A section of `readelf -SW`: address, file offset and size.
struct SECTION
{
    U64 Address = 0;
    U64 Offset = 0;
    U64 Size = 0;
};

SECTION ReadSection(const QString &path, const QString &name)
{
    // "  [ 3] .ramfunc          PROGBITS        200000ac 0030ac 00001c 00  AX  0   0  2"
    const QRegularExpression row(
        QStringLiteral("\\]\\s+%1\\s+PROGBITS\\s+([0-9a-f]+)\\s+([0-9a-f]+)\\s+([0-9a-f]+)")
            .arg(QRegularExpression::escape(name)));
    const QRegularExpressionMatch match =
        row.match(QString::fromStdString(RunTool(QStringLiteral("readelf"), {QStringLiteral("-SW"), path})));
    SECTION section;
    if (match.hasMatch()) {
        section.Address = match.captured(1).toULongLong(nullptr, 16);
        section.Offset = match.captured(2).toULongLong(nullptr, 16);
        section.Size = match.captured(3).toULongLong(nullptr, 16);
    }
    return section;
}

class InstCacheReadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s_Requests.clear();
        s_AnswerNow.clear();
        m_Reader = std::make_unique<CInstCacheReader>();
        s_Reader = m_Reader.get();
        s_Logged.clear();
        s_Updates = 0;
        LOG_SetConsoleSink([](const QString &text, MSG_FLAGS) { s_Logged.append(text); });
        CorePlugin_SetPluginDir(QStringLiteral(TELVO_BINARY_DIR "/plugins/core"));
        CoreModelLink_Register();
    }
    void TearDown() override
    {
        InstCache_SetReadService(nullptr);
        s_Reader = nullptr;
        m_Reader.reset();
        InstCache_SetUpdatedHook(nullptr);
        LOG_SetConsoleSink(nullptr);
        SetSysVar(VAR_CONNECTED, 0);
        SetSysVar(VAR_STARTUP_COMPLETE, 0);
        ELF_Close();
        CorePlugin_Deinit();
        CoreModelLink_Unregister();
        CorePlugin_SetPluginDir(QString());
    }

    // Opens a program with the core loaded, then connects with start-up complete: the
    // caches start afresh and read through the recording service.
    void OpenConnected(const char *file)
    {
        ASSERT_GE(CorePlugin_Setup(kArmCoreId), 0);
        ASSERT_EQ(ELF_Open(TargetsPath(file)), 0);
        SetSysVar(VAR_CONNECTED, 1);
        SetSysVar(VAR_STARTUP_COMPLETE, 1);
        InstCache_Reset();
        InstCache_SetReadService(RecordRead);
        InstCache_SetUpdatedHook([] { s_Updates++; });
    }

    std::unique_ptr<CInstCacheReader> m_Reader;
};

// Code in a section whose segment the file does not hold in full (RAM code behind its load
// image) is read from the target before the analysis: one read while it is pending; a failed
// read ends the request, so the next update asks again; its bytes go into the copies.
TEST_F(InstCacheReadTest, CodeNotHeldByTheFileIsReadAndAFailedReadIsAskedAgain)
{
    const QString path = TargetsPath("c-corpus-cm4-O0-dwarf5.elf");
    const SECTION ramCode = ReadSection(path, QStringLiteral(".ramfunc"));
    ASSERT_GT(ramCode.Size, 0u) << "readelf must be installed";
    OpenConnected("c-corpus-cm4-O0-dwarf5.elf");
    const U64 entry = ELFAPI_GetEntryPoint(ELFAPI_GetProgramFile()) & ~1ull;

    EXPECT_EQ(InstCache_Update(), 0);
    ASSERT_EQ(s_Requests.size(), 1u);
    EXPECT_EQ(s_Requests[0].Address, ramCode.Address);
    EXPECT_EQ(s_Requests[0].Length, ramCode.Size);
    EXPECT_FALSE(Core::IsKnownInstStart(entry)) << "the analysis waits for the read";
    // Asked again while pending: no second read.
    EXPECT_EQ(InstCache_Update(), 0);
    EXPECT_EQ(s_Requests.size(), 1u);
    EXPECT_EQ(InstCache_GetPendingReadCount(), 1);

    // The read fails: logged, the request ends and what the copies hold is analysed.
    s_Reader->OnDeviceReadMemFailed(ramCode.Address, U32(ramCode.Size), nullptr);
    EXPECT_EQ(InstCache_GetPendingReadCount(), 0);
    const QString failure = QStringLiteral("Debug.ReadIntoInstCache: failed to read target memory block ");
    EXPECT_TRUE(std::any_of(s_Logged.begin(), s_Logged.end(), [&](const QString &line) {
        return line.contains(failure) &&
               line.contains(QString::number(ramCode.Address, 16), Qt::CaseInsensitive) &&
               line.contains(QString::number(ramCode.Address + ramCode.Size, 16), Qt::CaseInsensitive);
    })) << s_Logged.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(Core::IsKnownInstStart(entry));
    EXPECT_EQ(s_Updates, 1);

    // The next update asks again; the answer's bytes go into the copies.
    InstCache_Update();
    ASSERT_EQ(s_Requests.size(), 2u);
    EXPECT_EQ(s_Requests[1].Address, ramCode.Address);
    QByteArray bytes(qsizetype(ramCode.Size), '\0');
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        bytes[i] = char(0x00); // Thumb NOP
        bytes[i + 1] = char(0xBF);
    }
    std::vector<U8> statuses(ramCode.Size, DATA_VALID);
    s_Reader->OnDeviceReadMemDone(ramCode.Address, U32(ramCode.Size), nullptr,
                                  reinterpret_cast<U8 *>(bytes.data()), statuses.data());
    EXPECT_EQ(InstCache_GetPendingReadCount(), 0);
    const U8 *held = Core::GetMemRegionPtr(ramCode.Address, ramCode.Size);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(held), bytes.size()), bytes);
    // Read once: the next update reads nothing more.
    InstCache_Update();
    EXPECT_EQ(s_Requests.size(), 2u);
}

// A read answered with a failed byte counts as failed; device jobs that other objects' reads
// finish are no answers.
TEST_F(InstCacheReadTest, PartlyFailedAnswersAndOtherReadsAreNoAnswers)
{
    OpenConnected("c-corpus-cm4-O0-dwarf5.elf");
    InstCache_ReadRange(0x30000000, 0x30000004);
    ASSERT_EQ(s_Requests.size(), 1u);
    const U8 nops[4] = {0x00, 0xBF, 0x00, 0xBF};
    U8 statuses[4] = {DATA_VALID, DATA_VALID, DATA_FAILED, DATA_VALID};
    s_Reader->OnDeviceReadMemDone(0x30000000, 4, nullptr, const_cast<U8 *>(nops), statuses);
    EXPECT_EQ(InstCache_GetPendingReadCount(), 0);
    EXPECT_EQ(Core::GetMemRegionPtr(0x30000000, 4), nullptr);

    InstCache_ReadRange(0x30000000, 0x30000004);
    ASSERT_EQ(s_Requests.size(), 2u);
    s_Reader->OnDeviceJobProcessed(nullptr);
    EXPECT_EQ(InstCache_GetPendingReadCount(), 1);
}

// The user's range read is analysed when its bytes arrive (here before the request returns),
// and a range read once is not read again.
TEST_F(InstCacheReadTest, UserRangeReadIsAnalysedOnArrival)
{
    OpenConnected("c-corpus-cm4-O0-dwarf5.elf");
    s_AnswerNow = QByteArray("\x00\xBF\x00\xBF\x70\x47", 6); // nop, nop, bx lr
    InstCache_ReadRange(0x30000000, 0x30000006);
    ASSERT_EQ(s_Requests.size(), 1u);
    EXPECT_EQ(InstCache_GetPendingReadCount(), 0);
    for (U64 address : {0x30000000ull, 0x30000002ull, 0x30000004ull}) {
        EXPECT_TRUE(Core::IsKnownInstStart(address)) << std::hex << address;
        EXPECT_EQ(Core::GetInstLength(address), 2u);
    }
    char text[CORE_DASM_TEXT_SIZE];
    EXPECT_EQ(Core::DisassembleInstEx(0x30000004, text, sizeof text), 2);
    EXPECT_STREQ(text, "bx\tlr");
    InstCache_ReadRange(0x30000000, 0x30000006);
    InstCache_ReadRange(0x30000002, 0x30000004);
    EXPECT_EQ(s_Requests.size(), 1u);
    // Nothing to read: an empty range.
    InstCache_ReadRange(0x30000010, 0x30000010);
    EXPECT_EQ(s_Requests.size(), 1u);
}

// A view starts analysing at the later of the function symbol and the mapping symbol at or
// below the address (readelf's), else at the start of the address's segment copy; outside
// the copies at the address itself.
TEST_F(InstCacheReadTest, AnalysisStartsAtTheNearestFunctionOrDataItem)
{
    const QString path = TargetsPath("cm3_demo.elf");
    const std::string symbols = RunTool(QStringLiteral("readelf"), {QStringLiteral("-sW"), path});
    const std::vector<READELF_FUNCTION> functions = ReadElfFunctions(symbols);
    ASSERT_GT(functions.size(), 5u);
    std::vector<U64> mappingSymbols;
    static const QRegularExpression mapping(
        QStringLiteral("^\\s*\\d+:\\s+([0-9a-f]+)\\s+0\\s+NOTYPE\\s+LOCAL\\s+DEFAULT\\s+2\\s+\\$[atd]$"));
    for (const QString &row : QString::fromStdString(symbols).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = mapping.match(row);
        if (match.hasMatch())
            mappingSymbols.push_back(match.captured(1).toULongLong(nullptr, 16));
    }
    ASSERT_FALSE(mappingSymbols.empty());
    ASSERT_GE(CorePlugin_Setup(kArmCoreId), 0);
    ASSERT_EQ(ELF_Open(path), 0);

    int checked = 0;
    for (const READELF_FUNCTION &function : functions) {
        for (U64 address = function.Start; address < function.Start + function.Size; address += 2) {
            U64 expected = function.Start;
            for (U64 symbol : mappingSymbols) {
                if (symbol <= address)
                    expected = std::max(expected, symbol);
            }
            EXPECT_EQ(InstCache_FindAnalysisStart(address), expected)
                << function.Name << " " << std::hex << address;
            checked++;
        }
    }
    EXPECT_GT(checked, 100);
    // RAM data: no function and no data item there, so the start of its copy.
    const SECTION data = ReadSection(path, QStringLiteral(".data"));
    ASSERT_GT(data.Size, 4u);
    EXPECT_EQ(InstCache_FindAnalysisStart(data.Address + 4), data.Address);
    // Outside every copy.
    EXPECT_EQ(InstCache_FindAnalysisStart(0x30000000), 0x30000000u);
}

// Line analysis of a function caches its texts; empty and too large ranges are refused, the
// latter with the warning.
TEST_F(InstCacheReadTest, LineAnalysisOfFunctionsAndRefusedRanges)
{
    ASSERT_GE(CorePlugin_Setup(kArmCoreId), 0);
    ASSERT_EQ(ELF_Open(TargetsPath("cm3_demo.elf")), 0);
    InstCache_Update();
    InstCache_Clear();
    const U64 entry = ELFAPI_GetEntryPoint(ELFAPI_GetProgramFile()) & ~1ull;
    EXPECT_FALSE(InstCache_HasText(entry));
    EXPECT_EQ(InstCache_AnalyzeFunctionAt(entry + 2), 0);
    EXPECT_TRUE(InstCache_HasText(entry));
    EXPECT_FALSE(InstCache_GetInstText(entry).isEmpty());
    EXPECT_EQ(InstCache_AnalyzeFunctionAt(0x30000000), -1);
    EXPECT_TRUE(InstCache_GetInstText(~0ull).isEmpty());

    EXPECT_EQ(InstCache_AnalyzeRange(entry, entry, 0, nullptr), -1);
    EXPECT_EQ(InstCache_AnalyzeRange(entry, entry + INST_CACHE_RANGE_LIMIT, 0, nullptr), -1);
    EXPECT_TRUE(
        s_Logged.contains(QStringLiteral("Size of function @ 0x%1 exceeds limit for disassembly analysis")
                              .arg(QString::number(entry, 16).toUpper())))
        << s_Logged.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(InstCache_AnalyzeRanges(
                  {CAddrRange(entry, 8), CAddrRange(entry, 0), CAddrRange(entry, INST_CACHE_RANGE_LIMIT)}),
              1);
    InstCache_Clear();
    EXPECT_FALSE(InstCache_HasText(entry));
}

} // namespace
