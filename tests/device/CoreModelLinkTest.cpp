// The program model's link to the core layer, with the real core plug-ins: instruction lengths,
// call targets and literal pools against objdump, instruction counts per range, and the
// answers without a plug-in.
#include "device/plugins/CoreModelLink.h"
#include "DeviceTestHelpers.h"
#include "device/Device.h"
#include "device/plugins/CoreHostServices.h"
#include "device/plugins/CorePluginHost.h"
#include "device/plugins/InstAnalysis.h"
#include "device/plugins/InstCache.h"
#include "foundation/LineTokenizer.h"
#include "foundation/Log.h"
#include "foundation/ValueFormat.h"
#include "program/links/CoreLink.h"
#include "program/model/ProgramModel.h"
#include "program/reader/dwarf/DwarfRegisterTable.h"
#include "program/reader/elf/ElfApi.h"

#include "common/FakeProbe.h"

#include "common/DeviceTestSupport.h"
#include "common/ObjdumpListing.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QStandardPaths>

#include <elf.h>

#include <cstdlib>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <thread>

namespace {

// One line of `objdump -d`.
struct OBJDUMP_LINE
{
    U64 Address = 0;
    U32 Length = 0; // bytes shown
    std::string Mnemonic;
    bool IsData = false; // .word, .short, .byte
    U64 Target = 0;      // the address of "<symbol>" operands, 0 when none
    std::string TargetSymbol;
    bool TargetIsSymbolStart = false;
};

using FUNC_SYMBOL = READELF_FUNCTION;

std::vector<OBJDUMP_LINE> ParseObjdump(const std::string &text)
{
    // "ldr\tr3, [pc, #16]\t@ (8000048 <next_id+0x18>)"
    static const QRegularExpression split(QStringLiteral("^(\\S+)\\s*(.*)$"));
    static const QRegularExpression target(QStringLiteral("^([0-9a-f]+) <([^>+]+)(\\+0x[0-9a-f]+)?>"));
    std::vector<OBJDUMP_LINE> lines;
    for (const OBJDUMP_LISTING_LINE &listed : ParseObjdumpListing(text)) {
        const QRegularExpressionMatch match = split.match(listed.Text);
        if (!match.hasMatch())
            continue;
        OBJDUMP_LINE parsed;
        parsed.Address = listed.Address;
        parsed.Length = listed.Length;
        parsed.Mnemonic = match.captured(1).toStdString();
        parsed.IsData = listed.IsData;
        QString operands = match.captured(2);
        // RISC-V writes "jal\tra,20400100 <f>" for some forms: the target is the last operand.
        const int comma = operands.lastIndexOf(QLatin1Char(','), operands.indexOf(QLatin1Char('<')));
        if (operands.contains(QLatin1Char('<')) && comma >= 0 && !operands.startsWith(QLatin1Char('[')))
            operands = operands.mid(comma + 1);
        const QRegularExpressionMatch targetMatch = target.match(operands.trimmed());
        if (targetMatch.hasMatch()) {
            parsed.Target = targetMatch.captured(1).toULongLong(nullptr, 16);
            parsed.TargetSymbol = targetMatch.captured(2).toStdString();
            parsed.TargetIsSymbolStart = targetMatch.captured(3).isEmpty();
        }
        lines.push_back(parsed);
    }
    return lines;
}

QString ObjdumpFor(bool riscv)
{
    return QStandardPaths::findExecutable(riscv ? QStringLiteral("riscv64-unknown-elf-objdump")
                                                : QStringLiteral("arm-none-eabi-objdump"));
}

int LoadCoreAndOpen(int coreId, const QString &elfPath)
{
    CorePlugin_SetPluginDir(QStringLiteral(TELVO_BINARY_DIR "/plugins/core"));
    CoreModelLink_Register();
    if (CorePlugin_Setup(coreId) < 0)
        return -1;
    if (ELF_Open(elfPath) != 0)
        return -2;
    return InstCache_Update() > 0 ? 0 : -3;
}

void CloseAndUnload()
{
    ELF_Close();
    CorePlugin_Deinit();
    CoreModelLink_Unregister();
    CorePlugin_SetPluginDir(QString());
}

constexpr int kRv64CoreId = 0x1300FFFF; // RV64

struct FIXTURE
{
    QString Path;
    bool Riscv;
};

// The fixtures the plug-ins decode, plus the 32-bit ARM and RISC-V files of
// $TELVO_EXTRA_ELF_DIR. The big-endian ARM builds run in ARM state, which the M-profile
// plug-in does not decode.
std::vector<FIXTURE> Fixtures()
{
    std::vector<FIXTURE> fixtures = {
        {TargetsPath("cm3_demo.elf"), false},
        {TargetsPath("cm3_demo-O2.elf"), false},
        {TargetsPath("c-corpus-cm4-O0-dwarf5.elf"), false},
        {TargetsPath("c-corpus-cm4-O2-dwarf5.elf"), false},
        {TargetsPath("c-corpus-clang-cm4-O2-dwarf5.elf"), false},
        {TargetsPath("rv32_demo.elf"), true},
        {TargetsPath("c-corpus-rv32imac-O0-dwarf5.elf"), true},
        {TargetsPath("c-corpus-rv32imac-O2-dwarf5.elf"), true},
        {TargetsPath("c-corpus-rv32imac-O1-text-rodata.elf"), true},
    };
    if (const char *extra = std::getenv("TELVO_EXTRA_ELF_DIR")) {
        for (const QFileInfo &info :
             QDir(QString::fromLocal8Bit(extra)).entryInfoList(QDir::Files, QDir::Name)) {
            QFile file(info.absoluteFilePath());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray header = file.read(20);
            if (header.size() < 20 ||
                !header.startsWith("\x7f"
                                   "ELF") ||
                header[EI_CLASS] != ELFCLASS32 || header[EI_DATA] != ELFDATA2LSB)
                continue;
            const U16 machine = U16(U8(header[18]) | (U8(header[19]) << 8));
            if (machine == EM_ARM || machine == EM_RISCV)
                fixtures.push_back({info.absoluteFilePath(), machine == EM_RISCV});
        }
    }
    return fixtures;
}

class CoreModelLinkTest : public ::testing::Test
{
protected:
    void TearDown() override { CloseAndUnload(); }
};

// The bytes of `.text` behind its last function, as readelf gives the section and the
// function symbols: what a RISC-V linker script placed behind the code, which objdump,
// without a mapping symbol, decodes as instructions where it can.
CAddrRange TextBehindFunctions(const QString &path)
{
    const std::string sections = RunTool(QStringLiteral("readelf"), {QStringLiteral("-SW"), path});
    // "  [ 1] .text             PROGBITS        20400000 001000 00143f 00  AX  0   0  4"
    static const QRegularExpression text(
        QStringLiteral("\\]\\s+\\.text\\s+PROGBITS\\s+([0-9a-f]+)\\s+[0-9a-f]+\\s+([0-9a-f]+)"));
    const QRegularExpressionMatch match = text.match(QString::fromStdString(sections));
    if (!match.hasMatch())
        return CAddrRange(0, 0);
    const U64 start = match.captured(1).toULongLong(nullptr, 16);
    const U64 end = start + match.captured(2).toULongLong(nullptr, 16);
    U64 last = 0;
    for (const FUNC_SYMBOL &function :
         ReadElfFunctions(RunTool(QStringLiteral("readelf"), {QStringLiteral("-sW"), path})))
        if (function.Size && function.Start >= start && function.Start < end)
            last = std::max(last, function.Start + function.Size);
    return last > start && last < end ? CAddrRange(last, end - last) : CAddrRange(0, 0);
}

// Every instruction objdump shows in a fixture: the analysis gives its length, marks it as a
// known instruction start, and gives a direct call's or branch's target; literal pools are
// data items of kind data, and so is what follows the last function in a RISC-V code
// section.
TEST_F(CoreModelLinkTest, InstructionsMatchObjdump)
{
    int trailingData = 0;
    for (const FIXTURE &fixture : Fixtures()) {
        SCOPED_TRACE(fixture.Path.toStdString());
        ASSERT_TRUE(QFile::exists(fixture.Path)) << "the build makes every fixture";
        const QString objdump = ObjdumpFor(fixture.Riscv);
        ASSERT_FALSE(objdump.isEmpty());
        const std::vector<OBJDUMP_LINE> lines =
            ParseObjdump(RunTool(objdump, {QStringLiteral("-d"), fixture.Path}, QString()));
        ASSERT_GT(lines.size(), 50u);
        const CAddrRange behind = fixture.Riscv ? TextBehindFunctions(fixture.Path) : CAddrRange(0, 0);
        ASSERT_EQ(LoadCoreAndOpen(fixture.Riscv ? kRiscvCoreId : kArmCoreId, fixture.Path), 0);

        int mismatches = 0, instructions = 0, calls = 0, pools = 0;
        auto report = [&](const OBJDUMP_LINE &line, const char *what) {
            if (++mismatches <= 10)
                ADD_FAILURE() << std::hex << line.Address << " " << line.Mnemonic << ": " << what;
        };
        for (const OBJDUMP_LINE &line : lines) {
            INST_INFO info;
            const bool isBehind = line.Address >= behind.start && line.Address < behind.End();
            trailingData += isBehind && line.IsData;
            if (line.IsData || isBehind) {
                ++pools;
                const int item = Core::GetDataItemIndex(line.Address);
                CORE_DATA_ITEM_VIEW view;
                if (!Core::IsDataAddr(line.Address))
                    report(line, "data taken as code");
                else if (item < 0 || Core::GetDataItem(item, &view) != 0 || view.OwnerKind != 1 ||
                         line.Address < view.Start || line.Address >= view.End)
                    report(line, "no data item of kind 1 covers it");
                continue;
            }
            ++instructions;
            if (Core::AnalyzeInst(line.Address, &info) != 0 || info.Length != line.Length ||
                !(info.InstFlags & INST_FLAG_HOST_IS_INST))
                report(line, "length or kind differs");
            else if (Core::IsDataAddr(line.Address) || !Core::IsKnownInstStart(line.Address))
                report(line, "not a known code instruction start");
            const bool branch = line.Mnemonic[0] == 'b' || line.Mnemonic[0] == 'j' ||
                                line.Mnemonic.rfind("c.j", 0) == 0 || line.Mnemonic.rfind("cb", 0) == 0;
            if (branch && line.Target) {
                ++calls;
                const U32 direct = INST_FLAG_BRANCH | INST_FLAG_TARGET_KNOWN;
                if ((info.InstFlags & direct) != direct || info.Aux != line.Target)
                    report(line, "branch target differs");
            }
        }
        EXPECT_EQ(mismatches, 0);
        EXPECT_GT(instructions, 50);
        EXPECT_GT(calls, 5);
        if (!fixture.Riscv) {
            EXPECT_GT(pools, 0) << "no literal pool met";
        }
        CloseAndUnload();
    }
    EXPECT_GT(trailingData, 10) << "no .2byte or .word behind the code of a RISC-V fixture";
}

// The number of instructions in each function's range equals the number of objdump lines
// that are instructions; two ranges whose old 32-bit cache keys collide keep their own counts.
TEST_F(CoreModelLinkTest, InstructionCountsPerRange)
{
    const QString path = TargetsPath("c-corpus-cm4-O0-dwarf5.elf");
    const std::vector<OBJDUMP_LINE> lines =
        ParseObjdump(RunTool(ObjdumpFor(false), {QStringLiteral("-d"), path}, QString()));
    const std::vector<FUNC_SYMBOL> functions =
        ReadElfFunctions(RunTool(QStringLiteral("readelf"), {QStringLiteral("-sW"), path}, QString()));
    ASSERT_GT(functions.size(), 10u);
    ASSERT_EQ(LoadCoreAndOpen(kArmCoreId, path), 0);
    auto objdumpCount = [&](U64 start, U64 end) {
        U32 count = 0;
        for (const OBJDUMP_LINE &line : lines)
            count += !line.IsData && line.Address >= start && line.Address < end;
        return count;
    };
    for (const FUNC_SYMBOL &function : functions) {
        SCOPED_TRACE(function.Name);
        EXPECT_EQ(InstCache_CountInsts(function.Start, function.Start + function.Size),
                  objdumpCount(function.Start, function.Start + function.Size));
    }
    // 31 * start + end is the same for [s, s + 64) and [s + 1, s + 33) (the start is aligned
    // down): a function with instructions in both halves tells the two ranges apart.
    auto differ = [&](const FUNC_SYMBOL &f) {
        return f.Size >= 64 && objdumpCount(f.Start, f.Start + 64) != objdumpCount(f.Start, f.Start + 33);
    };
    const auto function = std::find_if(functions.begin(), functions.end(), differ);
    ASSERT_NE(function, functions.end());
    const U64 s = function->Start;
    EXPECT_EQ(InstCache_CountInsts(s, s + 64), objdumpCount(s, s + 64));
    EXPECT_EQ(InstCache_CountInsts(s + 1, s + 33), objdumpCount(s, s + 33));
    // A list of ranges is the sum over its ranges.
    EXPECT_EQ(InstCache_CountInstsInRanges({CAddrRange(s, 16), CAddrRange(s + 32, 16)}),
              objdumpCount(s, s + 16) + objdumpCount(s + 32, s + 48));

    // The size limit: a range of the limit is refused with a warning.
    static QStringList logged;
    logged.clear();
    LOG_SetConsoleSink([](const QString &text, MSG_FLAGS) { logged.append(text); });
    EXPECT_EQ(InstCache_CountInsts(s, s + INST_CACHE_RANGE_LIMIT), 0u);
    LOG_SetConsoleSink(nullptr);
    EXPECT_TRUE(
        logged.contains(QStringLiteral("Size of function @ 0x%1 exceeds limit for instruction count analysis")
                            .arg(QString::number(s, 16).toUpper())))
        << logged.join(QStringLiteral(" | ")).toStdString();
}

// Binding copies the core's alignment and register rows into the ELF reader; the register
// mapping follows the core's numbering.
TEST_F(CoreModelLinkTest, BindingSetsTheReaderAndRegisterRows)
{
    struct CASE
    {
        int CoreId;
        const char *File;
        U32 SpRow;
        I32 PcRow;
    };
    const CASE cases[] = {
        {kArmCoreId, "cm3_demo.elf", 13, 15},
        {kRiscvCoreId, "rv32_demo.elf", 2, 32},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.File);
        ASSERT_EQ(LoadCoreAndOpen(c.CoreId, TargetsPath(c.File)), 0);
        EXPECT_TRUE(Core::PluginLoaded());
        EXPECT_EQ(Core::GetInstAlign(), 2u);
        EXPECT_EQ(Core::GetMaxInstLen(), 4u);
        EXPECT_EQ(Core::GetAddrSize(), 4u);
        EXPECT_EQ(ELFAPI_GetInstAlign(), 2u);
        EXPECT_EQ(ELFAPI_GetStackPointerRow(), c.SpRow);
        EXPECT_EQ(ELFAPI_GetProgramCounterRow(), c.PcRow);
        EXPECT_EQ(Core::DwarfRegToCoreReg(c.SpRow), int(c.SpRow));
        EXPECT_EQ(Core::DwarfRegToCoreReg(U32(c.PcRow)), c.PcRow);
        EXPECT_EQ(Core::DwarfRegToCoreReg(1000), -1);
        EXPECT_EQ(Core::GetWordSizeAt(ELFAPI_GetEntryPoint(ELFAPI_GetProgramFile())), 4u);
        CloseAndUnload();

        // The program opened first (a project names its program before the session sets the
        // core up): the rows follow the core all the same.
        ELFAPI_SetStackPointerRow(0); // as a fresh process starts
        ELFAPI_SetProgramCounterRow(0);
        CorePlugin_SetPluginDir(QStringLiteral(TELVO_BINARY_DIR "/plugins/core"));
        CoreModelLink_Register();
        ASSERT_EQ(ELF_Open(TargetsPath(c.File)), 0);
        ASSERT_GE(CorePlugin_Setup(c.CoreId), 0);
        EXPECT_EQ(ELFAPI_GetStackPointerRow(), c.SpRow);
        EXPECT_EQ(ELFAPI_GetProgramCounterRow(), c.PcRow);
        CloseAndUnload();
    }
    // Without a plug-in the model gets the defaults.
    EXPECT_FALSE(Core::PluginLoaded());
    EXPECT_EQ(Core::GetMaxInstLen(), 1u);
    INST_INFO info;
    EXPECT_LT(Core::AnalyzeInst(0x100, &info), 0);
    EXPECT_FALSE(Core::IsKnownInstStart(0x100));
}

