// Source location descriptors read against a real program: the file:line form
// with the model's file table, the address form against addr2line, the symbol form
// and which form wins, and the display text.

#include "ElfTestSupport.h"
#include "ObjdumpCoreLink.h"
#include "common/GdbLineTable.h"

#include "foundation/Log.h"
#include "foundation/SrcLoc.h"
#include "foundation/VFile.h"
#include "program/model/ModelSourceFiles.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/FuncAtQueries.h"
#include "program/model/queries/ScopeQueries.h"
#include "program/model/queries/SourceFileQueries.h"
#include "program/model/queries/SrcLocText.h"
#include "program/model/queries/SymAttributes.h"

#include <gtest/gtest.h>

#include <QMutexLocker>
#include <QStringList>

#include <map>
#include <memory>
#include <sstream>

namespace {

QStringList s_Log;

void CaptureSrcLocLog(const QString &text, MSG_FLAGS)
{
    s_Log.append(text);
}

QString Hex(U64 value, bool prefix)
{
    return (prefix ? QStringLiteral("0x") : QString()) + QString::number(value, 16).toUpper();
}

// Function symbols of a program by name (start addresses, Thumb bit cleared), from nm.
std::map<std::string, U64> NmFunctions(const std::string &path)
{
    std::map<std::string, U64> functions;
    std::istringstream lines(
        ElfTest::RunCommand(ElfTest::ToolFor(path, "nm") + " --defined-only " + ElfTest::ShellQuote(path)));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (fields >> address >> type >> name && (type == "T" || type == "t"))
            functions.emplace(name, std::stoull(address, nullptr, 16) & ~1ull);
    }
    return functions;
}

// "file name:line" per address as addr2line tells it; empty for unknown lines.
std::vector<std::string> Addr2Line(const std::string &path, const std::vector<U64> &addresses)
{
    std::string command = ElfTest::ToolFor(path, "addr2line") + " -e " + ElfTest::ShellQuote(path);
    for (U64 address : addresses)
        command += " " + Hex(address, true).toStdString();
    std::istringstream lines(ElfTest::RunCommand(command));
    std::vector<std::string> answers;
    std::string line;
    while (std::getline(lines, line)) {
        line = line.substr(0, line.find(" (discriminator"));
        const size_t colon = line.rfind(':');
        const std::string file = colon == std::string::npos ? "" : line.substr(0, colon);
        const std::string number = colon == std::string::npos ? "" : line.substr(colon + 1);
        if (file.empty() || file == "??" || number.empty() || number == "?" || number == "0")
            answers.emplace_back();
        else
            answers.push_back(VFile::GetFileName(QString::fromStdString(file)).toStdString() + ":" + number);
    }
    return answers;
}

class SrcLocParseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s_Log.clear();
        LOG_SetConsoleSink(CaptureSrcLocLog);
        SrcLoc_SetSymbolResolver(nullptr);
        m_Path = ElfTest::TargetPath("c-corpus-cm4-O0-dwarf5.elf");
        m_Program = std::make_unique<ElfTest::OpenProgram>(m_Path);
        ASSERT_TRUE(m_Program->Opened) << m_Path;
        m_MainFileNo = ELF_FindFileNoByName(QStringLiteral("main.c"));
        ASSERT_NE(m_MainFileNo, -1) << "the corpus has a main.c";
        m_Functions = NmFunctions(m_Path);
        ASSERT_TRUE(m_Functions.count("main"));
        m_MainAddr = m_Functions["main"];
    }
    void TearDown() override
    {
        SrcLoc_SetSymbolResolver(nullptr);
        LOG_SetConsoleSink(nullptr);
        m_Program.reset();
    }

    std::string m_Path;
    std::unique_ptr<ElfTest::OpenProgram> m_Program;
    I32 m_MainFileNo = -1;
    std::map<std::string, U64> m_Functions;
    U64 m_MainAddr = 0;
};

