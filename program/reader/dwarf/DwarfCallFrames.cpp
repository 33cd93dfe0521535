// Reads the call-frame information of a file: the FDE ranges, the return-address register and
// the statistics counts at open, and the library's CIE and FDE lists when unwinding needs them.

#include "program/reader/dwarf/DwarfCallFrames.h"

#include "program/reader/dwarf/DwarfAttributes.h"
#include "program/reader/dwarf/DwarfLeb128.h"
#include "program/reader/dwarf/ElfDebugInfo.h"
#include "program/reader/elf/ElfFile.h"
#include "program/reader/elf/ElfObjectAccess.h"

#include <libdwarf/dwarf.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {
// The queries below get the frame state through here and take null as a file without call frames,
// so they answer 0, -1 or null rather than fail. The table check comes first, so a file pointer
// that is not in the table is not dereferenced here.
ELF_FRAME_STATE *Frames(const ELF_FILE *file)
{
    return ElfApi_InTable(file) && file->Debug ? file->Debug->Frames : nullptr;
}

// The library counts in signed numbers. Zero and negative both become 0, so a count of -1 cannot
// turn into 4294967295 entries.
U32 Count(Dwarf_Signed count)
{
    return count > 0 ? U32(count) : 0;
}

// Compares the count with the bytes left instead of adding it to the cursor, since a huge count
// read from the file could wrap the pointer. With 3 bytes left, a count of 4 fails and the cursor
// stays put; a count of 3 lands exactly on `end`. The cursor must not be past `end` on entry.
bool Skip(const U8 **cursor, const U8 *end, U64 count)
{
    if (U64(end - *cursor) < count)
        return false;
    *cursor += count;
    return true;
}

// A ULEB128 shows its length only by being read, so each value is decoded and dropped. When the
// second of two fails, the first has already been consumed, so callers give up on the stream
// instead of retrying.
bool SkipUlebs(const U8 **cursor, const U8 *end, int count)
{
    U64 ignored;
    for (int i = 0; i < count; ++i)
        if (!ElfLeb_ReadUleb(cursor, end, &ignored))
            return false;
    return true;
}

// A ULEB128 length followed by that many bytes.
bool SkipBlock(const U8 **cursor, const U8 *end)
{
    U64 length = 0;
    return ElfLeb_ReadUleb(cursor, end, &length) && Skip(cursor, end, length);
}

// The index of the one section with this name; -1 when there is none or more than one.
I32 OnlySectionNamed(const ELF_FILE *file, const char *name)
{
    I32 found = -1;
    for (U32 i = 0; i < ELFAPI_GetSectionCount(file); ++i) {
        const char *sectionName = ELFAPI_GetSectionName(file, i);
        if (!sectionName || std::strcmp(sectionName, name) != 0)
            continue;
        // A second match makes the name ambiguous, and the caller then leaves the section to the
        // library rather than pick one.
        if (found >= 0)
            return -1;
        found = I32(i);
    }
    return found;
}

// Reads the FDE ranges of ".debug_frame" into the frame state; false where the file's frames
// are left to the library: an ".eh_frame" (its pointer encodings are not read here), a section
// the library may see otherwise than its bytes (compressed, in a group, named twice), or what
// the reader declines.
bool ReadRanges(ELF_FILE *file, ELF_FRAME_STATE *frames)
{
    // The counts and indexes cover both frame sections together, so the ranges of ".debug_frame"
    // alone would be incomplete here. The mere presence of an ".eh_frame" is enough to decline.
    if (ELFAPI_FindSectionByName(file, ".eh_frame") >= 0)
        return false;
    const I32 index = OnlySectionNamed(file, ".debug_frame");
    if (index < 0 || (ELFAPI_GetSectionFlags(file, U32(index)) & (SHF_COMPRESSED | SHF_GROUP)) != 0)
        return false;
    // The bytes and size that the object access gives the library (ElfObjectAccess.cpp).
    Dwarf_Obj_Access_Section described = {};
    int accessError = 0;
    if (ELFAPI_GetSectionInfoCb(file, Dwarf_Half(index), &described, &accessError) != DW_DLV_OK)
        return false;
    ELF_FRAME_SECTION section = {};
    section.Data = ELFAPI_GetSectionData(file, U32(index));
    // The size comes from the description the library gets and the data from the file's section.
    // The check below rejects a size larger than the section's bytes in the file, so the reader
    // cannot run past them.
    section.Size = described.size;
    section.BigEndian = ELFAPI_GetByteOrderCb(file) == DW_OBJECT_MSB;
    section.PointerSize = ELFAPI_GetOffsetSizeCb(file);
    // The same limit that ElfDebug_ParseCallFrames sets as the library's rule table size, so both
    // ways of reading work to one bound for registers.
    section.MaxReturnRegister = ELF_FRAME_LIBRARY_RULES;
    if (!section.Data || section.Size == 0 || section.Size > ELFAPI_GetSectionFileSize(file, U32(index)))
        return false;
    frames->RangesRead = ElfFrameRanges_Read(section, &frames->Ranges) == ELF_FRAME_RANGES_READ;
    return frames->RangesRead;
}

