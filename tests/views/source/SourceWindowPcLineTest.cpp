// The line the source window marks for a PC, over whole programs at -O0 and -O2: at every function
// start, at an instruction in the middle of every function and at every address where the line
// table starts several lines, a made-up halt marks addr2line's line of that address (the code's
// own line, where several lines share the address the one that executes there), and the PC row
// of the expanded line holds the PC. Where addr2line takes a row that is no statement (the last
// row at an address) and gdb the statement row before it, gdb's line is the one to mark, as in
// gdb's frame. readelf lists the functions, objdump the instructions and the line rows.

#include "program/model/queries/SourceFileQueries.h"

#include "SourceWindowFixture.h"
#include "common/ChildProcess.h"
#include "common/DecodedLineTable.h"
#include "common/FakeHaltedDevice.h"
#include "common/GdbLineTable.h"
#include "common/ObjdumpListing.h"
#include "common/ProgramWithCore.h"

#include <QFileInfo>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct PC_LINE_PROGRAM
{
    const char *Elf;
    int CoreId;
    const char *ToolPrefix; // of readelf, objdump and addr2line
};

std::ostream &operator<<(std::ostream &out, const PC_LINE_PROGRAM &program)
{
    return out << program.Elf;
}

// "file:line" of each address as addr2line gives it (innermost location, folders dropped);
// addresses it names no line for ("??", line 0) are left out.
std::map<U64, QString> Addr2LineAt(const std::string &tool, const std::string &elf,
                                   const std::set<U64> &addresses)
{
    std::vector<std::string> argv = {tool, "-a", "-e", elf};
    for (U64 address : addresses)
        argv.push_back("0x" + QString::number(address, 16).toStdString());
    const telvo_test::ChildResult result = telvo_test::runChild(argv, 120000);
    EXPECT_EQ(result.exitCode, 0) << tool << ": " << result.err;
    std::map<U64, QString> lines;
    U64 current = ~U64(0);
    for (QString line : QString::fromStdString(result.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QStringLiteral("0x"))) {
            current = line.toULongLong(nullptr, 16);
            continue;
        }
        line = line.section(QLatin1Char(' '), 0, 0); // " (discriminator n)"
        const QString file = line.section(QLatin1Char(':'), 0, -2).section(QLatin1Char('/'), -1);
        const int number = line.section(QLatin1Char(':'), -1).toInt();
        if (current != ~U64(0) && file != QStringLiteral("??") && number > 0)
            lines[current] = file + QLatin1Char(':') + QString::number(number);
        current = ~U64(0);
    }
    return lines;
}

class SourceWindowPcLineTest : public ::testing::TestWithParam<PC_LINE_PROGRAM>
{
};

