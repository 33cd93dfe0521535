// Translation of DWARF location descriptions into ELF_SYM_LOC records: one
// operation into a piece, a description into at most two pieces, and a
// location list into the description that covers a frame PC.

#include "program/reader/dwarf/DwarfLocations.h"

#include "program/reader/dwarf/DwarfAttributes.h"
#include "program/reader/dwarf/DwarfEntries.h"
#include "program/reader/dwarf/DwarfLeb128.h"
#include "program/reader/dwarf/DwarfNavigation.h"
#include "program/reader/dwarf/DwarfRegisterTable.h"
#include "program/reader/dwarf/ElfDebugInfo.h"
#include "program/reader/handles/LocProgram.h"

#include "foundation/ByteOrder.h"

#include <libdwarf/dwarf.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

const U8 OP_LIT0 = 0x30, OP_LIT31 = 0x4F;
const U8 OP_REG0 = 0x50, OP_REG31 = 0x6F;
const U8 OP_BREG0 = 0x70, OP_BREG31 = 0x8F;
// GNU forms of DWARF 5 operations.
const U8 OP_GNU_ADDR_INDEX = 0xFB;

void Report(U32 code)
{
    ELFAPI_ReportWithArgs(code, ELFAPI_FLAGS_WARNING, 0, nullptr);
}

// A library call failed (or had nothing to work on): reported as the library's
// error with the name of the call.
void ReportLibraryFailure(const char *function, Dwarf_Debug dbg, Dwarf_Error error)
{
    ELFAPI_LOG_CALLBACK callback = ELFAPI_GetLogCallback();
    if (callback) {
        ELFAPI_LOG_RECORD record = {};
        record.Code = error ? Msg_LibraryCodeFromDwarfError(I64(dwarf_errno(error))) : U32(MSG_DWARF_GENERIC);
        record.Flags = ELFAPI_FLAGS_ERROR;
        record.Text = error ? dwarf_errmsg(error) : "no expression";
        record.Function = function;
        callback(&record);
    }
    if (error)
        dwarf_dealloc(dbg, error, DW_DLA_ERROR);
}

void ClearPiece(ELF_SYM_LOC_PIECE *piece)
{
    std::memset(piece, 0, sizeof(*piece));
}

bool IsNoFrame(U64 pc)
{
    return pc == 0 || pc == ELF_LOC_NO_FRAME_PC;
}

// Kinds whose piece names a place in memory: a following DW_OP_deref reads it.
bool IsMemoryKind(U32 kind)
{
    return kind == ELF_LOC_MEMORY || kind == ELF_LOC_MEM_REGISTER_OFFSET || kind == ELF_LOC_MEM_SP_OFFSET ||
           kind == ELF_LOC_MEM_FRAME_BASE_OFFSET || kind == ELF_LOC_MEM_CFA_OFFSET;
}

// DW_OP_deref on a piece that is a computed value (register plus offset, stack
// pointer / frame base / CFA plus offset) turns it into the memory at that value.
bool DerefValuePiece(ELF_SYM_LOC_PIECE *piece)
{
    switch (piece->Kind) {
    case ELF_LOC_REGISTER_OFFSET:
        piece->InnerKind = ELF_LOC_REGISTER_OFFSET;
        piece->InnerRegister = piece->Register;
        piece->InnerOffset = piece->Offset;
        piece->Kind = ELF_LOC_MEM_REGISTER_OFFSET;
        piece->Register = 0;
        piece->Offset = 0;
        return true;
    case ELF_LOC_SP_OFFSET:
        piece->Kind = ELF_LOC_MEM_SP_OFFSET;
        return true;
    case ELF_LOC_FRAME_BASE_OFFSET:
        piece->Kind = ELF_LOC_MEM_FRAME_BASE_OFFSET;
        return true;
    case ELF_LOC_CFA_OFFSET:
        piece->Kind = ELF_LOC_MEM_CFA_OFFSET;
        return true;
    default:
        return false;
    }
}

// Displacements come from the file: they wrap rather than overflow.
I64 AddWrapping(I64 a, I64 b)
{
    return I64(U64(a) + U64(b));
}

// Adds a DW_OP_plus_uconst displacement to the piece before it; false when the
// piece has no field that can carry it.
bool FoldOffset(ELF_SYM_LOC_PIECE *piece, I64 offset)
{
    switch (piece->Kind) {
    case ELF_LOC_CONST:
        piece->Value += U64(offset);
        return true;
    case ELF_LOC_MEMORY:
        piece->Address += U64(offset);
        return true;
    case ELF_LOC_REGISTER:
        piece->Kind = ELF_LOC_REGISTER_OFFSET;
        piece->Offset = offset;
        return true;
    case ELF_LOC_MEM_REGISTER_OFFSET:
        // Its register and offset live in the inner fields.
        piece->InnerOffset = AddWrapping(piece->InnerOffset, offset);
        return true;
    case ELF_LOC_MEMORY_OFFSET:
    case ELF_LOC_REGISTER_OFFSET:
    case ELF_LOC_SP_OFFSET:
    case ELF_LOC_FRAME_BASE_OFFSET:
    case ELF_LOC_CFA_OFFSET:
    case ELF_LOC_MEM_SP_OFFSET:
    case ELF_LOC_MEM_FRAME_BASE_OFFSET:
    case ELF_LOC_MEM_CFA_OFFSET:
    case ELF_LOC_PARENT_VALUE_OFFSET:
    case ELF_LOC_PARENT_LOC_OFFSET:
        piece->Offset = AddWrapping(piece->Offset, offset);
        return true;
    default:
        return false;
    }
}