// The library's list of ".debug_frame" into the frame state; the result, with the error
// left to the caller.
int ReadDebugList(Dwarf_Debug dbg, ELF_FRAME_STATE *frames, Dwarf_Error *error)
{
    // The result has three outcomes: DW_DLV_OK, DW_DLV_NO_ENTRY when there is nothing to read, and
    // DW_DLV_ERROR. The open treats the last two differently.
    return dwarf_get_fde_list(dbg, &frames->Cies, &frames->CieCount, &frames->Fdes, &frames->FdeCount, error);
}

// The library's list of ".eh_frame" into the frame state. A damaged ".eh_frame" costs its
// own descriptions only: the error goes out here and the list stays empty.
int ReadEhList(Dwarf_Debug dbg, ELF_FRAME_STATE *frames)
{
    Dwarf_Error error = nullptr;
    const int result = dwarf_get_fde_list_eh(dbg, &frames->EhCies, &frames->EhCieCount, &frames->EhFdes,
                                             &frames->EhFdeCount, &error);
    // Null pointers and zero counts keep ElfDebug_FreeCallFrames from releasing a failed list, and
    // keep the counts and lookups from using it.
    if (result == DW_DLV_ERROR) {
        ELFAPI_ReportDwarfError(dbg, error);
        frames->EhCies = nullptr;
        frames->EhFdes = nullptr;
        frames->EhCieCount = frames->EhFdeCount = 0;
    }
    return result;
}

// Reads the library's lists where the open did not (DwarfCallFrames.h says who may call).
// A list the library cannot read stays empty; the error goes out as at open.
void ReadLibraryLists(const ELF_FILE *file, ELF_FRAME_STATE *frames)
{
    // The first caller reads both lists while concurrent callers wait for it to finish; later
    // calls do nothing. The flag lives in the frame state, so a fresh parse starts with a fresh
    // one.
    std::call_once(frames->LibraryListsOnce, [file, frames] {
        Dwarf_Debug dbg = file->Debug->Dbg;
        Dwarf_Error error = nullptr;
        if (ReadDebugList(dbg, frames, &error) == DW_DLV_ERROR) {
            ELFAPI_ReportDwarfError(dbg, error);
            frames->Cies = nullptr;
            frames->Fdes = nullptr;
            frames->CieCount = frames->FdeCount = 0;
        }
        // Runs even after ".debug_frame" failed, so one unreadable list does not hide the other.
        // The result can be dropped because an error has already been reported inside.
        ReadEhList(dbg, frames);
    });
}
} // namespace

