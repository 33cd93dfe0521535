#pragma once

// Helpers of the ELF reader tests: the fixture list, the oracle tools and a log
// that collects the reader's records.

#include "program/reader/elf/ElfApi.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ElfTest {

// The ELF program fixtures of the manifest (full paths), followed by every file
// of $TELVO_EXTRA_ELF_DIR that starts with the ELF magic.
std::vector<std::string> ProgramFixtures();
// The program fixtures and, in the builds that make it, the generated large program.
std::vector<std::string> ProgramFixturesAndLargeProgram();
// The program fixtures without the deliberately damaged ones (the "malformed" folder).
std::vector<std::string> WellFormedProgramFixtures();
// The target files of one manifest kind ("gc-elf", "eh-elf", ...) that this build made.
std::vector<std::string> ManifestFiles(const std::string &kind);
// The full path of a fixture file of the target folder.
std::string TargetPath(const std::string &name);
// Runs a command and returns its standard output ("" when it cannot run).
std::string RunCommand(const std::string &command);
// e_machine of an ELF file's header (EM_ARM, EM_RISCV...), read from the bytes; 0 when unreadable.
unsigned MachineOf(const std::string &path);
// The binutils tool (readelf, nm, ...) that knows the machine of an ELF file.
std::string ToolFor(const std::string &path, const std::string &tool);
std::string ShellQuote(const std::string &text);
// The name of a test over a list of fixture files: the file's name, characters other than
// letters and digits as '_', then its place in the list (names stay unique).
std::string FixtureTestName(const ::testing::TestParamInfo<std::string> &info);
// Every address of a line-table row, as `objdump --dwarf=decodedline` lists them: sorted,
// each once.
std::vector<U64> LineTableAddresses(const std::string &path);

// One frame of `addr2line -f -i` (or `llvm-symbolizer --output-style=GNU`): the
// function and its location, the file-name part and the line (0 when unknown). The
// first frame's line is the code's own; each later frame's is the call line of the
// frame before it.
struct INLINE_FRAME
{
    std::string Function;
    std::string File;
    int Line = 0;
};

// Runs a symbolizer `command` (which prints each address given with "-a" before its
// frames) over the addresses and returns the frames at each, innermost first.
std::map<U64, std::vector<INLINE_FRAME>> InlineFrames(const std::vector<std::string> &command,
                                                      const std::vector<U64> &addresses);

// Collects the records that the reader reports while it lives.
struct LogCapture
{
    LogCapture();
    ~LogCapture();
    std::vector<ELFAPI_LOG_RECORD> Records;
    std::vector<U32> Codes() const;
    bool HasCode(U32 code) const;
    // Whether a record's text is this text (texts in the reader's message buffer are
    // checked right after the report that wrote them).
    bool HasText(const std::string &text) const;
};

// Closes every file the reader still has open (for tests that fail half-way).
void CloseAll();

// One ELF file opened by the reader (with or without its debug information) for
// the object's life: closed when the object goes, also when a failed assertion
// ends the test early. File is null when the open failed.
struct OpenElfFile
{
    OpenElfFile(const std::string &path, bool debug);
    ~OpenElfFile();
    OpenElfFile(const OpenElfFile &) = delete;
    OpenElfFile &operator=(const OpenElfFile &) = delete;
    ELF_FILE *File = nullptr;
};

// Starts the line worker by hand on a file opened with its debug information, whatever
// its number of units, and lists the rows it read of every unit after the rows listed
// already; the units it leaves are read here, as an open reads them. False when no
// worker starts. *taken counts the units the worker read itself.
bool ListRowsThroughWorker(ELF_FILE *file, U32 *taken);

// The program model over one file, opened after closing whatever is still open,
// and closed again when it goes (also when a failed assertion ends the test).
struct OpenProgram
{
    explicit OpenProgram(const std::string &path);
    ~OpenProgram();
    OpenProgram(const OpenProgram &) = delete;
    OpenProgram &operator=(const OpenProgram &) = delete;
    bool Opened = false;
};

// The walk's entry scanner off while it lives, so that a test can compare the
// library's reading of every entry with the scanner's; on again afterwards.
struct EntryScanOff
{
    EntryScanOff();
    ~EntryScanOff();
    EntryScanOff(const EntryScanOff &) = delete;
    EntryScanOff &operator=(const EntryScanOff &) = delete;
};

} // namespace ElfTest
