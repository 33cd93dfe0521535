// The call-level analysis fed from the open program file and the loaded core plug-in.

#include "trace/calls/CallLevels.h"

#include "device/plugins/CoreAsmText.h"
#include "device/plugins/InstAnalysis.h"
#include "program/links/CoreLink.h"
#include "program/model/ModelFunctions.h"
#include "program/model/queries/ScopeQueries.h"
#include "program/model/queries/SymAttributes.h"

#include <algorithm>
#include <set>

namespace {

enum : U64
{
    // 16 system entries and at most 496 external interrupts.
    VECTOR_TABLE_MAX_ENTRIES = 512,
    VECTOR_ENTRY_BYTES = 4,
    THUMB_BIT = 1,
};

// The handler addresses of the vector table at the program's lowest code address. The table ends
// at the first word the plug-in rejects, at the first function's code, or after its largest size.
std::set<U64> VectorHandlers(U64 firstFunctionStart)
{
    std::set<U64> handlers;
    // The table need not lie in an executable section (a Cortex-M table is data at the start of
    // the code memory): the lowest allocated section below the first function holds it.
    U64 table = ~U64(0);
    for (const INST_SECTION &section : InstAnalysis_GetSections()) {
        if (section.Start < firstFunctionStart)
            table = std::min(table, section.Start);
    }
    if (table == ~U64(0))
        return handlers;
    const bool bigEndian = ELF_GetByteOrder() == 1;
    // Entry 0 holds the initial stack pointer.
    for (U64 entry = 1; entry < VECTOR_TABLE_MAX_ENTRIES; entry++) {
        const U64 address = table + entry * VECTOR_ENTRY_BYTES;
        if (address + VECTOR_ENTRY_BYTES > firstFunctionStart)
            break;
        if (Core::IsVectorEntry(address, table) != Core::VECTOR_ENTRY_ACCEPTED)
            break;
        U8 bytes[VECTOR_ENTRY_BYTES];
        if (InstAnalysis_ReadRegionBytes(address, VECTOR_ENTRY_BYTES, bytes) != 0)
            break;
        U64 value = 0;
        for (U64 i = 0; i < VECTOR_ENTRY_BYTES; i++)
            value |= U64(bytes[bigEndian ? VECTOR_ENTRY_BYTES - 1 - i : i]) << (8 * i);
        if (value != 0)
            handlers.insert(value & ~U64(THUMB_BIT));
    }
    return handlers;
}

} // namespace

int CallLevels_InitFromProgram(CALL_LEVELS_SWITCH_FN switchCallback)
{
    const QList<ELF_SYM_HANDLE> symbols = ELF_GetFunctions();
    if (symbols.isEmpty() && ELF_GetProgramFilePath().isEmpty())
        return CALL_LEVELS_FAILED;
    CALL_LEVELS_CODE code;
    code.InstAlignment = std::max<U32>(Core::GetInstAlign(), 1);
    code.MaxInstLength = std::max<U32>(Core::GetMaxInstLen(), code.InstAlignment);
    U64 firstStart = ~U64(0);
    for (qsizetype i = 0; i < symbols.size(); i++) {
        const CAddrRange range = ELF_GetSymAddrRange(symbols[i]);
        if (range.size == 0)
            continue;
        CALL_FUNCTION function;
        function.SymbolIndex = U32(i);
        function.Start = range.start - range.start % code.InstAlignment;
        function.End = range.End();
        function.Name = ELF_GetSymDisplayName(symbols[i]);
        firstStart = std::min(firstStart, function.Start);
        code.Functions.push_back(function);
    }
    const std::set<U64> handlers = VectorHandlers(firstStart);
    for (CALL_FUNCTION &function : code.Functions)
        function.Handler = handlers.count(function.Start) != 0;
    code.AnalyzeInst = [](U64 address, INST_INFO *info) { return Core::AnalyzeInst(address, info) == 0; };
    return CallLevels_Init(std::move(code), switchCallback);
}