// Returns 0 when the frames are read or the program has none, and -1 when there is no usable debug
// state, memory runs out or the library cannot read the frames. On success the state is owned by
// the file's debug state until ElfDebug_FreeCallFrames.
I32 ElfDebug_ParseCallFrames(ELF_FILE *file)
{
    if (!ElfApi_InTable(file) || !file->Debug || !file->Debug->Dbg)
        return -1;
    ELF_DEBUG_STATE *debug = file->Debug;
    // Releases the state of an earlier parse, so parsing the same file again does not leak its
    // lists. This also drops the discarded ranges set on it.
    ElfDebug_FreeCallFrames(file);
    if (ELFAPI_FindSectionByName(file, ".note.iar") >= 0)
        debug->CfaFactor = 4;

    Dwarf_Debug dbg = debug->Dbg;
    // Registers without a rule keep their value (what the ABIs of our targets say
    // of callee-saved registers); the pseudo registers stay the library's defaults.
    dwarf_set_frame_rule_table_size(dbg, ELF_FRAME_LIBRARY_RULES);
    dwarf_set_frame_rule_initial_value(dbg, DW_FRAME_SAME_VAL);
    dwarf_set_frame_undefined_value(dbg, DW_FRAME_UNDEFINED_VAL);
    dwarf_set_frame_same_value(dbg, DW_FRAME_SAME_VAL);
    dwarf_set_frame_cfa_value(dbg, DW_FRAME_CFA_COL3);

    ELF_FRAME_STATE *frames = new (std::nothrow) ELF_FRAME_STATE();
    if (!frames) {
        ELFAPI_ReportError(ELFAPI_ERR_OUT_OF_MEMORY);
        return -1;
    }
    if (ReadRanges(file, frames)) {
        // The state must be attached before the two counts are taken, because ELFAPI_GetCieCount
        // and ELFAPI_GetFdeCount look it up through the file. The library's lists stay unread on
        // this path until an FDE is searched.
        debug->Frames = frames;
        debug->ReturnAddrReg = I32(frames->Ranges.FirstReturnRegister);
        debug->CieCount = ELFAPI_GetCieCount(file);
        debug->FdeCount = ELFAPI_GetFdeCount(file);
        return 0;
    }
    // The library's lists are read here, at open, and answer everything.
    std::call_once(frames->LibraryListsOnce, [] {});
    Dwarf_Error error = nullptr;
    const int result = ReadDebugList(dbg, frames, &error);
    // Nothing from ".eh_frame" has been read yet and this list failed, so deleting the state
    // leaves no library list behind.
    if (result == DW_DLV_ERROR) {
        delete frames;
        ELFAPI_ReportDwarfError(dbg, error);
        return -1;
    }
    const int ehResult = ReadEhList(dbg, frames);
    // Neither section gave a list. If only ".debug_frame" is missing and ".eh_frame" was read, the
    // parse goes on with the latter.
    if (result == DW_DLV_NO_ENTRY && ehResult != DW_DLV_OK) {
        delete frames;
        if (ELFAPI_FindSectionByName(file, ".debug_frame") < 0)
            return 0; // a program without call-frame information is no failure
        ELFAPI_ReportDwarfError(dbg, error);
        return -1;
    }
    debug->Frames = frames;
    // One return-address register is kept for the whole file, taken from the first CIE of
    // ".debug_frame", or of ".eh_frame" when the former has none. If that CIE cannot be read, the
    // register keeps its previous value and the parse still succeeds.
    const Dwarf_Cie firstCie =
        frames->CieCount > 0 ? frames->Cies[0] : (frames->EhCieCount > 0 ? frames->EhCies[0] : nullptr);
    if (firstCie) {
        Dwarf_Unsigned bytes = 0, codeAlignment = 0, instructionsLength = 0;
        Dwarf_Small version = 0;
        char *augmenter = nullptr;
        Dwarf_Signed dataAlignment = 0;
        Dwarf_Half returnAddress = 0, offsetSize = 0;
        Dwarf_Ptr instructions = nullptr;
        if (dwarf_get_cie_info_b(firstCie, &bytes, &version, &augmenter, &codeAlignment, &dataAlignment,
                                 &returnAddress, &instructions, &instructionsLength, &offsetSize,
                                 &error) == DW_DLV_OK)
            debug->ReturnAddrReg = returnAddress;
        else
            ELFAPI_ReportDwarfError(dbg, error);
    }
    debug->CieCount = ELFAPI_GetCieCount(file);
    debug->FdeCount = ELFAPI_GetFdeCount(file);
    return 0;
}