// The plug-in's host services answer from the program: labels as readelf lists the symbols,
// and the program's bytes as objcopy wrote them.
TEST_F(CoreModelLinkTest, HostServicesAnswerLabelsAndBytesFromTheProgram)
{
    ASSERT_EQ(LoadCoreAndOpen(kArmCoreId, TargetsPath("cm3_demo.elf")), 0);
    const std::string symbols =
        RunTool(QStringLiteral("readelf"), {QStringLiteral("-sW"), TargetsPath("cm3_demo.elf")});
    QFile image(TargetsPath("cm3_demo.bin"));
    ASSERT_TRUE(image.open(QIODevice::ReadOnly));
    const QByteArray bytes = image.readAll();
    int checked = 0;
    for (const FUNC_SYMBOL &function : ReadElfFunctions(symbols)) {
        if (function.Size < 4)
            continue;
        SCOPED_TRACE(function.Name);
        const char *name = nullptr;
        U64 offset = 0;
        // Inside a function: its name and the distance from its start.
        ASSERT_GE(CoreHost_GetSymbolAt(function.Start + 2, &name, &offset), 0);
        EXPECT_STREQ(name, function.Name.c_str());
        EXPECT_EQ(offset, 2u);
        ASSERT_GE(CoreHost_GetSymbolAt(function.Start, &name, &offset), 0);
        EXPECT_EQ(offset, 0u);
        // Its first bytes, from the program file and without a target.
        U8 buffer[4] = {};
        ASSERT_EQ(CoreHost_ReadProgramImage(function.Start, 4, buffer), 4);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(buffer), 4), bytes.mid(int(function.Start), 4));
        std::memset(buffer, 0, sizeof buffer);
        ASSERT_EQ(CoreHost_ReadMem(function.Start, 4, buffer), 0);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(buffer), 4), bytes.mid(int(function.Start), 4));
        checked++;
    }
    EXPECT_GT(checked, 10);
    // A data object labels the bytes inside it.
    static const QRegularExpression object(
        QStringLiteral("^\\s*\\d+:\\s+([0-9a-f]+)\\s+(\\d+)\\s+OBJECT\\s+\\S+\\s+\\S+\\s+\\d+\\s+g_sensor$"));
    U64 sensor = ~0ull;
    for (const QString &row : QString::fromStdString(symbols).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = object.match(row);
        if (match.hasMatch())
            sensor = match.captured(1).toULongLong(nullptr, 16);
    }
    ASSERT_NE(sensor, ~0ull);
    const char *name = nullptr;
    U64 offset = 0;
    ASSERT_GE(CoreHost_GetSymbolAt(sensor + 4, &name, &offset), 0);
    EXPECT_STREQ(name, "g_sensor");
    EXPECT_EQ(offset, 4u);
    // No program byte outside the image.
    U8 byte = 0;
    EXPECT_EQ(CoreHost_ReadProgramImage(0x30000000, 1, &byte), -1);
}

