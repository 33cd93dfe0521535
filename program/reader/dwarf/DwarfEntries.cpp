// Debug-information entries by key: the entry table of the debug state holds the
// registered entry object and the information record of every entry offset.

#include "program/reader/dwarf/DwarfEntries.h"

#include "program/reader/dwarf/DwarfAttributes.h"
#include "program/reader/dwarf/DwarfEntryTable.h"
#include "program/reader/dwarf/DwarfNavigation.h"
#include "program/reader/dwarf/ElfDebugInfo.h"
#include "program/reader/elf/ElfFile.h"

#include "foundation/StrPrintf.h"

#include <libdwarf/dwarf.h>

#include <cstddef>
#include <cstring>

namespace {

// While a binding is set, this thread resolves entries through it: ELFAPI_GetFileOfDie answers its
// File without searching the file table, and DropError falls back on its Dbg. Null returns the
// thread to the open files. The pointer is borrowed, so the binding must live until
// ElfEntries_BindWalker replaces it.
thread_local const ELF_WALKER_BINDING *t_walker = nullptr;

// Message arguments live in a small rotation so that a record's texts stay
// valid while the log callback runs.
char g_argTexts[8][48];
// Eight texts are valid at a time; the ninth overwrites the first. A report with two texts
// therefore keeps them until four more such reports have been made.
int g_argTextNext = 0;

// The slot's address travels as a number because report arguments are plain U64 values; the text
// must be read before the rotation comes round to its slot.
U64 TextArg(const char *text)
{
    char *slot = g_argTexts[g_argTextNext];
    g_argTextNext = (g_argTextNext + 1) % 8;
    ELFAPI_CopyString(slot, text, sizeof(g_argTexts[0]));
    return U64(reinterpret_cast<uintptr_t>(slot));
}

ELF_DEBUG_STATE *DebugOf(const ELF_FILE *file)
{
    // The table test comes first so that `file` is dereferenced after it is known to be an open
    // file. The key queries pass through here, and a file whose entry lists are not created yet
    // answers them like one without debug information.
    if (!ElfApi_InTable(file) || !file->Debug || !file->Debug->ListsCreated)
        return nullptr;
    return file->Debug;
}

// Slot of a key in the offset space, -1 when outside.
I64 SlotOf(const ELF_DEBUG_STATE *debug, U64 key)
{
    // Both sections share one slot space, ".debug_info" first. With DebugInfoSize 0x1000, offset
    // 0x20 gets slot 0x20 as an info key and slot 0x1020 as a types key. The bounds test keeps an
    // info offset of 0x1000 or more from landing in a types slot.
    const U64 offset = ElfDie_KeyOffset(key);
    if (ElfDie_KeyIsInfo(key))
        return offset < debug->DebugInfoSize ? I64(offset) : -1;
    return offset < debug->DebugTypesSize ? I64(debug->DebugInfoSize + offset) : -1;
}

// The record of a key; made when `create` is set and there is none yet.
ELF_ENTRY_RECORD *RecordOf(const ELF_DEBUG_STATE *debug, U64 key, bool create = false)
{
    const I64 slot = SlotOf(debug, key);
    return slot < 0 ? nullptr : ElfEntryTable_Find(debug, U64(slot), create);
}

// The record that holds an information record (its only member).
ELF_ENTRY_RECORD *RecordOfInfo(ELF_DIE_INFO *info)
{
    // The cast holds as long as Info is the first and sole member; a field added to the record
    // stops the build here. `info` must be one that sits in a record, as ELFAPI_GetDieInfo returns
    // it, not a copy.
    static_assert(offsetof(ELF_ENTRY_RECORD, Info) == 0 && sizeof(ELF_ENTRY_RECORD) == sizeof(ELF_DIE_INFO));
    return reinterpret_cast<ELF_ENTRY_RECORD *>(info);
}

// A library handle to free errors with when the caller has none at hand.
Dwarf_Debug AnyDbg()
{
    for (ELF_FILE *file : ElfApi_State().Files)
        if (file && file->Debug && file->Debug->Dbg)
            return file->Debug->Dbg;
    return nullptr;
}

void DropError(Dwarf_Debug dbg, Dwarf_Error error)
{
    // The handle is the caller's, else the bound walker's, else that of the first open file that
    // has one. A null error is normal: the library makes no error object for DW_DLV_NO_ENTRY.
    if (error)
        dwarf_dealloc(dbg ? dbg : t_walker ? t_walker->Dbg : AnyDbg(), error, DW_DLA_ERROR);
}

// Offset of the unit whose header the library read last (for report 53).
U64 CurrentUnitOffset(Dwarf_Debug dbg, bool isInfo, bool *known)
{
    *known = false;
    Dwarf_Die root = nullptr;
    Dwarf_Error error = nullptr;
    // Asking for the current unit's root does not move the unit iteration.
    if (dwarf_siblingof_b(dbg, nullptr, isInfo, &root, &error) != DW_DLV_OK) {
        DropError(dbg, error);
        return 0;
    }
    Dwarf_Off offset = 0;
    if (dwarf_dieoffset(root, &offset, &error) == DW_DLV_OK)
        *known = true;
    // After a successful offset query the error is still null and this does nothing. The root was
    // made for this question alone, so it is freed here; on failure `known` stays false and the
    // report leaves the unit out.
    DropError(dbg, error);
    dwarf_dealloc_die(root);
    return offset;
}

void ReportDieAtOffset(Dwarf_Debug dbg, U64 offset, bool isInfo)
{
    bool known = false;
    U64 unit = dbg ? CurrentUnitOffset(dbg, isInfo, &known) : 0;
    // Two 64-bit values in hexadecimal with prefixes and the plus sign take 37 characters, which
    // fits. Both numbers are section offsets and are not meant to be added: entry 0x2F in a unit
    // whose root lies at 0xB prints as 0x2F+0xB.
    char text[48];
    if (known)
        Str_snprintf(text, sizeof(text), "0x%llX+0x%llX", (unsigned long long)offset,
                     (unsigned long long)unit);
    else
        Str_snprintf(text, sizeof(text), "0x%llX", (unsigned long long)offset);
    U64 args[2] = {TextArg(text), TextArg(isInfo ? "debug.info" : "debug.types")};
    ELFAPI_ReportWithArgs(ELFAPI_ERR_DIE_AT_OFFSET, ELFAPI_FLAGS_WARNING, 2, args);
}

ELF_FILE *FileOfDbg(Dwarf_Debug dbg)
{
    if (!dbg)
        return nullptr;
    for (ELF_FILE *file : ElfApi_State().Files)
        if (file && file->Debug && file->Debug->Dbg == dbg)
            return file;
    return nullptr;
}

} // namespace

