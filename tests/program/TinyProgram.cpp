// The small program the lookup, scope and function-at tests share, and nm's symbols of a file.

#include "TinyProgram.h"

#include "ElfTestSupport.h"

#include "common/ChildProcess.h"
#include "common/RequiredTools.h"

#include <fstream>
#include <sstream>

// A small Thumb program of three units, built in a temporary folder: symbols named
// like hexadecimal numbers, two names with one djb2 hash ("az", "bY"), a static
// variable and a static function of one name in two units, a nested block, macros
// (-g3), and an assembly function without debug information. Shared with the scope
// and function-at tests; the line numbers below are part of the contract.
namespace QueriesTest {

const char *const TINY_MAIN_C = "#define MAX(a, b) ((a) > (b) ? (a) : (b))\n" // 1
                                "#define TELVO_EMPTY\n"                       // 2
                                "int face = 5;\n"                             // 3
                                "int dead;\n"                                 // 4
                                "int az = 1;\n"                               // 5
                                "int bY = 2;\n"                               // 6
                                "static int dup = 3;\n"                       // 7
                                "int other(void);\n"                          // 8
                                "int beef(void);\n"                           // 9
                                "int add(int a, int b)\n"                     // 10
                                "{\n"                                         // 11
                                "    int s = a + b;\n"                        // 12
                                "\n"                                          // 13
                                "    return MAX(s, face);\n"                  // 14
                                "}\n"                                         // 15
                                "int nested(int x)\n"                         // 16
                                "{\n"                                         // 17
                                "    static int calls;\n"                     // 18
                                "    int outer = x + calls++;\n"              // 19
                                "    {\n"                                     // 20
                                "        int inner = outer * 2;\n"            // 21
                                "        outer += inner;\n"                   // 22
                                "    }\n"                                     // 23
                                "    return outer;\n"                         // 24
                                "}\n"                                         // 25
                                "int use_dup(void) { return dup; }\n"         // 26
                                "int main(void)\n"                            // 27
                                "{\n"                                         // 28
                                "    return add(dead, 2) + nested(az + bY) + use_dup() + other() + beef();\n"
                                "}\n"
                                "typedef struct point { int x; int y; } point_t;\n" // 31
                                "point_t origin;\n";
const char *const TINY_OTHER_C = "static int dup(void) { return 7; }\n"
                                 "int other(void) { return dup(); }\n";
const char *const TINY_ASM_S = "  .syntax unified\n  .thumb\n  .text\n"
                               "  .global beef\n  .type beef, %function\nbeef:\n  movs r0, #0\n  bx lr\n"
                               "  .size beef, 4\n";

// Builds the program; its path, or "" when the cross compiler is missing or fails.
std::string BuildTinyProgram(const QTemporaryDir &dir)
{
    const std::string gcc = telvo_test::findProgram("arm-none-eabi-gcc");
    if (gcc.empty())
        return "";
    const auto file = [&](const char *name) { return dir.filePath(name).toStdString(); };
    std::ofstream(file("tiny.c")) << TINY_MAIN_C;
    std::ofstream(file("other.c")) << TINY_OTHER_C;
    std::ofstream(file("beef.s")) << TINY_ASM_S;
    const std::vector<std::string> cpu = {"-mcpu=cortex-m4", "-mthumb"};
    // The assembly unit without -g: a function without source lines.
    std::vector<std::string> assemble = {gcc, "-c", "-o", file("beef.o"), file("beef.s")};
    assemble.insert(assemble.begin() + 1, cpu.begin(), cpu.end());
    if (telvo_test::runChild(assemble, 60000).exitCode != 0)
        return "";
    std::vector<std::string> link = {gcc,
                                     "-g3",
                                     "-O0",
                                     "-nostdlib",
                                     "-nostartfiles",
                                     "-Wl,-e,main",
                                     "-Wl,-Ttext=0x08000000",
                                     "-o",
                                     file("tiny.elf"),
                                     file("tiny.c"),
                                     file("other.c"),
                                     file("beef.o")};
    link.insert(link.begin() + 1, cpu.begin(), cpu.end());
    const telvo_test::ChildResult built = telvo_test::runChild(link, 60000);
    return built.exitCode == 0 ? file("tiny.elf") : "";
}

// nm's function and data symbols of a file: name -> addresses. Symbols without a
// type (linker-script marks such as _ebss, mapping symbols) are neither.
std::map<std::string, std::set<U64>> NmSymbols(const std::string &path)
{
    std::set<std::string> typed;
    const telvo_test::ChildResult readelf =
        telvo_test::runChild({ElfTest::ToolFor(path, "readelf"), "-sW", path}, 60000);
    std::istringstream table(readelf.out);
    std::string row;
    while (std::getline(table, row)) {
        std::istringstream fields(row);
        std::string number, value, size, type, bind, visibility, section, name;
        if (fields >> number >> value >> size >> type >> bind >> visibility >> section >> name &&
            (type == "FUNC" || type == "OBJECT"))
            typed.insert(name);
    }
    std::map<std::string, std::set<U64>> symbols;
    const telvo_test::ChildResult nm =
        telvo_test::runChild({ElfTest::ToolFor(path, "nm"), "--defined-only", path}, 60000);
    std::istringstream lines(nm.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (!(fields >> address >> type >> name) || type.size() != 1 || !typed.count(name))
            continue;
        if (std::string("TtDdBbRr").find(type[0]) == std::string::npos)
            continue;
        symbols[name].insert(std::stoull(address, nullptr, 16));
    }
    return symbols;
}

} // namespace QueriesTest

namespace QueriesTest {

QTemporaryDir *CTinyProgramTest::Dir = nullptr;
std::string CTinyProgramTest::Path;

void CTinyProgramTest::SetUpTestSuite()
{
    Dir = new QTemporaryDir();
    Path = BuildTinyProgram(*Dir);
}

void CTinyProgramTest::TearDownTestSuite()
{
    delete Dir;
    Dir = nullptr;
}

void CTinyProgramTest::SetUp()
{
    ASSERT_TOOL_INSTALLED("arm-none-eabi-gcc");
    ASSERT_FALSE(Path.empty()) << "arm-none-eabi-gcc could not build the program";
    Model = std::make_unique<ElfTest::OpenProgram>(Path);
    ASSERT_TRUE(Model->Opened);
}

} // namespace QueriesTest