// DW_OP_stack_value: the piece's location is the value itself.
void MakeStackValue(ELF_SYM_LOC_PIECE *piece)
{
    if (piece->Kind == ELF_LOC_ENTRY_VALUE)
        return; // an entry value already is a value
    if (piece->Kind == ELF_LOC_MEM_REGISTER_OFFSET) {
        // The value is the register plus offset the memory piece was built from.
        piece->Kind = ELF_LOC_STACK_VALUE;
        piece->InnerKind = ELF_LOC_REGISTER_OFFSET;
        return;
    }
    piece->InnerKind = piece->Kind;
    piece->InnerAddress = piece->Address;
    piece->InnerRegister = piece->Register;
    piece->InnerOffset = piece->Offset;
    piece->Kind = ELF_LOC_STACK_VALUE;
    // Kind 16 reads only its inner fields (and a constant's Value).
    piece->Address = 0;
    piece->Register = 0;
    piece->Offset = 0;
}

// DW_OP_deref of a memory piece: the object is in memory at the address that
// piece holds (a by-reference parameter's pointer slot, a VLA's address slot).
// Kind 6 names memory at the value of its inner location, plus Offset.
ELF_SYM_LOC_PIECE ThroughPointer(const ELF_SYM_LOC_PIECE &pointer)
{
    ELF_SYM_LOC_PIECE through = {};
    through.Kind = ELF_LOC_MEM_REGISTER_OFFSET;
    through.Size = pointer.Size;
    through.InnerKind = pointer.Kind;
    if (pointer.Kind == ELF_LOC_MEM_REGISTER_OFFSET) {
        // Memory at (register plus offset): the inner fields already say so.
        through.InnerRegister = pointer.InnerRegister;
        through.InnerOffset = pointer.InnerOffset;
        return through;
    }
    through.InnerAddress = pointer.Address;
    through.InnerRegister = pointer.Register;
    through.InnerOffset = pointer.Offset;
    return through;
}

// Closes a piece. An entry value that no DW_OP_stack_value made the value itself
// names memory: the object lies at the address the register held on entry.
bool FinishPiece(ELF_SYM_LOC_PIECE *piece, bool stackValue)
{
    if (piece->Kind != ELF_LOC_ENTRY_VALUE || stackValue)
        return true;
    if (piece->InnerKind != ELF_LOC_REGISTER) {
        // Memory at an entry value of anything but a register has no form here.
        Report(ELFAPI_ERR_LOCATION_ELEMENT);
        return false;
    }
    ELF_SYM_LOC_PIECE memory = {};
    memory.Kind = ELF_LOC_MEM_REGISTER_OFFSET;
    memory.Size = piece->Size;
    memory.InnerKind = ELF_LOC_ENTRY_VALUE;
    memory.InnerRegister = piece->InnerRegister;
    *piece = memory;
    return true;
}

// Operations decoded by the library, kept in buffers reused across calls.
struct DECODED_LIST
{
    std::vector<ELF_LOC_OP> Ops;
    std::vector<ELF_LOC_DESC> Descs;
    std::vector<U32> FirstOp;
};

// Reads every description of a library location head into `list`. Addresses are
// the library's (base-address entries and the unit base already applied).
// Returns the description count, or -1 when the library fails.
I32 DecodeHead(Dwarf_Debug dbg, Dwarf_Die unitEntry, Dwarf_Loc_Head_c head, Dwarf_Unsigned count,
               DECODED_LIST *list)
{
    list->Ops.clear();
    list->Descs.clear();
    list->FirstOp.clear();
    for (Dwarf_Unsigned i = 0; i < count; ++i) {
        Dwarf_Small lleValue = 0, source = 0;
        Dwarf_Unsigned rawLow = 0, rawHigh = 0, opCount = 0, exprOffset = 0, descOffset = 0;
        Dwarf_Bool addrUnavailable = 0;
        Dwarf_Addr low = 0, high = 0;
        Dwarf_Locdesc_c desc = nullptr;
        Dwarf_Error error = nullptr;
        int result =
            dwarf_get_locdesc_entry_d(head, i, &lleValue, &rawLow, &rawHigh, &addrUnavailable, &low, &high,
                                      &opCount, &desc, &source, &exprOffset, &descOffset, &error);
        if (result != DW_DLV_OK) {
            if (result == DW_DLV_ERROR)
                ELFAPI_ReportDwarfError(dbg, error);
            return -1;
        }
        ELF_LOC_DESC entry = {};
        entry.Low = low;
        entry.High = high;
        if (source == 0) {
            // A single expression covers every address.
            entry.Low = 0;
            entry.High = ~0ull;
        }
        // Entries whose addresses the library could not resolve, and list entries
        // that carry no expression (base address, end of list), cover nothing.
        bool usable = !addrUnavailable && desc;
        if (source != 0 && (lleValue == DW_LLE_base_address || lleValue == DW_LLE_base_addressx ||
                            lleValue == DW_LLE_end_of_list))
            usable = false;
        list->FirstOp.push_back(U32(list->Ops.size()));
        for (Dwarf_Unsigned j = 0; usable && j < opCount; ++j) {
            ELF_LOC_OP op = {};
            Dwarf_Small atom = 0;
            Dwarf_Unsigned op1 = 0, op2 = 0, op3 = 0, raw1 = 0, raw2 = 0, raw3 = 0, branch = 0;
            result = dwarf_get_location_op_value_d(desc, j, &atom, &op1, &op2, &op3, &raw1, &raw2, &raw3,
                                                   &branch, &error);
            if (result != DW_DLV_OK) {
                if (result == DW_DLV_ERROR)
                    ELFAPI_ReportDwarfError(dbg, error);
                return -1;
            }
            op.Code = atom;
            if ((atom == DW_OP_addrx || atom == OP_GNU_ADDR_INDEX) && op1 == raw1) {
                // This library version leaves the index as it is: read ".debug_addr".
                Dwarf_Addr address = 0;
                if (unitEntry &&
                    dwarf_debug_addr_index_to_addr(unitEntry, raw1, &address, &error) == DW_DLV_OK) {
                    op1 = address;
                } else {
                    if (error)
                        dwarf_dealloc(dbg, error, DW_DLA_ERROR);
                    error = nullptr;
                    op.Code = 0; // no address: no translation
                }
            }
            op.Operand1 = op1;
            op.Operand2 = op2;
            op.Operand3 = op3;
            list->Ops.push_back(op);
        }
        entry.OpCount = usable ? U32(opCount) : 0;
        list->Descs.push_back(entry);
    }
    // The operation array is complete only now: point the descriptions into it.
    for (size_t i = 0; i < list->Descs.size(); ++i)
        list->Descs[i].Ops = list->Descs[i].OpCount ? list->Ops.data() + list->FirstOp[i] : nullptr;
    return I32(list->Descs.size());
}