// ---- Entries by key -----------------------------------------------------------

ELF_DIE_INFO *ELFAPI_GetDieInfo(ELF_FILE *file, U64 key)
{
    ELF_DEBUG_STATE *debug = DebugOf(file);
    if (!debug)
        return nullptr;
    // Makes the record even for an entry that is not registered, because the stepping functions
    // note a parent before registration. A record's existence thus says nothing about
    // registration; its Registered flag does.
    ELF_ENTRY_RECORD *record = RecordOf(debug, key, true);
    return record ? &record->Info : nullptr;
}

void ELFAPI_PrefetchDieInfo(const ELF_FILE *file, U64 key)
{
    const ELF_DEBUG_STATE *debug = DebugOf(file);
    const I64 slot = debug ? SlotOf(debug, key) : -1;
    if (slot >= 0)
        ElfEntryTable_Prefetch(debug, U64(slot));
}

// Can return a record that was made just to note a parent; its Tag is still 0 then. SearchAncestor
// relies on seeing such records.
const ELF_DIE_INFO *ELFAPI_PeekDieInfo(const ELF_FILE *file, U64 key)
{
    const ELF_DEBUG_STATE *debug = DebugOf(file);
    if (!debug)
        return nullptr;
    const ELF_ENTRY_RECORD *record = RecordOf(debug, key);
    return record ? &record->Info : nullptr;
}

const ELF_DIE_INFO *ELFAPI_PeekRegisteredDieInfo(const ELF_FILE *file, U64 key)
{
    const ELF_DEBUG_STATE *debug = DebugOf(file);
    if (!debug)
        return nullptr;
    const ELF_ENTRY_RECORD *record = RecordOf(debug, key);
    return record && record->Info.Registered ? &record->Info : nullptr;
}

// Makes both the record and its extra on demand. The extra holds the entry object and the two ends
// of a specification link, Definition and SpecTarget.
ELF_DIE_EXTRA *ELFAPI_GetDieExtra(ELF_FILE *file, U64 key)
{
    ELF_DEBUG_STATE *debug = DebugOf(file);
    return debug ? ElfEntryTable_Extra(debug, RecordOf(debug, key, true), true) : nullptr;
}

const ELF_DIE_EXTRA *ELFAPI_PeekDieExtra(const ELF_FILE *file, U64 key)
{
    const ELF_DEBUG_STATE *debug = DebugOf(file);
    return debug ? ElfEntryTable_Extra(debug, RecordOf(debug, key)) : nullptr;
}