struct ParseCase
{
    QString Text;
    bool AllowSymbol;
    CSrcLoc Expected; // with its Status
};

CSrcLoc Failed(I32 status)
{
    CSrcLoc loc;
    loc.Status = status;
    return loc;
}

void ExpectParses(const std::vector<ParseCase> &cases)
{
    for (const ParseCase &c : cases) {
        const CSrcLoc loc = CSrcLoc::Parse(c.Text, c.AllowSymbol);
        EXPECT_EQ(loc.ToNumString(), c.Expected.ToNumString())
            << c.Text.toStdString() << " " << c.AllowSymbol;
        EXPECT_EQ(loc.Status, c.Expected.Status) << c.Text.toStdString() << " " << c.AllowSymbol;
    }
}

} // namespace

TEST_F(SrcLocParseTest, FormsThatNeedNoLookup)
{
    const U64 outside = 0xFFFFFF00; // far from the corpus's flash and RAM
    ExpectParses({
        {"3:42", false, CSrcLoc(3, 42)}, // taken without asking the program
        {"3:42", true, CSrcLoc(3, 42)},
        {" 3:42:7 ", false, CSrcLoc(3, 42, 7)},
        {"main.c:abc", true, Failed(SRCLOC_BAD_LINE)},
        {"C:/src/main.c:12", true, Failed(SRCLOC_BAD_LINE)},
        {"nosuchfile.c:12", true, Failed(SRCLOC_BAD_FILE)},
        {"nosuchfile.c:12", false, Failed(SRCLOC_BAD_FILE)},
        {"3:0", false, Failed(SRCLOC_NOT_A_DESCRIPTOR)},
        {"3:0", true, Failed(SRCLOC_NO_LINE_OF_SYMBOL)},
        {Hex(outside, true), false, Failed(SRCLOC_NO_LINE_AT_ADDR)},
        {Hex(outside, false), false, Failed(SRCLOC_NO_LINE_AT_ADDR)},
        {Hex(outside, true), true, Failed(SRCLOC_NO_LINE_OF_SYMBOL)},
        {"no_such_symbol_here", false, Failed(SRCLOC_NOT_A_DESCRIPTOR)},
        {"no_such_symbol_here", true, Failed(SRCLOC_NO_LINE_OF_SYMBOL)},
        {"", false, Failed(SRCLOC_NOT_A_DESCRIPTOR)},
        {"main", false, Failed(SRCLOC_NOT_A_DESCRIPTOR)}, // a symbol, but not asked for
    });
    EXPECT_TRUE(s_Log.isEmpty()) << s_Log.join('\n').toStdString();
}

TEST_F(SrcLocParseTest, NumStringReadsBack)
{
    for (const CSrcLoc &loc :
         {CSrcLoc(3, 42, 7), CSrcLoc(m_MainFileNo, 28, 0), CSrcLoc(I32(0x90000000u), 1, 2)}) {
        const CSrcLoc back = CSrcLoc::Parse(loc.ToNumString(), true);
        EXPECT_EQ(back, loc) << loc.ToNumString().toStdString();
    }
}

TEST_F(SrcLocParseTest, FileAndLineFormWithTheFileTable)
{
    const CSrcLoc line42(m_MainFileNo, 42);
    ExpectParses({
        {"main.c:42", false, line42},
        {"  main.c:42  ", false, line42},
        {"main.c:42:7", false, CSrcLoc(m_MainFileNo, 42, 7)},
        {"main.c:42:7:9", false, CSrcLoc(m_MainFileNo, 42, 7)},
        {"main.c:010", false, CSrcLoc(m_MainFileNo, 8)},
        {"main.c:0x10", false, CSrcLoc(m_MainFileNo, 16)},
        {ELF_GetSrcFilePath(U32(m_MainFileNo)) + ":42", false, line42}, // the full path
        {"main.c:0", false, Failed(SRCLOC_NOT_A_DESCRIPTOR)},
        {"main.c:0", true, Failed(SRCLOC_NO_LINE_OF_SYMBOL)},
    });
    EXPECT_TRUE(s_Log.isEmpty()) << s_Log.join('\n').toStdString();

    // An unreadable column is dropped with one warning, however many forms run.
    const CSrcLoc loc = CSrcLoc::Parse(QStringLiteral("main.c:42:x"), true);
    EXPECT_EQ(loc, line42);
    ASSERT_EQ(s_Log.size(), 1);
    EXPECT_TRUE(s_Log[0].endsWith(QStringLiteral("source location descriptor: main.c:42:x")))
        << s_Log[0].toStdString();
    s_Log.clear();
    EXPECT_EQ(CSrcLoc::Parse(QStringLiteral("main.c:0:x"), true).Status, SRCLOC_NO_LINE_OF_SYMBOL);
    EXPECT_EQ(s_Log.size(), 1);
}

