/*
 * Builds, checks, compares and takes apart location records. The builders start from ElfLoc_Empty,
 * so fields they do not set are zero; ElfLoc_Equal depends on that, because it compares unused
 * pieces too. A location nested in a piece is lifted out by ElfLoc_InnerPiece and can then go
 * through the same piece code as a top-level one. Apart from the Qt type registration, the
 * functions work only on their arguments and keep no state.
 */
#include "program/reader/handles/SymLocation.h"

#include <cstring>

ELF_SYM_LOC ElfLoc_Empty()
{
    ELF_SYM_LOC location;
    // memset rather than = {} so the padding is zero too: the record is copied
    // byte for byte into plug-in and saved-data buffers.
    std::memset(&location, 0, sizeof(location));
    return location;
}

ELF_SYM_LOC ElfLoc_Const(U64 value)
{
    ELF_SYM_LOC location = ElfLoc_Empty();
    location.Count = 1;
    location.Pieces[0].Kind = ELF_LOC_CONST;
    location.Pieces[0].Value = value;
    return location;
}

ELF_SYM_LOC ElfLoc_Memory(U64 address)
{
    ELF_SYM_LOC location = ElfLoc_Empty();
    location.Count = 1;
    location.Pieces[0].Kind = ELF_LOC_MEMORY;
    location.Pieces[0].Address = address;
    return location;
}

I32 ElfLoc_AddPiece(ELF_SYM_LOC *location, const ELF_SYM_LOC_PIECE &piece)
{
    if (!location || location->Count >= ELF_LOC_MAX_PIECES)
        return -1;
    location->Pieces[location->Count] = piece;
    location->Count++;
    return I32(location->Count);
}

bool ElfLoc_IsEmpty(const ELF_SYM_LOC &location)
{
    return location.Count == 0 || location.Count > ELF_LOC_MAX_PIECES;
}

bool ElfLoc_IsWellFormed(const ELF_SYM_LOC &location)
{
    // The count is checked first because it bounds the loop below: a count of 3 would read past
    // the two-piece array.
    if (location.Count > ELF_LOC_MAX_PIECES)
        return false;
    for (U32 i = 0; i < location.Count; i++) {
        const ELF_SYM_LOC_PIECE &piece = location.Pieces[i];
        if (!ElfLoc_IsKnownKind(piece.Kind))
            return false;
        if (ElfLoc_KindUsesInner(piece.Kind) && piece.InnerKind != 0 && !ElfLoc_IsKnownKind(piece.InnerKind))
            return false;
    }
    return true;
}

// Compares field by field, not with memcmp: the padding after Kind, Register and InnerKind may
// differ between two equal pieces.
static bool PiecesEqual(const ELF_SYM_LOC_PIECE &a, const ELF_SYM_LOC_PIECE &b)
{
    return a.Kind == b.Kind && a.Address == b.Address && a.Size == b.Size && a.Register == b.Register &&
           a.Offset == b.Offset && a.Value == b.Value && a.InnerKind == b.InnerKind &&
           a.InnerAddress == b.InnerAddress && a.InnerRegister == b.InnerRegister &&
           a.InnerOffset == b.InnerOffset;
}

// Leftover data in a piece beyond Count makes two records unequal, so a record whose Count is
// lowered must have the freed piece zeroed.
bool ElfLoc_Equal(const ELF_SYM_LOC &a, const ELF_SYM_LOC &b)
{
    if (a.Count != b.Count)
        return false;
    for (U32 i = 0; i < ELF_LOC_MAX_PIECES; i++)
        if (!PiecesEqual(a.Pieces[i], b.Pieces[i]))
            return false;
    return true;
}

bool ElfLoc_IsKnownKind(U32 kind)
{
    return kind <= ELF_LOC_KIND_LAST;
}

bool ElfLoc_KindUsesInner(U32 kind)
{
    return kind == ELF_LOC_MEM_REGISTER_OFFSET || kind == ELF_LOC_ENTRY_VALUE || kind == ELF_LOC_STACK_VALUE;
}

// The outer Offset is not carried over. It applies to the value found at the inner location, so
// the caller still has to add it.
ELF_SYM_LOC_PIECE ElfLoc_InnerPiece(const ELF_SYM_LOC_PIECE &outer)
{
    ELF_SYM_LOC_PIECE piece = {};
    piece.Kind = outer.InnerKind;
    piece.Size = outer.Size;
    piece.Value = outer.Value;
    // A nested kind 6 needs an inner location of its own, for which there is no third level of
    // fields. It is therefore rebuilt as memory at register plus offset (inner kind 5).
    if (outer.InnerKind == ELF_LOC_MEM_REGISTER_OFFSET) {
        piece.InnerKind = ELF_LOC_REGISTER_OFFSET;
        piece.InnerRegister = outer.InnerRegister;
        piece.InnerOffset = outer.InnerOffset;
        return piece;
    }
    piece.Address = outer.InnerAddress;
    // InnerRegister has 64 bits and Register 32. A number that does not fit becomes the undefined
    // register, as plain truncation would turn 0x100000005 into register 5.
    piece.Register = outer.InnerRegister > 0xFFFFFFFFull ? ELF_REG_UNDEFINED : U32(outer.InnerRegister);
    piece.Offset = outer.InnerOffset;
    return piece;
}

bool ElfLoc_IsRealRegister(U64 reg)
{
    return reg != ELF_REG_UNDEFINED && reg != ELF_REG_SAME_VALUE;
}

bool ElfLoc_IsEvaluatedPiece(const ELF_SYM_LOC_PIECE &piece)
{
    switch (piece.Kind) {
    case ELF_LOC_CONST:
    case ELF_LOC_MEMORY:
    case ELF_LOC_MEMORY_OFFSET:
        return true;
    case ELF_LOC_REGISTER:
    case ELF_LOC_REGISTER_OFFSET:
        return ElfLoc_IsRealRegister(piece.Register);
    default:
        return false;
    }
}

I32 ElfLoc_SetValueBytes(ELF_SYM_LOC_PIECE *piece, const U8 *bytes, U32 count)
{
    if (!piece)
        return -1;
    // The bytes pass through a zeroed buffer, so 3 given bytes leave the other 5 bytes of Value
    // zero and not stale. Null bytes clear Value and give 0.
    U8 raw[ELF_LOC_VALUE_BYTES] = {};
    U32 kept = count < U32(ELF_LOC_VALUE_BYTES) ? count : U32(ELF_LOC_VALUE_BYTES);
    if (bytes && kept)
        std::memcpy(raw, bytes, kept);
    else
        kept = 0;
    std::memcpy(&piece->Value, raw, sizeof(raw));
    return I32(kept);
}

void ElfLoc_GetValueBytes(const ELF_SYM_LOC_PIECE &piece, U8 *bytes)
{
    if (bytes)
        std::memcpy(bytes, &piece.Value, ELF_LOC_VALUE_BYTES);
}

// Qt finds the type of a queued argument by name, so this has to run before the first queued
// signal that carries one of these types.
void ElfLoc_RegisterMetaTypes()
{
    qRegisterMetaType<ELF_SYM_HANDLE>("ELF_SYM_HANDLE");
    qRegisterMetaType<ELF_SYM_LOC>("ELF_SYM_LOC");
    qRegisterMetaType<ELF_SYM_LOCS>("ELF_SYM_LOCS");
}