Dwarf_Die ELFAPI_GetDieByKey(const ELF_FILE *file, U64 key)
{
    const ELF_DEBUG_STATE *debug = DebugOf(file);
    if (!debug)
        return nullptr;
    ELF_ENTRY_RECORD *record = RecordOf(debug, key);
    if (!record || !record->Info.Registered)
        return nullptr;
    ELF_DIE_EXTRA *extra = ElfEntryTable_Extra(debug, record, true);
    if (!extra)
        return nullptr;
    // An entry registered without its object gets it here on first demand, and later calls return
    // the same pointer. ELFAPI_IsRegisteredDie depends on that identity. The table owns the
    // object, so callers must not free it. A failed read leaves the slot null, and the next call
    // tries again.
    if (!extra->Die)
        extra->Die = ELFAPI_ReadDie(debug->Dbg, ElfDie_KeyOffset(key), ElfDie_KeyIsInfo(key), true);
    return extra->Die;
}

// Compares without loading anything, unlike ELFAPI_IsRegisteredDie, which may read the entry in
// order to compare.
bool ElfEntries_HoldsDie(const ELF_FILE *file, U64 key, Dwarf_Die die)
{
    const ELF_DIE_EXTRA *extra = die ? ELFAPI_PeekDieExtra(file, key) : nullptr;
    return extra && extra->Die == die;
}

void ElfEntries_DropDie(const ELF_FILE *file, U64 key)
{
    const ELF_DEBUG_STATE *debug = DebugOf(file);
    ELF_DIE_EXTRA *extra = debug ? ElfEntryTable_Extra(debug, RecordOf(debug, key)) : nullptr;
    if (!extra || !extra->Die)
        return;
    // The entry stays registered, so ELFAPI_GetDieByKey reads a new object when asked again.
    // Pointers handed out before this call are dead afterwards.
    dwarf_dealloc_die(extra->Die);
    extra->Die = nullptr;
}

Dwarf_Die ELFAPI_GetDie(ELF_FILE *file, U64 offset, bool isInfo)
{
    // Offset 0 must not reach ELFAPI_ReadDie, which takes it as a request for the current unit's
    // root; the answer would then depend on how far the unit iteration has come.
    if (offset == 0)
        return nullptr;
    const U64 key = ElfDie_MakeKey(offset, isInfo);
    ELF_DEBUG_STATE *debug = DebugOf(file);
    if (!debug || SlotOf(debug, key) < 0)
        return nullptr;
    if (Dwarf_Die die = ELFAPI_GetDieByKey(file, key))
        return die;
    Dwarf_Die die = ELFAPI_ReadDie(debug->Dbg, offset, isInfo, true);
    if (!die)
        return nullptr;
    // The object is handed out once the table owns it. If the library answered with an entry at
    // another offset, or registration fails, nobody would own it, so it is freed.
    if (ELFAPI_GetDieOffset(die) != offset || ELFAPI_RegisterDie(file, die) != 1) {
        dwarf_dealloc_die(die);
        return nullptr;
    }
    return die;
}

Dwarf_Die ELFAPI_GetDieOfKey(ELF_FILE *file, U64 key)
{
    return ELFAPI_GetDie(file, ElfDie_KeyOffset(key), ElfDie_KeyIsInfo(key));
}

Dwarf_Die ELFAPI_ReadDie(Dwarf_Debug dbg, U64 offset, bool isInfo, bool makeUnitCurrent, bool *noEntry)
{
    // The library finds the unit of an offset by itself (it keeps its own table
    // of unit contexts), so making the unit current needs nothing more here.
    (void)makeUnitCurrent;
    if (noEntry)
        *noEntry = false;
    if (!dbg)
        return nullptr;
    Dwarf_Die die = nullptr;
    Dwarf_Error error = nullptr;
    // Offset 0 asks for the root of the unit whose header was read last; any other offset is
    // looked up directly in the section that `isInfo` names.
    int result = offset == 0 ? dwarf_siblingof_b(dbg, nullptr, isInfo, &die, &error)
                             : dwarf_offdie_b(dbg, offset, isInfo, &die, &error);
    if (result == DW_DLV_OK)
        return die;
    // A missing entry is not reported. Null is returned here as for a failure, so a caller that
    // must tell the two apart passes `noEntry`.
    if (result == DW_DLV_NO_ENTRY) {
        if (noEntry)
            *noEntry = true;
        return nullptr;
    }
    if (offset == 0 && error) {
        // The name of the library call has to be in the arguments before the report is sent. A
        // failure at offset 0 gives two reports, the library's own and then the one with the
        // offset; at other offsets the library's error is dropped and the second stands alone.
        ELF_DWARF_ERROR_ARGS *args = ELFAPI_GetDwarfErrorArgs();
        args->Args[0] = TextArg("dwarf_siblingof_b");
        ELFAPI_ReportDwarfError(dbg, error);
    } else
        DropError(dbg, error);
    ReportDieAtOffset(dbg, offset, isInfo);
    return nullptr;
}

// Returns 1 when the entry is newly registered, and the object then belongs to the file. With 0
// (null, already registered, or no place in the table) the caller still owns it.
I32 ELFAPI_RegisterDie(ELF_FILE *file, Dwarf_Die die)
{
    if (!die)
        return 0;
    return ElfEntries_RegisterWalked(file, die, ELFAPI_GetDieKey(die), ELFAPI_GetDieTag(die), true);
}

