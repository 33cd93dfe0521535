// The assembly-code exporter's text: the layout shared by all lines, the file header, the
// section frame, the vector table, data items and data sections. The code sections are written
// by AsmExportCode.cpp.

#include "views/source/export/AsmExportText.h"

#include "views/source/export/AsmExportCode.h"
#include "views/source/export/AsmExportModel.h"

#include "views/source/export/AsmExportClock.h"

#include "device/plugins/CoreAsmText.h"
#include "foundation/StrPrintf.h"
#include "program/reader/dwarf/ElfDebugInfo.h"
#include "program/reader/elf/ElfApi.h"

#include <algorithm>
#include <cstring>

namespace {

// Turns a loaded program into assembly source, collected in the context's Text. ExportText resets
// the per-run state, has WriteHeader write a comment that ExportText closes itself, then passes
// the exported sections in index order to WriteSection. That selects the section first, since the
// later writers read context->Section, writes a vector table if this is its section, and leaves
// the remainder to the code writer or WriteDataSection. Data items are formatted by
// AsmText_DataItem, which also reads context->Block. One failing section fails the whole export.
// The clock below is shared by all contexts; null means local time.
CDASM::CLOCK g_Clock = nullptr;

const char *const BANNER_LINE = "/*********************************************************************";
const char *const MONTHS[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// BANNER_WIDTH counts the two border stars. MAX_NAME_COLUMN caps the name column of the section
// table, where longer names are cut. PRODUCER_LIMIT bounds the producer text in characters, and
// VECTOR_MIN_SIZE is the one word a vector table must at least have.
enum : U32
{
    BANNER_WIDTH = 70,
    MAX_NAME_COLUMN = 256,
    PRODUCER_LIMIT = 2047,
    VECTOR_MIN_SIZE = 4,
};

// The block formats: "Start:" and "Size: " are followed by (length of the kind word - 5) blanks.
std::string Gap(const char *kind)
{
    // The gap puts the values under the name: "Section " takes 8 characters, as do "Start:" and 2
    // blanks. The length test keeps the unsigned subtraction from wrapping for kinds shorter than
    // 5 letters.
    const size_t length = strlen(kind);
    return std::string(length > 5 ? length - 5 : 0, ' ');
}

void ShortHeader(std::string &out, const char *kind, const std::string &name)
{
    AsmModel_Append(
        out, "/*********************************************************************\n*\n*       %s %s\n*/\n",
        kind, name.c_str());
}

// The whole frame is one assembler comment, so the line of stars before the closing mark has no
// effect on the assembled result. Start and size are narrowed to 32 bits for printing.
void SectionHeader(std::string &out, const char *kind, const std::string &name, U64 start, U64 size)
{
    const std::string gap = Gap(kind);
    AsmModel_Append(
        out,
        "/*********************************************************************\n*\n*       %s %s\n*       "
        "Start:%s0x%.08X\n*       Size: %s%d\n*\n"
        "**********************************************************************\n*/\n",
        kind, name.c_str(), gap.c_str(), unsigned(start), gap.c_str(), int(size));
}

// Same layout as SectionHeader without the closing line of stars. WriteSection also uses it for
// the vector table, with the start and size of the whole section.
void ObjectHeader(std::string &out, const char *kind, const std::string &name, U64 start, U64 size)
{
    const std::string gap = Gap(kind);
    AsmModel_Append(
        out,
        "/*********************************************************************\n*\n*       %s %s\n*       "
        "Start:%s0x%.08X\n*       Size: %s%d\n*/\n",
        kind, name.c_str(), gap.c_str(), unsigned(start), gap.c_str(), int(size));
}

// A line centred between "*" and "*" in BANNER_WIDTH characters.
void BannerLine(std::string &out, const char *text)
{
    // Both border stars are taken off the width, which leaves 68 characters. Longer text is cut to
    // that, so the subtractions below cannot wrap.
    const size_t inner = BANNER_WIDTH - 2;
    const size_t length = std::min(strlen(text), inner);
    // An odd remainder goes to the right: a text of 43 characters gets 12 blanks before it and 13
    // after it.
    const size_t left = (inner - length) / 2;
    out += '*';
    out.append(left, ' ');
    out.append(text, length);
    out.append(inner - length - left, ' ');
    out += "*\n";
}

void ValueLine(std::string &out, const char *label, const char *value, size_t column)
{
    out += label;
    const size_t length = strlen(label);
    // The test guards the unsigned subtraction; a label that already reaches the column is
    // followed directly by its value.
    if (length < column)
        out.append(column - length, ' ');
    out += value;
    out += '\n';
}

// Flag letters of the table of exported sections, and of the section directive (lower-case
// a, w, x there).
std::string FlagLetters(U64 flags, bool directive)
{
    std::string letters;
    if (flags & SHF_ALLOC)
        letters += directive ? 'a' : 'A';
    if (flags & SHF_WRITE)
        letters += directive ? 'w' : 'W';
    if (flags & SHF_EXECINSTR)
        letters += directive ? 'x' : 'X';
    if (flags & SHF_MERGE)
        letters += 'M';
    if (flags & SHF_STRINGS)
        letters += 'S';
    if (flags & SHF_GROUP)
        letters += 'G';
    if (flags & SHF_TLS)
        letters += 'T';
    return letters;
}

// Gives the type word for the section directive. For other section types the result is null, and
// SectionDirective then leaves the type out, so callers must test it.
const char *TypeName(U32 type)
{
    switch (type) {
    case SHT_PROGBITS:
        return "progbits";
    case SHT_NOTE:
        return "note";
    case SHT_NOBITS:
        return "nobits";
    case SHT_INIT_ARRAY:
        return "init_array";
    case SHT_FINI_ARRAY:
        return "fini_array";
    case SHT_PREINIT_ARRAY:
        return "preinit_array";
    default:
        return nullptr;
    }
}

// Relocation sections only: the symbol table and the other tables with an entry size are not
// relocation information.
bool HasRelocations(ELF_FILE *file)
{
    const U32 count = ELFAPI_GetSectionCount(file);
    U64 entries = 0;
    for (U32 index = 0; index < count; ++index) {
        const U32 type = ELFAPI_GetSectionType(file, index);
        const U64 entrySize = ELFAPI_GetSectionEntSize(file, index);
        // An entry size of 0 would divide by zero below, so such a section adds nothing to the
        // count.
        if ((type == SHT_REL || type == SHT_RELA) && entrySize != 0)
            entries += ELFAPI_GetSectionSize(file, index) / entrySize;
    }
    return entries > 0;
}

// Leaves the comment it opens unclosed: ExportText must append the closing mark before any
// directive, or the assembler would skip the directive as comment text. Needs File, ProgramName,
// OutputName and a SectionNames entry for every section index.
void WriteHeader(CDASM_CONTEXT *context)
{
    std::string &out = context->Text;
    ELF_FILE *file = context->File;
    char version[16];
    CDASM::FormatVersion(context->Options.Version, version, sizeof(version));
    out += BANNER_LINE;
    out += '\n';
    AsmModel_Append(out, "*            Disassembly export, generated by Telvo %s           *\n", version);
    BannerLine(out, "Telvo Debugger");
    BannerLine(out, "Source-level debugging for embedded targets");
    BannerLine(out, "https://telvo.dev");
    out.append(BANNER_WIDTH, '*');
    out += "\n\n-------------------------- END-OF-HEADER -----------------------------\n\n";

    // A clock set through SetClock replaces the local time, which makes the date line of the
    // export reproducible.
    const CDASM_DATE now = g_Clock ? g_Clock() : AsmExportClock_LocalNow();
    AsmModel_Append(out, "File    : %s\n", context->OutputName.c_str());
    // The range test protects the table index, because an installed clock may return any month.
    const char *month = now.Month >= 1 && now.Month <= 12 ? MONTHS[now.Month - 1] : "???";
    AsmModel_Append(out, "%d %s %d %.02d:%.02d\n", now.Day, month, now.Year, now.Hour, now.Minute);
    AsmModel_Append(out, "Source  : %s\n\n", context->ProgramName.c_str());

    // Value lines align at the longest section name + 27.
    size_t longest = 0;
    // Two widths are kept: the value lines align on the longest name of all sections, the table
    // further down on the exported ones alone.
    size_t longestExported = 0;
    const U32 sections = ELFAPI_GetSectionCount(file);
    for (U32 index = 0; index < sections; ++index) {
        const size_t length = context->SectionNames[index].size();
        longest = std::max(longest, length);
        if (index > 0 && AsmModel_IsExported(context, index))
            longestExported = std::max(longestExported, length);
    }
    const size_t column = longest + 27;
    out += "Additional Information:\n\n";
    out += "  Export Options:\n";
    ValueLine(out, "    Export whole file:", "Yes", column);
    ValueLine(out, "    Remove NOPs at end of function:",
              (context->Options.Flags & CDASM_REMOVE_TRAILING_NOPS) ? "Yes" : "No", column);
    ValueLine(out, "    Demangle symbol names:",
              (context->Options.Flags & CDASM_DEMANGLED_SYMBOL_NAMES) ? "Yes" : "No", column);
    const I32 align = context->Options.MaxFuncAlign;
    char alignText[16];
    // These five alignments print as numbers. Of the other values, CDASM_ALIGN_DEFAULT prints as
    // "Default" and the rest as "None".
    if (align == 1 || align == 2 || align == 4 || align == 8 || align == 16)
        Str_snprintf(alignText, sizeof(alignText), "%d", int(align));
    else
        Str_snprintf(alignText, sizeof(alignText), "%s", align == CDASM_ALIGN_DEFAULT ? "Default" : "None");
    ValueLine(out, "    Maximum Function Alignment:", alignText, column);
    out += '\n';

    out += "  Application Information:\n";
    const char *producer = ELFAPI_GetProducer(file);
    std::string cut;
    // Copies up to the first character outside the accepted set, so "abc 1.2 (x)" becomes "abc 1.2
    // ". As neither a star nor a slash is accepted, the producer text cannot end the surrounding
    // comment early. A null producer gives an empty value.
    for (const char *c = producer ? producer : ""; *c && cut.size() < PRODUCER_LIMIT; ++c) {
        const bool keep = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
                          *c == ' ' || *c == ',' || *c == '.' || *c == '_';
        if (!keep)
            break;
        cut += *c;
    }
    ValueLine(out, "    Producer:", cut.c_str(), column);
    ValueLine(out, "    Relocation symbols available:", HasRelocations(file) ? "Yes" : "No", column);
    out += '\n';

    out += "  Exported Sections:\n";
    const size_t n = std::min<size_t>(longestExported, MAX_NAME_COLUMN);
    // Pads the current line with blanks up to a column counted from lineStart. It must therefore
    // get the offset at which that line began, and it adds nothing when the line is already that
    // long. Its column parameter hides the outer variable of that name.
    auto pad = [&out](size_t lineStart, size_t column) {
        const size_t at = out.size() - lineStart;
        if (at < column)
            out.append(column - at, ' ');
    };
    size_t lineStart = out.size();
    out += "    Name";
    // The columns follow from the widths: 4 blanks of indent, n characters of name and 1 blank
    // make n + 5, and each hexadecimal value takes 10 characters and 1 blank more. With n = 5 the
    // columns are 10, 21 and 32.
    pad(lineStart, n + 5);
    out += "Start";
    pad(lineStart, n + 16);
    out += "Size";
    pad(lineStart, n + 27);
    out += "Flags\n";
    for (U32 index = 1; index < sections; ++index) {
        if (!AsmModel_IsExported(context, index))
            continue;
        lineStart = out.size();
        out += "    ";
        out += context->SectionNames[index].substr(0, n);
        pad(lineStart, n + 5);
        AsmModel_Append(out, "0x%.08X", unsigned(ELFAPI_GetSectionAddr(file, index)));
        pad(lineStart, n + 16);
        AsmModel_Append(out, "0x%.08X", unsigned(ELFAPI_GetSectionSize(file, index)));
        pad(lineStart, n + 27);
        out += FlagLetters(ELFAPI_GetSectionFlags(file, index), false);
        out += '\n';
    }
}

// Takes the name from context->Section but flags and type from the index, so the same section must
// have been selected before.
void SectionDirective(CDASM_CONTEXT *context, U32 section)
{
    std::string &out = context->Text;
    AsmModel_Append(out, "    .section \"%s\"", context->Section.Name.c_str());
    const std::string flags = FlagLetters(ELFAPI_GetSectionFlags(context->File, section), true);
    if (!flags.empty())
        AsmModel_Append(out, ", \"%s\"", flags.c_str());
    const char *type = TypeName(ELFAPI_GetSectionType(context->File, section));
    // Prints a literal percent sign before the type, as in %progbits. Arm assemblers take "@" as
    // the start of a comment, so the "@progbits" form would not work there.
    if (type)
        AsmModel_Append(out, ", %%%s", type);
    out += '\n';
}

// The vector table: the bytes it covers (0 when the section is written as a whole).
U64 WriteVectorTable(CDASM_CONTEXT *context)
{
    std::string &out = context->Text;
    const CDASM_SECTION &section = context->Section;
    if (section.Size < VECTOR_MIN_SIZE || !section.Data) {
        AsmModel_Log("invalid vector table size");
        return 0;
    }
    // Rounds down to whole words; 1 to 3 bytes left at the end are not covered here and fall to
    // WriteSection's next writer.
    const U64 words = section.Size / 4;
    U64 ending = words;
    for (U64 word = 0; word < words; ++word) {
        const U64 address = section.Start + 4 * word;
        U32 value = 0;
        if (AsmModel_ReadItem(context, address, 4, &value) != 0) {
            ending = word;
            break;
        }
        // A word of 0 (a reserved or unused entry) is written too: leaving it out would move
        // every later entry.
        if (word == 0) {
            // On M-profile cores the first word is the initial stack pointer and not a handler, so
            // it stays a number and skips the entry check and symbol lookup.
            AsmModel_Append(out, "%s.word 0x%X\n", "    ", unsigned(value));
            continue;
        }
        // The first refused address ends the table. This test comes before the one for 0, so that
        // zero words behind the table are not taken for unused entries.
        if (Core::IsVectorEntry(address, section.Start) != Core::VECTOR_ENTRY_ACCEPTED) {
            ending = word;
            break;
        }
        if (value == 0) {
            AsmModel_Append(out, "%s.word 0x%X\n", "    ", unsigned(value));
            continue;
        }
        // Clears the low bits that the instruction alignment leaves free, because symbols are
        // looked up by their plain start. With an InstAlign of 2, 0x8101 becomes 0x8100. InstAlign
        // must be a power of two for this mask.
        const U64 handler = value & ~U64(context->InstAlign - 1);
        const I32 symbol = AsmModel_SymbolStartingAt(context, handler, CDASM_SYMBOL_FUNCTION);
        // Index 0 is treated like -1, as no match. Without a usable name the original value is
        // written, low bit included.
        if (symbol > 0 && !context->Symbols[size_t(symbol)].OutputName.empty())
            AsmModel_Append(out, "%s.word %s\n", "    ", context->Symbols[size_t(symbol)].OutputName.c_str());
        else
            AsmModel_Append(out, "%s.word 0x%X\n", "    ", unsigned(value));
    }
    out += '\n';
    // Only the words written count as progress; the writer that continues behind the table reports
    // its own bytes.
    AsmModel_AddProgress(context, 4 * ending);
    return 4 * ending;
}

// One object: its header, directives, label and items; false when it could not be written (the
// caller then writes the address as a plain item).
bool WriteObject(CDASM_CONTEXT *context, const CDASM_SYMBOL &object, std::string &out)
{
    if (object.OutputName.empty()) {
        AsmModel_Log("object with empty name @ %X", unsigned(object.Start));
        return false;
    }
    // The object is built in a separate string, so a failure halfway leaves the caller's text
    // without a stray header or label.
    std::string text;
    ObjectHeader(text, "Object", object.OutputName, object.Start, object.Size);
    AsmModel_Append(text, "    .type %s, %%object\n", object.OutputName.c_str());
    AsmModel_Append(text, "    .size %s, %d\n", object.OutputName.c_str(), int(object.Size));
    AsmModel_Append(text, "%s:\n", object.OutputName.c_str());
    // An object reaching past its section is clipped here. The address then stops short of
    // object.End, and the check after the loop rejects the object.
    const U64 end = std::min(object.End, context->Section.End);
    U64 address = object.Start;
    const U32 word = context->RegionWordSize;
    while (address < end) {
        const U64 left = end - address;
        // Uses the region's word size while enough bytes remain, then the largest item that fits.
        // Seven bytes become 4, 2 and 1 with a word size of 4, or 2, 2, 2 and 1 with a word size
        // of 2. A word size above 4 falls back to items of at most 4.
        const U32 size = left >= word && word <= 4 ? word : left >= 2 ? (left >= 4 ? 4 : 2) : 1;
        if (AsmText_DataItem(context, address, size, text) != 0)
            break;
        address += size;
    }
    if (address != object.End) {
        AsmModel_Log("failed to print the assembly code of data symbol %s", object.OutputName.c_str());
        return false;
    }
    out += text;
    return true;
}

// A data section from `start` to its end: objects and plain items. 0, or -1 after a warning.
int WriteDataSection(CDASM_CONTEXT *context, U64 start)
{
    CDASM_SECTION &section = context->Section;
    std::string &out = context->Text;
    if (!section.Data) {
        AsmModel_Log("data section pointer invalid");
        return CDASM_FAILED;
    }
    bool afterObject = true; // the section's start counts as following an object
    bool atStart = true;
    for (U64 address = start; address < section.End;) {
        // The nearest object starting within the next 3 bytes.
        U64 distance = 4;
        I32 object = -1;
        for (U64 step = 0; step < 4 && address + step < section.End; ++step) {
            const I32 found = AsmModel_SymbolStartingAt(context, address + step, CDASM_SYMBOL_OBJECT);
            // Objects of size 0 are passed over. Writing one would not move the address forward,
            // and the loop would find it again without end.
            if (found > 0 && context->Symbols[size_t(found)].Size > 0) {
                distance = step;
                object = found;
                break;
            }
        }
        if (distance == 0) {
            const CDASM_SYMBOL &symbol = context->Symbols[size_t(object)];
            std::string text;
            if (!atStart)
                text += '\n';
            if (WriteObject(context, symbol, text)) {
                out += text;
                AsmModel_AddProgress(context, symbol.Size);
                // Continues behind the object, so symbols starting inside it get no label line of
                // their own from this loop.
                address = symbol.End;
                afterObject = true;
                atStart = false;
                continue;
            }
        }
        // Keeps a plain item from running into the next object: at 0x100 with an object at 0x102,
        // 2 bytes are left and a .hword is written. After a rejected object the distance is 0, so
        // nothing is left and the size falls to a single byte, which still moves the loop on.
        const U64 limit = std::min(section.End, distance < 4 ? address + distance : section.End);
        const U64 left = limit - address;
        const U32 size = (address % 4 == 0 && left >= 4) ? 4 : (address % 2 == 0 && left >= 2) ? 2 : 1;
        // One short header covers a run of plain items; afterObject is cleared below and set again
        // by the next written object.
        if (afterObject) {
            if (!atStart)
                out += '\n';
            const bool writable =
                (ELFAPI_GetSectionFlags(context->File, U32(section.Index)) & SHF_WRITE) != 0;
            ShortHeader(out, writable ? "RW Data" : "RO Data", std::string());
        }
        // Kind 0 accepts a symbol of any kind, so the name of an object that could not be written
        // as such can still appear as a label here.
        const I32 label = AsmModel_SymbolStartingAt(context, address, 0);
        if (label > 0 && !context->Symbols[size_t(label)].OutputName.empty())
            AsmModel_Append(out, "%s:\n", context->Symbols[size_t(label)].OutputName.c_str());
        if (AsmText_DataItem(context, address, size, out) != 0) {
            AsmModel_Log("failed to print the data item @ %X", unsigned(address));
            return CDASM_FAILED;
        }
        AsmModel_AddProgress(context, size);
        address += size;
        afterObject = false;
        atStart = false;
    }
    return CDASM_OK;
}

// Appends straight to the context's text and may leave a partial section behind on failure, which
// the caller has to discard.
int WriteSection(CDASM_CONTEXT *context, U32 index)
{
    std::string &out = context->Text;
    if (AsmModel_SelectSection(context, index) != 0) {
        AsmModel_Log("failed to print section %s", ELFAPI_GetSectionName(context->File, index)
                                                       ? context->SectionNames[index].c_str()
                                                       : "?");
        return CDASM_FAILED;
    }
    const CDASM_SECTION &section = context->Section;
    SectionHeader(out, "Section", section.Name, section.Start, section.Size);
    SectionDirective(context, index);
    const bool vectors = I32(index) == context->VectorSection;
    if (vectors) {
        out += '\n';
        ObjectHeader(out, "Object", "Vectors", section.Start, section.Size);
        const std::string label = AsmModel_VectorTableLabel(context);
        if (!label.empty())
            AsmModel_Append(out, "    .global %s\n%s:", label.c_str(), label.c_str());
    }
    // Ends the label line of a vector table, which was left open above; without a label it gives a
    // blank line.
    out += '\n';
    U64 start = section.Start;
    if (vectors) {
        const U64 covered = WriteVectorTable(context);
        // A table that fills the section leaves nothing to write. Otherwise the start moves behind
        // the covered words, and a result of 0 makes the next writer take the section from its
        // beginning.
        if (covered >= section.Size) {
            out += '\n';
            return CDASM_OK;
        }
        start += covered;
    }
    const bool code = (ELFAPI_GetSectionFlags(context->File, index) & SHF_EXECINSTR) != 0;
    const int result = code ? AsmCode_WriteSection(context, start) : WriteDataSection(context, start);
    if (result != 0) {
        AsmModel_Log("failed to print section %s", section.Name.c_str());
        return CDASM_FAILED;
    }
    out += '\n';
    return CDASM_OK;
}

} // namespace

// Replaces the first tab by blanks up to the operand column. The mnemonic must be followed by that
// tab; a line without one stays as it is.
void AsmText_AlignOperands(const CDASM_CONTEXT *context, std::string &line)
{
    const size_t tab = line.find('\t');
    if (tab == std::string::npos)
        return;
    // The mnemonic starts after the last blank before the tab.
    const size_t blank = line.rfind(' ', tab);
    const size_t mnemonicStart = blank == std::string::npos ? 0 : blank + 1;
    const size_t used = tab - mnemonicStart;
    // With a Column of 8, ".word" uses 5 characters and gets 3 blanks. A mnemonic that fills the
    // column still gets one, so it cannot merge with its operand.
    const size_t blanks = used < context->Column ? context->Column - used : 1;
    line.replace(tab, 1, std::string(blanks, ' '));
    std::replace(line.begin() + long(tab + blanks), line.end(), '\t', ' ');
}

// The size must be 1, 2 or 4. The line is appended once complete, so a failed read leaves the
// output untouched. For table entries to print as labels, context->Block must already describe the
// block holding the address.
int AsmText_DataItem(CDASM_CONTEXT *context, U64 address, U32 size, std::string &out)
{
    U32 value = 0;
    if (AsmModel_ReadItem(context, address, size, &value) != 0)
        return CDASM_FAILED;
    std::string line = "    ";
    std::string operand;
    AsmModel_Append(operand, size == 1 ? "0x%.02X" : size == 2 ? "0x%.04X" : "0x%.08X", unsigned(value));
    const CDASM_BLOCK &block = context->Block;
    const bool inBlock = address >= block.Start && address < block.End;
    if (inBlock && (block.Kind == CDASM_BLOCK_TBB || block.Kind == CDASM_BLOCK_TBH) &&
        size == block.EntrySize) {
        if (value != 0) {
            // Entries hold half the distance from the table start to the target. With the table at
            // 0x108, an entry of 4 leads to 0x110; the 4-byte branch instruction sits at 0x104,
            // and (0x110 - 0x104 - 4) / 2 gives 4 again. Both labels are needed, otherwise the
            // number stays.
            const std::string target = AsmModel_LabelOfAddress(context, block.Start + 2ull * value);
            const std::string branch = AsmModel_LabelOfAddress(context, block.Start - 4);
            if (!target.empty() && !branch.empty()) {
                operand.clear();
                AsmModel_Append(operand, "(%s - %s - 4) / 2", target.c_str(), branch.c_str());
            }
        }
    } else if (inBlock && block.Kind == CDASM_BLOCK_PC_TABLE && size == 4) {
        // The entry's low bit is removed for the lookup and restored by the " + 1" below: with an
        // InstAlign of 2, 0x8001 is looked up as 0x8000. An entry without a label keeps its
        // number.
        const U64 target = value & ~U64(context->InstAlign - 1);
        const std::string label = AsmModel_LabelOfAddress(context, target);
        if (!label.empty()) {
            operand = label;
            // M-profile code is Thumb code: its addresses carry bit 0.
            operand += " + 1";
        }
    } else if (size == context->RegionWordSize) {
        operand = AsmModel_LabelOfValue(context, value);
    }
    line += size == 1 ? ".byte" : size == 2 ? ".hword" : ".word";
    line += '\t';
    line += operand;
    AsmText_AlignOperands(context, line);
    out += line;
    out += '\n';
    return CDASM_OK;
}

namespace CDASM {

// Applies to later exports of every context; passing null returns to the local clock.
void SetClock(CLOCK clock)
{
    g_Clock = clock;
}

void FormatVersion(U32 version, char *text, U32 size)
{
    // The number packs major * 10000 + minor * 100 + revision: 31205 gives "V3.12e" and 31200
    // gives "V3.12 ". The blank in place of a letter keeps the length equal, so the closing star
    // of the banner line stays in place.
    const U32 revision = version % 100;
    const char letter = revision > 0 ? char('a' - 1 + revision) : ' ';
    Str_snprintf(text, I32(size), "V%u.%u%c", unsigned(version / 10000), unsigned((version % 10000) / 100),
                 letter);
}

// On success the pointer handed out refers to the context's own Text, so it holds only until that
// string changes or the context goes away; the next export with the same context clears it.
int ExportText(CDASM_CONTEXT *context, const char *outputPath, const char **text)
{
    // Cleared before the argument check, so that every failing return leaves the caller with null
    // and not an old pointer.
    if (text)
        *text = nullptr;
    if (!context || !outputPath || !text)
        return CDASM_FAILED;
    // Drops what an earlier export left in the context, such as its selected section, current
    // block and progress, so that a context can be exported again.
    context->Inst = CDASM_INST{};
    context->Block = CDASM_BLOCK{};
    context->Function = CDASM_FUNCTION{};
    context->Section = CDASM_SECTION{};
    context->AnnouncedInstSet = 0;
    context->Progress = 0;
    context->ProgressReported = -1;
    context->Exported = false;
    context->Text.clear();
    const char *slash = nullptr;
    for (const char *c = outputPath; *c; ++c)
        if (*c == '/' || *c == '\\')
            slash = c;
    // Keeps what follows the last slash or backslash, up to 255 characters, for the "File" line of
    // the header.
    context->OutputName = slash ? std::string(slash + 1).substr(0, 255) : std::string();

    WriteHeader(context);
    context->Text += "*/\n    .syntax unified\n\n";
    const U32 sections = ELFAPI_GetSectionCount(context->File);
    for (U32 index = 0; index < sections; ++index) {
        if (!AsmModel_IsExported(context, index))
            continue;
        if (WriteSection(context, index) != 0) {
            // Never hand out a text that silently lacks a section.
            context->Text.clear();
            return CDASM_FAILED;
        }
    }
    AsmModel_FinishProgress(context);
    // Set after the last section has succeeded; a failed run leaves it false from the reset above.
    context->Exported = true;
    *text = context->Text.c_str();
    return CDASM_OK;
}

} // namespace CDASM
