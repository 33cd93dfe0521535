// The assembly-code exporter's code sections: every function with its header comment and
// directives, its labels and instruction lines, and the data inside code (literal pools, switch
// tables, tables of code addresses), written so that an assembler translates it back.

#include "views/source/export/AsmExportCode.h"

#include "views/source/export/AsmExportModel.h"
#include "views/source/export/AsmExportText.h"

#include "device/plugins/CoreAsmText.h"
#include "device/plugins/InstAnalysis.h"
#include "program/links/CoreLink.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

enum : U32
{
    ASM_TEXT_SIZE = 512,
    COMMENT_COLUMN = 35,
    MAX_FUNCTION_ALIGN = 16,
    MAX_IMMEDIATE_DIGITS = 16,
};

const char *const REGISTER_NAMES[16] = {"r0", "r1", "r2",  "r3",  "r4",  "r5", "r6", "r7",
                                        "r8", "r9", "r10", "r11", "r12", "sp", "lr", "pc"};
// The other spellings an assembler text may use for r9 to r12.
const char *const REGISTER_ALIASES[16] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                          nullptr, nullptr, nullptr, "sb",    "sl",    "fp",
                                          "ip",    nullptr, nullptr, nullptr};

void ReplaceAll(std::string &text, const char *from, const char *to)
{
    const size_t fromLength = strlen(from);
    const size_t toLength = strlen(to);
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + toLength))
        text.replace(at, fromLength, to);
}

// Moves a "//" comment to its column; drops one that says nothing.
void PlaceComment(std::string &text)
{
    const size_t at = text.find("//");
    if (at == std::string::npos)
        return;
    std::string comment = text.substr(at);
    std::string code = text.substr(0, at);
    while (!code.empty() && code.back() == ' ')
        code.pop_back();
    if (comment.size() <= 3) {
        text = code;
        return;
    }
    const size_t blanks = code.size() < COMMENT_COLUMN ? COMMENT_COLUMN - code.size() : 1;
    text = code + std::string(blanks, ' ') + comment;
}

void RewriteAdrToPool(CDASM_CONTEXT *context, U64 address, U32 length, std::string &text);

// The assembler line of the instruction at an address (without the indent); its length in
// `*length` (0 when no text could be made).
std::string InstructionText(CDASM_CONTEXT *context, U64 address, U32 *length)
{
    char buffer[ASM_TEXT_SIZE];
    const int made = Core::GetAsmText(address, buffer, sizeof(buffer));
    *length = made > 0 ? U32(made) : 0;
    AsmModel_RecordInst(context, address);
    if (made <= 0) {
        AsmModel_Log("disassembly of memory location %.08X failed.", unsigned(address));
        return std::string();
    }
    std::string text = buffer;
    ReplaceAll(text, ";", "//");
    // The display texts' width mark; the assembler form writes a width it must keep as ".w".
    const size_t wide = text.find(".W");
    if (wide != std::string::npos)
        text.erase(wide, 2);
    AsmText_AlignOperands(context, text);
    for (size_t i = 0; i < text.size() && i < context->Column; ++i)
        text[i] = char(tolower((unsigned char)text[i]));

    const CDASM_INST &inst = context->Inst;
    const size_t column = context->Column;
    if (inst.DirectBranch && text.size() > column) {
        const std::string label = AsmModel_LabelOfAddress(context, inst.Target);
        if (!label.empty()) {
            size_t operand = column;
            const size_t comma = text.find(", ", column);
            if (comma != std::string::npos)
                operand = comma + 2;
            text.replace(operand, std::string::npos, label);
        }
    } else if (inst.ReadsThroughTarget && text.find("[PC") == std::string::npos && text.size() > column) {
        U32 word = 0;
        if (AsmModel_ReadImageWord(context, inst.Target, context->RegionWordSize, &word) == 0) {
            const size_t equals = text.find('=', column);
            const std::string value = AsmModel_LabelOfValue(context, word);
            const std::string pool = AsmModel_PoolLabel(context, inst.Target);
            if (!pool.empty() && equals != std::string::npos) {
                // The load reads its own pool word by label: an assembler turns "ldr rX, =value"
                // of a number it can move into a MOV and drops the word from the pool.
                text.replace(equals, std::string::npos, pool + " ; = " + value);
                ReplaceAll(text, ";", "//");
            } else {
                text.replace(equals != std::string::npos ? equals + 1 : column, std::string::npos, value);
            }
        }
    }
    RewriteAdrToPool(context, address, *length, text);
    PlaceComment(text);
    return text;
}

