// Collects the macro definitions of a file into the macro list.

#include "program/reader/dwarf/DwarfMacros.h"

#include "program/reader/dwarf/ElfDebugInfo.h"
#include "program/reader/elf/ElfFile.h"

#include <libdwarf/dwarf.h>

#include <cstring>
#include <unordered_set>
#include <vector>

namespace {
// Bounds the macro units one file may import, so a crafted import chain cannot
// keep the reader busy.
const size_t MAX_MACRO_UNITS = 1000000;

// The order of the tests matters: the table check comes before the first read through the pointer,
// and the debug state is checked before its flag is read.
bool HasLists(const ELF_FILE *file)
{
    return ElfApi_InTable(file) && file->Debug && file->Debug->ListsCreated;
}

// Takes the stored record types and the raw operator codes of ".debug_macro" alike, so the
// ELF_MACRO_DEFINE constants must keep the values of the matching DW_MACRO codes. Undefine records
// do not pass and never reach the list.
bool IsDefine(U32 type)
{
    return type == ELF_MACRO_DEFINE || type == ELF_MACRO_DEFINE_STRP || type == ELF_MACRO_DEFINE_SUP ||
           type == ELF_MACRO_DEFINE_STRX;
}

// Copies one record into the arena and appends it; false when memory runs out.
bool AppendMacro(ELF_FILE *file, U64 offset, U32 type, I64 line, I64 fileIndex, const char *text)
{
    // A define without text is stored as an empty string, so Text of a listed record is never
    // null.
    if (!text)
        text = "";
    size_t length = std::strlen(text);
    // Record and text both come from the file's arena, so they share its lifetime and nothing
    // frees them singly. The length bound keeps length + 1, with the terminator, within U32. If
    // either allocation fails, nothing is appended.
    ELF_MACRO *macro = Arena_AllocArray<ELF_MACRO>(&file->Arena, 1);
    char *copy =
        length < 0xFFFFFFF0u ? static_cast<char *>(Arena_Alloc(&file->Arena, U32(length + 1), 1)) : nullptr;
    if (!macro || !copy)
        return false;
    std::memcpy(copy, text, length + 1);
    macro->Offset = offset;
    macro->Type = type;
    macro->Line = I32(line);
    // An index that does not fit a non-negative I32 becomes -1, the same value that stands for "no
    // open file": 0x7FFFFFFF is kept, 0x80000000 gives -1.
    macro->FileIndex = fileIndex < 0 || fileIndex > 0x7FFFFFFF ? -1 : I32(fileIndex);
    macro->Text = copy;
    // The list holds 64-bit integers, so the pointer is stored as one; ELFAPI_GetFileMacro casts
    // it back.
    return file->Debug->Lists[ELF_LIST_MACROS].AppendU64(U64(reinterpret_cast<uintptr_t>(macro))) == 0;
}

// ".debug_macinfo": the library hands out one unit's records per call.
I32 CollectMacinfo(ELF_FILE *file)
{
    // Walks the section by offset until the library reports no entry. Records appended before a
    // failure stay in the list even though the result is -1.
    Dwarf_Debug dbg = file->Debug->Dbg;
    Dwarf_Off offset = 0;
    for (;;) {
        Dwarf_Signed count = 0;
        Dwarf_Macro_Details *details = nullptr;
        Dwarf_Error error = nullptr;
        int result = dwarf_get_macro_details(dbg, offset, 0, &count, &details, &error);
        if (result == DW_DLV_NO_ENTRY)
            return 0;
        if (result != DW_DLV_OK) {
            ELFAPI_ReportDwarfError(dbg, error);
            return -1;
        }
        bool stored = true;
        for (Dwarf_Signed i = 0; i < count && stored; ++i) {
            const Dwarf_Macro_Details &detail = details[i];
            if (detail.dmd_type == DW_MACINFO_define)
                stored = AppendMacro(file, detail.dmd_offset, ELF_MACRO_DEFINE, detail.dmd_lineno,
                                     detail.dmd_fileindex, detail.dmd_macro);
        }
        // The next call starts one byte past the last record returned: if that record is at offset
        // 40, the next offset is 41. An empty batch leaves the offset as it was, which ends the
        // loop below.
        Dwarf_Off next = count > 0 ? details[count - 1].dmd_offset + 1 : offset;
        // Released before the result of the copying is looked at, so the failure path does not
        // leak the batch. This is possible because AppendMacro has copied the text.
        dwarf_dealloc(dbg, details, DW_DLA_STRING);
        if (!stored) {
            ELFAPI_ReportError(ELFAPI_ERR_OUT_OF_MEMORY);
            return -1;
        }
        if (next <= offset)
            return 0; // the library made no progress: stop rather than loop
        offset = next;
    }
}

// One ".debug_macro" unit: its defines are appended, its imports queued.
I32 CollectMacroUnit(ELF_FILE *file, Dwarf_Macro_Context context, Dwarf_Unsigned opCount,
                     std::vector<Dwarf_Unsigned> *imports)
{
    Dwarf_Debug dbg = file->Debug->Dbg;
    // A stack, as includes nest: the innermost open file is at the back, and an end_file record
    // returns to the one that included it. It starts empty for each unit, so defines ahead of the
    // unit's first start_file get file index -1.
    std::vector<I64> files; // file numbers of the open start_file records
    for (Dwarf_Unsigned op = 0; op < opCount; ++op) {
        Dwarf_Unsigned opOffset = 0;
        Dwarf_Half macroOperator = 0, formsCount = 0;
        const Dwarf_Small *forms = nullptr;
        Dwarf_Error error = nullptr;
        if (dwarf_get_macro_op(context, op, &opOffset, &macroOperator, &formsCount, &forms, &error) !=
            DW_DLV_OK) {
            ELFAPI_ReportDwarfError(dbg, error);
            return -1;
        }
        // Operator 0 terminates a unit's records.
        if (macroOperator == 0)
            break;
        if (macroOperator == DW_MACRO_start_file) {
            Dwarf_Unsigned line = 0, fileNumber = 0;
            const char *name = nullptr;
            if (dwarf_get_macro_startend_file(context, op, &line, &fileNumber, &name, &error) == DW_DLV_OK)
                files.push_back(I64(fileNumber));
            else
                ELFAPI_ReportDwarfError(dbg, error);
        } else if (macroOperator == DW_MACRO_end_file) {
            // An end_file without an open file is ignored; pop_back on an empty vector would be
            // undefined.
            if (!files.empty())
                files.pop_back();
        } else if (macroOperator == DW_MACRO_import) {
            Dwarf_Unsigned target = 0;
            if (dwarf_get_macro_import(context, op, &target, &error) == DW_DLV_OK)
                imports->push_back(target);
            else
                ELFAPI_ReportDwarfError(dbg, error);
        } else if (IsDefine(macroOperator)) {
            Dwarf_Unsigned line = 0, index = 0, stringOffset = 0;
            Dwarf_Half count = 0;
            const char *text = nullptr;
            if (dwarf_get_macro_defundef(context, op, &line, &index, &stringOffset, &count, &text, &error) !=
                DW_DLV_OK) {
                // A define whose text cannot be read (a supplementary file we do not
                // have, a bad string offset) is skipped; the others still count.
                ELFAPI_ReportDwarfError(dbg, error);
                // Nothing is appended and the unit's status is not changed, unlike a failure to
                // read the operation itself, which abandons the unit.
                continue;
            }
            if (!AppendMacro(file, opOffset, macroOperator, I64(line), files.empty() ? -1 : files.back(),
                             text)) {
                ELFAPI_ReportError(ELFAPI_ERR_OUT_OF_MEMORY);
                return -1;
            }
        }
    }
    return 0;
}

// ".debug_macro": every unit that a compilation unit names or imports, each once,
// so a unit of shared definitions imported by many units is read one time.
I32 CollectMacroSection(ELF_FILE *file)
{
    ELF_DEBUG_STATE *debug = file->Debug;
    Dwarf_Debug dbg = debug->Dbg;
    // Shared by all compilation units of the file, so both the once-only rule and MAX_MACRO_UNITS
    // hold for the whole file rather than per compilation unit.
    std::unordered_set<Dwarf_Unsigned> visited;
    I32 status = 0;
    // The compilation unit offsets must already be in their list; with an empty list no macro unit
    // is read.
    const CChunkedArray &units = debug->Lists[ELF_LIST_CU_OFFSETS];
    for (I64 u = 0; u < units.Count; ++u) {
        Dwarf_Die die = nullptr;
        Dwarf_Error error = nullptr;
        if (dwarf_offdie_b(dbg, units.GetU64(u), true, &die, &error) != DW_DLV_OK) {
            ELFAPI_ReportDwarfError(dbg, error);
            // One bad unit makes the result -1 but does not stop the others, so a failed call can
            // still have added macros.
            status = -1;
            continue;
        }
        std::vector<Dwarf_Unsigned> pending;
        bool first = true;
        // The first pass asks for the unit the compilation unit entry names; later passes take
        // imports by offset. Imports are taken from the back: if a unit imports A and then B, B is
        // read before A, and both after the importing unit's own defines. List order is therefore
        // not source order.
        while (first || !pending.empty()) {
            Dwarf_Unsigned version = 0, unitOffset = 0, opCount = 0, length = 0;
            Dwarf_Macro_Context context = nullptr;
            int result;
            if (first) {
                result =
                    dwarf_get_macro_context(die, &version, &context, &unitOffset, &opCount, &length, &error);
                first = false;
            } else {
                unitOffset = pending.back();
                pending.pop_back();
                // The same offset can be queued several times before it is read, so it is checked
                // when taken out, not when queued.
                if (visited.count(unitOffset))
                    continue;
                result = dwarf_get_macro_context_by_offset(die, unitOffset, &version, &context, &opCount,
                                                           &length, &error);
            }
            // A compilation unit without macros is normal and leaves the status alone.
            if (result == DW_DLV_NO_ENTRY)
                continue;
            if (result != DW_DLV_OK) {
                ELFAPI_ReportDwarfError(dbg, error);
                status = -1;
                continue;
            }
            // The check is repeated for the first pass, whose offset is known only after the call:
            // an earlier unit may have imported it. Marking the unit before collecting keeps a
            // unit that imports itself from being read again. At the limit nothing more is
            // collected or queued, so the pending offsets run out and the loop ends.
            if (!visited.count(unitOffset) && visited.size() < MAX_MACRO_UNITS) {
                visited.insert(unitOffset);
                if (CollectMacroUnit(file, context, opCount, &pending) < 0)
                    status = -1;
            }
            dwarf_dealloc_macro_context(context);
        }
        dwarf_dealloc_die(die);
    }
    return status;
}
} // namespace

