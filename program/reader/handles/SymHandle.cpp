/*
 * Packs a file slot and an entry key or symbol index into one tagged number and takes it apart
 * again. The makers answer 0 for input they refuse, which lacks the tag and so fails decoding too.
 * Each query relies on ElfHandle_Decode for its checks.
 */
#include "program/reader/handles/SymHandle.h"

ELF_SYM_HANDLE ElfHandle_MakeDie(U32 slot, U64 key)
{
    // A key bit above 48 would spill into the slot: bit 49 set with slot 0 would decode as slot 1.
    if (slot >= ELF_HANDLE_SLOT_COUNT || key == 0 || (key & ~ELF_HANDLE_KEY_MASK))
        return 0;
    // Slot 1 with key 0x1000000000010 gives 0xB233000000000010.
    return ELF_HANDLE_TAG | (U64(slot) << ELF_HANDLE_SLOT_SHIFT) | key;
}

ELF_SYM_HANDLE ElfHandle_MakeSym(U32 slot, U32 index)
{
    if (slot >= ELF_HANDLE_SLOT_COUNT)
        return 0;
    return ELF_HANDLE_TAG | ELF_HANDLE_ELF_SYMBOL | (U64(slot) << ELF_HANDLE_SLOT_SHIFT) | index;
}

I32 ElfHandle_Decode(ELF_SYM_HANDLE handle, ELF_SYM_HANDLE_FIELDS *fields)
{
    if ((handle & ELF_HANDLE_TAG_MASK) != ELF_HANDLE_TAG || (handle & ELF_HANDLE_SLOT_HIGH))
        return -1;
    ELF_SYM_HANDLE_FIELDS decoded = {};
    decoded.IsElfSymbol = (handle & ELF_HANDLE_ELF_SYMBOL) ? 1 : 0;
    decoded.Slot = U8((handle & ELF_HANDLE_SLOT_MASK) >> ELF_HANDLE_SLOT_SHIFT);
    decoded.Key = handle & ELF_HANDLE_KEY_MASK;
    if (decoded.IsElfSymbol) {
        // A symbol index never exceeds 32 bits; anything above would alias
        // another handle of the same symbol.
        if (decoded.Key > 0xFFFFFFFFull)
            return -1;
    } else {
        if (decoded.Key == 0)
            return -1;
        decoded.DebugInfo = (decoded.Key & ELF_HANDLE_DEBUG_INFO) ? 1 : 0;
    }
    // Written only on success, so the queries must test the result before they read their
    // uninitialised fields.
    if (fields)
        *fields = decoded;
    return 0;
}

bool ElfHandle_IsWellFormed(ELF_SYM_HANDLE handle)
{
    return ElfHandle_Decode(handle, nullptr) == 0;
}

bool ElfHandle_IsDie(ELF_SYM_HANDLE handle)
{
    ELF_SYM_HANDLE_FIELDS fields;
    return ElfHandle_Decode(handle, &fields) == 0 && !fields.IsElfSymbol;
}

bool ElfHandle_IsElfSym(ELF_SYM_HANDLE handle)
{
    ELF_SYM_HANDLE_FIELDS fields;
    return ElfHandle_Decode(handle, &fields) == 0 && fields.IsElfSymbol;
}

I32 ElfHandle_Slot(ELF_SYM_HANDLE handle)
{
    ELF_SYM_HANDLE_FIELDS fields;
    return ElfHandle_Decode(handle, &fields) == 0 ? I32(fields.Slot) : -1;
}

U64 ElfHandle_DieKey(ELF_SYM_HANDLE handle)
{
    ELF_SYM_HANDLE_FIELDS fields;
    return ElfHandle_Decode(handle, &fields) == 0 && !fields.IsElfSymbol ? fields.Key : 0;
}

I64 ElfHandle_SymIndex(ELF_SYM_HANDLE handle)
{
    ELF_SYM_HANDLE_FIELDS fields;
    // Index 0 is valid, so failure needs -1, unlike the 0 of ElfHandle_DieKey.
    return ElfHandle_Decode(handle, &fields) == 0 && fields.IsElfSymbol ? I64(fields.Key) : -1;
}