I32 ElfEntries_RegisterWalked(ELF_FILE *file, Dwarf_Die die, U64 key, U16 tag, bool mayHaveSpecification,
                              bool holdObject)
{
    ELF_DEBUG_STATE *debug = DebugOf(file);
    if (!debug || !die)
        return 0;
    // The object is stored before the entry is marked registered, so a full table or an earlier
    // registration ends here with nothing counted. Without `holdObject` the caller keeps `die`,
    // and ELFAPI_GetDieByKey reads another object when one is needed.
    if (holdObject) {
        ELF_ENTRY_RECORD *record = RecordOf(debug, key, true);
        if (!record || record->Info.Registered)
            return 0;
        ELF_DIE_EXTRA *extra = ElfEntryTable_Extra(debug, record, true);
        if (!extra)
            return 0;
        extra->Die = die;
    }
    return ElfEntries_RegisterRead(file, key, tag,
                                   mayHaveSpecification ? ElfEntries_SpecificationTarget(die) : 0);
}

U64 ElfEntries_SpecificationTarget(Dwarf_Die die)
{
    I32 found = 0;
    Dwarf_Attribute attr = ELFAPI_GetAttr(die, DW_AT_specification, &found);
    if (!attr)
        return 0;
    I32 valueFound = 0;
    const U64 target = ELFAPI_GetAttrObjectValue(die, attr, &valueFound);
    dwarf_dealloc_attribute(attr);
    // An attribute whose value cannot be read counts as no specification.
    // ElfEntries_RegisterRecord takes 0 as "no link".
    return valueFound ? target : 0;
}

// Registers from facts already read and needs no entry object; the object is read later, on
// demand.
I32 ElfEntries_RegisterRead(ELF_FILE *file, U64 key, U16 tag, U64 specTarget)
{
    ELF_DEBUG_STATE *debug = DebugOf(file);
    if (!debug)
        return 0;
    ELF_ENTRY_RECORD *record = RecordOf(debug, key, true);
    return record ? ElfEntries_RegisterRecord(file, key, &record->Info, tag, specTarget) : 0;
}

ELF_DIE_EXTRA *ElfEntries_ExtraOfRecord(ELF_FILE *file, ELF_DIE_INFO *info)
{
    ELF_DEBUG_STATE *debug = DebugOf(file);
    return debug && info ? ElfEntryTable_Extra(debug, RecordOfInfo(info), true) : nullptr;
}

bool ElfEntries_HoldWalkedDie(ELF_FILE *file, ELF_DIE_INFO *info, Dwarf_Die die)
{
    // True means the table has taken over `die`; after false the caller still has to free it. An
    // object already held is not replaced, since pointers to it may have been handed out.
    ELF_DIE_EXTRA *extra = info && info->Registered ? ElfEntries_ExtraOfRecord(file, info) : nullptr;
    if (!extra || extra->Die)
        return false;
    extra->Die = die;
    return true;
}

I32 ElfEntries_RegisterRecord(ELF_FILE *file, U64 key, ELF_DIE_INFO *info, U16 tag, U64 specTarget)
{
    ELF_DEBUG_STATE *debug = DebugOf(file);
    if (!debug || !info)
        return 0;
    ELF_ENTRY_RECORD *record = RecordOfInfo(info);
    // The other registration functions end here, so this test keeps DwarfSymbolCount at one per
    // entry. A second registration changes neither the tag nor the links.
    if (record->Info.Registered)
        return 0;
    record->Info.Registered = 1;
    ++debug->DwarfSymbolCount;
    record->Info.Tag = tag;
    if (specTarget) {
        // The target is taken to lie in the same section as the entry. It need not be registered
        // yet: its record is made here, and a later registration leaves the link in place.
        ELF_DIE_EXTRA *targetExtra =
            ELFAPI_GetDieExtra(file, ElfDie_MakeKey(specTarget, ElfDie_KeyIsInfo(key)));
        ELF_DIE_EXTRA *extra = targetExtra ? ELFAPI_GetDieExtra(file, key) : nullptr;
        if (extra) {
            // Links both ways, or not at all when either extra is missing. A definition at 0x200
            // that specifies 0x80 gives 0x80 the Definition 0x200 and 0x200 the SpecTarget 0x80.
            // If several entries name one target, the last one registered stays as its Definition.
            targetExtra->Definition = ElfDie_KeyOffset(key);
            extra->SpecTarget = specTarget;
        }
    }
    return 1;
}

bool ELFAPI_IsRegisteredDie(Dwarf_Die die)
{
    if (!die)
        return false;
    ELF_FILE *file = ELFAPI_GetFileOfDie(die);
    // Compares objects, not offsets: a second object read for the same registered entry is not the
    // registered one and may be freed by its holder.
    return file && ELFAPI_GetDieByKey(file, ELFAPI_GetDieKey(die)) == die;
}