// Parses an expression block (an entry value's sub-expression) and selects its
// location at the PC.
I32 TranslateSubExpression(const ELF_LOC_CONTEXT *context, U64 framePc, U16 attribute, const U8 *block,
                           U64 length, ELF_SYM_LOC *output)
{
    if (!context || !context->Dbg || !block || length == 0) {
        ReportLibraryFailure("dwarf_loclist_from_expr", context ? context->Dbg : nullptr, nullptr);
        return -1;
    }
    Dwarf_Loc_Head_c head = nullptr;
    Dwarf_Unsigned count = 0;
    Dwarf_Error error = nullptr;
    int result =
        dwarf_loclist_from_expr_c(context->Dbg, const_cast<U8 *>(block), length, context->AddressSize,
                                  context->OffsetSize, Dwarf_Small(context->Version), &head, &count, &error);
    if (result != DW_DLV_OK) {
        ReportLibraryFailure("dwarf_loclist_from_expr", context->Dbg,
                             result == DW_DLV_ERROR ? error : nullptr);
        return -1;
    }
    // Entry values nest rarely and shallowly; a buffer of their own keeps the
    // outer list intact.
    DECODED_LIST list;
    I32 decoded = DecodeHead(context->Dbg, context->Die, head, count, &list);
    I32 status = -1;
    if (decoded > 0)
        status = ELFAPI_SelectLocListEntry(context, U64(decoded), list.Descs.data(), framePc, 0, attribute,
                                           output);
    dwarf_loc_head_c_dealloc(head);
    return status;
}

thread_local I32 t_entryValueDepth = 0;

I32 TranslateEntryValue(const ELF_LOC_CONTEXT *context, U64 framePc, U16 attribute, const ELF_LOC_OP *op,
                        ELF_SYM_LOC_PIECE *piece)
{
    // A crafted expression could nest entry values without end.
    if (t_entryValueDepth >= 4)
        return -1;
    ++t_entryValueDepth;
    ELF_SYM_LOC inner = ElfLoc_Empty();
    I32 status =
        TranslateSubExpression(context, framePc, attribute,
                               reinterpret_cast<const U8 *>(uintptr_t(op->Operand2)), op->Operand1, &inner);
    --t_entryValueDepth;
    if (status < 0 || inner.Count == 0 || inner.Pieces[0].Kind == ELF_LOC_NONE) {
        Report(ELFAPI_ERR_ENTRY_VALUE_WITHOUT_LOCATION);
        return -1;
    }
    const ELF_SYM_LOC_PIECE &first = inner.Pieces[0];
    piece->Kind = ELF_LOC_ENTRY_VALUE;
    if (first.Kind == ELF_LOC_MEM_REGISTER_OFFSET) {
        piece->InnerKind = ELF_LOC_MEM_REGISTER_OFFSET;
        piece->InnerRegister = first.InnerRegister;
        piece->InnerOffset = first.InnerOffset;
        return 0;
    }
    piece->InnerKind = first.Kind;
    piece->InnerAddress = first.Address;
    piece->InnerRegister = first.Register;
    piece->InnerOffset = first.Offset;
    return 0;
}

I32 TranslateImplicitValue(const U8 *bytes, U64 length, ELF_SYM_LOC_PIECE *piece)
{
    if (!bytes && length)
        return -1;
    if (length > ELF_LOC_VALUE_BYTES)
        Report(ELFAPI_ERR_IMPLICIT_VALUE_TOO_LARGE);
    const U64 kept = length > U64(ELF_LOC_VALUE_BYTES) ? U64(ELF_LOC_VALUE_BYTES) : length;
    piece->Kind = ELF_LOC_CONST;
    ElfLoc_SetValueBytes(piece, bytes, U32(kept));
    piece->Size = kept;
    return 0;
}

