#pragma once

// Location expressions and location lists: the DWARF library decodes a
// variable's DW_AT_location (or a member's DW_AT_data_member_location, or a
// function's DW_AT_frame_base) into operations; the description that applies at
// the frame's PC is translated into an ELF_SYM_LOC of at most two pieces. No
// expression is evaluated here: frame-relative kinds are resolved by the caller
// with the frame's registers, frame base and CFA.
//
// An expression that holds an operation without a translation gives no location
// at all: a location built from the operations that could be read would name the
// wrong place. A DW_OP_deref of a memory place gives the memory the pointer stored
// there points at (`fbreg -12; deref`: a by-reference parameter, a VLA), and an
// entry value without DW_OP_stack_value the memory at that value.

#include "foundation/Types.h"
#include "program/reader/elf/ElfApi.h"
#include "program/reader/handles/SymLocation.h"

#include <libdwarf/libdwarf.h>

struct ELF_FILE;

// One decoded operation: its code and the library's operands. Operations with a
// block (DW_OP_implicit_value, DW_OP_entry_value) carry the byte count in
// Operand1 and the address of the bytes in Operand2; DW_OP_const_type carries
// them in Operand2 and Operand3.
struct ELF_LOC_OP
{
    U8 Code;
    U64 Operand1;
    U64 Operand2;
    U64 Operand3;
};

// One location description: the operations that apply in [Low, High). Low and
// High are relative to the base that the selection is given.
struct ELF_LOC_DESC
{
    U64 Low;
    U64 High;
    U32 OpCount;
    const ELF_LOC_OP *Ops; // null: a missing description
};

// What the translation needs of the DWARF library: its handle (entry values
// hold sub-expressions it parses), the unit's sizes and version, and the file
// whose call-frame tables give the CFA.
struct ELF_LOC_CONTEXT
{
    Dwarf_Debug Dbg;
    Dwarf_Die Die; // an entry of the unit: its address table serves DW_OP_addrx
    ELF_FILE *File;
    U16 AddressSize;
    U16 OffsetSize;
    U16 Version;
};

// Frame PCs that mean "no frame": the first description with operations is taken.
const U64 ELF_LOC_NO_FRAME_PC = ~0ull;

// The location of `attribute` (DW_AT_location, DW_AT_data_member_location or
// DW_AT_frame_base) of an entry of the current file at a frame PC; the empty
// location when there is none.
ELF_SYM_LOC ELFAPI_GetDieLocation(Dwarf_Die entry, U64 framePc, U16 attribute);
// The same in a given file.
ELF_SYM_LOC ELFAPI_GetDieLocationIn(ELF_FILE *file, Dwarf_Die entry, U64 framePc, U16 attribute);
// The location of the attribute the entry's tag calls for: members their member
// location (else DW_AT_location), inheritance entries their member location,
// functions and inlined instances their frame base, everything else DW_AT_location.
ELF_SYM_LOC ELFAPI_GetDieLocationByTag(Dwarf_Die entry, U64 framePc);
ELF_SYM_LOC ELFAPI_GetDieLocationByTagIn(ELF_FILE *file, Dwarf_Die entry, U64 framePc);

// Translates the first description that covers the PC (base + Low <= PC <
// base + High); a description with an empty range has no effect. 0 and the location; -1
// when none covers it, the inputs are missing or the translation fails (the
// output is then the empty location).
I32 ELFAPI_SelectLocListEntry(const ELF_LOC_CONTEXT *context, U64 count, const ELF_LOC_DESC *descriptions,
                              U64 framePc, U64 base, U16 attribute, ELF_SYM_LOC *output);
// Assembles the pieces of one description. 0 and the location; -1 when no
// location results (output untouched).
I32 ELFAPI_TranslateLocDesc(const ELF_LOC_CONTEXT *context, U64 framePc, U16 attribute,
                            const ELF_LOC_DESC *description, ELF_SYM_LOC *output);
// One operation as a piece. 0 and the piece; -1 for an operation without a
// translation of its own (the piece is cleared).
I32 ELFAPI_TranslateLocOp(const ELF_LOC_CONTEXT *context, U64 framePc, U16 attribute, const ELF_LOC_OP *op,
                          ELF_SYM_LOC_PIECE *piece);
