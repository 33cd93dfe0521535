// Register tables and the CFA at a PC, from the frame descriptions that the
// call-frame reader keeps.

#include "program/reader/dwarf/DwarfRegisterTable.h"

#include "program/reader/dwarf/DwarfCallFrames.h"
#include "program/reader/dwarf/ElfDebugInfo.h"
#include "program/reader/elf/ElfFile.h"

#include <cstdlib>

namespace {
U32 g_stackPointerRow = 0;
// Signed because a negative value means that no row receives the return address.
I32 g_programCounterRow = 0;

// The library's rules of the last table, reused across calls and only grown.
Dwarf_Regtable_Entry3 *g_rules = nullptr;
// Counted in entries, not bytes.
U32 g_ruleCapacity = 0;

// Makes g_rules hold at least `count` entries. Entries gained by growing are uninitialized, so the
// caller must fill the ones it uses.
bool EnsureRules(U32 count)
{
    if (count <= g_ruleCapacity)
        return true;
    // Kept in a separate pointer: when realloc fails, the old table and its capacity remain valid.
    void *grown = std::realloc(g_rules, size_t(count) * sizeof(Dwarf_Regtable_Entry3));
    if (!grown)
        return false;
    g_rules = static_cast<Dwarf_Regtable_Entry3 *>(grown);
    g_ruleCapacity = count;
    return true;
}

// Builds a location of exactly one piece, the form of every non-empty row and CFA here.
ELF_SYM_LOC OnePiece(U32 kind, U32 reg, I64 offset)
{
    ELF_SYM_LOC location = ElfLoc_Empty();
    ELF_SYM_LOC_PIECE piece = {};
    piece.Kind = kind;
    piece.Register = reg;
    piece.Offset = offset;
    ElfLoc_AddPiece(&location, piece);
    return location;
}

// Null unless the library handle is open too, so a caller that gets a state may use
// file->Debug->Dbg without another test.
ELF_FRAME_STATE *Frames(ELF_FILE *file)
{
    return ElfApi_InTable(file) && file->Debug && file->Debug->Dbg ? file->Debug->Frames : nullptr;
}

// The return-address register of a description's CIE; -1 when it cannot be read.
I32 ReturnAddressRegister(Dwarf_Debug dbg, Dwarf_Fde fde)
{
    Dwarf_Cie cie = nullptr;
    Dwarf_Error error = nullptr;
    if (dwarf_get_cie_of_fde(fde, &cie, &error) != DW_DLV_OK) {
        ELFAPI_ReportDwarfError(dbg, error);
        return -1;
    }
    Dwarf_Unsigned bytes = 0, codeAlignment = 0, instructionsLength = 0;
    Dwarf_Small version = 0;
    char *augmenter = nullptr;
    Dwarf_Signed dataAlignment = 0;
    Dwarf_Half returnAddress = 0, offsetSize = 0;
    Dwarf_Ptr instructions = nullptr;
    if (dwarf_get_cie_info_b(cie, &bytes, &version, &augmenter, &codeAlignment, &dataAlignment,
                             &returnAddress, &instructions, &instructionsLength, &offsetSize,
                             &error) != DW_DLV_OK) {
        ELFAPI_ReportDwarfError(dbg, error);
        return -1;
    }
    // The register is an unsigned 16-bit number, so it can never collide with the -1 of a failure.
    return returnAddress;
}

// A CFA rule is always a register plus an offset; the library leaves its flag clear
// when a CIE names only the register (DW_CFA_def_cfa_register, offset 0).
bool CfaOffsetRelevant(U32 valueType, I64 offsetRelevant, I64 reg)
{
    return offsetRelevant != 0 || (valueType == DW_EXPR_OFFSET && reg != DW_FRAME_UNDEFINED_VAL);
}

// Turns a library rule into the location for `row`. The offset is passed separately because the
// CFA row scales it first.
ELF_SYM_LOC RowOf(const Dwarf_Regtable_Entry3 &rule, U32 row, I64 offset, bool cfaRule = false)
{
    // "Same value" is a marker, not a register number, so it must be caught before the rule's
    // register is used as one.
    if (rule.dw_regnum == DW_FRAME_SAME_VAL)
        return OnePiece(ELF_LOC_REGISTER, row, 0); // the register keeps its value
    // For an ordinary register a clear flag means that its value lives in another register, so
    // only the CFA rule may have the flag overridden.
    bool offsetRelevant = cfaRule
                              ? CfaOffsetRelevant(rule.dw_value_type, rule.dw_offset_relevant, rule.dw_regnum)
                              : rule.dw_offset_relevant != 0;
    ELF_SYM_LOC location;
    ELFAPI_RuleToLoc(&location, rule.dw_value_type, offsetRelevant, row, offset, rule.dw_regnum);
    return location;
}
} // namespace

