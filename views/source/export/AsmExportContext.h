#pragma once

// The assembly-code exporter's context, which its three parts share: the program
// model (AsmExportModel.cpp), the text layout with the header and the data sections
// (AsmExportText.cpp) and the code output (AsmExportCode.cpp). Internal to the exporter.

#include "views/source/export/AsmExport.h"

#include <string>
#include <vector>

// Kinds of CDASM_SYMBOL.
enum : I32
{
    CDASM_SYMBOL_NONE = 0,     // entry 0, or a record that could not be made
    CDASM_SYMBOL_LABEL = 1,    // ELF type 0 (no type)
    CDASM_SYMBOL_OBJECT = 2,   // ELF type 1
    CDASM_SYMBOL_FUNCTION = 3, // ELF types 2 and 13
};

// Kinds of a block inside a code section, or of an object of a data section.
enum : I32
{
    CDASM_BLOCK_CODE = 0,
    CDASM_BLOCK_LITERAL = 1,  // a literal pool
    CDASM_BLOCK_TBB = 2,      // byte offsets after a TBB
    CDASM_BLOCK_TBH = 3,      // halfword offsets after a TBH
    CDASM_BLOCK_PC_TABLE = 4, // code addresses loaded into the PC
    CDASM_BLOCK_OBJECT = 5,   // a data object of a data section
};

// Instruction sets as the function directives name them.
enum : I32
{
    CDASM_ISET_THUMB = 1,
    CDASM_ISET_ARM = 2,
};

struct CDASM_SYMBOL
{
    U64 Start = 0;
    U64 End = 0;
    U64 Size = 0;
    I32 Index = 0;
    I32 Kind = CDASM_SYMBOL_NONE;
    std::string Name;       // as the program names it (demangled on request)
    std::string OutputName; // what the text writes: unique, and only of assembler-safe characters
};

struct CDASM_SECTION
{
    U64 Start = 0;
    U64 End = 0;
    U64 Size = 0;
    I32 Index = -1;
    const U8 *Data = nullptr; // the section's bytes in the program file image, Size of them
    std::string Name;         // the name the text writes
};

// One instruction line of the current function's text, for the trailing-NOP removal.
struct CDASM_LINE
{
    U64 Address = 0;
    U32 Length = 0;
    bool Nop = false;
};

struct CDASM_FUNCTION
{
    CDASM_SYMBOL Symbol; // zero when the code belongs to no symbol
    bool Selected = false;
    U64 FirstAddress = ~0ull; // of the first block printed for it
    U64 CodeBytes = 0;
    U64 PoolBytes = 0;
    bool FallsThrough = false;
    bool AlignAllowed = true;
    I32 InstSet = CDASM_ISET_THUMB; // of the last instruction printed
    bool LastBlockCode = false;
    I32 PoolsEnded = 0;
    std::string Text;
    std::vector<CDASM_LINE> Lines;
};

struct CDASM_BLOCK
{
    I32 Kind = CDASM_BLOCK_CODE;
    U64 Start = ~0ull;
    U64 End = 0;
    U64 Size = 0;
    U32 EntrySize = 0;
};

struct CDASM_INST
{
    U64 Address = 0;
    U64 Target = 0;
    U32 Length = 0;
    I32 InstSet = CDASM_ISET_THUMB;
    bool ReadsThroughTarget = false;
    bool DirectBranch = false;
    bool Nop = false;
};

// A stretch of a code section that the core support layer's data items mark as code or data.
struct CDASM_ITEM
{
    U64 Start = 0;
    U64 End = 0;
    bool Data = false;
};

struct CDASM_CONTEXT
{
    CDASM_OPTIONS Options = {};

    // Program facts.
    U64 LoadAddress = ~0ull;
    I32 ByteOrder = 0; // 1 big endian, else little endian
    U64 MaxFuncSize = 0;
    U64 MaxObjectSize = 0;
    U64 DataSize = 0; // exported sections without the executable flag
    U64 CodeSize = 0; // and with it
    I32 SectionCount = 0;
    I32 VectorSection = -1;
    U64 EntryPoint = 0;

    // Target facts of the core support layer.
    U32 InstAlign = 2;
    U32 MinInstLen = 2;
    U32 Column = 13; // where operands start: the maximum mnemonic length - 1
    U32 RegionWordSize = 4;

    ELF_FILE *File = nullptr;
    std::string ProgramName;

    CDASM_SECTION Section;
    std::vector<CDASM_ITEM> SectionItems; // of the current section, by start
    CDASM_FUNCTION Function;
    I32 AnnouncedInstSet = 0; // none yet
    CDASM_BLOCK Block;
    CDASM_INST Inst;

    std::vector<CDASM_SYMBOL> Symbols;     // one per ELF symbol; entry 0 stays zero
    std::vector<I32> FunctionsByStart;     // function symbols of non-zero size, by start
    std::vector<I32> SizedByStart;         // all symbols of non-zero size, by start
    std::vector<I32> StartsByAddress;      // all symbols, by start (for exact lookups)
    std::vector<U64> Labels;               // sorted, unique
    std::vector<std::vector<I32>> Callers; // per symbol: the symbols that branch to its start
    std::vector<std::string> SectionNames; // per section: the name the text writes

    double Progress = 0;
    int ProgressReported = -1;

    std::string Text;
    bool Exported = false;
    std::string OutputName;
};