// ---- Addresses of literal-pool data (ADR)

// The destination register and target of a PC-relative address computation written as
// "add/addw/subw rD, pc, #imm"; false for any other line.
bool ParseAdr(const std::string &text, U64 address, int *reg, U64 *target)
{
    static const char *const forms[] = {"add", "addw", "subw"};
    const size_t blank = text.find(' ');
    if (blank == std::string::npos)
        return false;
    const std::string mnemonic = text.substr(0, blank);
    if (std::find_if(std::begin(forms), std::end(forms),
                     [&mnemonic](const char *f) { return mnemonic == f; }) == std::end(forms))
        return false;
    unsigned destination = 0;
    unsigned immediate = 0;
    const size_t operands = text.find_first_not_of(' ', blank);
    if (operands == std::string::npos ||
        sscanf(text.c_str() + operands, "r%u, pc, #%u", &destination, &immediate) != 2 || destination > 15)
        return false;
    const U64 base = (address + 4) & ~3ull;
    *reg = int(destination);
    *target = mnemonic == "subw" ? base - immediate : base + immediate;
    return true;
}

// Whether an instruction text reads memory through register `reg` ("[rN]" or "[rN, ...").
bool ReadsThrough(const std::string &text, int reg)
{
    char base[8];
    snprintf(base, sizeof base, "[r%d", reg);
    const size_t at = text.find(base);
    if (at == std::string::npos)
        return false;
    const char next = at + strlen(base) < text.size() ? text[at + strlen(base)] : '\0';
    return next == ']' || next == ',';
}

// An ADR of literal-pool data read within the next 8 bytes becomes an ADR of the pool's label.
void RewriteAdrToPool(CDASM_CONTEXT *context, U64 address, U32 length, std::string &text)
{
    int reg = 0;
    U64 target = 0;
    if (!ParseAdr(text, address, &reg, &target) || target <= address + 8)
        return;
    const std::string label = AsmModel_PoolLabel(context, target);
    if (label.empty())
        return;
    for (U64 next = address + length; next < address + length + 8;) {
        char buffer[ASM_TEXT_SIZE];
        const int made = Core::GetAsmText(next, buffer, sizeof(buffer));
        if (made <= 0)
            return;
        if (ReadsThrough(buffer, reg)) {
            text.clear();
            AsmModel_Append(text, "adr\tR%d, %s", reg, label.c_str());
            AsmText_AlignOperands(context, text);
            return;
        }
        next += U64(made);
    }
}

// ---- MOVW/MOVT pairs

struct ASM_LINE_PARTS
{
    std::string Mnemonic;
    std::string FirstOperand;
    size_t OperandStart = 0;
};

ASM_LINE_PARTS SplitLine(const std::string &line)
{
    ASM_LINE_PARTS parts;
    size_t at = line.find_first_not_of(' ');
    if (at == std::string::npos)
        return parts;
    const size_t mnemonicEnd = line.find(' ', at);
    if (mnemonicEnd == std::string::npos)
        return parts;
    parts.Mnemonic = line.substr(at, mnemonicEnd - at);
    parts.OperandStart = line.find_first_not_of(' ', mnemonicEnd);
    if (parts.OperandStart == std::string::npos)
        return parts;
    const size_t comma = line.find(',', parts.OperandStart);
    parts.FirstOperand = line.substr(
        parts.OperandStart, comma == std::string::npos ? std::string::npos : comma - parts.OperandStart);
    return parts;
}

bool NamesRegister(const std::string &operand, int reg)
{
    auto same = [&operand](const char *name) {
        if (!name || operand.size() != strlen(name))
            return false;
        for (size_t i = 0; i < operand.size(); ++i)
            if (tolower((unsigned char)operand[i]) != name[i])
                return false;
        return true;
    };
    return same(REGISTER_NAMES[reg]) || same(REGISTER_ALIASES[reg]);
}