// The step of an operation that only combines or moves values on the stack; false for others.
bool StackStepOf(U8 code, ELF_LOC_STEP *step)
{
    static const struct
    {
        U8 Code;
        U32 Op;
    } kSteps[] = {
        {DW_OP_dup, ELF_LOC_STEP_DUP},   {DW_OP_drop, ELF_LOC_STEP_DROP}, {DW_OP_swap, ELF_LOC_STEP_SWAP},
        {DW_OP_over, ELF_LOC_STEP_OVER}, {DW_OP_neg, ELF_LOC_STEP_NEG},   {DW_OP_not, ELF_LOC_STEP_NOT},
        {DW_OP_plus, ELF_LOC_STEP_ADD},  {DW_OP_minus, ELF_LOC_STEP_SUB}, {DW_OP_mul, ELF_LOC_STEP_MUL},
        {DW_OP_div, ELF_LOC_STEP_DIV},   {DW_OP_mod, ELF_LOC_STEP_MOD},   {DW_OP_and, ELF_LOC_STEP_AND},
        {DW_OP_or, ELF_LOC_STEP_OR},     {DW_OP_xor, ELF_LOC_STEP_XOR},   {DW_OP_shl, ELF_LOC_STEP_SHL},
        {DW_OP_shr, ELF_LOC_STEP_SHR},   {DW_OP_shra, ELF_LOC_STEP_SHRA},
    };
    for (const auto &entry : kSteps)
        if (entry.Code == code) {
            *step = ELF_LOC_STEP{entry.Op, 0, 0};
            return true;
        }
    return false;
}

// A description that the one-value pieces cannot hold but a computed value can: no pieces, a
// DW_OP_stack_value at the end, and an operation that combines or moves values on the stack
// (`DW_OP_entry_value(r0), DW_OP_entry_value(r1), DW_OP_plus, DW_OP_stack_value`).
bool IsComputedValue(const ELF_LOC_DESC *description)
{
    if (description->OpCount < 2 || description->Ops[description->OpCount - 1].Code != DW_OP_stack_value)
        return false;
    for (U32 i = 0; i < description->OpCount; ++i) {
        ELF_LOC_STEP step{};
        const U8 code = description->Ops[i].Code;
        if (code == DW_OP_piece || code == DW_OP_bit_piece)
            return false;
        if (StackStepOf(code, &step))
            return true;
    }
    return false;
}

// The program of a computed value (see IsComputedValue); 0 when an operation has no step (a
// memory read, a typed operation, an entry value of anything but a register).
U64 ComputedProgram(const ELF_LOC_CONTEXT *context, U64 framePc, U16 attribute,
                    const ELF_LOC_DESC *description)
{
    std::vector<ELF_LOC_STEP> steps;
    for (U32 i = 0; i + 1 < description->OpCount; ++i) {
        const ELF_LOC_OP &op = description->Ops[i];
        ELF_LOC_STEP step{};
        if (StackStepOf(op.Code, &step)) {
            steps.push_back(step);
            continue;
        }
        if (op.Code == DW_OP_plus_uconst) {
            steps.push_back(ELF_LOC_STEP{ELF_LOC_STEP_PLUS_CONST, 0, I64(op.Operand1)});
            continue;
        }
        if ((op.Code >= OP_BREG0 && op.Code <= OP_BREG31) || op.Code == DW_OP_bregx) {
            const bool numbered = op.Code == DW_OP_bregx;
            const U64 reg = numbered ? op.Operand1 : U64(op.Code - OP_BREG0);
            if (reg > 0xFFFFFFFFull)
                return 0;
            steps.push_back(
                ELF_LOC_STEP{ELF_LOC_STEP_REGISTER, U32(reg), I64(numbered ? op.Operand2 : op.Operand1)});
            continue;
        }
        ELF_SYM_LOC_PIECE piece;
        if (ELFAPI_TranslateLocOp(context, framePc, attribute, &op, &piece) < 0)
            return 0;
        if (piece.Kind == ELF_LOC_CONST && op.Code != DW_OP_implicit_value && op.Code != DW_OP_const_type) {
            steps.push_back(ELF_LOC_STEP{ELF_LOC_STEP_CONST, 0, I64(piece.Value)});
            continue;
        }
        if (piece.Kind == ELF_LOC_MEMORY) {
            // DW_OP_addr pushes the address itself.
            steps.push_back(ELF_LOC_STEP{ELF_LOC_STEP_CONST, 0, I64(piece.Address)});
            continue;
        }
        if (piece.Kind == ELF_LOC_ENTRY_VALUE &&
            (piece.InnerKind == ELF_LOC_REGISTER || piece.InnerKind == ELF_LOC_REGISTER_OFFSET) &&
            piece.InnerRegister <= 0xFFFFFFFFull) {
            steps.push_back(ELF_LOC_STEP{ELF_LOC_STEP_ENTRY_VALUE, U32(piece.InnerRegister),
                                         piece.InnerKind == ELF_LOC_REGISTER_OFFSET ? piece.InnerOffset : 0});
            continue;
        }
        return 0;
    }
    return ElfLocProgram_Intern(steps);
}

thread_local DECODED_LIST t_list;

// The file's unit facts that the library needs to parse sub-expressions.
ELF_LOC_CONTEXT ContextOf(ELF_FILE *file, Dwarf_Die entry)
{
    ELF_LOC_CONTEXT context = {};
    context.File = file;
    context.Dbg = ELFAPI_GetDwarf(file);
    context.Die = entry;
    Dwarf_Half addressSize = 0, version = 0, offsetSize = 0;
    Dwarf_Error error = nullptr;
    if (dwarf_get_die_address_size(entry, &addressSize, &error) != DW_DLV_OK) {
        if (error)
            dwarf_dealloc(context.Dbg, error, DW_DLA_ERROR);
        addressSize = ELFAPI_GetClass(file) == ELFCLASS64 ? 8 : 4;
    }
    if (dwarf_get_version_of_die(entry, &version, &offsetSize) != DW_DLV_OK) {
        version = 4;
        offsetSize = 4;
    }
    context.AddressSize = addressSize;
    context.OffsetSize = offsetSize;
    context.Version = version;
    return context;
}