TEST_F(SrcLocParseTest, SymbolFormAndWhichFormWins)
{
    const ELF_SYM_HANDLE mainFunc = ELF_GetFuncAtAddr(m_MainAddr, true);
    CSrcLoc mainLoc = ELF_LocateSymSource(mainFunc);
    mainLoc.Status = 0;
    EXPECT_EQ(mainLoc.FileNo, m_MainFileNo);

    // The default resolver finds names through the model's symbol lookup.
    ASSERT_FALSE(ELF_FindSymbols(QStringLiteral("main"), true, true, false, true, true).isEmpty());
    ExpectParses({{"main", true, mainLoc}, {" main ", true, mainLoc}});

    // A text that is a symbol and a hexadecimal address at once names the symbol:
    // here an address inside another function's code, so both forms succeed.
    ASSERT_TRUE(m_Functions.count("util_add"));
    const QString both = Hex(m_Functions["util_add"], false);
    const CSrcLoc asAddress = CSrcLoc::Parse(both, false);
    ASSERT_TRUE(asAddress.IsValid()) << both.toStdString();
    ASSERT_NE(asAddress.ToNumString(), mainLoc.ToNumString());
    static ELF_SYM_HANDLE s_Main;
    s_Main = mainFunc;
    // A resolver that names main whatever the text, as if every text were its name.
    SrcLoc_SetSymbolResolver([](const QString &) -> ELF_SYM_HANDLE { return s_Main; });
    ExpectParses({
        {both, true, mainLoc},
        {both, false, asAddress},
        {"0xFFFFFF00", true, mainLoc}, // a symbol with a line beats an address without one
        {"3:0", true, mainLoc},
        {"3:42", true, CSrcLoc(3, 42)}, // a valid file:line is never asked about symbols
        {"nosuchfile.c:12", true, Failed(SRCLOC_BAD_FILE)},
    });
}