// Call it while the library handle is still open, because the lists are returned through that
// handle. A second call does nothing, since the pointer is cleared at the end. Any Dwarf_Fde
// obtained from ElfFrames_FindFde is invalid afterwards.
void ElfDebug_FreeCallFrames(ELF_FILE *file)
{
    if (!file || !file->Debug || !file->Debug->Frames)
        return;
    ELF_FRAME_STATE *frames = file->Debug->Frames;
    if (file->Debug->Dbg) {
        // The library takes a CIE list and its FDE list back together, so either pointer being set
        // is reason enough for the call. The two sections were read as separate pairs and are
        // released as such.
        if (frames->Cies || frames->Fdes)
            dwarf_fde_cie_list_dealloc(file->Debug->Dbg, frames->Cies, frames->CieCount, frames->Fdes,
                                       frames->FdeCount);
        if (frames->EhCies || frames->EhFdes)
            dwarf_fde_cie_list_dealloc(file->Debug->Dbg, frames->EhCies, frames->EhCieCount, frames->EhFdes,
                                       frames->EhFdeCount);
    }
    delete frames;
    file->Debug->Frames = nullptr;
}

// The count sets the index space of ELFAPI_GetFdeRange. When the ranges were read directly it
// stays on them, even after a lookup has loaded the library's lists, so indexes do not shift
// during the life of the state.
U32 ELFAPI_GetFdeCount(const ELF_FILE *file)
{
    const ELF_FRAME_STATE *frames = Frames(file);
    if (!frames)
        return 0;
    return frames->RangesRead ? U32(frames->Ranges.Fdes.size())
                              : Count(frames->FdeCount) + Count(frames->EhFdeCount);
}

U32 ELFAPI_GetCieCount(const ELF_FILE *file)
{
    const ELF_FRAME_STATE *frames = Frames(file);
    if (!frames)
        return 0;
    return frames->RangesRead ? frames->Ranges.CieCount : Count(frames->CieCount) + Count(frames->EhCieCount);
}

// A Thumb description may start at an odd address, so an even pc at its first instruction would
// fall just before it. With a start of 0x8001 and a length of 0x10, pc 0x8000 becomes 0x8001 and
// is found, while 0x8010 becomes 0x8011 and is rightly outside. An ARM description starting at
// 0x8000 still covers 0x8001, as its instructions are longer than one byte.
U64 ElfFrames_LookupPc(const ELF_FILE *file, U64 pc)
{
    const bool arm = file && file->Header && file->Header->e_machine == EM_ARM;
    return arm && pc != ~0ull ? pc | 1 : pc;
}

namespace {

// Both ends must match a stored pair exactly; overlap is not enough. The ends are turned into code
// addresses first, so on ARM a description of 0x8001 to 0x8011 matches a stored pair (0x8000,
// 0x8010).
bool IsDiscardedFde(const ELF_FILE *file, const ELF_FRAME_STATE *frames, Dwarf_Addr low, Dwarf_Addr high)
{
    const std::pair<U64, U64> range(ELFAPI_CodeAddrOfFile(file, low), ELFAPI_CodeAddrOfFile(file, high));
    return std::find(frames->DiscardedFdes.begin(), frames->DiscardedFdes.end(), range) !=
           frames->DiscardedFdes.end();
}

// [start, start + length) of a description; false when the library cannot tell.
bool FdeRange(const ELF_FILE *file, Dwarf_Fde fde, Dwarf_Addr *start, Dwarf_Unsigned *length)
{
    Dwarf_Unsigned bytesLength = 0;
    Dwarf_Ptr bytes = nullptr;
    Dwarf_Off cieOffset = 0, fdeOffset = 0;
    Dwarf_Signed cieIndex = 0;
    Dwarf_Error error = nullptr;
    if (dwarf_get_fde_range(fde, start, length, &bytes, &bytesLength, &cieOffset, &cieIndex, &fdeOffset,
                            &error) == DW_DLV_OK)
        return true;
    ELFAPI_ReportDwarfError(file->Debug->Dbg, error);
    return false;
}

// A description whose range cannot be read counts as not discarded.
bool IsDiscardedFde(const ELF_FILE *file, const ELF_FRAME_STATE *frames, Dwarf_Fde fde)
{
    Dwarf_Addr start = 0;
    Dwarf_Unsigned length = 0;
    return FdeRange(file, fde, &start, &length) && IsDiscardedFde(file, frames, start, start + length);
}

// The first description of the list that covers `lookup` and is no discarded code's; the
// library's own search would stop at a discarded one.
Dwarf_Fde FindLiveFde(const ELF_FILE *file, const ELF_FRAME_STATE *frames, Dwarf_Fde *list,
                      Dwarf_Signed count, U64 lookup)
{
    for (Dwarf_Signed i = 0; i < count; ++i) {
        Dwarf_Addr start = 0;
        Dwarf_Unsigned length = 0;
        // Subtracting after the lower bound is checked avoids the overflow that `start + length`
        // could have near the top of the address space. The end is exclusive: start 0x8000 and
        // length 0x10 cover 0x800F but not 0x8010.
        if (FdeRange(file, list[i], &start, &length) && lookup >= start && lookup - start < length &&
            !IsDiscardedFde(file, frames, start, start + length))
            return list[i];
    }
    return nullptr;
}

} // namespace