// True when the DWARF 5 location list that `attr` names lies inside
// ".debug_loclists" entry by entry, up to its end entry. libdwarf 20210528 trusts
// the counted expressions of a list and reads as far as a damaged length says,
// beyond the section; such a list is not handed to it. Attributes of other forms
// or versions pass.
bool LocListFits(ELF_FILE *file, Dwarf_Die entry, Dwarf_Attribute attr, Dwarf_Half form)
{
    enum : U8
    {
        LLE_END_OF_LIST = 0,
        LLE_BASE_ADDRESSX = 1,
        LLE_STARTX_ENDX = 2,
        LLE_STARTX_LENGTH = 3,
        LLE_OFFSET_PAIR = 4,
        LLE_DEFAULT_LOCATION = 5,
        LLE_BASE_ADDRESS = 6,
        LLE_START_END = 7,
        LLE_START_LENGTH = 8,
        LLE_GNU_VIEW_PAIR = 9, // GCC's location views: two numbers, no expression
    };
    constexpr U64 FIRST_UNIT_HEADER_BYTES = 12; // of a 32-bit unit: where its offsets start
    if (form != DW_FORM_sec_offset && form != DW_FORM_loclistx)
        return true;
    Dwarf_Half version = 0, offsetSize = 0, addressSize = 0;
    Dwarf_Error error = nullptr;
    if (dwarf_get_version_of_die(entry, &version, &offsetSize) != DW_DLV_OK || version < 5)
        return true;
    Dwarf_Debug dbg = ELFAPI_GetDwarf(file);
    if (dwarf_get_die_address_size(entry, &addressSize, &error) != DW_DLV_OK) {
        if (error)
            dwarf_dealloc(dbg, error, DW_DLA_ERROR);
        return false;
    }
    const I32 section = ELFAPI_FindSectionByName(file, ".debug_loclists");
    if (section < 0)
        return true; // the library finds no list and says so
    const U8 *data = ELFAPI_GetSectionData(file, U32(section));
    const U64 size = ELFAPI_GetSectionFileSize(file, U32(section));
    if (!data)
        return true;
    const bool big = ELFAPI_GetByteOrder(file) == 1;
    U64 start = 0;
    if (form == DW_FORM_sec_offset) {
        Dwarf_Off offset = 0;
        if (dwarf_global_formref(attr, &offset, &error) != DW_DLV_OK) {
            if (error)
                dwarf_dealloc(dbg, error, DW_DLA_ERROR);
            return false;
        }
        start = offset;
    } else {
        Dwarf_Unsigned index = 0;
        if (dwarf_formudata(attr, &index, &error) != DW_DLV_OK) {
            if (error)
                dwarf_dealloc(dbg, error, DW_DLA_ERROR);
            return false;
        }
        U64 base = FIRST_UNIT_HEADER_BYTES;
        if (Dwarf_Die unit = ELFAPI_GetUnitDie(entry)) {
            Dwarf_Attribute baseAttr = nullptr;
            if (dwarf_attr(unit, DW_AT_loclists_base, &baseAttr, &error) == DW_DLV_OK) {
                Dwarf_Off offset = 0;
                if (dwarf_global_formref(baseAttr, &offset, &error) == DW_DLV_OK)
                    base = offset;
                else if (error)
                    dwarf_dealloc(dbg, error, DW_DLA_ERROR);
                dwarf_dealloc(dbg, baseAttr, DW_DLA_ATTR);
            } else if (error) {
                dwarf_dealloc(dbg, error, DW_DLA_ERROR);
            }
        }
        if (index > size / offsetSize || base > size || (index + 1) * offsetSize > size - base)
            return false;
        const U8 *slot = data + base + index * offsetSize;
        const U64 relative = offsetSize == 8 ? Util::LoadU64(slot, big) : Util::LoadU32(slot, big);
        if (relative > size - base)
            return false;
        start = base + relative;
    }
    if (start >= size)
        return false;
    const U8 *at = data + start;
    const U8 *end = data + size;
    auto skipNumbers = [&](int count) {
        U64 value = 0;
        for (int i = 0; i < count; ++i)
            if (!ElfLeb_ReadUleb(&at, end, &value))
                return false;
        return true;
    };
    auto skipAddresses = [&](int count) {
        if (U64(end - at) < U64(count) * addressSize)
            return false;
        at += count * addressSize;
        return true;
    };
    auto skipExpression = [&] {
        U64 length = 0;
        if (!ElfLeb_ReadUleb(&at, end, &length) || length > U64(end - at))
            return false;
        at += length;
        return true;
    };
    while (at < end) {
        bool fits = false;
        switch (*at++) {
        case LLE_END_OF_LIST:
            return true;
        case LLE_BASE_ADDRESSX:
            fits = skipNumbers(1);
            break;
        case LLE_STARTX_ENDX:
        case LLE_STARTX_LENGTH:
        case LLE_OFFSET_PAIR:
            fits = skipNumbers(2) && skipExpression();
            break;
        case LLE_DEFAULT_LOCATION:
            fits = skipExpression();
            break;
        case LLE_BASE_ADDRESS:
            fits = skipAddresses(1);
            break;
        case LLE_START_END:
            fits = skipAddresses(2) && skipExpression();
            break;
        case LLE_START_LENGTH:
            fits = skipAddresses(1) && skipNumbers(1) && skipExpression();
            break;
        case LLE_GNU_VIEW_PAIR:
            fits = skipNumbers(2);
            break;
        default:
            fits = false;
        }
        if (!fits)
            return false;
    }
    return false; // no end entry before the section ends
}