// The first run of hexadecimal digits after the first comma ("0x" allowed): true with its value.
bool ReadImmediate(const std::string &line, U64 *value)
{
    size_t at = line.find(',');
    if (at == std::string::npos)
        return false;
    at = line.find_first_of("0123456789abcdefABCDEF", at);
    if (at == std::string::npos)
        return false;
    if (line.compare(at, 2, "0x") == 0 || line.compare(at, 2, "0X") == 0)
        at += 2;
    U64 result = 0;
    size_t digits = 0;
    for (; at < line.size() && isxdigit((unsigned char)line[at]) && digits < MAX_IMMEDIATE_DIGITS;
         ++at, ++digits)
        result = result * 16 +
                 U64(isdigit((unsigned char)line[at]) ? line[at] - '0' : (tolower(line[at]) - 'a' + 10));
    *value = result;
    return digits > 0;
}

std::string MovePairLabel(const CDASM_CONTEXT *context, U64 value)
{
    if (!AsmModel_IsImageAddress(context, value))
        return std::string();
    // A Thumb function's symbol would give the low half bit 0, which an even value lacks.
    I32 symbol = (value & 1) ? AsmModel_SymbolStartingAt(context, value, CDASM_SYMBOL_FUNCTION) : -1;
    if (symbol < 0)
        symbol = AsmModel_SymbolStartingAt(context, value, CDASM_SYMBOL_OBJECT);
    if (symbol > 0 && !context->Symbols[size_t(symbol)].OutputName.empty())
        return context->Symbols[size_t(symbol)].OutputName;
    symbol = AsmModel_SymbolContaining(context, value, CDASM_SYMBOL_OBJECT);
    if (symbol > 0) {
        const CDASM_SYMBOL &object = context->Symbols[size_t(symbol)];
        if (!object.OutputName.empty()) {
            std::string text = object.OutputName;
            AsmModel_Append(text, "+0x%X", unsigned(value - object.Start));
            return text;
        }
    }
    return AsmModel_SectionLabel(context, value);
}