void ELFAPI_FreeDie(Dwarf_Die die)
{
    // Registered entries belong to the file; freeing one here would leave a
    // dangling slot behind.
    if (die && !ELFAPI_IsRegisteredDie(die))
        dwarf_dealloc_die(die);
}

// ---- Facts of an entry object -------------------------------------------------

void ElfEntries_BindWalker(const ELF_WALKER_BINDING *binding)
{
    t_walker = binding;
}

const ELF_WALKER_BINDING *ElfEntries_Walker()
{
    return t_walker;
}

ELF_FILE *ELFAPI_GetFileOfDie(Dwarf_Die die)
{
    if (!die)
        return nullptr;
    if (t_walker)
        return t_walker->File;
    ELF_FILE *candidates[ELFAPI_MAX_FILES];
    int count = 0;
    for (ELF_FILE *file : ElfApi_State().Files)
        if (DebugOf(file) && file->Debug->Dbg)
            candidates[count++] = file;
    if (count <= 1)
        return count ? candidates[0] : nullptr;
    // Two files with debug information: the one that registered the object, else
    // the program file.
    const U64 key = ELFAPI_GetDieKey(die);
    // Both files can have an entry under the same key, so the key alone does not decide; the file
    // must hold this very object.
    for (int i = 0; i < count; ++i)
        if (ELFAPI_GetDieByKey(candidates[i], key) == die)
            return candidates[i];
    ELF_FILE *program = ElfApi_State().ProgramFile;
    for (int i = 0; i < count; ++i)
        if (candidates[i] == program)
            return program;
    return candidates[0];
}

// 0 can stand for failure because a unit header precedes the first entry of a section, so no entry
// has offset 0.
U64 ELFAPI_GetDieOffset(Dwarf_Die die)
{
    if (!die)
        return 0;
    Dwarf_Off offset = 0;
    Dwarf_Error error = nullptr;
    if (dwarf_dieoffset(die, &offset, &error) != DW_DLV_OK) {
        DropError(nullptr, error);
        return 0;
    }
    return offset;
}

bool ELFAPI_IsInfoDie(Dwarf_Die die)
{
    return die && dwarf_get_die_infotypes_flag(die);
}

U64 ELFAPI_GetDieKey(Dwarf_Die die)
{
    return die ? ElfDie_MakeKey(ELFAPI_GetDieOffset(die), ELFAPI_IsInfoDie(die)) : 0;
}

U16 ELFAPI_GetDieTag(Dwarf_Die die)
{
    if (!die)
        return 0;
    Dwarf_Half tag = 0;
    Dwarf_Error error = nullptr;
    if (dwarf_tag(die, &tag, &error) != DW_DLV_OK) {
        DropError(nullptr, error);
        return 0;
    }
    return tag;
}

U16 ELFAPI_GetDieVersion(Dwarf_Die die)
{
    Dwarf_Half version = 0, offsetSize = 0;
    if (!die || dwarf_get_version_of_die(die, &version, &offsetSize) != DW_DLV_OK)
        return 0;
    return version;
}

// ---- Stepping ------------------------------------------------------------------

Dwarf_Die ELFAPI_GetFirstChild(Dwarf_Die die)
{
    ELF_FILE *file = ELFAPI_GetFileOfDie(die);
    if (!file)
        return nullptr;
    Dwarf_Die child = nullptr;
    Dwarf_Error error = nullptr;
    if (dwarf_child(die, &child, &error) != DW_DLV_OK) {
        // An entry without children gives DW_DLV_NO_ENTRY and no error object, so a leaf ends the
        // walk without a report.
        if (error)
            ELFAPI_ReportDwarfError(file->Debug->Dbg, error);
        return nullptr;
    }
    // DWARF entries carry no link to their parent, so it is noted while stepping down. The
    // searches up the tree climb by this field and get no parent for entries that were not reached
    // by stepping.
    if (ELF_DIE_INFO *info = ELFAPI_GetDieInfo(file, ELFAPI_GetDieKey(child)))
        info->Parent = U32(ELFAPI_GetDieOffset(die));
    return child;
}

