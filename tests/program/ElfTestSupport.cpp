/*
 * Gives the ELF reader tests their inputs, their expected values and control of the reader's
 * global state. Inputs come from the target manifest and an optional extra folder; expected values
 * come from child processes (objdump, readelf, a symbolizer) whose text output is parsed into
 * addresses, symbols and frames. The machine number in a file's header decides which binutils name
 * is run. The small guard objects change process-wide state (log callback, open files, entry scan,
 * program model) and put it back in their destructors, so two guards of the same kind should not
 * overlap.
 */
#include "ElfTestSupport.h"
#include "FunctionSymbols.h"

#include "common/ChildProcess.h"
#include "common/ReadelfSymbols.h"

#include "program/model/ProgramModel.h"
#include "program/reader/dwarf/DwarfWalk.h"
#include "program/reader/dwarf/ElfDebugInfo.h"
#include "program/reader/dwarf/SourceLineWorker.h"
#include "program/reader/elf/ElfFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>

namespace ElfTest {

namespace {
// The log callback receives a record and no object, so Collect finds the capture to fill through
// this pointer. It is null while no LogCapture lives.
LogCapture *g_capture = nullptr;

void Collect(const ELFAPI_LOG_RECORD *record)
{
    if (g_capture)
        g_capture->Records.push_back(*record);
}

// A file that cannot be opened or has fewer than four bytes gives false, because gcount then falls
// short of 4.
bool StartsWithElfMagic(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    char magic[4] = {};
    in.read(magic, 4);
    // The literal is split because a hex escape takes in every hex digit after it: written
    // together, the E would join \x7f.
    return in.gcount() == 4 && std::memcmp(magic,
                                           "\x7f"
                                           "ELF",
                                           4) == 0;
}
} // namespace

std::string TargetPath(const std::string &name)
{
    return std::string(TELVO_TARGETS_DIR) + "/" + name;
}

// Reads the first two words of a manifest line as file and kind and ignores the rest. A missing
// manifest gives an empty list, not an error.
std::vector<std::string> ManifestFiles(const std::string &wanted)
{
    std::vector<std::string> paths;
    std::ifstream manifest(TargetPath("manifest.txt"));
    std::string line;
    while (std::getline(manifest, line)) {
        std::istringstream fields(line);
        std::string file, kind;
        fields >> file >> kind;
        if (kind == wanted)
            paths.push_back(TargetPath(file));
    }
    return paths;
}

std::vector<std::string> ProgramFixtures()
{
    std::vector<std::string> paths = ManifestFiles("elf");
    if (const char *extra = std::getenv("TELVO_EXTRA_ELF_DIR")) {
        if (DIR *dir = opendir(extra)) {
            std::vector<std::string> found;
            // readdir returns entries in no fixed order, so they are sorted below: the test names
            // contain the place in this list. Names that start with a dot, which include "." and
            // "..", are skipped.
            while (dirent *entry = readdir(dir)) {
                std::string path = std::string(extra) + "/" + entry->d_name;
                if (entry->d_name[0] != '.' && StartsWithElfMagic(path))
                    found.push_back(path);
            }
            closedir(dir);
            std::sort(found.begin(), found.end());
            paths.insert(paths.end(), found.begin(), found.end());
        }
    }
    return paths;
}

// Inside single quotes the shell takes everything literally but the quote itself, so a quote
// closes the string, adds an escaped one and opens it again: it's becomes 'it'\''s'.
std::string ShellQuote(const std::string &text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string FixtureTestName(const ::testing::TestParamInfo<std::string> &info)
{
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
    // name. "/t/cm3_demo-O2.elf" at index 4 becomes "cm3_demo_O2_elf_4".
    std::string name = info.param.substr(info.param.find_last_of('/') + 1);
    for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name + "_" + std::to_string(info.index);
}

std::vector<U64> LineTableAddresses(const std::string &path)
{
    const std::string out = RunCommand(ToolFor(path, "objdump") + " --dwarf=decodedline " + ShellQuote(path));
    std::vector<U64> addresses;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        // "main.c   42   0x8000010   x": the third word is the address.
        std::istringstream words(line);
        std::string file, number, address;
        // The number is read as text, so a row with "-" in its place gives its address too.
        // Headings and blank lines drop out for want of a third word that starts with 0x.
        if (words >> file >> number >> address && address.rfind("0x", 0) == 0)
            addresses.push_back(std::strtoull(address.c_str(), nullptr, 16));
    }
    // unique removes equal neighbours and nothing else, so the sort has to come first.
    std::sort(addresses.begin(), addresses.end());
    addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
    return addresses;
}

std::vector<FunctionSymbol> FunctionSymbols(const std::string &path)
{
    // The arguments go to the tool without a shell, so the path must not be quoted here, unlike in
    // RunCommand.
    const telvo_test::ChildResult result =
        telvo_test::runChild({ElfTest::ToolFor(path, "readelf"), "-sW", path}, 60000);
    std::vector<FunctionSymbol> symbols;
    for (const telvo_test::ReadelfSymbol &symbol : telvo_test::ReadelfFunctionSymbols(result.out))
        symbols.push_back(FunctionSymbol{CAddrRange(symbol.Value, symbol.Size), symbol.Name});
    return symbols;
}

// Works in two passes, because an alias of size 0 holds no address of its own. With main at 0x100,
// size 0x20, and a size-0 alias at 0x100, address 0x110 finds main first, notes the start 0x100,
// and the second pass then adds the alias.
std::set<std::string> SymbolsAt(const std::vector<FunctionSymbol> &symbols, U64 address)
{
    std::set<std::string> names;
    std::set<U64> starts;
    for (const FunctionSymbol &symbol : symbols) {
        if (symbol.Range.Contains(address)) {
            names.insert(symbol.Name);
            starts.insert(symbol.Range.start);
        }
    }
    for (const FunctionSymbol &symbol : symbols)
        if (symbol.Range.size == 0 && starts.count(symbol.Range.start))
            names.insert(symbol.Name);
    return names;
}

// The text goes through /bin/sh, so callers must pass file names through ShellQuote. After a
// time-out the output in the result is still returned, with a note on stderr.
std::string RunCommand(const std::string &command)
{
    // A tool that hangs must not hold the test until its overall time-out.
    const int limitMs = 240000;
    telvo_test::ChildResult result = telvo_test::runChild({"/bin/sh", "-c", command}, limitMs);
    if (result.timedOut)
        std::fprintf(stderr, "command ran longer than %d s and was stopped: %s\n", limitMs / 1000,
                     command.c_str());
    return result.out;
}

// Byte 5 of the header gives the byte order (2 is big-endian) and bytes 18 and 19 hold e_machine,
// in 32-bit and 64-bit files alike. ARM, 40, is stored as 28 00 in a little-endian file and as 00
// 28 in a big-endian one. The buffer starts as zeros, so a file that cannot be opened gives 0.
unsigned MachineOf(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    unsigned char header[20] = {};
    in.read(reinterpret_cast<char *>(header), sizeof(header));
    return header[5] == 2 ? (header[18] << 8 | header[19]) : (header[18] | header[19] << 8);
}

std::string ToolFor(const std::string &path, const std::string &tool)
{
    const unsigned machine = MachineOf(path);
    if (machine == EM_ARM)
        return "arm-none-eabi-" + tool;
    if (machine == EM_RISCV)
        return "riscv64-unknown-elf-" + tool;
    return tool; // binutils-multiarch knows the others
}

// After an address line the output alternates between a function line and a place line. "0x100",
// "inner", "/s/a.c:12", "main", "/s/b.c:40" gives {inner, a.c, 12} and {main, b.c, 40} under
// 0x100. An address given twice gets its frames appended to the same entry.
std::map<U64, std::vector<INLINE_FRAME>> InlineFrames(const std::vector<std::string> &command,
                                                      const std::vector<U64> &addresses)
{
    std::vector<std::string> argv = command;
    for (U64 address : addresses) {
        char text[32];
        snprintf(text, sizeof(text), "0x%llx", static_cast<unsigned long long>(address));
        argv.push_back(text);
    }
    const telvo_test::ChildResult result = telvo_test::runChild(argv, 120000);
    EXPECT_FALSE(result.timedOut) << command.front();
    std::map<U64, std::vector<INLINE_FRAME>> frames;
    std::istringstream lines(result.out);
    std::string line;
    // Points into the map; std::map does not move its elements on insertion, so it stays valid as
    // other addresses are added.
    std::vector<INLINE_FRAME> *current = nullptr;
    bool functionLine = true;
    while (std::getline(lines, line)) {
        if (line.rfind("0x", 0) == 0) {
            current = &frames[std::stoull(line, nullptr, 16)];
            functionLine = true;
            continue;
        }
        // Lines before the first address belong to no frame.
        if (!current)
            continue;
        if (functionLine) {
            current->push_back(INLINE_FRAME{line, std::string(), 0});
        } else {
            // /path/file.c:12 (discriminator 3)
            const std::string place = line.substr(0, line.find(" ("));
            const size_t colon = place.rfind(':');
            if (colon != std::string::npos) {
                const std::string file = place.substr(0, colon);
                current->back().File = file.substr(file.find_last_of('/') + 1);
                current->back().Line = std::atoi(place.c_str() + colon + 1);
            }
        }
        functionLine = !functionLine;
    }
    return frames;
}

LogCapture::LogCapture()
{
    // Set before the callback is registered, so that the first record already finds its capture;
    // the destructor undoes the two steps in reverse order.
    g_capture = this;
    ELFAPI_SetLogCallback(Collect);
}

LogCapture::~LogCapture()
{
    ELFAPI_SetLogCallback(nullptr);
    g_capture = nullptr;
}

std::vector<U32> LogCapture::Codes() const
{
    std::vector<U32> codes;
    for (const ELFAPI_LOG_RECORD &record : Records)
        codes.push_back(record.Code);
    return codes;
}

// Compares the characters, not the pointers, and passes over records without a text.
bool LogCapture::HasText(const std::string &text) const
{
    for (const ELFAPI_LOG_RECORD &record : Records)
        if (record.Text && text == record.Text)
            return true;
    return false;
}

bool LogCapture::HasCode(U32 code) const
{
    for (const ELFAPI_LOG_RECORD &record : Records)
        if (record.Code == code)
            return true;
    return false;
}

void CloseAll()
{
    for (ELF_FILE *file : ElfApi_State().Files)
        if (file)
            ELFAPI_Close(file);
}

OpenElfFile::OpenElfFile(const std::string &path, bool debug) : File(ELFAPI_Open(path.c_str(), debug)) {}

OpenElfFile::~OpenElfFile()
{
    ELFAPI_Close(File);
}

std::vector<std::string> WellFormedProgramFixtures()
{
    std::vector<std::string> fixtures = ProgramFixtures();
    // Tests the whole path, so a file from the extra folder is left out too when a directory named
    // "malformed" is in its path.
    std::erase_if(fixtures,
                  [](const std::string &path) { return path.find("/malformed/") != std::string::npos; });
    return fixtures;
}

std::vector<std::string> ProgramFixturesAndLargeProgram()
{
    std::vector<std::string> fixtures = ProgramFixtures();
#ifdef TELVO_LARGE_PROGRAM_ELF
    fixtures.push_back(TELVO_LARGE_PROGRAM_ELF);
#endif
    return fixtures;
}

EntryScanOff::EntryScanOff()
{
    ElfWalk_SetEntryScan(false);
}

// Turns the scan on whatever its state was before, so with nested guards the inner one's end would
// switch it on for the outer one as well.
EntryScanOff::~EntryScanOff()
{
    ElfWalk_SetEntryScan(true);
}

bool ListRowsThroughWorker(ELF_FILE *file, U32 *taken)
{
    *taken = 0;
    ELF_LINE_WORKER *worker = ElfLineWorker_Start(file, 1);
    if (!worker)
        return false;
    // An EXPECT lets the function go on after a time-out, so the worker is still finished and
    // freed.
    EXPECT_TRUE(ElfLineWorker_WaitDone(worker, 60000));
    ElfLineWorker_Finish(worker);
    for (U32 unit = 0; unit < ELFAPI_GetCUCount(file); ++unit) {
        // The worker and the direct read are given the same key, the unit's offset with the flag
        // bit set, so a unit the worker left can be read under it.
        const U64 key = ELFAPI_GetCUOffset(file, unit) | ELF_KEY_DEBUG_INFO;
        // Starts as a failure, so a taken unit whose result was not filled in fails the check
        // below.
        I32 result = -1;
        if (ElfLineWorker_TakeUnit(worker, file, key, &result))
            ++*taken;
        else
            result = ElfDebug_CollectSourceLines(file, key);
        EXPECT_GE(result, 0) << "unit " << unit;
    }
    ElfLineWorker_Free(worker);
    return true;
}

OpenProgram::OpenProgram(const std::string &path)
{
    // Files left open by an earlier test would otherwise still be in the reader's state when the
    // model opens this one.
    CloseAll();
    Opened = ELF_Open(QString::fromStdString(path)) == 0;
}

OpenProgram::~OpenProgram()
{
    ELF_Close();
}

} // namespace ElfTest