// The C type sizes the value formatter uses, the integer type of each size and the
// disassembly's mnemonic column come from the loaded core: each size as the target's compiler
// defines it, and the built-in 32-bit table again once the plug-in is gone.
TEST_F(CoreModelLinkTest, TypeSizesAndMnemonicWidthFollowTheLoadedCore)
{
    struct CASE
    {
        int CoreId;
        const char *Compiler;
        QStringList Arguments;
    };
    const CASE cases[] = {
        {kArmCoreId, "arm-none-eabi-gcc", {"-mcpu=cortex-m3", "-mthumb"}},
        {kRiscvCoreId, "riscv64-unknown-elf-gcc", {"-march=rv32imac", "-mabi=ilp32"}},
        {kRv64CoreId, "riscv64-unknown-elf-gcc", {"-march=rv64gc", "-mabi=lp64d"}},
    };
    struct TYPE
    {
        int TypeId;
        const char *Macro;
    };
    const TYPE types[] = {{3, "__SIZEOF_SHORT__"},       {5, "__SIZEOF_INT__"},    {7, "__SIZEOF_LONG__"},
                          {9, "__SIZEOF_LONG_LONG__"},   {11, "__SIZEOF_FLOAT__"}, {12, "__SIZEOF_DOUBLE__"},
                          {13, "__SIZEOF_LONG_DOUBLE__"}};
    CorePlugin_SetPluginDir(QStringLiteral(TELVO_BINARY_DIR "/plugins/core"));
    CoreModelLink_Register();
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.Compiler + std::string(" ") + c.Arguments.join(' ').toStdString());
        const QString compiler = QStandardPaths::findExecutable(QLatin1String(c.Compiler));
        ASSERT_FALSE(compiler.isEmpty());
        QStringList arguments = c.Arguments;
        arguments << "-dM"
                  << "-E"
                  << "-x"
                  << "c"
                  << "/dev/null";
        const QString macros = QString::fromStdString(RunTool(compiler, arguments));
        ASSERT_GE(CorePlugin_Setup(c.CoreId), 0);
        // The integer type of each size: the signed and unsigned pair of the compiler's, the
        // wider name winning (long over int where both have 4 bytes); char is 1 byte, and where
        // plain char is unsigned no id is a signed byte.
        const bool charUnsigned = macros.contains(QLatin1String("#define __CHAR_UNSIGNED__"));
        int intTypeOfSize[2][16] = {};
        intTypeOfSize[0][1] = charUnsigned ? 0 : 1;
        intTypeOfSize[1][1] = 2;
        for (const TYPE &type : types) {
            const QRegularExpression define(
                QStringLiteral("#define %1 (\\d+)").arg(QLatin1String(type.Macro)));
            const QRegularExpressionMatch match = define.match(macros);
            ASSERT_TRUE(match.hasMatch()) << type.Macro;
            const U32 size = match.captured(1).toUInt();
            EXPECT_EQ(Util::GetCTypeInfo(0, type.TypeId).Size, size) << type.Macro;
            if (type.TypeId <= 9 && size < 16) {
                intTypeOfSize[0][size] = type.TypeId;
                intTypeOfSize[1][size] = type.TypeId + 1;
            }
        }
        // Plain char is as signed as the compiler makes it (unsigned on ARM and RISC-V).
        EXPECT_EQ(Util::GetCTypeInfo(0, 1).Flags & 0xFF, charUnsigned ? 0u : 1u);
        EXPECT_EQ(Util::GetCTypeInfo(0, 2).Flags & 0xFF, 0u);
        for (U32 size = 0; size < 16; ++size) {
            EXPECT_EQ(Core::GetIntTypeIdOfSize(size, true), intTypeOfSize[0][size]) << size;
            EXPECT_EQ(Core::GetIntTypeIdOfSize(size, false), intTypeOfSize[1][size]) << size;
        }
        EXPECT_EQ(Core::GetTypeSize(0, 99), 0u);
        EXPECT_GT(Util::GetMaxMnemonicLength(), 0);
        EXPECT_EQ(U32(Util::GetMaxMnemonicLength()), Core::GetStaticInfo().MaxMnemonicLen);
        CorePlugin_Deinit();
    }
    EXPECT_EQ(Util::GetCTypeInfo(0, 7).Size, 4u);
    EXPECT_EQ(Core::GetIntTypeIdOfSize(4, true), 0) << "no plug-in, no table";
    EXPECT_EQ(Core::GetTypeSize(0, 5), 0u);
}