// The attribute's location descriptions at the PC; `translated` tells whether
// the library could read them at all.
ELF_SYM_LOC LocationOfAttribute(ELF_FILE *file, Dwarf_Die entry, Dwarf_Attribute attr, U64 framePc,
                                U16 attribute, bool *translated)
{
    ELF_SYM_LOC result = ElfLoc_Empty();
    *translated = false;
    Dwarf_Debug dbg = ELFAPI_GetDwarf(file);
    if (!dbg)
        return result;
    Dwarf_Half form = 0;
    Dwarf_Error error = nullptr;
    if (dwarf_whatform(attr, &form, &error) != DW_DLV_OK) {
        if (error)
            dwarf_dealloc(dbg, error, DW_DLA_ERROR);
        return result;
    }
    // Constant forms are member offsets, not expressions (the caller reads them).
    if (form == DW_FORM_data1 || form == DW_FORM_data2 || form == DW_FORM_udata || form == DW_FORM_sdata ||
        form == DW_FORM_implicit_const ||
        ((form == DW_FORM_data4 || form == DW_FORM_data8) && attribute == DW_AT_data_member_location))
        return result;
    if (!LocListFits(file, entry, attr, form)) {
        ELFAPI_ReportWarning(ELFAPI_ERR_READ_FAILED);
        return result;
    }
    Dwarf_Loc_Head_c head = nullptr;
    Dwarf_Unsigned count = 0;
    int status = dwarf_get_loclist_c(attr, &head, &count, &error);
    if (status != DW_DLV_OK) {
        if (status == DW_DLV_ERROR)
            ELFAPI_ReportDwarfError(dbg, error);
        return result;
    }
    *translated = true;
    ELF_LOC_CONTEXT context = ContextOf(file, entry);
    I32 decoded = DecodeHead(dbg, entry, head, count, &t_list);
    // The library has applied the unit base and base-address entries already.
    if (decoded > 0)
        ELFAPI_SelectLocListEntry(&context, U64(decoded), t_list.Descs.data(), framePc, 0, attribute,
                                  &result);
    dwarf_loc_head_c_dealloc(head);
    return result;
}

ELF_SYM_LOC MemberOffset(I64 offset)
{
    ELF_SYM_LOC result = ElfLoc_Empty();
    result.Count = 1;
    result.Pieces[0].Kind = ELF_LOC_PARENT_LOC_OFFSET;
    result.Pieces[0].Offset = offset;
    return result;
}

} // namespace

I32 ELFAPI_TranslateLocOp(const ELF_LOC_CONTEXT *context, U64 framePc, U16 attribute, const ELF_LOC_OP *op,
                          ELF_SYM_LOC_PIECE *piece)
{
    if (!piece)
        return -1;
    ClearPiece(piece);
    if (!op)
        return -1;
    U8 code = op->Code;
    if (code >= OP_LIT0 && code <= OP_LIT31) {
        piece->Kind = ELF_LOC_CONST;
        piece->Value = U64(code - OP_LIT0);
        return 0;
    }
    if (code >= OP_REG0 && code <= OP_REG31) {
        piece->Kind = ELF_LOC_REGISTER;
        piece->Register = U32(code - OP_REG0);
        return 0;
    }
    if (code >= OP_BREG0 && code <= OP_BREG31) {
        U32 reg = U32(code - OP_BREG0);
        if (attribute == DW_AT_frame_base) {
            piece->Kind = ELF_LOC_REGISTER_OFFSET;
            piece->Register = reg;
            piece->Offset = I64(op->Operand1);
        } else {
            piece->Kind = ELF_LOC_MEM_REGISTER_OFFSET;
            piece->InnerKind = ELF_LOC_REGISTER_OFFSET;
            piece->InnerRegister = reg;
            piece->InnerOffset = I64(op->Operand1);
        }
        return 0;
    }
    switch (code) {
    case DW_OP_addr:
    case DW_OP_addrx:
    case OP_GNU_ADDR_INDEX:
        // The library reads the address of an index from ".debug_addr".
        piece->Kind = ELF_LOC_MEMORY;
        piece->Address = op->Operand1;
        return 0;
    case DW_OP_const1u:
    case DW_OP_const1s:
    case DW_OP_const2u:
    case DW_OP_const2s:
    case DW_OP_const4u:
    case DW_OP_const4s:
    case DW_OP_const8u:
    case DW_OP_const8s:
    case DW_OP_constu:
    case DW_OP_consts:
        piece->Kind = ELF_LOC_CONST;
        piece->Value = op->Operand1;
        return 0;
    case DW_OP_regx:
    case DW_OP_regval_type:
        piece->Kind = ELF_LOC_REGISTER;
        piece->Register = U32(op->Operand1);
        return 0;
    case DW_OP_bregx:
        if (attribute == DW_AT_frame_base) {
            piece->Kind = ELF_LOC_REGISTER_OFFSET;
            piece->Register = U32(op->Operand1);
            piece->Offset = I64(op->Operand2);
        } else {
            piece->Kind = ELF_LOC_MEM_REGISTER_OFFSET;
            piece->InnerKind = ELF_LOC_REGISTER_OFFSET;
            piece->InnerRegister = op->Operand1;
            piece->InnerOffset = I64(op->Operand2);
        }
        return 0;
    case DW_OP_fbreg:
        piece->Kind = ELF_LOC_MEM_FRAME_BASE_OFFSET;
        piece->Offset = I64(op->Operand1);
        return 0;
    case DW_OP_call_frame_cfa: {
        if (!context || !context->File || IsNoFrame(framePc))
            return -1;
        ELF_SYM_LOC cfa = ElfLoc_Empty();
        ELFAPI_GetCfaAtPc(&cfa, context->File, framePc);
        if (cfa.Count == 0 || cfa.Pieces[0].Kind == ELF_LOC_NONE)
            return -1;
        *piece = cfa.Pieces[0];
        return 0;
    }
    case DW_OP_plus_uconst:
        piece->Kind = ELF_LOC_PARENT_LOC_OFFSET;
        piece->Offset = I64(op->Operand1);
        return 0;
    case DW_OP_implicit_value:
        if (TranslateImplicitValue(reinterpret_cast<const U8 *>(uintptr_t(op->Operand2)), op->Operand1,
                                   piece) < 0)
            break;
        return 0;
    case DW_OP_const_type:
        if (TranslateImplicitValue(reinterpret_cast<const U8 *>(uintptr_t(op->Operand3)), op->Operand2,
                                   piece) < 0)
            break;
        return 0;
    case DW_OP_entry_value:
    case DW_OP_GNU_entry_value:
        if (TranslateEntryValue(context, framePc, attribute, op, piece) < 0)
            break;
        return 0;
    default:
        break;
    }
    ClearPiece(piece);
    return -1;
}