// Replaces the whole set. The pairs must be code addresses, low and exclusive high, in the form
// ELFAPI_GetFdeRange returns. Call it after ElfDebug_ParseCallFrames: without a frame state the
// ranges are dropped, and a new parse starts with none.
void ElfFrames_SetDiscardedFdes(const ELF_FILE *file, std::vector<std::pair<U64, U64>> ranges)
{
    if (ELF_FRAME_STATE *frames = Frames(file))
        frames->DiscardedFdes = std::move(ranges);
}

// Searches ".debug_frame" before ".eh_frame" and returns the first description that is not
// discarded code's, or null. The result belongs to the library's list and must not be freed by the
// caller. The first call may be slow, as it can trigger the reading of both lists.
Dwarf_Fde ElfFrames_FindFde(const ELF_FILE *file, U64 pc)
{
    ELF_FRAME_STATE *frames = Frames(file);
    if (!frames)
        return nullptr;
    ReadLibraryLists(file, frames);
    const U64 lookup = ElfFrames_LookupPc(file, pc);
    for (const auto &[list, count] :
         {std::pair(frames->Fdes, frames->FdeCount), std::pair(frames->EhFdes, frames->EhFdeCount)}) {
        if (!list || count <= 0)
            continue;
        Dwarf_Fde fde = nullptr;
        Dwarf_Addr low = 0, high = 0;
        Dwarf_Error error = nullptr;
        const int result = dwarf_get_fde_at_pc(list, lookup, &fde, &low, &high, &error);
        if (result == DW_DLV_OK) {
            // With no discarded ranges the library's hit is final and its range need not be read
            // again. Otherwise a discarded hit, say one from 0 to 0x200 for a pc of 0x100, may
            // hide a live description of the same addresses, so the list is walked one by one
            // before moving on to the next.
            if (frames->DiscardedFdes.empty() || !IsDiscardedFde(file, frames, fde))
                return fde;
            if (Dwarf_Fde live = FindLiveFde(file, frames, list, count, lookup))
                return live;
            continue;
        }
        if (result == DW_DLV_ERROR)
            ELFAPI_ReportDwarfError(file->Debug->Dbg, error);
    }
    return nullptr;
}

I32 ELFAPI_GetFdeRange(const ELF_FILE *file, U32 index, U64 *low, U64 *high)
{
    // The count is 0 without a frame state, so this test also proves that the file and its frames
    // can be dereferenced below. On any failure the outputs are left untouched.
    if (index >= ELFAPI_GetFdeCount(file) || !low || !high)
        return -1;
    const ELF_FRAME_STATE *frames = file->Debug->Frames;
    if (frames->RangesRead) {
        // Each end is converted after the addition. On ARM a start of 0x8001 with length 0x10
        // gives 0x8000 and 0x8011, which becomes 0x8010, so the size is kept.
        const ELF_FDE_RANGE &range = frames->Ranges.Fdes[index];
        *low = ELFAPI_CodeAddrOfFile(file, range.Start);
        *high = ELFAPI_CodeAddrOfFile(file, range.Start + range.Length);
        return 0;
    }
    Dwarf_Addr start = 0;
    Dwarf_Unsigned length = 0, bytesLength = 0;
    Dwarf_Ptr bytes = nullptr;
    Dwarf_Off cieOffset = 0, fdeOffset = 0;
    Dwarf_Signed cieIndex = 0;
    Dwarf_Error error = nullptr;
    const U32 debugCount = Count(frames->FdeCount);
    // Indexes run through ".debug_frame" and then ".eh_frame". With 3 and 2 descriptions, index 2
    // is the last of the first list and index 3 is EhFdes[0].
    const Dwarf_Fde fde = index < debugCount ? frames->Fdes[index] : frames->EhFdes[index - debugCount];
    if (dwarf_get_fde_range(fde, &start, &length, &bytes, &bytesLength, &cieOffset, &cieIndex, &fdeOffset,
                            &error) != DW_DLV_OK) {
        ELFAPI_ReportDwarfError(file->Debug->Dbg, error);
        return -1;
    }
    *low = ELFAPI_CodeAddrOfFile(file, start);
    *high = ELFAPI_CodeAddrOfFile(file, start + length);
    return 0;
}