// Consumes `die`: unless it is registered it is freed here, whether or not a sibling is found, so
// the caller must go on with the result alone. The new entry belongs to the caller until it is
// registered.
Dwarf_Die ELFAPI_GetNextSibling(Dwarf_Die die, bool isInfo)
{
    ELF_FILE *file = ELFAPI_GetFileOfDie(die);
    if (!file)
        return nullptr;
    Dwarf_Debug dbg = file->Debug->Dbg;
    Dwarf_Die sibling = nullptr;
    Dwarf_Error error = nullptr;
    int result = dwarf_siblingof_b(dbg, die, isInfo, &sibling, &error);
    // The parent and the offset must be taken before ELFAPI_FreeDie, which may release the entry
    // they are read from.
    const ELF_DIE_INFO *info = ELFAPI_PeekDieInfo(file, ELFAPI_GetDieKey(die));
    const U64 parent = info ? info->Parent : 0;
    const U64 offset = ELFAPI_GetDieOffset(die);
    ELFAPI_FreeDie(die);
    if (result != DW_DLV_OK) {
        if (error)
            ELFAPI_ReportDwarfError(dbg, error);
        return nullptr;
    }
    // A sibling that does not lie after the entry (a damaged DW_AT_sibling) would
    // make the caller go round in circles.
    if (ELFAPI_GetDieOffset(sibling) <= offset) {
        dwarf_dealloc_die(sibling);
        return nullptr;
    }
    // Siblings share a parent, so the one noted by ELFAPI_GetFirstChild is passed along the whole
    // row. It is 0 when none was noted for the entry before.
    if (ELF_DIE_INFO *siblingInfo = ELFAPI_GetDieInfo(file, ELFAPI_GetDieKey(sibling)))
        siblingInfo->Parent = U32(parent);
    return sibling;
}

// ---- Units ------------------------------------------------------------------------

int ElfDwarf_NextUnitHeader(Dwarf_Debug dbg, bool isInfo, ELF_UNIT_HEADER *header, Dwarf_Error *error)
{
    Dwarf_Unsigned headerLength = 0, typeOffset = 0, nextHeader = 0;
    Dwarf_Half version = 0, addressSize = 0, lengthSize = 0, extensionSize = 0, unitType = 0;
    Dwarf_Off abbrevOffset = 0;
    Dwarf_Sig8 signature;
    // Units without a signature leave this untouched, so clearing it first makes their Signature
    // 0.
    std::memset(&signature, 0, sizeof(signature));
    const int result =
        dwarf_next_cu_header_d(dbg, isInfo, &headerLength, &version, &abbrevOffset, &addressSize, &lengthSize,
                               &extensionSize, &signature, &typeOffset, &nextHeader, &unitType, error);
    *header = ELF_UNIT_HEADER{version, unitType, typeOffset, nextHeader, 0};
    // The signature is copied byte for byte, without conversion. The header is filled even when
    // the call fails, so callers check the result before using it.
    std::memcpy(&header->Signature, signature.signature, sizeof(header->Signature));
    return result;
}

namespace {
// Returns 0 when a further unit became current and -1 both at the end and on failure; a failure is
// also reported.
I32 NextUnit(Dwarf_Debug dbg, bool isInfo)
{
    ELF_UNIT_HEADER header;
    Dwarf_Error error = nullptr;
    if (ElfDwarf_NextUnitHeader(dbg, isInfo, &header, &error) != DW_DLV_OK) {
        if (error)
            ELFAPI_ReportDwarfError(dbg, error);
        return -1;
    }
    ELF_FILE *file = FileOfDbg(dbg);
    // Keeps the highest version among the ".debug_info" units read so far: units of version 4, 5
    // and 3 leave 5. Type units do not count.
    if (isInfo && file && header.Version > file->Debug->DwarfVersion)
        file->Debug->DwarfVersion = header.Version;
    return 0;
}
} // namespace

I32 ELFAPI_NextTypeUnit(Dwarf_Debug dbg)
{
    return NextUnit(dbg, false);
}

I32 ELFAPI_NextCompUnit(Dwarf_Debug dbg)
{
    return NextUnit(dbg, true);
}

Dwarf_Die ELFAPI_GetUnitDie(Dwarf_Die die)
{
    ELF_FILE *file = ELFAPI_GetFileOfDie(die);
    if (!file)
        return nullptr;
    Dwarf_Off unitOffset = 0;
    Dwarf_Error error = nullptr;
    if (dwarf_CU_dieoffset_given_die(die, &unitOffset, &error) == DW_DLV_OK) {
        // A root that the library names but that cannot be loaded also falls through to the climb
        // below, which depends on parents noted during the walk.
        if (Dwarf_Die root = ELFAPI_GetDie(file, unitOffset, ELFAPI_IsInfoDie(die)))
            return root;
    } else
        DropError(file->Debug->Dbg, error);
    const U16 tags[] = {DW_TAG_compile_unit};
    const bool isInfo = ELFAPI_IsInfoDie(die);
    U64 offset = ELFAPI_FindAncestorWithTag(file, ELFAPI_GetDieOffset(die), isInfo, 0, 1, tags);
    return offset ? ELFAPI_GetDie(file, offset, isInfo) : nullptr;
}

// ---- Searches up the tree --------------------------------------------------------