I32 ELFAPI_TranslateLocDesc(const ELF_LOC_CONTEXT *context, U64 framePc, U16 attribute,
                            const ELF_LOC_DESC *description, ELF_SYM_LOC *output)
{
    if (!description || !output || !description->Ops)
        return -1;
    if (IsComputedValue(description)) {
        const U64 program = ComputedProgram(context, framePc, attribute, description);
        if (program == 0) {
            Report(ELFAPI_ERR_LOCATION_ELEMENT);
            return -1;
        }
        ELF_SYM_LOC computed = ElfLoc_Empty();
        computed.Count = 1;
        computed.Pieces[0].Kind = ELF_LOC_COMPUTED_VALUE;
        computed.Pieces[0].Value = program;
        *output = computed;
        return 0;
    }
    ELF_SYM_LOC result = ElfLoc_Empty();
    U32 count = 0;
    // The last stored piece still takes operations (no DW_OP_piece has closed it).
    bool open = false;
    // The open piece was read through a pointer (DW_OP_deref of a memory piece):
    // it is the memory the pointer points at, and a DW_OP_stack_value makes the
    // pointer's own memory the value's place again.
    bool dereferenced = false;
    bool stackValue = false;
    // Pieces beyond the two a location holds: counted, and their bytes, to say
    // which part of the object cannot be shown.
    U32 droppedPieces = 0;
    U64 droppedFrom = 0, droppedBytes = 0;
    U64 bytesSoFar = 0;
    bool dropping = false;
    for (U32 i = 0; i < description->OpCount; ++i) {
        const ELF_LOC_OP &op = description->Ops[i];
        if (dropping) {
            // Past the pieces that can be stored only the sizes still matter.
            if (op.Code == DW_OP_piece) {
                ++droppedPieces;
                droppedBytes += op.Operand1;
            }
            continue;
        }
        ELF_SYM_LOC_PIECE *last = open ? &result.Pieces[count - 1] : nullptr;
        if (op.Code == DW_OP_piece) {
            if (!open) {
                // A part of the object without a location (optimised away).
                if (count == ELF_LOC_MAX_PIECES) {
                    dropping = true;
                    droppedFrom = bytesSoFar;
                    ++droppedPieces;
                    droppedBytes += op.Operand1;
                    continue;
                }
                ClearPiece(&result.Pieces[count++]);
            } else if (!FinishPiece(last, stackValue)) {
                return -1;
            }
            result.Pieces[count - 1].Size = op.Operand1;
            bytesSoFar += op.Operand1;
            open = false;
            dereferenced = false;
            stackValue = false;
            continue;
        }
        if (op.Code == DW_OP_bit_piece) {
            Report(ELFAPI_ERR_UNALIGNED_PIECE);
            return -1;
        }
        if (op.Code == DW_OP_stack_value) {
            if (!last)
                return -1;
            if (dereferenced) {
                // The contents of the pointer's memory are the value: that memory
                // is the value's place, unless an offset was added to the pointer.
                if (last->Offset != 0) {
                    Report(ELFAPI_ERR_LOCATION_ELEMENT);
                    return -1;
                }
                *last = ElfLoc_InnerPiece(*last);
                dereferenced = false;
            } else {
                MakeStackValue(last);
            }
            stackValue = true;
            continue;
        }
        if (op.Code == DW_OP_deref) {
            if (!last || dereferenced || stackValue) {
                Report(ELFAPI_ERR_LOCATION_ELEMENT);
                return -1;
            }
            if (IsMemoryKind(last->Kind)) {
                *last = ThroughPointer(*last);
                dereferenced = true;
            } else if (!DerefValuePiece(last)) {
                Report(ELFAPI_ERR_LOCATION_ELEMENT);
                return -1;
            }
            continue;
        }
        if (op.Code == DW_OP_plus_uconst && last) {
            bool folded = false;
            if (dereferenced)
                folded = (last->Offset = AddWrapping(last->Offset, I64(op.Operand1)), true);
            else if (!stackValue)
                folded = FoldOffset(last, I64(op.Operand1));
            if (!folded) {
                Report(ELFAPI_ERR_LOCATION_ELEMENT);
                return -1;
            }
            continue;
        }
        ELF_SYM_LOC_PIECE piece;
        if (ELFAPI_TranslateLocOp(context, framePc, attribute, &op, &piece) < 0) {
            // Without a frame there is no CFA: nothing to report.
            if (op.Code == DW_OP_call_frame_cfa && IsNoFrame(framePc))
                return -1;
            // An operation of the stack machine that no piece can hold: the
            // location as a whole is unknown.
            Report(ELFAPI_ERR_LOCATION_ELEMENT);
            return -1;
        }
        if (open) {
            // A second value on the stack without an operation that combines it.
            Report(ELFAPI_ERR_LOCATION_ELEMENT);
            return -1;
        }
        if (count == ELF_LOC_MAX_PIECES) {
            // Its DW_OP_piece, when one follows, counts it.
            dropping = true;
            droppedFrom = bytesSoFar;
            continue;
        }
        result.Pieces[count++] = piece;
        open = true;
        stackValue = false;
    }
    if (dropping) {
        // The pieces that fit are kept and shown; the report says which part of
        // the object is missing.
        droppedPieces = std::max<U32>(droppedPieces, 1);
        Report(ELFAPI_ERR_TOO_MANY_LOCATION_PARTS);
        ELFAPI_ReportInfoF(
            "location pieces %u to %u (bytes %llu to %llu of the object) are not shown",
            unsigned(ELF_LOC_MAX_PIECES + 1), unsigned(ELF_LOC_MAX_PIECES + droppedPieces),
            static_cast<unsigned long long>(droppedFrom),
            static_cast<unsigned long long>(droppedFrom + droppedBytes - (droppedBytes ? 1 : 0)));
    } else if (open && !FinishPiece(&result.Pieces[count - 1], stackValue)) {
        return -1;
    }
    // Nothing but parts without a location is no location either.
    bool anyLocation = false;
    for (U32 i = 0; i < count; ++i)
        anyLocation = anyLocation || result.Pieces[i].Kind != ELF_LOC_NONE;
    if (!anyLocation)
        return -1;
    result.Count = count;
    *output = result;
    return 0;
}