// Hexadecimal addresses of function starts read as the line addr2line gives them,
// with and without "0x", on corpus and demo programs, the kernel linked with --gc-sections
// and every extra program. Where a statement row starts a line at an address that later
// rows share, addr2line takes the last row and gdb (whose reading the model follows) the
// statement: gdb decides there. Where no kept sequence of the line table covers the address
// (code without debug information behind a discarded function's rows, which lld leaves at
// their old offsets from 0), both tools answer from the discarded rows: the address has no
// line, and reads as none.
TEST(SrcLocAddressForm, AgreesWithAddr2line)
{
    // The kernel linked with --gc-sections: code from address 0, discarded functions' rows at 0.
    std::vector<std::string> programs = {
        ElfTest::TargetPath("c-corpus-cm4-O0-dwarf5.elf"), ElfTest::TargetPath("rv32_demo.elf"),
        ElfTest::TargetPath("rtos-kernel-O2.elf"),         ElfTest::TargetPath("rtos-kernel-Os.elf"),
        ElfTest::TargetPath("rtos-kernel-O2-dwarf4.elf"),  ElfTest::TargetPath("rtos-kernel-Os-dwarf4.elf")};
    const std::string targetsDir = ElfTest::TargetPath("");
    for (const std::string &path : ElfTest::ProgramFixtures())
        if (path.rfind(targetsDir, 0) != 0)
            programs.push_back(path);

    for (const std::string &path : programs) {
        SCOPED_TRACE(path);
        ElfTest::OpenProgram program(path);
        ASSERT_TRUE(program.Opened);
        std::vector<U64> addresses;
        for (const auto &[name, address] : NmFunctions(path))
            if (addresses.size() < 64)
                addresses.push_back(address);
        ASSERT_FALSE(addresses.empty());
        std::vector<std::string> expected = Addr2Line(path, addresses);
        ASSERT_EQ(expected.size(), addresses.size());
        const std::vector<ObjdumpTest::LINE_SEQUENCE> kept = ObjdumpTest::ReadDecodedLines(path);
        ASSERT_FALSE(kept.empty());
        auto textAt = [](U64 address, bool prefix) {
            CSrcLoc loc = CSrcLoc::Parse(Hex(address, prefix), false);
            EXPECT_EQ(loc.Status, 0);
            loc.Column = 0; // the tools print no column
            return loc.ToString().toStdString();
        };
        for (size_t i = 0; i < addresses.size(); ++i) {
            if (expected[i].empty() || ObjdumpTest::RowInEffect(kept, addresses[i]))
                continue;
            for (bool prefix : {true, false})
                EXPECT_NE(CSrcLoc::Parse(Hex(addresses[i], prefix), false).Status, 0)
                    << Hex(addresses[i], prefix).toStdString() << " has a line only in discarded rows ("
                    << expected[i] << ")";
            expected[i].clear();
        }
        std::vector<U64> differing;
        for (size_t i = 0; i < addresses.size(); ++i)
            if (!expected[i].empty() && textAt(addresses[i], true) != expected[i])
                differing.push_back(addresses[i]);
        const auto gdbLines = telvo_test::GdbLinesAt(path, differing);
        int compared = 0;
        for (size_t i = 0; i < addresses.size(); ++i) {
            if (expected[i].empty())
                continue; // no line here; the fallback needs the function's own location
            auto gdbLine = gdbLines.find(addresses[i]);
            if (gdbLine != gdbLines.end() && gdbLine->second.second != 0)
                expected[i] =
                    VFile::GetFileName(QString::fromStdString(gdbLine->second.first)).toStdString() + ":" +
                    std::to_string(gdbLine->second.second);
            ++compared;
            for (bool prefix : {true, false})
                EXPECT_EQ(textAt(addresses[i], prefix), expected[i])
                    << Hex(addresses[i], prefix).toStdString();
        }
        EXPECT_GT(compared, 0);
    }
}

TEST_F(SrcLocParseTest, DisplayTextAndPath)
{
    const QString path = ELF_GetSrcFilePath(U32(m_MainFileNo));
    EXPECT_TRUE(path.endsWith(QStringLiteral("/main.c"))) << path.toStdString();
    EXPECT_EQ(CSrcLoc(m_MainFileNo, 42).GetFilePath(), path);
    EXPECT_EQ(CSrcLoc(m_MainFileNo, 42).ToString(), QStringLiteral("main.c:42"));
    EXPECT_EQ(CSrcLoc(m_MainFileNo, 42, 7).ToString(), QStringLiteral("main.c:42:7"));
    EXPECT_EQ(CSrcLoc(m_MainFileNo, -1).ToString(), QStringLiteral("main.c:4294967295"));
    EXPECT_EQ(CSrcLoc(m_MainFileNo, 0).ToString(), QString()); // line 0: not a location
    EXPECT_EQ(CSrcLoc(3, 42).ToString(), QString());           // unknown file
    EXPECT_EQ(CSrcLoc(3, 42).GetFilePath(), QString());
    EXPECT_EQ(CSrcLoc(-1, 42).GetFilePath(), QString());
    EXPECT_EQ(CSrcLoc(0, 42).GetFilePath(), QString());
}