namespace {

// One object is passed by reference through the whole recursion, so Budget counts entries over all
// branches together.
struct ANCESTOR_SEARCH
{
    ELF_FILE *File;
    bool IsInfo;
    I32 TagCount;
    const U16 *Tags;
    I32 Budget;    // entries that may still be looked at
    bool Reported; // report 36 given once per search
};

// Abstract origin of the entry at an offset (loading it when needed); 0 when none.
U64 OriginOffset(ELF_FILE *file, U64 offset, bool isInfo)
{
    // Loading has a lasting effect: ELFAPI_GetDie registers the entry with the file if it was not
    // registered before.
    Dwarf_Die die = ELFAPI_GetDie(file, offset, isInfo);
    if (!die)
        return 0;
    I32 found = 0;
    U64 origin = 0;
    if (Dwarf_Attribute attr = ELFAPI_GetAttr(die, DW_AT_abstract_origin, &found)) {
        // `found` is set anew here, so an origin attribute whose value cannot be read gives 0,
        // like a missing one.
        origin = ELFAPI_GetAttrObjectValue(die, attr, &found);
        dwarf_dealloc_attribute(attr);
    }
    return found ? origin : 0;
}

bool HasTag(const ANCESTOR_SEARCH &search, U16 tag)
{
    for (I32 i = 0; i < search.TagCount; ++i)
        if (search.Tags[i] == tag)
            return true;
    return false;
}

// Tries the entry itself, then its parent, its specification and its abstract origin, and returns
// the first match. Each branch is searched to its end before the next, so a parent's own links are
// followed before this entry's.
U64 SearchAncestor(ANCESTOR_SEARCH &search, U64 offset, I32 depth)
{
    if (offset == 0)
        return 0;
    // Damaged files can link entries in circles; the depth and the number of
    // entries looked at both end the search.
    if (depth >= ELF_DIE_ANCESTOR_DEPTH_MAX || --search.Budget < 0) {
        if (!search.Reported) {
            search.Reported = true;
            ELFAPI_ReportWarning(ELFAPI_ERR_RECURSION_LIMIT);
        }
        return 0;
    }
    const U64 key = ElfDie_MakeKey(offset, search.IsInfo);
    const ELF_DIE_INFO *info = ELFAPI_PeekDieInfo(search.File, key);
    U16 tag = info ? info->Tag : 0;
    if (!tag) {
        // Walked but not kept: the tag comes from the entry itself.
        if (Dwarf_Die die = ELFAPI_GetDie(search.File, offset, search.IsInfo))
            tag = ELFAPI_GetDieTag(die);
        // Asked again because ELFAPI_GetDie may just have made the record that was missing above.
        info = ELFAPI_PeekDieInfo(search.File, key);
    }
    if (tag && HasTag(search, tag))
        return offset;
    if (!info)
        return 0;
    if (info->Parent && info->Parent != offset)
        if (U64 found = SearchAncestor(search, info->Parent, depth + 1))
            return found;
    const ELF_DIE_EXTRA *extra = ELFAPI_PeekDieExtra(search.File, key);
    if (extra && extra->SpecTarget && extra->SpecTarget != offset)
        if (U64 found = SearchAncestor(search, extra->SpecTarget, depth + 1))
            return found;
    // The origin comes last because it needs the entry object and an attribute read, while the
    // parent and the specification are already in the table.
    U64 origin = OriginOffset(search.File, offset, search.IsInfo);
    if (origin && origin != offset)
        return SearchAncestor(search, origin, depth + 1);
    return 0;
}

} // namespace

U64 ELFAPI_FindAncestorWithTag(ELF_FILE *file, U64 offset, bool isInfo, I32 depth, I32 tagCount,
                               const U16 *tags)
{
    if (!DebugOf(file) || !tags || tagCount <= 0)
        return 0;
    // The depth limit alone would not bound the work, since each entry can branch three ways; the
    // budget caps the total. A starting depth from the caller counts towards the limit, and a
    // negative one is taken as 0.
    ANCESTOR_SEARCH search = {file, isInfo, tagCount, tags, 4 * ELF_DIE_ANCESTOR_DEPTH_MAX, false};
    return SearchAncestor(search, offset, depth < 0 ? 0 : depth);
}

bool ELFAPI_IsInFunction(Dwarf_Die die)
{
    ELF_FILE *file = ELFAPI_GetFileOfDie(die);
    if (!file)
        return false;
    const U16 tags[] = {DW_TAG_subprogram, DW_TAG_inlined_subroutine};
    // The search starts at the entry itself, so a function's own entry also counts as being in a
    // function.
    return ELFAPI_FindAncestorWithTag(file, ELFAPI_GetDieOffset(die), ELFAPI_IsInfoDie(die), 0, 2, tags) != 0;
}