I32 ElfDebug_ParseMacros(ELF_FILE *file)
{
    // Nothing here clears the macro list, so a second call on the same file would append its
    // macros again.
    if (!HasLists(file) || !file->Debug->Dbg)
        return -1;
    I32 status = 0;
    // A section that is not present is no error. The two sections are read independently: a
    // failure in one still lets the other contribute, and either failure makes the result -1.
    if (ELFAPI_FindSectionByName(file, ".debug_macro") >= 0 && CollectMacroSection(file) < 0)
        status = -1;
    if (ELFAPI_FindSectionByName(file, ".debug_macinfo") >= 0 && CollectMacinfo(file) < 0)
        status = -1;
    return status;
}

U32 ELFAPI_GetFileMacroCount(const ELF_FILE *file)
{
    return HasLists(file) && ElfApi_Guarded(file) ? U32(file->Debug->Lists[ELF_LIST_MACROS].Count) : 0;
}

const ELF_MACRO *ELFAPI_GetFileMacro(const ELF_FILE *file, U32 index)
{
    // The count is 0 for a file without lists, so this one comparison also covers that case before
    // the list is touched.
    if (index >= ELFAPI_GetFileMacroCount(file))
        return nullptr;
    return reinterpret_cast<const ELF_MACRO *>(uintptr_t(file->Debug->Lists[ELF_LIST_MACROS].GetU64(index)));
}

const ELF_MACRO *ELFAPI_GetMacro(U32 index)
{
    return ELFAPI_GetFileMacro(ElfApi_State().ProgramFile, index);
}