void ELFAPI_SetStackPointerRow(U32 row)
{
    g_stackPointerRow = row;
}

U32 ELFAPI_GetStackPointerRow()
{
    return g_stackPointerRow;
}

void ELFAPI_SetProgramCounterRow(I32 row)
{
    g_programCounterRow = row;
}

I32 ELFAPI_GetProgramCounterRow()
{
    return g_programCounterRow;
}

// The same offset rule means different things by row. With stack-pointer row 7, register 7 and
// offset 16 in row 7 give "register 7 + 16", while offset -16 in row 6 gives "memory at CFA - 16".
I32 ELFAPI_RuleToLoc(ELF_SYM_LOC *output, U32 valueType, bool offsetRelevant, U32 row, I64 offset,
                     U32 ruleRegister)
{
    if (!output)
        return -1;
    *output = ElfLoc_Empty();
    switch (valueType) {
    case DW_EXPR_OFFSET:
        if (!offsetRelevant)
            *output = OnePiece(ELF_LOC_REGISTER, ruleRegister, 0); // in that register (1034: undefined)
        else if (row == g_stackPointerRow)
            *output = OnePiece(ELF_LOC_REGISTER_OFFSET, ruleRegister, offset); // the CFA rule
        else
            *output = OnePiece(ELF_LOC_MEM_CFA_OFFSET, 0, offset); // saved at CFA + offset
        return 0;
    // Here the value is CFA + offset itself; nothing is loaded from that address.
    case DW_EXPR_VAL_OFFSET:
        *output = OnePiece(ELF_LOC_CFA_OFFSET, 0, offset);
        return 0;
    case DW_EXPR_EXPRESSION:
        ELFAPI_ReportWarning(ELFAPI_ERR_DW_EXPR_EXPRESSION);
        return -1;
    case DW_EXPR_VAL_EXPRESSION:
        ELFAPI_ReportWarning(ELFAPI_ERR_DW_EXPR_VAL_EXPRESSION);
        return -1;
    default:
        ELFAPI_ReportWarning(ELFAPI_ERR_CFI_VALUE_TYPE);
        return -1;
    }
}