// Rewrites MOVW/MOVT pairs that build an address of the program as the halves of its label.
// Only MOVW (a 16-bit immediate) pairs: a MOV.W with a modified immediate encodes differently.
void RewriteMovePairs(const CDASM_CONTEXT *context, std::string &blockText)
{
    if (blockText.find("movt") == std::string::npos)
        return;
    std::vector<std::string> lines;
    for (size_t start = 0; start < blockText.size();) {
        const size_t end = blockText.find('\n', start);
        lines.push_back(blockText.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? blockText.size() : end + 1;
    }
    bool changed = false;
    for (int reg = 0; reg < 16; ++reg) {
        for (size_t i = 0; i < lines.size(); ++i) {
            const ASM_LINE_PARTS high = SplitLine(lines[i]);
            if (high.Mnemonic.rfind("movt", 0) != 0 || !NamesRegister(high.FirstOperand, reg))
                continue;
            for (size_t j = i; j-- > 0;) {
                const ASM_LINE_PARTS low = SplitLine(lines[j]);
                if (low.Mnemonic.rfind("movw", 0) != 0 || !NamesRegister(low.FirstOperand, reg))
                    continue;
                U64 highValue = 0;
                U64 lowValue = 0;
                if (lines[i].find(':') != std::string::npos || !ReadImmediate(lines[i], &highValue) ||
                    !ReadImmediate(lines[j], &lowValue))
                    break;
                const U64 value = (highValue << 16) + (lowValue & 0xFFFF);
                const std::string label = MovePairLabel(context, value & 0xFFFFFFFFull);
                if (label.empty() || AsmModel_IsHiddenName(label))
                    break;
                std::string upper;
                AsmModel_Append(upper, "%smovt\t%s, #:upper16:%s", "    ", REGISTER_NAMES[reg],
                                label.c_str());
                std::string lower;
                AsmModel_Append(lower, "%smovw\t%s, #:lower16:%s", "    ", REGISTER_NAMES[reg],
                                label.c_str());
                AsmText_AlignOperands(context, upper);
                AsmText_AlignOperands(context, lower);
                lines[i] = upper;
                lines[j] = lower;
                changed = true;
                break;
            }
        }
    }
    if (!changed)
        return;
    std::string rebuilt;
    for (size_t i = 0; i < lines.size(); ++i) {
        rebuilt += lines[i];
        if (i + 1 < lines.size() || (!blockText.empty() && blockText.back() == '\n'))
            rebuilt += '\n';
    }
    blockText.swap(rebuilt);
}

// ---- Blocks and functions

// A code block into `out`; the bytes it covered.
U64 WriteCodeBlock(CDASM_CONTEXT *context, std::string &out)
{
    CDASM_FUNCTION &function = context->Function;
    const CDASM_BLOCK block = context->Block;
    U64 address = block.Start & ~U64(context->InstAlign - 1);
    while (address < block.End && !Core::IsDataAddr(address)) {
        if (address != function.Symbol.Start || function.Symbol.Index <= 0) {
            std::string label;
            if (AsmModel_IsLabel(context, address))
                label = AsmModel_LabelOfAddress(context, address);
            if (label.empty()) {
                const I32 symbol = AsmModel_SymbolStartingAt(context, address, 0);
                if (symbol > 0)
                    label = context->Symbols[size_t(symbol)].OutputName;
            }
            // Only a plain name can label a line ("main+0x1A" cannot).
            if (!label.empty() && AsmModel_IsSafeName(label.c_str()))
                AsmModel_Append(out, "%s:\n", label.c_str());
        }
        U32 length = 0;
        const std::string text = InstructionText(context, address, &length);
        CDASM_LINE line;
        line.Address = address;
        out += "    ";
        out += text;
        out += '\n';
        if (length == 0)
            length = context->Inst.Length ? context->Inst.Length : context->InstAlign;
        line.Length = length;
        line.Nop = context->Inst.Nop;
        function.Lines.push_back(line);
        function.InstSet = context->Inst.InstSet;
        address += length;
    }
    RewriteMovePairs(context, out);
    return address > block.Start ? address - block.Start : 0;
}

// A data block inside code into `out` (entries of the block's entry size while they fit, then
// halfwords, then bytes); the bytes it covered.
U64 WriteDataBlock(CDASM_CONTEXT *context, std::string &out)
{
    const CDASM_BLOCK block = context->Block;
    U64 address = block.Start;
    while (address < block.End) {
        const U64 left = block.End - address;
        U32 size = block.EntrySize && left >= block.EntrySize ? block.EntrySize : left >= 2 ? 2 : 1;
        if (size == 4 && left < 4)
            size = 2;
        if (AsmText_DataItem(context, address, size, out) != 0)
            break;
        address += size;
    }
    return address - block.Start;
}

// Where the last line of a text starts (0 for its first line).
size_t LastLineStart(const std::string &text)
{
    if (text.size() < 2)
        return 0;
    const size_t newline = text.rfind('\n', text.size() - 2);
    return newline == std::string::npos ? 0 : newline + 1;
}

void WriteFunction(CDASM_CONTEXT *context)
{
    CDASM_FUNCTION &function = context->Function;
    if ((context->Options.Flags & CDASM_REMOVE_TRAILING_NOPS) && function.LastBlockCode) {
        // NOPs by the analysis and by their own length; the first line always stays.
        while (!function.Lines.empty() && function.Lines.back().Nop) {
            const size_t start = LastLineStart(function.Text);
            if (start == 0 || function.Text.compare(start, 4, "    ") != 0)
                break;
            function.Text.erase(start);
            function.CodeBytes -= std::min<U64>(function.CodeBytes, function.Lines.back().Length);
            function.Lines.pop_back();
        }
    }
    if (function.Text.empty())
        return;
    std::string &out = context->Text;
    const CDASM_SYMBOL &symbol = function.Symbol;
    const std::string name = symbol.OutputName.empty() ? std::string("?") : symbol.OutputName;
    std::string pool;
    if (function.PoolBytes)
        AsmModel_Append(pool, " + %d Pool", int(function.PoolBytes));
    const U64 start = symbol.Index > 0 ? symbol.Start : function.FirstAddress;
    AsmModel_Append(
        out,
        "/*********************************************************************\n*\n*       %s %s\n*\n*   "
        "    Start:%s0x%.08X\n*       Size: %s%d%s\n",
        "Function", name.c_str(), "   ", unsigned(start), "   ", int(function.CodeBytes), pool.c_str());
    if (function.FallsThrough)
        AsmModel_Append(out, "*       Note: %sTail optimized - Keep with code following\n", "   ");
    if (symbol.Index > 0) {
        std::vector<std::string> callers;
        for (I32 caller : context->Callers[size_t(symbol.Index)])
            callers.push_back(context->Symbols[size_t(caller)].OutputName);
        std::sort(callers.begin(), callers.end());
        for (size_t i = 0; i < callers.size(); ++i)
            AsmModel_Append(out, i == 0 ? "*       Callers: %s\n" : "*                %s\n",
                            callers[i].c_str());
    }
    out += "*/\n";
    // The assembler must read the code in the instruction set it is in, named or not.
    if (function.InstSet != context->AnnouncedInstSet) {
        out += function.InstSet == CDASM_ISET_THUMB ? "    .thumb\n" : "    .arm\n";
        context->AnnouncedInstSet = function.InstSet;
    }
    if (!symbol.OutputName.empty() && symbol.Kind != CDASM_SYMBOL_FUNCTION) {
        // Data or a plain label among the code: a function's directives would mark it as Thumb
        // code, and every address word of it would gain bit 0.
        AsmModel_Append(out, "%s:\n", symbol.OutputName.c_str());
    } else if (!symbol.OutputName.empty()) {
        if (symbol.Start == context->EntryPoint)
            AsmModel_Append(out, "    .global %s\n", symbol.OutputName.c_str());
        if (function.InstSet == CDASM_ISET_THUMB)
            out += "    .thumb_func\n";
        if (function.AlignAllowed) {
            U32 align = 1;
            while (align < MAX_FUNCTION_ALIGN && symbol.Start % (align * 2) == 0)
                align *= 2;
            const I32 limit = context->Options.MaxFuncAlign;
            if (limit > 0 && U32(limit) < align)
                align = U32(limit);
            AsmModel_Append(out, "    .balign %d\n", int(align));
        }
        AsmModel_Append(out, "    .type %s, %%function\n", symbol.OutputName.c_str());
        AsmModel_Append(out, "%s:\n", symbol.OutputName.c_str());
    } else if (symbol.Index > 0) {
        AsmModel_Log("function with empty name encountered");
    }
    out += function.Text;
    out += '\n';
}

} // namespace