I32 ELFAPI_SelectLocListEntry(const ELF_LOC_CONTEXT *context, U64 count, const ELF_LOC_DESC *descriptions,
                              U64 framePc, U64 base, U16 attribute, ELF_SYM_LOC *output)
{
    if (!output)
        return -1;
    *output = ElfLoc_Empty();
    if (!descriptions || count == 0)
        return -1;
    for (U64 i = 0; i < count; ++i) {
        const ELF_LOC_DESC &desc = descriptions[i];
        // An entry whose range is empty has no effect (GCC emits them for location
        // views): it never answers, also not at its own address.
        if (!desc.Ops || desc.OpCount == 0 || desc.Low == desc.High)
            continue;
        if (!IsNoFrame(framePc)) {
            U64 low = base + desc.Low;
            U64 high = base + desc.High;
            if (low < base)
                continue; // the range lies past the top of the address space
            if (high < base)
                high = ~0ull;
            if (!(low <= framePc && framePc < high))
                continue;
        }
        if (ELFAPI_TranslateLocDesc(context, framePc, attribute, &desc, output) < 0) {
            *output = ElfLoc_Empty();
            return -1;
        }
        return 0;
    }
    return -1;
}

ELF_SYM_LOC ELFAPI_GetDieLocationIn(ELF_FILE *file, Dwarf_Die entry, U64 framePc, U16 attribute)
{
    ELF_SYM_LOC result = ElfLoc_Empty();
    if (!entry || !file || !ELFAPI_GetDwarf(file))
        return result;
    I32 found = 0;
    Dwarf_Attribute attr = ELFAPI_FindAttr(entry, attribute, &found);
    bool translated = false;
    if (attr) {
        result = LocationOfAttribute(file, entry, attr, framePc, attribute, &translated);
        dwarf_dealloc_attribute(attr);
    }
    if (attribute != DW_AT_data_member_location || result.Count != 0)
        return result;
    if (!attr) {
        // Members of a union all start at its start.
        Dwarf_Die parent = ELFAPI_GetParentDie(entry);
        if (parent && ELFAPI_GetDieTag(parent) == DW_TAG_union_type)
            return MemberOffset(0);
        // A bit field placed by DW_AT_data_bit_offset alone counts its bits from the start.
        if (ELFAPI_HasAttr(entry, DW_AT_data_bit_offset))
            return MemberOffset(0);
        return result;
    }
    if (!translated) {
        // The constant form of DWARF 3 and later.
        I32 valueFound = 0;
        U64 value = ELFAPI_GetAttrValue(entry, DW_AT_data_member_location, &valueFound);
        if (valueFound)
            return MemberOffset(I64(value));
        if (ELFAPI_HasAttr(entry, DW_AT_data_bit_offset))
            return MemberOffset(0);
    }
    return result;
}

ELF_SYM_LOC ELFAPI_GetDieLocation(Dwarf_Die entry, U64 framePc, U16 attribute)
{
    return ELFAPI_GetDieLocationIn(ELFAPI_GetFileOfDie(entry), entry, framePc, attribute);
}

ELF_SYM_LOC ELFAPI_GetDieLocationByTagIn(ELF_FILE *file, Dwarf_Die entry, U64 framePc)
{
    switch (ELFAPI_GetDieTag(entry)) {
    case DW_TAG_member: {
        ELF_SYM_LOC location = ELFAPI_GetDieLocationIn(file, entry, framePc, DW_AT_data_member_location);
        if (location.Count == 0)
            location = ELFAPI_GetDieLocationIn(file, entry, framePc, DW_AT_location);
        return location;
    }
    case DW_TAG_inheritance:
        return ELFAPI_GetDieLocationIn(file, entry, framePc, DW_AT_data_member_location);
    case DW_TAG_inlined_subroutine:
    case DW_TAG_subprogram:
        return ELFAPI_GetDieLocationIn(file, entry, framePc, DW_AT_frame_base);
    default:
        return ELFAPI_GetDieLocationIn(file, entry, framePc, DW_AT_location);
    }
}

ELF_SYM_LOC ELFAPI_GetDieLocationByTag(Dwarf_Die entry, U64 framePc)
{
    return ELFAPI_GetDieLocationByTagIn(ELFAPI_GetFileOfDie(entry), entry, framePc);
}
