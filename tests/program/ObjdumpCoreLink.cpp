/*
 * Turns objdump's text output into facts the tests can compare with or feed to the program. One
 * half reads the decoded line table into sequences of rows and answers which row holds at an
 * address. The other half parses sections, symbols and disassembly into instruction lengths and
 * data areas, and serves them through a CORE_LINK table of plain functions. Those functions reach
 * the parsed data through the current CObjdumpCoreLink, so a link object must live for as long as
 * the program may call them; its constructor registers the table and its destructor takes it back.
 */
#include "ObjdumpCoreLink.h"

#include "ElfTestSupport.h"
#include "common/ChildProcess.h"

#include "program/links/CoreLink.h"
#include "program/model/ProgramModel.h"

#include <QMutexLocker>

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace ObjdumpTest {

namespace {

const int TOOL_TIMEOUT_MS = 120000;

std::vector<std::string> SplitLines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// Splits at any run of white space, tabs included, so column widths do not matter to the callers.
std::vector<std::string> Tokens(const std::string &line)
{
    std::vector<std::string> tokens;
    std::istringstream in(line);
    std::string token;
    while (in >> token)
        tokens.push_back(token);
    return tokens;
}

// Accepts lower-case digits without a 0x prefix, the form objdump prints. Callers test with it
// before std::stoull, which throws on text that does not start with a number.
bool IsHex(const std::string &text)
{
    return !text.empty() && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

struct SECTION
{
    U64 Start;
    U64 End;
};

struct SYMBOL
{
    U64 Address;
    U64 Size;
    char Type; // 'F', 'O' or ' '
    std::string Section;
    std::string Name;
};

// A section row of `objdump -h` ("  1 .text  0000035c  00000040  00000040  00010040  2**2",
// its flags on the next line): its name and, when it holds code, its range.
bool SectionRow(const std::vector<std::string> &lines, size_t i, std::string *name, CAddrRange *code)
{
    // The words are index, name, size, address, load address, file offset and alignment. The row
    // above gives start 0x40 and size 0x35c, so the code ends at 0x39c. A section without code
    // still returns true, with an empty range, so callers have to check the size; on false the
    // outputs are left as they were.
    const std::vector<std::string> tokens = Tokens(lines[i]);
    if (tokens.size() != 7 || !IsHex(tokens[2]) || !IsHex(tokens[3]) || tokens[6].rfind("2**", 0) != 0 ||
        i + 1 >= lines.size())
        return false;
    *name = tokens[1];
    *code = lines[i + 1].find("CODE") != std::string::npos
                ? CAddrRange(std::stoull(tokens[3], nullptr, 16), std::stoull(tokens[2], nullptr, 16))
                : CAddrRange(0, 0);
    return true;
}

// These symbols mark where data ($d) or code ($t, $a, $x) begins. The second character decides, so
// forms with a suffix such as "$d.12" count too.
bool IsMappingSymbol(const std::string &name)
{
    return name.size() >= 2 && name[0] == '$' &&
           (name[1] == 'd' || name[1] == 't' || name[1] == 'a' || name[1] == 'x');
}

} // namespace

void ResetModel()
{
    // Held over all the steps, so that another thread that takes this mutex cannot see the model
    // between its closing and its replacement by a fresh one.
    QMutexLocker locker(&ELF_ModelMutex);
    ELF_Close();
    ElfTest::CloseAll();
    ElfModel() = ELF_MODEL();
}

// Keeps the order of ProgramFixtures. A wanted name that this build did not make is simply absent
// from the result.
std::vector<std::string> CFixtures()
{
    const std::vector<std::string> wanted = {"cm3_demo.elf",
                                             "cm3_demo-O2.elf",
                                             "cm3_demo-clang.elf",
                                             "rv32_demo.elf",
                                             "rv32_demo-O2.elf",
                                             "c-corpus-cm4-O0-dwarf5.elf",
                                             "c-corpus-cm4-O2-dwarf5.elf",
                                             "c-corpus-clang-cm4-O0-dwarf5.elf",
                                             "c-corpus-rv32imac-O0-dwarf5.elf",
                                             "rtos-kernel-O0.elf",
                                             "rtos-kernel-O2.elf",
                                             "rtos-kernel-Os.elf",
                                             "rtos-kernel-O2-dwarf4.elf",
                                             "rtos-kernel-Os-dwarf4.elf"};
    std::vector<std::string> paths;
    const char *extra = std::getenv("TELVO_EXTRA_ELF_DIR");
    for (const std::string &path : ElfTest::ProgramFixtures()) {
        // An empty folder name would be a prefix of every path and let all fixtures through, so it
        // is ruled out first.
        const bool isExtra = extra && *extra && path.rfind(extra, 0) == 0;
        if (isExtra || std::find(wanted.begin(), wanted.end(), BaseName(path)) != wanted.end())
            paths.push_back(path);
    }
    return paths;
}

std::string BaseName(const std::string &path)
{
    return path.substr(path.find_last_of('/') + 1);
}

// Groups the rows into sequences: a row opens one when none is open, and a row with "-" for its
// line closes it. A sequence is created together with its first row, so Rows is not empty in the
// result, and the code below relies on that when it calls front and back.
std::vector<LINE_SEQUENCE> ReadDecodedLines(const std::string &path)
{
    telvo_test::ChildResult result = telvo_test::runChild(
        {ElfTest::ToolFor(path, "objdump"), "--dwarf=decodedline", "-w", path}, TOOL_TIMEOUT_MS);
    std::vector<LINE_SEQUENCE> sequences;
    bool open = false;
    for (const std::string &line : SplitLines(result.out)) {
        std::vector<std::string> tokens = Tokens(line);
        size_t at = 0;
        // The address is found by its 0x prefix, not by its place, because a file name may contain
        // spaces. For "my file.c 42 0x8000010 x" the address is word 3, the line is word 2, and
        // the words before that are joined again as the name.
        while (at < tokens.size() && tokens[at].rfind("0x", 0) != 0)
            ++at;
        if (at < 2 || at >= tokens.size())
            continue;
        const std::string &number = tokens[at - 1];
        const U64 address = std::stoull(tokens[at], nullptr, 16);
        if (number == "-") {
            // The closing address becomes the exclusive end of the sequence and is not stored as a
            // row. A closing row with no open sequence has nothing to end.
            if (open)
                sequences.back().End = address;
            open = false;
            continue;
        }
        if (number.find_first_not_of("0123456789") != std::string::npos)
            continue;
        if (!open) {
            sequences.emplace_back();
            open = true;
        }
        LINE_ROW row;
        row.Address = address;
        for (size_t i = 0; i + 1 < at; ++i)
            row.File += (i ? " " : "") + tokens[i];
        row.File = BaseName(row.File);
        row.Line = std::atoi(number.c_str());
        // The statement mark is the last column; a row without it ends in some other word.
        row.Statement = tokens.back() == "x";
        sequences.back().Rows.push_back(row);
    }
    if (open) // a sequence without its end row covers nothing past its last row
        sequences.back().End = sequences.back().Rows.back().Address + 1;

    // --gc-sections keeps the sequences of the functions it drops, their addresses
    // relocated to 0. gdb and addr2line leave out a sequence that starts below the code
    // of its file: so does every oracle that reads the table.
    const telvo_test::ChildResult sections =
        telvo_test::runChild({ElfTest::ToolFor(path, "objdump"), "-h", path}, TOOL_TIMEOUT_MS);
    const std::vector<std::string> sectionLines = SplitLines(sections.out);
    // This value stands for "no code section found", in which case no sequence is dropped.
    U64 lowestCode = ~0ull;
    for (size_t i = 0; i < sectionLines.size(); ++i) {
        std::string name;
        CAddrRange code;
        if (SectionRow(sectionLines, i, &name, &code) && code.size)
            lowestCode = std::min(lowestCode, code.start);
    }
    // With the lowest code at 0x8000000, a sequence that starts at 0 goes. Where code itself
    // starts at 0 the test drops nothing.
    sequences.erase(std::remove_if(sequences.begin(), sequences.end(),
                                   [lowestCode](const LINE_SEQUENCE &sequence) {
                                       return lowestCode != ~0ull &&
                                              sequence.Rows.front().Address < lowestCode;
                                   }),
                    sequences.end());
    return sequences;
}

const LINE_ROW *RowInEffect(const std::vector<LINE_SEQUENCE> &sequences, U64 address)
{
    for (const LINE_SEQUENCE &sequence : sequences) {
        if (sequence.Rows.empty() || address < sequence.Rows.front().Address || address >= sequence.End)
            continue;
        const LINE_ROW *found = nullptr;
        for (const LINE_ROW &row : sequence.Rows)
            if (row.Address <= address)
                found = &row; // the last row at an address counts
        return found;
    }
    return nullptr;
}

std::vector<LINE_SEQUENCE> WithLineZeroContinued(std::vector<LINE_SEQUENCE> sequences)
{
    for (LINE_SEQUENCE &sequence : sequences) {
        std::string previousFile;
        int previousLine = 0;
        for (LINE_ROW &row : sequence.Rows) {
            if (row.Line == 0 && row.File == previousFile)
                row.Line = previousLine;
            previousFile = row.File;
            previousLine = row.Line;
        }
    }
    return sequences;
}

bool AnyStatementRow(const std::vector<LINE_SEQUENCE> &sequences)
{
    for (const LINE_SEQUENCE &sequence : sequences)
        for (const LINE_ROW &row : sequence.Rows)
            if (row.Statement)
                return true;
    return false;
}

const LINE_ROW *StatementRowInEffect(const std::vector<LINE_SEQUENCE> &sequences, U64 address, bool *starts)
{
    // A table with no statement mark at all would otherwise have no starting row, so then each row
    // counts as marked.
    const bool anyStatement = AnyStatementRow(sequences);
    for (const LINE_SEQUENCE &sequence : sequences) {
        if (sequence.Rows.empty() || address < sequence.Rows.front().Address || address >= sequence.End)
            continue;
        const LINE_ROW *held = nullptr;
        bool heldStarts = false;
        const LINE_ROW *previous = nullptr;
        for (const LINE_ROW &row : sequence.Rows) {
            if (row.Address > address)
                break;
            // A row that repeats the file and line of the row before it continues that line and
            // does not start it. The row before counts whether or not it is a statement.
            const bool rowStarts = (row.Statement || !anyStatement) &&
                                   !(previous && previous->File == row.File && previous->Line == row.Line);
            previous = &row;
            // A row at a new address replaces the held one. At the same address, a held row that
            // starts a statement gives way only to another that does.
            if (!held || held->Address != row.Address || rowStarts || !heldStarts) {
                held = &row;
                heldStarts = rowStarts;
            }
        }
        if (starts)
            *starts = held && heldStarts;
        return held;
    }
    if (starts)
        *starts = false;
    return nullptr;
}

// Instruction starts of the executable sections; data that objdump shows in code
// (literal pools) is left out.
std::vector<U64> InstructionStarts(const std::string &path)
{
    telvo_test::ChildResult result =
        telvo_test::runChild({ElfTest::ToolFor(path, "objdump"), "-d", path}, 60000);
    std::vector<U64> addresses;
    std::istringstream lines(result.out);
    std::string line;
    while (std::getline(lines, line)) {
        // Instruction lines have a tab right after the colon of the address; a label such as
        // "00000124 <uart_puts>:" ends at its colon and is skipped.
        size_t colon = line.find(":\t");
        if (colon == std::string::npos || line.find(".word") != std::string::npos ||
            line.find(".short") != std::string::npos || line.find(".byte") != std::string::npos)
            continue;
        size_t start = line.find_first_not_of(' ');
        if (start == std::string::npos || start >= colon)
            continue;
        std::string digits = line.substr(start, colon - start);
        if (digits.find_first_not_of("0123456789abcdef") != std::string::npos)
            continue;
        addresses.push_back(std::stoull(digits, nullptr, 16));
    }
    return addresses;
}

// ---- The core link -------------------------------------------------------------------------

const CObjdumpCoreLink *CObjdumpCoreLink::s_current = nullptr;

// The functions are static because the entries of CORE_LINK take no object. Each one that needs
// parsed data asks for the current link at the time of the call, so one table serves whichever
// object is registered.
struct LinkCallbacks
{
    static const CObjdumpCoreLink &Link() { return CObjdumpCoreLink::Current(); }
    static bool Ready() { return Link().m_ready; }
    static U32 InstAlign() { return Link().m_instAlign; }
    // Thumb and RISC-V instructions, compressed ones included, take 2 or 4 bytes.
    static U32 MaxInstLen() { return 4; }
    static bool IsKnownInstStart(U64 address) { return Link().m_insts.count(address) != 0; }
    static bool IsDataAddr(U64 address) { return Link().IsData(address); }
    // Fills in the length and leaves the other fields of info alone. An address in the middle of
    // an instruction is not a key of the map and gives -1, like data.
    static int AnalyzeInst(U64 address, INST_INFO *info)
    {
        auto it = Link().m_insts.find(address);
        if (it == Link().m_insts.end())
            return -1;
        info->Length = it->second;
        return 0;
    }
    static U32 WordSizeAt(U64) { return 4; }
    static int DataItemIndex(U64 address) { return Link().DataIndex(address); }
    // The index is a position in the merged data areas, as DataItemIndex returns it, and means
    // nothing for another link object.
    static int DataItem(int index, CORE_DATA_ITEM_VIEW *item)
    {
        const std::vector<CAddrRange> &data = Link().m_data;
        if (index < 0 || size_t(index) >= data.size())
            return -1;
        item->Start = data[size_t(index)].start;
        item->End = data[size_t(index)].End();
        item->OwnerKind = 1;
        return 0;
    }
    // Counts the instructions that start in [start, end): with starts at 0x10, 0x12 and 0x16, the
    // range 0x10 to 0x16 gives 2. start must not lie past end, since std::distance cannot walk a
    // map backwards.
    static U32 CountInsts(U64 start, U64 end)
    {
        const std::map<U64, U32> &insts = Link().m_insts;
        return U32(std::distance(insts.lower_bound(start), insts.lower_bound(end)));
    }
    // Adds up the ranges one by one, so an instruction in two overlapping ranges counts twice.
    static U32 CountInstsInRanges(const QAddrRanges &ranges)
    {
        U32 count = 0;
        for (const CAddrRange &range : ranges)
            count += CountInsts(range.start, range.End());
        return count;
    }
};

namespace {

CORE_LINK MakeLink()
{
    // Zeroes the table first, so an entry that is not assigned below is null.
    CORE_LINK link = {};
    link.PluginReady = LinkCallbacks::Ready;
    link.InstAlign = LinkCallbacks::InstAlign;
    link.MaxInstLen = LinkCallbacks::MaxInstLen;
    link.IsKnownInstStart = LinkCallbacks::IsKnownInstStart;
    link.IsDataAddr = LinkCallbacks::IsDataAddr;
    link.AnalyzeInst = LinkCallbacks::AnalyzeInst;
    link.WordSizeAt = LinkCallbacks::WordSizeAt;
    link.DataItemIndex = LinkCallbacks::DataItemIndex;
    link.DataItem = LinkCallbacks::DataItem;
    link.CountInsts = LinkCallbacks::CountInsts;
    link.CountInstsInRanges = LinkCallbacks::CountInstsInRanges;
    return link;
}

// Registered by address, so it has to outlive each link object; that is why it is not a member of
// one.
const CORE_LINK g_link = MakeLink();

} // namespace

// Works in two stages. One pass over the output collects sections, symbols and decoded lines; then
// the symbols give the data areas, and the decoded lines outside those become instructions.
// --special-syms is needed to have objdump list the mapping symbols.
CObjdumpCoreLink::CObjdumpCoreLink(const std::string &path)
{
    telvo_test::ChildResult result = telvo_test::runChild(
        {ElfTest::ToolFor(path, "objdump"), "-h", "-t", "-d", "--special-syms", path}, TOOL_TIMEOUT_MS);
    std::vector<std::string> lines = SplitLines(result.out);

    std::map<std::string, SECTION> codeSections;
    std::vector<SYMBOL> symbols;
    std::vector<std::pair<U64, U32>> decoded;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        std::vector<std::string> tokens = Tokens(line);
        std::string sectionName;
        CAddrRange code;
        if (SectionRow(lines, i, &sectionName, &code)) {
            if (code.size) {
                codeSections[sectionName] = SECTION{code.start, code.End()};
                m_code.push_back(code);
            }
            continue;
        }
        // "00000138 l     F .text	0000002a uart_puts"
        const size_t tab = line.find('\t');
        // A symbol row has seven flag characters after the address and a space, the type being the
        // last. In the row above the address fills positions 0 to 7, so the type is at 8 + 7 = 15,
        // the F. A colon marks a line of disassembly instead.
        if (tab != std::string::npos && !tokens.empty() && IsHex(tokens[0]) &&
            line.size() > tokens[0].size() + 7 && line[tokens[0].size()] == ' ' &&
            line.find(':') == std::string::npos) {
            std::vector<std::string> before = Tokens(line.substr(0, tab));
            std::vector<std::string> after = Tokens(line.substr(tab + 1));
            if (before.size() >= 2 && after.size() >= 2 && IsHex(after[0])) {
                SYMBOL symbol;
                symbol.Address = std::stoull(tokens[0], nullptr, 16);
                symbol.Size = std::stoull(after[0], nullptr, 16);
                symbol.Type = line[tokens[0].size() + 7];
                symbol.Section = before.back();
                // The last word is the name, because a visibility word such as .hidden can stand
                // between the size and the name.
                symbol.Name = after.back();
                symbols.push_back(symbol);
            }
            continue;
        }
        // "  124:	b580      	push	{r7, lr}"
        const size_t colon = line.find(":\t");
        // The first tab of the line must follow the colon directly, which keeps out other lines
        // that happen to contain the pair.
        if (colon != std::string::npos && tab == colon + 1) {
            const std::string address =
                line.substr(line.find_first_not_of(' '), colon - line.find_first_not_of(' '));
            const size_t bytesEnd = line.find('\t', colon + 2);
            if (!IsHex(address) || bytesEnd == std::string::npos)
                continue;
            std::string bytes = line.substr(colon + 2, bytesEnd - colon - 2);
            // Objdump may print the bytes in groups: "f000 f801" becomes eight digits, so a length
            // of 4, and "b580" gives 2.
            bytes.erase(std::remove(bytes.begin(), bytes.end(), ' '), bytes.end());
            const std::string mnemonic = line.substr(bytesEnd + 1);
            if (!IsHex(bytes) || mnemonic.rfind(".word", 0) == 0 || mnemonic.rfind(".short", 0) == 0 ||
                mnemonic.rfind(".byte", 0) == 0)
                continue;
            decoded.emplace_back(std::stoull(address, nullptr, 16), U32(bytes.size() / 2));
        }
    }

    // Data areas: from each $d to the next mapping symbol of its section (or the
    // section's end), and every object symbol in a code section.
    std::map<std::string, std::vector<const SYMBOL *>> mapping;
    for (const SYMBOL &symbol : symbols) {
        auto section = codeSections.find(symbol.Section);
        if (section == codeSections.end())
            continue;
        if (IsMappingSymbol(symbol.Name))
            mapping[symbol.Section].push_back(&symbol);
        else if (symbol.Type == 'O' && symbol.Size)
            m_data.push_back(CAddrRange(symbol.Address, symbol.Size));
        else if (symbol.Type == 'F') {
            // Bit 0 marks Thumb code and is not part of the address, so 0x139 is stored as 0x138.
            // Several names may share an entry; the largest size is kept, so a size-0 alias does
            // not hide the real one.
            U64 &size = m_functions[symbol.Address & ~1ull];
            size = std::max(size, symbol.Size);
        }
    }
    for (auto &[name, marks] : mapping) {
        std::stable_sort(marks.begin(), marks.end(),
                         [](const SYMBOL *a, const SYMBOL *b) { return a->Address < b->Address; });
        for (size_t i = 0; i < marks.size(); ++i) {
            if (marks[i]->Name.rfind("$d", 0) != 0)
                continue;
            U64 end = codeSections[name].End;
            // Looks for a strictly higher address, since another mark at the same place would give
            // an empty area. With $d at 0x130 and $t at 0x138 the data is the 8 bytes from 0x130.
            // A $d at the very end of its section adds nothing.
            for (size_t j = i + 1; j < marks.size(); ++j)
                if (marks[j]->Address > marks[i]->Address) {
                    end = marks[j]->Address;
                    break;
                }
            if (end > marks[i]->Address)
                m_data.push_back(CAddrRange(marks[i]->Address, end - marks[i]->Address));
        }
    }
    // The areas from marks and from object symbols can overlap and come in no common order, while
    // DataIndex needs them sorted and apart for its binary search.
    QAddrRanges merged(m_data.begin(), m_data.end());
    Util::MergeAddrRanges(merged, 0);
    m_data.assign(merged.begin(), merged.end());

    U32 shortest = 0;
    for (const auto &[address, length] : decoded) {
        // IsData looks at m_data, so this loop has to come after the merge.
        if (IsData(address) || length == 0)
            continue;
        m_insts[address] = length;
        shortest = shortest ? std::min(shortest, length) : length;
    }
    // The shortest instruction length serves as the alignment: lengths 2 and 4 give 2, a program
    // of 4-byte instructions gives 4. With no instructions shortest stays 0 and the result is 2.
    m_instAlign = std::max<U32>(shortest, 2);

    // Set before the table is registered, so that a callback finds the filled object from the
    // first call on.
    s_current = this;
    Core::RegisterLink(&g_link);
}

CObjdumpCoreLink::~CObjdumpCoreLink()
{
    // If a newer link has taken over, this one leaves the registration alone. Otherwise the table
    // goes first and the pointer after it, so the callbacks are withdrawn before their object is.
    if (s_current == this) {
        Core::RegisterLink(nullptr);
        s_current = nullptr;
    }
}

bool CObjdumpCoreLink::InCode(U64 address) const
{
    return std::any_of(m_code.begin(), m_code.end(),
                       [address](const CAddrRange &range) { return range.Contains(address); });
}

// upper_bound finds the first area that starts past the address, so the one before it is the only
// one that can hold it. With areas 0x130 to 0x138 and 0x150 to 0x160, address 0x134 gives index 0,
// while 0x140 lies in the gap and gives -1.
int CObjdumpCoreLink::DataIndex(U64 address) const
{
    auto after = std::upper_bound(m_data.begin(), m_data.end(), address,
                                  [](U64 value, const CAddrRange &range) { return value < range.start; });
    if (after == m_data.begin() || !(after - 1)->Contains(address))
        return -1;
    return int(after - 1 - m_data.begin());
}

} // namespace ObjdumpTest
