// Disassembly through the core plug-ins against objdump: the text of every line of every
// function, the instruction starts and lengths (literal pools included), the copies-only
// condition, and the segment copies the analysis reads code from.
#include "DeviceTestHelpers.h"
#include "device/plugins/CoreModelLink.h"
#include "device/plugins/CorePluginHost.h"
#include "device/plugins/InstAnalysis.h"
#include "device/plugins/InstCache.h"
#include "foundation/SysVars.h"
#include "program/links/CoreLink.h"
#include "program/model/ProgramModel.h"
#include "program/reader/elf/ElfApi.h"

#include "common/DeviceTestSupport.h"
#include "common/ObjdumpListing.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStandardPaths>

#include <map>

namespace {

struct PROGRAM
{
    const char *File;
    bool Riscv;
};
const PROGRAM kPrograms[] = {
    {"cm3_demo.elf", false},
    {"cm3_demo-O2.elf", false},
    {"rv32_demo.elf", true},
};

// Loads the core plug-in of a program and opens it, the plug-in's disassembly in the form
// objdump prints by default (ARM) or with -M no-aliases (RISC-V, whose objdump spells some
// immediate forms without their "i").
int LoadCoreAndOpen(const PROGRAM &program)
{
    SetSysVar(PREF_SHOW_PSEUDO_INSTS, program.Riscv ? 0 : 1);
    CorePlugin_SetPluginDir(QStringLiteral(TELVO_BINARY_DIR "/plugins/core"));
    CoreModelLink_Register();
    if (CorePlugin_Setup(program.Riscv ? kRiscvCoreId : kArmCoreId) < 0)
        return -1;
    if (ELF_Open(TargetsPath(program.File)) != 0)
        return -2;
    return InstCache_Update() > 0 ? 0 : -3;
}

std::vector<OBJDUMP_LISTING_LINE> Objdump(const PROGRAM &program)
{
    const QString tool =
        QStandardPaths::findExecutable(program.Riscv ? QStringLiteral("riscv64-unknown-elf-objdump")
                                                     : QStringLiteral("arm-none-eabi-objdump"));
    // -z: runs of zero bytes as the instructions they are, not "...".
    QStringList arguments{QStringLiteral("-d"), QStringLiteral("-z"), TargetsPath(program.File)};
    if (program.Riscv)
        arguments << QStringLiteral("-M") << QStringLiteral("no-aliases");
    return tool.isEmpty() ? std::vector<OBJDUMP_LISTING_LINE>()
                          : ParseObjdumpListing(RunTool(tool, arguments));
}

std::vector<READELF_FUNCTION> Functions(const PROGRAM &program)
{
    return ReadElfFunctions(
        RunTool(QStringLiteral("readelf"), {QStringLiteral("-sW"), TargetsPath(program.File)}));
}

// One line's text with the differences of form taken out: comments (objdump names the
// literal's address, the plug-in its value) and "<symbol>" annotations dropped, every number
// in one base, blanks and the "#" of immediates dropped, the ".n"/".w" width suffixes and
// "#0" offsets that objdump writes and the plug-in leaves out dropped, the two spellings of
// the carry conditions, of the compressed no-op and of Thumb's "add rd, sp" joined, and 32-bit
// immediates read signed.
QString Normalised(QString text, bool fromObjdump)
{
    static const QRegularExpression objdumpComment(QStringLiteral("\\s[@#;]\\s.*$"));
    static const QRegularExpression pluginComment(QStringLiteral("\\s*;.*$"));
    static const QRegularExpression bareTarget(QStringLiteral("\\b([0-9a-f]+) <"));
    static const QRegularExpression symbol(QStringLiteral("\\s*<[^>]*>"));
    static const QRegularExpression hex(QStringLiteral("0x([0-9a-fA-F]+)"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    static const QRegularExpression width(QStringLiteral("^(\\S+)\\.[nw]\\b"));
    text.remove(fromObjdump ? objdumpComment : pluginComment);
    if (fromObjdump)
        text.replace(bareTarget, QStringLiteral("0x\\1 <"));
    text.remove(symbol);
    QString numbers;
    qsizetype position = 0;
    for (QRegularExpressionMatchIterator it = hex.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        numbers += text.mid(position, match.capturedStart() - position);
        numbers += QString::number(match.captured(1).toULongLong(nullptr, 16));
        position = match.capturedEnd();
    }
    numbers += text.mid(position);
    numbers = numbers.trimmed();
    // A 32-bit immediate with the top bit set reads signed: objdump writes it unsigned, the
    // plug-in either way.
    static const QRegularExpression wideImmediate(QStringLiteral("#(\\d{10})\\b"));
    for (QRegularExpressionMatch m = wideImmediate.match(numbers); m.hasMatch();
         m = wideImmediate.match(numbers, m.capturedStart() + 1)) {
        const qulonglong value = m.captured(1).toULongLong();
        if (value < 0x80000000ULL || value > 0xFFFFFFFFULL)
            continue;
        numbers.replace(m.capturedStart(1), m.capturedLength(1), QString::number(qint32(quint32(value))));
    }
    numbers.replace(width, QStringLiteral("\\1"));
    numbers.replace(QStringLiteral(", #0]"), QStringLiteral("]"));
    numbers.remove(QLatin1Char('#'));
    numbers.replace(QRegularExpression(QStringLiteral("^b(cc|lo)\\b")), QStringLiteral("blo"));
    numbers.replace(QRegularExpression(QStringLiteral("^b(cs|hs)\\b")), QStringLiteral("bhs"));
    // Multiple loads and stores have two spellings each: "ldmia" is "ldm", "stmdb sp!," is "push"
    // and "ldm sp!," is "pop".
    numbers.replace(QRegularExpression(QStringLiteral("^(ldm|stm)ia\\b")), QStringLiteral("\\1"));
    numbers.replace(QRegularExpression(QStringLiteral("^stmdb\\s+sp!,\\s*")), QStringLiteral("push "));
    numbers.replace(QRegularExpression(QStringLiteral("^ldm\\s+sp!,\\s*")), QStringLiteral("pop "));
    numbers.replace(QStringLiteral("c.addi\tzero,0"), QStringLiteral("c.nop"));
    numbers.replace(QStringLiteral("c.addi zero,0"), QStringLiteral("c.nop"));
    numbers.replace(blanks, QString());
    // Thumb's "add rd, sp" is "add rd, sp, rd" written short.
    static const QRegularExpression addSp(QStringLiteral("^add(r\\d+),sp$"));
    numbers.replace(addSp, QStringLiteral("add\\1,sp,\\1"));
    return numbers;
}

bool InFunction(const std::vector<READELF_FUNCTION> &functions, U64 address)
{
    for (const READELF_FUNCTION &function : functions) {
        if (address >= function.Start && address < function.Start + function.Size)
            return true;
    }
    return false;
}

class InstDisassemblyTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        SetSysVar(VAR_CONNECTED, 0);
        SetSysVar(VAR_STARTUP_COMPLETE, 0);
        SetSysVar(PREF_SHOW_PSEUDO_INSTS, 0);
        ELF_Close();
        CorePlugin_Deinit();
        CoreModelLink_Unregister();
        CorePlugin_SetPluginDir(QString());
        InstCache_Clear();
    }
};

// Every line of every function shows objdump's text; analysing a function line by line steps
// through objdump's lines, and the cached texts put the operands in the mnemonic column.
void CheckTexts(const PROGRAM &program, const std::vector<OBJDUMP_LISTING_LINE> &lines,
                const std::vector<READELF_FUNCTION> &functions)
{
    const int column = int(Core::GetStaticInfo().MaxMnemonicLen) + 1;
    std::map<U64, const OBJDUMP_LISTING_LINE *> byAddress;
    for (const OBJDUMP_LISTING_LINE &line : lines)
        byAddress[line.Address] = &line;

    int compared = 0, data = 0, mismatches = 0;
    for (const READELF_FUNCTION &function : functions) {
        std::vector<U64> starts(4096);
        ASSERT_EQ(InstCache_AnalyzeRange(function.Start, function.Start + function.Size, U32(starts.size()),
                                         starts.data()),
                  0);
        for (U64 address : starts) {
            if (address >= function.Start + function.Size || (address == 0 && function.Start != 0))
                break;
            const auto found = byAddress.find(address);
            if (found == byAddress.end()) {
                if (++mismatches <= 10)
                    ADD_FAILURE() << std::hex << address << " is no line of objdump's";
                continue;
            }
            const OBJDUMP_LISTING_LINE &line = *found->second;
            char text[CORE_DASM_TEXT_SIZE];
            const int length = Core::DisassembleAt(address, text, sizeof text);
            const QString cached = InstCache_GetInstText(address);
            if (length != int(line.Length) ||
                Normalised(QString::fromLatin1(text), false) != Normalised(line.Text, true)) {
                if (++mismatches <= 10)
                    ADD_FAILURE() << std::hex << address << ": objdump \"" << line.Text.toStdString()
                                  << "\" (" << line.Length << " bytes), ours \"" << text << "\" (" << length
                                  << ")";
            }
            // The cached text is the same line with its operands in the mnemonic column.
            const QString ours = QString::fromLatin1(text);
            const QString mnemonic = ours.section(QLatin1Char('\t'), 0, 0);
            EXPECT_EQ(Normalised(cached, false), Normalised(ours, false));
            if (ours.contains(QLatin1Char('\t')) && mnemonic.size() < column && cached.size() > column) {
                EXPECT_TRUE(cached.startsWith(mnemonic.leftJustified(column))) << cached.toStdString();
                EXPECT_NE(cached.at(column), QLatin1Char(' ')) << cached.toStdString();
            }
            EXPECT_FALSE(cached.contains(QLatin1Char('\t'))) << cached.toStdString();
            compared++;
            data += line.IsData;
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(compared, 100);
    if (!program.Riscv) {
        EXPECT_GT(data, 0) << "no literal pool met";
    }
}

// Lengths and the neighbouring instruction starts agree with objdump's lines, from
// instructions and from the words of literal pools.
void CheckInstStarts(const PROGRAM &program, const std::vector<OBJDUMP_LISTING_LINE> &lines,
                     const std::vector<READELF_FUNCTION> &functions)
{
    const U64 maxLength = Core::GetStaticInfo().MaxInstLen;
    // objdump's instruction starts up to the end of the last function, padding between
    // functions included (behind them a RISC-V linker script places data that objdump
    // decodes as it can).
    U64 codeEnd = 0;
    for (const READELF_FUNCTION &function : functions)
        codeEnd = std::max(codeEnd, function.Start + function.Size);
    std::vector<U64> starts;
    for (const OBJDUMP_LISTING_LINE &line : lines) {
        if (!line.IsData && line.Address < codeEnd)
            starts.push_back(line.Address);
    }
    auto firstStartIn = [&](U64 low, U64 high, bool lowest) -> U64 {
        U64 best = ~0ull;
        for (U64 start : starts) {
            if (start >= low && start <= high && (best == ~0ull || (lowest ? start < best : start > best)))
                best = start;
        }
        return best;
    };
    int mismatches = 0, poolWords = 0;
    auto report = [&](const OBJDUMP_LISTING_LINE &line, const char *what, U64 ours, U64 expected) {
        if (++mismatches <= 10)
            ADD_FAILURE() << std::hex << line.Address << " " << line.Text.toStdString() << ": " << what
                          << " ours " << ours << " objdump " << expected;
    };
    for (const OBJDUMP_LISTING_LINE &line : lines) {
        if (!InFunction(functions, line.Address))
            continue;
        poolWords += line.IsData;
        const U64 next = firstStartIn(line.Address + 1, line.Address + maxLength, true);
        const U64 previous = line.Address >= maxLength
                                 ? firstStartIn(line.Address - maxLength, line.Address - 1, false)
                                 : firstStartIn(0, line.Address - 1, false);
        U64 found = ~0ull;
        if (Core::FindNextInstStart(line.Address, &found) != Core::INST_START_FOUND)
            found = ~0ull;
        if (found != next)
            report(line, "next start", found, next);
        found = ~0ull;
        if (Core::FindPrevInstStart(line.Address, &found) != Core::INST_START_FOUND)
            found = ~0ull;
        if (found != previous)
            report(line, "previous start", found, previous);
        const U64 length = line.IsData
                               ? (next == ~0ull ? Core::GetStaticInfo().MinInstLen : next - line.Address)
                               : line.Length;
        if (Core::GetInstLength(line.Address) != length)
            report(line, "length", Core::GetInstLength(line.Address), length);
    }
    EXPECT_EQ(mismatches, 0);
    if (!program.Riscv) {
        EXPECT_GT(poolWords, 0);
    }
}

// objdump runs once per program; both checks read its listing.
TEST_F(InstDisassemblyTest, DisassemblyAndInstructionStartsMatchObjdump)
{
    for (const PROGRAM &program : kPrograms) {
        SCOPED_TRACE(program.File);
        const std::vector<OBJDUMP_LISTING_LINE> lines = Objdump(program);
        const std::vector<READELF_FUNCTION> functions = Functions(program);
        ASSERT_GT(lines.size(), 100u) << "objdump must be installed";
        ASSERT_GT(functions.size(), 5u) << "readelf must be installed";
        ASSERT_EQ(LoadCoreAndOpen(program), 0);
        CheckTexts(program, lines, functions);
        CheckInstStarts(program, lines, functions);
        TearDown();
    }
}

// While the program runs its start-up code after a connect, code comes only from the
// segment copies: an address outside every copy, or just past the bytes a copy holds, gives
// no analysis, no text and no data text; inside a copy everything answers.
TEST_F(InstDisassemblyTest, CopiesOnlyRefusesAddressesOutsideTheCopies)
{
    const PROGRAM &program = kPrograms[0];
    ASSERT_EQ(LoadCoreAndOpen(program), 0);
    const U64 entry = ELFAPI_GetEntryPoint(ELFAPI_GetProgramFile()) & ~1ull;
    SetSysVar(VAR_CONNECTED, 1);
    SetSysVar(VAR_STARTUP_COMPLETE, 0);
    ASSERT_TRUE(InstAnalysis_IsCopiesOnly());

    char text[CORE_DASM_TEXT_SIZE];
    INST_INFO info;
    EXPECT_EQ(Core::AnalyzeInst(entry, &info), 0);
    EXPECT_GT(Core::DisassembleInstEx(entry, text, sizeof text), 0);
    EXPECT_GT(Core::DisassembleAt(entry, text, sizeof text), 0);

    // The copy of the code segment ends where readelf says its file bytes end.
    U64 heldEnd = 0;
    {
        U32 count = 0;
        const VFile::DATA_SEGMENT_RECORD *regions = Core::GetMemRegions(&count);
        for (U32 i = 0; i < count; ++i) {
            if (entry >= regions[i].VirtualAddress &&
                entry < regions[i].VirtualAddress + regions[i].DataLength)
                heldEnd = regions[i].VirtualAddress + regions[i].DataLength;
        }
    }
    ASSERT_NE(heldEnd, 0u);
    for (U64 outside : {heldEnd, U64(0x30000000)}) {
        SCOPED_TRACE(outside);
        EXPECT_LT(Core::AnalyzeInst(outside, &info), 0);
        EXPECT_EQ(Core::DisassembleInst(outside, text, sizeof text), -1);
        EXPECT_EQ(Core::DisassembleInstEx(outside, text, sizeof text), -1);
        EXPECT_LT(Core::DisassembleAt(outside, text, sizeof text), 0);
        EXPECT_EQ(Core::FormatDataItem(outside, 4, text, sizeof text), -1);
        EXPECT_TRUE(InstAnalysis_CopiesOnlyRefuses(outside, 1));
    }
    EXPECT_FALSE(InstAnalysis_CopiesOnlyRefuses(heldEnd - 1, 1));
    EXPECT_TRUE(InstAnalysis_CopiesOnlyRefuses(heldEnd - 2, 4));

    // Once start-up is complete the condition no longer holds.
    SetSysVar(VAR_STARTUP_COMPLETE, 1);
    EXPECT_FALSE(InstAnalysis_CopiesOnlyRefuses(0x30000000, 1));
}

// The copies hold bytes in half-open ranges; storing grows a copy within its range or adds
// one of its own, and never moves the clock that tells the copies were replaced.
TEST_F(InstDisassemblyTest, SegmentCopiesStoreAndHandOutBytes)
{
    const U8 held[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    VFile::DATA_SEGMENT_RECORD record{};
    record.Address = 0x1000;
    record.VirtualAddress = 0x1000;
    record.Size = 8;
    record.MemSize = 0x20;
    record.DataLength = 8;
    record.Machine = 40;
    record.ElfClass = 1;
    record.Data = held;
    const U64 clockBefore = Core::GetMemRegionClock();
    ASSERT_EQ(Core::SetMemRegions(1, &record), 0);
    const U64 clock = Core::GetMemRegionClock();
    EXPECT_NE(clock, clockBefore);

    struct PTR_CASE
    {
        U64 Address;
        U64 Length;
        bool Held;
    };
    const PTR_CASE ptrCases[] = {
        {0x1000, 8, true},  {0x1007, 1, true},  {0x1004, 5, false},
        {0x1008, 0, false}, {0x1008, 1, false}, {0x0FFF, 2, false},
    };
    for (const PTR_CASE &c : ptrCases) {
        SCOPED_TRACE(c.Address);
        EXPECT_EQ(Core::GetMemRegionPtr(c.Address, c.Length) != nullptr, c.Held) << c.Length;
    }
    EXPECT_EQ(Core::GetMemRegionPtr(0x1002, 2)[1], 4);

    // Into the range but past the held bytes: the copy grows to its range, zero-filled.
    const U8 late[2] = {0xAA, 0xBB};
    EXPECT_EQ(Core::StoreRegionBytes(0x1010, 2, late), 0);
    const U8 *grown = Core::GetMemRegionPtr(0x1000, 0x20);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(grown[0], 1);
    EXPECT_EQ(grown[8], 0);
    EXPECT_EQ(grown[0x10], 0xAA);
    EXPECT_EQ(grown[0x11], 0xBB);
    // Running past the copy's range is refused; no bytes or none at all too.
    EXPECT_EQ(Core::StoreRegionBytes(0x101F, 2, late), -1);
    EXPECT_EQ(Core::StoreRegionBytes(0x1000, 0, late), -1);
    EXPECT_EQ(Core::StoreRegionBytes(0x1000, 2, nullptr), -1);
    // Outside every copy: a copy of their own, of the program's kind.
    EXPECT_EQ(Core::StoreRegionBytes(0x5000, 2, late), 0);
    U32 count = 0;
    const VFile::DATA_SEGMENT_RECORD *regions = Core::GetMemRegions(&count);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(regions[1].VirtualAddress, 0x5000u);
    EXPECT_EQ(regions[1].MemSize, 2u);
    EXPECT_EQ(regions[1].Machine, 40);
    EXPECT_EQ(Core::GetMemRegionPtr(0x5001, 1)[0], 0xBB);
    EXPECT_EQ(Core::GetMemRegionStats().Count, 2u);
    EXPECT_EQ(Core::GetMemRegionClock(), clock);
    Core::FreeMemRegions();
    EXPECT_NE(Core::GetMemRegionClock(), clock);
}

} // namespace
