#pragma once

// ELF_SYM_LOC: where an entity's value lives in the target, a fixed-size value
// record of at most two pieces. The layout is shared byte for byte with the
// unwind rules of the core support plug-ins (168 bytes, pieces of 80), so the
// records are plain, all-zero means empty, and sizes are pinned below.

#include "foundation/Types.h"
#include "program/reader/handles/SymHandle.h"

#include <QList>
#include <QMetaType>

#include <cstddef>

// Piece kinds; the numbers are stored and compared across the system.
enum ELF_SYM_LOC_KIND : U32
{
    ELF_LOC_NONE = 0,            // unused piece, or a counted piece with no location
    ELF_LOC_CONST = 1,           // Value, Size
    ELF_LOC_MEMORY = 2,          // Address
    ELF_LOC_MEMORY_OFFSET = 3,   // Address + Offset
    ELF_LOC_REGISTER = 4,        // Register
    ELF_LOC_REGISTER_OFFSET = 5, // Register value + Offset
    // Memory at the value of the inner location, plus Offset. Inner kind 5: the
    // register plus offset itself; a memory kind (2, 6, 10, 11, 12): the pointer
    // stored there; 15: the register's value on entry (InnerRegister).
    ELF_LOC_MEM_REGISTER_OFFSET = 6,
    ELF_LOC_SP_OFFSET = 7,              // stack pointer + Offset
    ELF_LOC_FRAME_BASE_OFFSET = 8,      // frame base + Offset
    ELF_LOC_CFA_OFFSET = 9,             // CFA + Offset
    ELF_LOC_MEM_SP_OFFSET = 10,         // memory at stack pointer + Offset
    ELF_LOC_MEM_FRAME_BASE_OFFSET = 11, // memory at frame base + Offset
    ELF_LOC_MEM_CFA_OFFSET = 12,        // memory at CFA + Offset
    ELF_LOC_PARENT_VALUE_OFFSET = 13,   // parent object's value + Offset
    ELF_LOC_PARENT_LOC_OFFSET = 14,     // parent object's location + Offset (member)
    ELF_LOC_ENTRY_VALUE = 15,           // inner location's value on function entry
    ELF_LOC_STACK_VALUE = 16,           // inner location taken as the value itself
    // A value computed from registers, entry values and constants: Value is the number of its
    // program (program/reader/handles/LocProgram.h), Size as for the other kinds.
    ELF_LOC_COMPUTED_VALUE = 17,
    ELF_LOC_KIND_LAST = ELF_LOC_COMPUTED_VALUE,
};

// Pseudo registers of register tables.
enum : U32
{
    ELF_REG_UNDEFINED = 1034,  // the register's value is unknown
    ELF_REG_SAME_VALUE = 1035, // the register keeps its value from the callee
};

enum
{
    ELF_LOC_MAX_PIECES = 2,
    ELF_LOC_VALUE_BYTES = 8,
};

struct ELF_SYM_LOC_PIECE
{
    U32 Kind;      // ELF_SYM_LOC_KIND
    U64 Address;   // kinds 2 and 3
    U64 Size;      // bytes covered; 0 means the whole object
    U32 Register;  // target DWARF numbering (kinds 4 and 5)
    I64 Offset;    // added to the base the kind names
    U64 Value;     // kind 1: a number, or up to 8 raw bytes in target byte order
    U32 InnerKind; // nested location of kinds 6, 15 and 16
    U64 InnerAddress;
    U64 InnerRegister;
    I64 InnerOffset;
};

struct ELF_SYM_LOC
{
    U32 Count; // pieces in use, 0 to 2; 0 means no location
    ELF_SYM_LOC_PIECE Pieces[ELF_LOC_MAX_PIECES];
};

typedef QList<ELF_SYM_LOC> ELF_SYM_LOCS;

static_assert(sizeof(ELF_SYM_LOC_PIECE) == 80, "location piece size");
static_assert(offsetof(ELF_SYM_LOC_PIECE, Address) == 8);
static_assert(offsetof(ELF_SYM_LOC_PIECE, Size) == 16);
static_assert(offsetof(ELF_SYM_LOC_PIECE, Register) == 24);
static_assert(offsetof(ELF_SYM_LOC_PIECE, Offset) == 32);
static_assert(offsetof(ELF_SYM_LOC_PIECE, Value) == 40);
static_assert(offsetof(ELF_SYM_LOC_PIECE, InnerKind) == 48);
static_assert(offsetof(ELF_SYM_LOC_PIECE, InnerAddress) == 56);
static_assert(offsetof(ELF_SYM_LOC_PIECE, InnerRegister) == 64);
static_assert(offsetof(ELF_SYM_LOC_PIECE, InnerOffset) == 72);
static_assert(offsetof(ELF_SYM_LOC, Pieces) == 8);
static_assert(sizeof(ELF_SYM_LOC) == 168, "location size");

// The empty location (all zero).
ELF_SYM_LOC ElfLoc_Empty();
// One-piece locations that the symbol table gives.
ELF_SYM_LOC ElfLoc_Const(U64 value);
ELF_SYM_LOC ElfLoc_Memory(U64 address);

// Appends a piece; returns the new count, or -1 when both pieces are in use or
// the location is malformed (nothing changes then).
I32 ElfLoc_AddPiece(ELF_SYM_LOC *location, const ELF_SYM_LOC_PIECE &piece);

// Count 0: no location. A malformed count (above 2) also reads as none.
bool ElfLoc_IsEmpty(const ELF_SYM_LOC &location);
// Count at most 2 and every counted piece of a known kind (0 included). Records
// that come from outside (plug-ins, saved data) are checked with this before use.
bool ElfLoc_IsWellFormed(const ELF_SYM_LOC &location);
// Field-wise equality over the whole record (both pieces, used or not).
bool ElfLoc_Equal(const ELF_SYM_LOC &a, const ELF_SYM_LOC &b);

bool ElfLoc_IsKnownKind(U32 kind);
// Kinds 6, 15 and 16 carry a nested inner location.
bool ElfLoc_KindUsesInner(U32 kind);
// The nested location of kinds 6, 15 and 16 as a piece of its own (Size and Value
// kept): an inner kind 6 keeps its register and offset in the inner fields.
ELF_SYM_LOC_PIECE ElfLoc_InnerPiece(const ELF_SYM_LOC_PIECE &outer);
// A real register, not the pseudo registers 1034 and 1035.
bool ElfLoc_IsRealRegister(U64 reg);
// Needs no frame to be read: kinds 1 to 3, and 4 and 5 on a real register.
bool ElfLoc_IsEvaluatedPiece(const ELF_SYM_LOC_PIECE &piece);

// Raw bytes of an implicit value, in target byte order; at most 8 are kept and
// the rest of the Value is zeroed. Returns the number of bytes stored.
I32 ElfLoc_SetValueBytes(ELF_SYM_LOC_PIECE *piece, const U8 *bytes, U32 count);
// Copies the 8 value bytes into `bytes` (8 bytes of room).
void ElfLoc_GetValueBytes(const ELF_SYM_LOC_PIECE &piece, U8 *bytes);

// Registers ELF_SYM_HANDLE, ELF_SYM_LOC and ELF_SYM_LOCS for queued signals.
void ElfLoc_RegisterMetaTypes();

Q_DECLARE_METATYPE(ELF_SYM_LOC)