// Reads all rules at the PC in one library call, then rearranges them into the caller's rows.
// Nothing is written to `rows` before that call has succeeded.
I32 ELFAPI_GetRegTable(ELF_FILE *file, U64 pc, U32 rowCount, ELF_SYM_LOC *rows)
{
    ELF_FRAME_STATE *frames = Frames(file);
    if (!frames || rowCount == 0 || !rows || pc == ~0ull)
        return 0;
    Dwarf_Debug dbg = file->Debug->Dbg;
    Dwarf_Fde fde = ElfFrames_FindFde(file, pc);
    if (!fde)
        return 0;
    const U32 n = rowCount < ELF_REG_TABLE_MAX_ROWS ? rowCount : ELF_REG_TABLE_MAX_ROWS;
    const I32 returnAddress = ReturnAddressRegister(dbg, fde);
    // The library answers for its own table size; rows above it keep the initial rule.
    U32 needed = n;
    // The return-address rule is needed even when its register lies beyond the rows asked for.
    // With 10 rows and return-address register 16, 17 rules are read and 10 rows written.
    if (returnAddress >= 0 && U32(returnAddress) >= needed)
        needed = U32(returnAddress) + 1;
    if (!EnsureRules(needed)) {
        ELFAPI_ReportError(ELFAPI_ERR_OUT_OF_MEMORY);
        return 0;
    }
    // The table still holds the rules of the previous call. Entries the library does not fill must
    // read as "same value", which makes such a row name its own register.
    for (U32 i = 0; i < needed; ++i)
        g_rules[i] = Dwarf_Regtable_Entry3{0, DW_EXPR_OFFSET, DW_FRAME_SAME_VAL, 0, nullptr};
    Dwarf_Regtable3 table = {};
    table.rt3_reg_table_size =
        Dwarf_Half(needed < ELF_FRAME_LIBRARY_RULES ? needed : ELF_FRAME_LIBRARY_RULES);
    table.rt3_rules = g_rules;
    Dwarf_Addr rowPc = 0;
    Dwarf_Error error = nullptr;
    if (dwarf_get_fde_info_for_all_regs3(fde, ElfFrames_LookupPc(file, pc), &table, &rowPc, &error) !=
        DW_DLV_OK) {
        ELFAPI_ReportDwarfError(dbg, error);
        return 0;
    }
    // Stands in for the return-address rule when the CIE could not be read, so the program-counter
    // row comes out undefined.
    const Dwarf_Regtable_Entry3 undefined = {0, DW_EXPR_OFFSET, DW_FRAME_UNDEFINED_VAL, 0, nullptr};
    for (U32 j = 0; j < n; ++j) {
        // Tested first, so when both special rows have the same number, as with the initial 0 and
        // 0, that row receives the return address and not the CFA.
        if (g_programCounterRow >= 0 && j == U32(g_programCounterRow)) {
            const Dwarf_Regtable_Entry3 &rule = returnAddress >= 0 ? g_rules[returnAddress] : undefined;
            // The return-address register goes in as the row: if its rule is "same value" and it
            // is register 30, the result is register 30, where the return address still is, and
            // not the program-counter row's own number.
            rows[j] =
                RowOf(rule, returnAddress >= 0 ? U32(returnAddress) : j, I64(rule.dw_offset_or_block_len));
        } else if (j == g_stackPointerRow) {
            const Dwarf_Regtable_Entry3 &rule = table.rt3_cfa_rule;
            // Only the CFA offset is multiplied by CfaFactor; the other rows take their offsets as
            // the library gives them.
            rows[j] = RowOf(rule, j, I64(rule.dw_offset_or_block_len) * file->Debug->CfaFactor, true);
        } else if (returnAddress >= 0 && j == U32(returnAddress)) {
            // The return address moved to the program-counter row; the caller's own
            // return-address register is not recoverable.
            rows[j] = OnePiece(ELF_LOC_REGISTER, ELF_REG_UNDEFINED, 0);
        } else
            rows[j] = RowOf(g_rules[j], j, I64(g_rules[j].dw_offset_or_block_len));
    }
    return I32(n);
}

// The output is emptied first, so each early return leaves the empty location.
void ELFAPI_GetCfaAtPc(ELF_SYM_LOC *output, ELF_FILE *file, U64 pc)
{
    if (!output)
        return;
    *output = ElfLoc_Empty();
    ELF_FRAME_STATE *frames = Frames(file);
    if (!frames || pc == ~0ull)
        return;
    // The stack-pointer row belongs to the cache key because a "same value" CFA names that row;
    // after ELFAPI_SetStackPointerRow changes it, the old answer must not match.
    if (frames->CfaCached && frames->CfaCachePc == pc && frames->CfaCacheSpRow == g_stackPointerRow) {
        *output = frames->CfaCacheLoc;
        return;
    }
    Dwarf_Fde fde = ElfFrames_FindFde(file, pc);
    if (!fde)
        return;
    Dwarf_Small valueType = 0;
    Dwarf_Signed offsetRelevant = 0, reg = 0, offset = 0;
    Dwarf_Ptr block = nullptr;
    Dwarf_Addr rowPc = 0, subsequentPc = 0;
    Dwarf_Bool hasMoreRows = 0;
    Dwarf_Error error = nullptr;
    if (dwarf_get_fde_info_for_cfa_reg3_b(fde, ElfFrames_LookupPc(file, pc), &valueType, &offsetRelevant,
                                          &reg, &offset, &block, &rowPc, &hasMoreRows, &subsequentPc,
                                          &error) != DW_DLV_OK) {
        ELFAPI_ReportDwarfError(file->Debug->Dbg, error);
        return;
    }
    ELF_SYM_LOC location;
    // The same marker test as in RowOf: the CFA is then the stack-pointer register itself, with no
    // offset.
    if (reg == DW_FRAME_SAME_VAL)
        location = OnePiece(ELF_LOC_REGISTER, g_stackPointerRow, 0);
    else if (ELFAPI_RuleToLoc(&location, valueType, CfaOffsetRelevant(valueType, offsetRelevant, reg),
                              g_stackPointerRow, offset, U32(reg)) < 0)
        return;
    // Only a successful answer is stored. A failure leaves the previous entry in place, still
    // valid for its own PC, and the failing PC is looked up again next time.
    frames->CfaCached = true;
    frames->CfaCachePc = pc;
    frames->CfaCacheSpRow = g_stackPointerRow;
    frames->CfaCacheLoc = location;
    *output = location;
}