// Walks the instructions without executing them and returns the largest distance of the CFA from
// its register, as a magnitude. Offsets of 16, 32 and 16 give 32. Advances and saved states are
// ignored, so the result holds for the whole stream rather than one address. It is 0 when no
// offset is set, and a stream that breaks off still yields the largest offset seen before that.
I64 ElfFrames_ScanCfaOffsets(const U8 *instructions, U64 length, I64 dataAlignment, U32 addressSize)
{
    if (!instructions)
        return 0;
    const U8 *cursor = instructions;
    const U8 *end = instructions + length;
    I64 lowest = 0, highest = 0;
    auto see = [&](I64 offset) {
        lowest = offset < lowest ? offset : lowest;
        highest = offset > highest ? offset : highest;
    };
    // Opcodes follow each other without separators, so each operand must be skipped by its exact
    // length. One misjudged length would make operand bytes read as opcodes, which is why the walk
    // stops at the first failure.
    bool inSync = true;
    while (inSync && cursor < end) {
        U8 opcode = *cursor++;
        // The top two bits select the three packed instructions, whose first operand sits in the
        // low six bits. 0x44 is an advance by 4 with nothing to skip; 0x8E is an offset rule for
        // register 14 with one ULEB128 after it. When both bits are 0, the whole byte is the
        // opcode.
        switch (opcode & 0xC0) {
        case DW_CFA_advance_loc:
        case DW_CFA_restore:
            continue;
        case DW_CFA_offset:
            inSync = SkipUlebs(&cursor, end, 1);
            continue;
        default:
            break;
        }
        U64 value = 0;
        I64 signedValue = 0;
        switch (opcode) {
        case DW_CFA_nop:
        case DW_CFA_remember_state:
        case DW_CFA_restore_state:
            break;
        case DW_CFA_set_loc:
            // The address has the unit's size: 8 bytes on RV64, 4 on 32-bit targets.
            inSync = Skip(&cursor, end, addressSize);
            break;
        case DW_CFA_advance_loc1:
            inSync = Skip(&cursor, end, 1);
            break;
        case DW_CFA_advance_loc2:
            inSync = Skip(&cursor, end, 2);
            break;
        case DW_CFA_advance_loc4:
            inSync = Skip(&cursor, end, 4);
            break;
        case DW_CFA_MIPS_advance_loc8:
            inSync = Skip(&cursor, end, 8);
            break;
        case DW_CFA_restore_extended:
        case DW_CFA_undefined:
        case DW_CFA_same_value:
        case DW_CFA_def_cfa_register:
        case DW_CFA_GNU_args_size:
            inSync = SkipUlebs(&cursor, end, 1);
            break;
        case DW_CFA_offset_extended:
        case DW_CFA_register:
        case DW_CFA_val_offset:
        case DW_CFA_GNU_negative_offset_extended:
            inSync = SkipUlebs(&cursor, end, 2);
            break;
        case DW_CFA_offset_extended_sf:
        case DW_CFA_val_offset_sf:
            // The offset tells where a register is saved, not where the CFA lies, so it is read
            // only to get past it.
            inSync = SkipUlebs(&cursor, end, 1) && ElfLeb_ReadSleb(&cursor, end, &signedValue);
            break;
        case DW_CFA_def_cfa:
            inSync = SkipUlebs(&cursor, end, 1) && ElfLeb_ReadUleb(&cursor, end, &value);
            if (inSync)
                see(I64(value));
            break;
        case DW_CFA_def_cfa_offset:
            inSync = ElfLeb_ReadUleb(&cursor, end, &value);
            if (inSync)
                see(I64(value));
            break;
        case DW_CFA_def_cfa_sf:
            inSync = SkipUlebs(&cursor, end, 1) && ElfLeb_ReadSleb(&cursor, end, &signedValue);
            // The signed forms store the offset divided by the CIE's data alignment factor. A
            // stored -4 with a factor of -8 is an offset of 32. The unsigned forms above are
            // already in bytes.
            if (inSync)
                see(signedValue * dataAlignment);
            break;
        case DW_CFA_def_cfa_offset_sf:
            inSync = ElfLeb_ReadSleb(&cursor, end, &signedValue);
            if (inSync)
                see(signedValue * dataAlignment);
            break;
        case DW_CFA_def_cfa_expression:
            // An expression would have to be evaluated to give an offset, so it is stepped over
            // and adds nothing to the result.
            inSync = SkipBlock(&cursor, end);
            break;
        case DW_CFA_expression:
        case DW_CFA_val_expression:
            inSync = SkipUlebs(&cursor, end, 1) && SkipBlock(&cursor, end);
            break;
        default:
            inSync = false; // an operand layout we do not know: the rest cannot be read
            break;
        }
    }
    I64 low = lowest < 0 ? -lowest : lowest;
    I64 high = highest < 0 ? -highest : highest;
    return low > high ? low : high;
}