namespace {

// Chain is the path being explored, and later branches overwrite it; Best keeps a copy of the
// longest path seen.
struct SCOPE_CHAIN_SEARCH
{
    ELF_FILE *File;
    bool IsInfo;
    U64 Chain[ELF_DIE_SCOPE_CHAIN_MAX];
    U64 Best[ELF_DIE_SCOPE_CHAIN_MAX];
    I32 BestLength;
    I32 Budget;
};

// Side steps (specification, origin) do not add a level; they are bounded by
// their own count and by the budget so that circles end.
void ExploreScopes(SCOPE_CHAIN_SEARCH &search, U64 offset, I32 level, I32 sideSteps)
{
    if (--search.Budget < 0)
        return;
    // The strict comparison lets the first chain of a given length win, so the path through
    // parents is preferred to an equally long one through a specification or origin.
    if (level > search.BestLength) {
        std::memcpy(search.Best, search.Chain, sizeof(U64) * level);
        search.BestLength = level;
    }
    const U64 key = ElfDie_MakeKey(offset, search.IsInfo);
    const ELF_DIE_INFO *info = ELFAPI_PeekDieInfo(search.File, key);
    if (!info)
        return;
    // The level test keeps the write inside Chain and, with it, BestLength within the size of
    // Best.
    if (info->Parent && info->Parent != offset && level < ELF_DIE_SCOPE_CHAIN_MAX) {
        search.Chain[level] = info->Parent;
        ExploreScopes(search, info->Parent, level + 1, 0);
    }
    if (sideSteps >= 8)
        return;
    const ELF_DIE_EXTRA *extra = ELFAPI_PeekDieExtra(search.File, key);
    const U64 spec = extra ? extra->SpecTarget : 0;
    // Keeping the level lets the target's scopes replace the entry's own. A method defined at unit
    // level has the chain {unit}; through its declaration it becomes {class, namespace, unit}, and
    // the longer one is kept.
    if (spec && spec != offset)
        ExploreScopes(search, spec, level, sideSteps + 1);
    const U64 origin = OriginOffset(search.File, offset, search.IsInfo);
    if (origin && origin != offset)
        ExploreScopes(search, origin, level, sideSteps + 1);
}

} // namespace

I32 ELFAPI_GetScopeChain(Dwarf_Die die, ELF_SYM_HANDLE *handles)
{
    ELF_FILE *file = ELFAPI_GetFileOfDie(die);
    if (!file)
        return 0;
    SCOPE_CHAIN_SEARCH search = {};
    search.File = file;
    search.IsInfo = ELFAPI_IsInfoDie(die);
    search.Budget = 4096;
    ExploreScopes(search, ELFAPI_GetDieOffset(die), 0, 0);
    // Handles run from the innermost scope outwards. `handles` may be null to ask for the length
    // alone; otherwise it needs room for ELF_DIE_SCOPE_CHAIN_MAX entries.
    if (handles)
        for (I32 i = 0; i < search.BestLength; ++i)
            handles[i] = ELFAPI_MakeDieHandle(file, ElfDie_MakeKey(search.Best[i], search.IsInfo));
    return search.BestLength;
}

// ---- Lists of entry keys ------------------------------------------------------------

namespace {
// Room of a fresh list: most lists hold a few keys.
constexpr U32 DIE_LIST_FIRST_CAPACITY = 4;
// The most keys a list holds (its keys stay one arena piece of 32-bit size).
constexpr U32 DIE_LIST_MAX_KEYS = 0xFFFFFFFFu / sizeof(U64);
} // namespace

ELF_DIE_LIST *ElfDieList_Create(ARENA *arena)
{
    ELF_DIE_LIST *list = Arena_AllocArray<ELF_DIE_LIST>(arena, 1);
    U64 *keys = list ? Arena_AllocArray<U64>(arena, DIE_LIST_FIRST_CAPACITY) : nullptr;
    if (!keys)
        return nullptr;
    list->Keys = keys;
    list->Capacity = DIE_LIST_FIRST_CAPACITY;
    return list;
}

bool ElfDieList_Add(ARENA *arena, ELF_DIE_LIST *list, U64 key)
{
    if (list->Count == list->Capacity) {
        // Keeps the doubled size within 32 bits. Capacities run 4, 8, 16 and so on; at 268435456
        // keys (2 GiB) the limit of 268435455 is passed and the list stops growing, as the next
        // doubling would need 4 GiB, which wraps to 0 in a U32.
        if (list->Capacity > DIE_LIST_MAX_KEYS / 2)
            return false;
        const U32 capacity = list->Capacity * 2;
        void *keys = Arena_Grow(arena, list->Keys, U32(list->Capacity * sizeof(U64)),
                                U32(capacity * sizeof(U64)), alignof(U64));
        // A failed growth leaves the list as it was, with its keys and capacity intact; just the
        // new key is missing.
        if (!keys)
            return false;
        // The keys may have moved, so a pointer into Keys must not be kept across an Add.
        list->Keys = static_cast<U64 *>(keys);
        list->Capacity = capacity;
    }
    list->Keys[list->Count++] = key;
    return true;
}