// A plug-in change empties the analysed instructions: nothing stale is answered.
TEST_F(CoreModelLinkTest, UnloadForgetsAnalysedInstructions)
{
    ASSERT_EQ(LoadCoreAndOpen(kArmCoreId, TargetsPath("cm3_demo.elf")), 0);
    const U64 entry = ELFAPI_GetEntryPoint(ELFAPI_GetProgramFile());
    EXPECT_TRUE(Core::IsKnownInstStart(entry));
    EXPECT_GT(InstCache_GetAnalysedInstCount(), 0u);
    CorePlugin_Deinit();
    EXPECT_EQ(InstCache_GetAnalysedInstCount(), 0u);
    EXPECT_FALSE(InstAnalysis_IsKnownInstStart(entry));
    EXPECT_EQ(InstAnalysis_GetDataItemCount(), 0);
}

// Outside the program image the plug-in reads the target, which needs the device's lock. A
// thread holding the model lock without it never waits for it (the device thread holds it and
// waits for the model): such code is not analysed, whether the device lock is free or not. A
// thread holding no lock takes the device lock in order, waits while another holds it, and
// reads the target: a busy lock is a wait, not "cannot analyse".
TEST_F(CoreModelLinkTest, ConcurrencyCodeOutsideTheImageWaitsOnlyOutsideTheModelLock)
{
    CORE_HOST_PROVIDERS providers{};
    providers.HasTrueBgMemAccess = [] { return true; };
    CoreHost_SetProviders(&providers);
    ASSERT_EQ(LoadCoreAndOpen(kArmCoreId, TargetsPath("cm3_demo.elf")), 0);
    CFakeProbe probe;
    DEVICE_OPTIONS options;
    options.Probe = &probe;
    options.StartThread = false;
    auto device = std::make_unique<CDevice>(options);
    device->SetConnected(true);
    device->SetHalted(true);
    device->SetStartupComplete(true);
    const U64 outsideImage = 0x30000000;
    probe.SetMemory(outsideImage, {0x00, 0xBF, 0x00, 0xBF}); // two Thumb NOPs
    auto analyze = [](bool underModelLock) {
        std::optional<QMutexLocker<CModelMutex>> locker;
        if (underModelLock)
            locker.emplace(&ELF_ModelMutex);
        INST_INFO info;
        return Core::AnalyzeInst(outsideImage, &info);
    };
    EXPECT_LT(analyze(true), 0);

    std::promise<void> held, release;
    std::shared_future<void> released = release.get_future().share();
    std::thread holder([&] {
        std::lock_guard lock(device->GetGlobalLock());
        held.set_value();
        released.wait();
    });
    held.get_future().wait();
    // Under the model lock the call returns while the holder still holds the device lock.
    std::future<int> underModel = std::async(std::launch::async, analyze, true);
    const bool returned = underModel.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // Without it the call waits for the holder, then reads.
    std::future<int> unlocked = std::async(std::launch::async, analyze, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    release.set_value();
    holder.join();
    EXPECT_TRUE(returned);
    EXPECT_LT(underModel.get(), 0);
    ASSERT_EQ(unlocked.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(unlocked.get(), 0);
    // Inside the image nothing waits either.
    INST_INFO info;
    EXPECT_EQ(Core::AnalyzeInst(ELFAPI_GetEntryPoint(ELFAPI_GetProgramFile()), &info), 0);

    device->SetConnected(false);
    device.reset();
    CoreModelLink_Unregister();
    CoreHost_SetProviders(nullptr);
}

} // namespace