// The address only selects the description; the size is the largest CFA offset in that
// description's own instructions, so every address it covers gives the same answer. The CIE's
// initial instructions are not scanned. -1 means no description or unreadable instructions, while
// 0 means that no offset was set.
I64 ELFAPI_GetFrameSizeAt(const ELF_FILE *file, U64 address)
{
    const Dwarf_Fde fde = ElfFrames_FindFde(file, address);
    if (!fde)
        return -1;
    Dwarf_Debug dbg = file->Debug->Dbg;
    Dwarf_Error error = nullptr;
    // The factor matters only for the signed offset forms. If the CIE cannot be read it stays 1
    // and the scan goes on, since the plain offsets do not need it.
    Dwarf_Signed dataAlignment = 1;
    Dwarf_Cie cie = nullptr;
    if (dwarf_get_cie_of_fde(fde, &cie, &error) == DW_DLV_OK) {
        Dwarf_Unsigned bytes = 0, codeAlignment = 0, instructionsLength = 0;
        Dwarf_Small version = 0;
        char *augmenter = nullptr;
        Dwarf_Half returnAddress = 0, offsetSize = 0;
        Dwarf_Ptr initial = nullptr;
        if (dwarf_get_cie_info_b(cie, &bytes, &version, &augmenter, &codeAlignment, &dataAlignment,
                                 &returnAddress, &initial, &instructionsLength, &offsetSize,
                                 &error) != DW_DLV_OK) {
            ELFAPI_ReportDwarfError(dbg, error);
            dataAlignment = 1;
        }
    } else
        ELFAPI_ReportDwarfError(dbg, error);
    // Needed only to step over the operand of DW_CFA_set_loc; if the library cannot tell, the
    // file's ELF class decides.
    Dwarf_Half addressSize = 0;
    if (dwarf_get_address_size(dbg, &addressSize, &error) != DW_DLV_OK) {
        ELFAPI_ReportDwarfError(dbg, error);
        addressSize = ELFAPI_GetClass(file) == ELFCLASS64 ? 8 : 4;
    }
    Dwarf_Ptr instructions = nullptr;
    Dwarf_Unsigned length = 0;
    if (dwarf_get_fde_instr_bytes(fde, &instructions, &length, &error) != DW_DLV_OK) {
        ELFAPI_ReportDwarfError(dbg, error);
        return -1;
    }
    return ElfFrames_ScanCfaOffsets(static_cast<const U8 *>(instructions), length, dataAlignment,
                                    addressSize);
}