TEST_P(SourceWindowPcLineTest, HaltMarksAddr2linesLine)
{
    const PC_LINE_PROGRAM &param = GetParam();
    const QString elf = QStringLiteral(TELVO_TARGETS_DIR "/") + QLatin1String(param.Elf);
    const std::string path = elf.toStdString();
    const std::string prefix = param.ToolPrefix;
    CProgramWithCore program;
    ASSERT_EQ(program.Open(elf, param.CoreId), CProgramWithCore::OPENED) << param.Elf;

    const telvo_test::ChildResult readelf = telvo_test::runChild({prefix + "readelf", "-sW", path}, 60000);
    const std::vector<READELF_FUNCTION> functions = ReadElfFunctions(readelf.out);
    ASSERT_FALSE(functions.empty()) << readelf.err;
    const telvo_test::ChildResult objdump = telvo_test::runChild({prefix + "objdump", "-d", path}, 60000);
    std::vector<U64> instructions;
    for (const OBJDUMP_LISTING_LINE &line : ParseObjdumpListing(objdump.out))
        if (!line.IsData)
            instructions.push_back(line.Address);
    ASSERT_FALSE(instructions.empty()) << objdump.err;
    const DECODED_LINES rows = ReadDecodedLines(QString::fromStdString(prefix + "objdump"), elf);
    ASSERT_FALSE(rows.Entries.empty());

    // Function starts and middles, and the addresses of several lines inside a function.
    std::set<U64> addresses;
    auto inFunction = [&](U64 address) {
        for (const READELF_FUNCTION &function : functions)
            if (function.Size > 0 && address >= function.Start && address < function.Start + function.Size)
                return true;
        return false;
    };
    for (const READELF_FUNCTION &function : functions) {
        if (function.Size == 0)
            continue;
        addresses.insert(function.Start);
        std::vector<U64> inside;
        for (U64 address : instructions)
            if (address >= function.Start && address < function.Start + function.Size)
                inside.push_back(address);
        if (!inside.empty())
            addresses.insert(inside[inside.size() / 2]);
    }
    int sharedAddresses = 0;
    for (const auto &[address, lines] : rows.Entries) {
        std::set<int> numbers;
        for (const auto &[file, line] : lines)
            numbers.insert(line);
        if (numbers.size() >= 2 && inFunction(address)) {
            addresses.insert(address);
            ++sharedAddresses;
        }
    }
    const std::map<U64, QString> expected = Addr2LineAt(prefix + "addr2line", path, addresses);
    ASSERT_FALSE(expected.empty());

    CSourceWindowHost host(700, 300);
    CSourceWindow &window = *host.Window;
    CFakeHaltedDevice device;
    std::map<U64, QString> shownAt;
    std::set<U64> pcRowElsewhere;
    for (const auto &[address, line] : expected) {
        device.HaltAt(address, &window);
        const CSrcLoc pcLoc = window.GetPcLoc();
        shownAt[address] = QFileInfo(ELF_GetSrcFilePath(U32(pcLoc.FileNo))).fileName() + QLatin1Char(':') +
                           QString::number(pcLoc.Line);
        // The PC row, once the PC line shows its instructions: the instruction row of the PC
        // under the PC line, or the PC line itself where the PC is not among its instructions.
        if (pcLoc.IsValid() && window.GetActiveFileNo() == U32(pcLoc.FileNo)) {
            CSourceEditor &editor = *host.Editor();
            editor.ExpandLine(pcLoc);
            const I32 lineRow = editor.FindRowOfSrcLoc(CSrcLoc(pcLoc.FileNo, pcLoc.Line)).y();
            I32 pcRow = lineRow;
            for (I32 i = 1; i <= editor.GetRow(lineRow).InstRowCount; ++i)
                if (editor.GetRow(lineRow + i).Addr == address)
                    pcRow = lineRow + i;
            if (window.GetPcTextPos().y() != pcRow)
                pcRowElsewhere.insert(address);
            editor.CollapseLine(pcLoc, false);
        }
    }
    std::vector<U64> differing;
    for (const auto &[address, line] : expected)
        if (shownAt[address] != line)
            differing.push_back(address);
    std::map<U64, QString> gdbLines;
    for (const auto &[address, fileLine] : telvo_test::GdbLinesAt(path, differing))
        gdbLines[address] = QFileInfo(QString::fromStdString(fileLine.first)).fileName() + QLatin1Char(':') +
                            QString::number(fileLine.second);
    const int compared = int(expected.size());
    int mismatches = 0;
    std::ostringstream report;
    for (const auto &[address, line] : expected) {
        const QString &shown = shownAt[address];
        const bool rowRight = !pcRowElsewhere.count(address);
        if ((shown == line || shown == gdbLines[address]) && rowRight)
            continue;
        if (++mismatches <= 12)
            report << "  0x" << std::hex << address << std::dec << ": the window marks "
                   << shown.toStdString() << (rowRight ? "" : " (the PC row lies elsewhere)")
                   << ", addr2line gives " << line.toStdString() << ", gdb "
                   << gdbLines[address].toStdString() << "\n";
    }
    EXPECT_GT(compared, int(functions.size()) / 2) << param.Elf;
    EXPECT_EQ(mismatches, 0) << param.Elf << ": " << mismatches << " of " << compared << " addresses ("
                             << sharedAddresses << " of several lines) differ\n"
                             << report.str();
}

INSTANTIATE_TEST_SUITE_P(
    Programs, SourceWindowPcLineTest,
    ::testing::Values(
        PC_LINE_PROGRAM{"cm3_tinyrr-O0.elf", CProgramWithCore::ARM_CORTEX_M3, "arm-none-eabi-"},
        PC_LINE_PROGRAM{"cm3_tinyrr-O2.elf", CProgramWithCore::ARM_CORTEX_M3, "arm-none-eabi-"},
        PC_LINE_PROGRAM{"cm3_demo.elf", CProgramWithCore::ARM_CORTEX_M3, "arm-none-eabi-"},
        PC_LINE_PROGRAM{"cm3_demo-O2.elf", CProgramWithCore::ARM_CORTEX_M3, "arm-none-eabi-"},
        PC_LINE_PROGRAM{"codeview-O2.elf", CProgramWithCore::ARM_CORTEX_M3, "arm-none-eabi-"},
        PC_LINE_PROGRAM{"stepping-cm3-O2.elf", CProgramWithCore::ARM_CORTEX_M3, "arm-none-eabi-"},
        PC_LINE_PROGRAM{"inline-outline-cm4-O2.elf", CProgramWithCore::ARM_CORTEX_M3, "arm-none-eabi-"},
        PC_LINE_PROGRAM{"rv32_demo-O2.elf", CProgramWithCore::RISCV_RV32, "riscv64-unknown-elf-"}),
    [](const ::testing::TestParamInfo<PC_LINE_PROGRAM> &info) {
        std::string name = info.param.Elf;
        name = name.substr(0, name.find(".elf"));
        for (char &c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

} // namespace