int AsmCode_WriteSection(CDASM_CONTEXT *context, U64 start)
{
    const CDASM_SECTION section = context->Section;
    context->Function = CDASM_FUNCTION{};
    context->Block = CDASM_BLOCK{};
    for (U64 address = start;;) {
        I32 symbol = -1;
        if (address < section.End) {
            symbol = AsmModel_FunctionContaining(context, address);
            if (symbol < 0)
                symbol = AsmModel_SymbolStartingAt(context, address, 0);
        }
        const I32 index = symbol > 0 ? symbol : 0;
        if (address >= section.End || !context->Function.Selected ||
            context->Function.Symbol.Index != index) {
            if (context->Function.Selected)
                WriteFunction(context);
            if (address >= section.End)
                break;
            AsmModel_SelectFunction(context, index);
        }
        if (AsmModel_UpdateBlock(context, address) != 0)
            return CDASM_FAILED;
        CDASM_FUNCTION &function = context->Function;
        const CDASM_BLOCK block = context->Block;
        std::string text;
        U64 covered = 0;
        if (block.Kind == CDASM_BLOCK_CODE) {
            covered = WriteCodeBlock(context, text);
            function.CodeBytes += covered;
            function.LastBlockCode = true;
        } else {
            covered = WriteDataBlock(context, text);
            function.PoolBytes += covered;
            function.LastBlockCode = false;
            if (block.Kind == CDASM_BLOCK_TBH || block.Kind == CDASM_BLOCK_PC_TABLE)
                text = "    .balign " + std::to_string(block.EntrySize) + "\n" + text;
            // A literal pool lies inside its function; data of no function (constant objects
            // placed among the code) is written as it is.
            const bool pool = function.Symbol.Kind == CDASM_SYMBOL_FUNCTION &&
                              block.Start >= function.Symbol.Start && block.Start < function.Symbol.End;
            if (block.Kind == CDASM_BLOCK_LITERAL && pool && !text.empty()) {
                // The pool's words as they are, under the label its loads read them by; the
                // ".pool" takes whatever literals the assembler still holds (none).
                ++function.PoolsEnded;
                std::string label;
                if (!function.Symbol.OutputName.empty())
                    AsmModel_Append(label, "_%s_pool_%d:\n", function.Symbol.OutputName.c_str(),
                                    int(function.PoolsEnded));
                text = label + text + "    .pool\n";
            }
        }
        if (text.empty() || covered == 0) {
            AsmModel_Log("nothing could be printed for the memory block starting at %0.8X",
                         unsigned(block.Start));
            return CDASM_FAILED;
        }
        if (function.FirstAddress == ~0ull)
            function.FirstAddress = block.Start;
        function.Text += text;
        AsmModel_AddProgress(context, covered);
        address = block.Start + covered;
    }
    return CDASM_OK;
}
