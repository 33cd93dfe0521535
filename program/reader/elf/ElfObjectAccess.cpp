#include "program/reader/elf/ElfObjectAccess.h"

#include "program/reader/elf/ElfFile.h"

#include "foundation/ByteOrder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {
// Reads bytes of one section. The open checks the list sections but never
// needs their contents: pread copies the few bytes looked at without mapping
// the section's pages into the process.
struct SECTION_BYTES
{
    const ELF_FILE *File;
    U64 FileOffset; // of the section's first byte in the file
    U64 Size;       // bytes the file holds

    // False when `count` bytes at `at` do not lie inside the section or cannot be read.
    bool Read(U64 at, void *out, size_t count) const
    {
        if (at > Size || count > Size - at)
            return false;
        if (File->Descriptor < 0) {
            std::memcpy(out, File->Image + FileOffset + at, count);
            return true;
        }
        U8 *bytes = static_cast<U8 *>(out);
        while (count > 0) {
            const ssize_t got = pread(File->Descriptor, bytes, count, off_t(FileOffset + at));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            bytes += got;
            at += U64(got);
            count -= size_t(got);
        }
        return true;
    }
};

// Unit header of a DWARF 5 list section after the length: version (2), address
// size (1), segment selector size (1), offset entry count (4).
constexpr size_t LIST_HEADER_REST_SIZE = 8;
constexpr U64 DWARF64_ESCAPE = 0xFFFFFFFFull;
constexpr U64 FIRST_RESERVED_LENGTH = 0xFFFFFFF0ull;
// Offset array entries read per pread.
constexpr size_t OFFSET_ENTRIES_PER_READ = 512;

// True when a DWARF 5 list section (".debug_rnglists", ".debug_loclists") is a
// clean run of unit headers that each end inside it, with offset arrays that
// point inside their units. libdwarf 20210528 frees
// memory twice when it meets a damaged header there, so such a section is kept
// from the library.
bool ListSectionIsSound(const ELF_FILE *file, U32 index)
{
    const U8 *data = ELFAPI_GetSectionData(file, index);
    const SECTION_BYTES section{file, U64(data - file->Image), ELFAPI_GetSectionFileSize(file, index)};
    const U64 size = section.Size;
    const bool big = ELFAPI_GetByteOrder(file) == 1;
    U64 at = 0;
    while (at < size) {
        U8 lengthBytes[8];
        if (!section.Read(at, lengthBytes, 4))
            return false;
        U64 length = Util::LoadU32(lengthBytes, big);
        U64 offsetSize = 4;
        at += 4;
        if (length == DWARF64_ESCAPE) {
            if (!section.Read(at, lengthBytes, 8))
                return false;
            length = Util::LoadU64(lengthBytes, big);
            offsetSize = 8;
            at += 8;
        } else if (length >= FIRST_RESERVED_LENGTH)
            return false;
        U8 header[LIST_HEADER_REST_SIZE];
        if (length < LIST_HEADER_REST_SIZE || length > size - at || !section.Read(at, header, sizeof header))
            return false;
        U32 version = big ? (header[0] << 8 | header[1]) : (header[0] | header[1] << 8);
        U8 addressSize = header[2];
        U64 offsetCount = Util::LoadU32(header + 4, big);
        if (version != 5 || (addressSize != 4 && addressSize != 8) || header[3] != 0 ||
            offsetCount > (length - LIST_HEADER_REST_SIZE) / offsetSize)
            return false;
        // Each entry of the offset array (DW_FORM_loclistx, DW_FORM_rnglistx) counts
        // from the array's start and must land inside its unit: the library follows
        // them without a bound and reads far past the section otherwise.
        U8 offsets[OFFSET_ENTRIES_PER_READ * 8];
        for (U64 done = 0; done < offsetCount;) {
            const U64 batch = std::min<U64>(offsetCount - done, OFFSET_ENTRIES_PER_READ);
            if (!section.Read(at + LIST_HEADER_REST_SIZE + done * offsetSize, offsets,
                              size_t(batch * offsetSize)))
                return false;
            for (U64 i = 0; i < batch; ++i) {
                const U64 entry = offsetSize == 8 ? Util::LoadU64(offsets + i * 8, big)
                                                  : Util::LoadU32(offsets + i * 4, big);
                if (entry >= length - LIST_HEADER_REST_SIZE)
                    return false;
            }
            done += batch;
        }
        at += length;
    }
    return true;
}

bool IsDwarf5ListSection(const char *name)
{
    return name && (std::strcmp(name, ".debug_rnglists") == 0 || std::strcmp(name, ".debug_loclists") == 0);
}

const ELF_FILE *FileOf(void *object)
{
    const ELF_FILE *file = static_cast<const ELF_FILE *>(object);
    return ElfApi_InTable(file) ? file : nullptr;
}

// The section description without the warning about a damaged list section.
int QuietSectionInfoCb(void *object, Dwarf_Half index, Dwarf_Obj_Access_Section *info, int *error);

const Dwarf_Obj_Access_Methods g_methods = {
    ELFAPI_GetSectionInfoCb,
    ELFAPI_GetByteOrderCb,
    ELFAPI_GetOffsetSizeCb,
    ELFAPI_GetOffsetSizeCb,
    ELFAPI_GetSectionCountCb,
    ELFAPI_LoadSectionCb,
    nullptr,
};

// For a second handle over a file whose first handle has reported already.
const Dwarf_Obj_Access_Methods g_quietMethods = {
    QuietSectionInfoCb,
    ELFAPI_GetByteOrderCb,
    ELFAPI_GetOffsetSizeCb,
    ELFAPI_GetOffsetSizeCb,
    ELFAPI_GetSectionCountCb,
    ELFAPI_LoadSectionCb,
    nullptr,
};

// Describes a section; a damaged DWARF 5 list section is given as empty, and
// `warn` says whether that is reported.
int DescribeSection(void *object, Dwarf_Half index, Dwarf_Obj_Access_Section *info, int *error, bool warn)
{
    const ELF_FILE *file = FileOf(object);
    if (!file || !info || index >= ELFAPI_GetSectionCount(file)) {
        if (error)
            *error = DW_DLE_IA;
        return DW_DLV_ERROR;
    }
    const Elf64_Shdr *header = ELFAPI_GetSectionHeader(file, index);
    // Debug information speaks of the addresses linked into the file; relocation applies
    // to the answers of the queries, never to what the library reads.
    U64 address = ELFAPI_GetSectionAddr(file, index);
    info->addr = address;
    info->type = header->sh_type;
    // The library may read every byte of the size it is told: never more than
    // the image holds (sections without file bytes have none).
    U64 size = ELFAPI_GetSectionSize(file, index);
    U64 fileSize = ELFAPI_GetSectionFileSize(file, index);
    info->size = address == ~0ull ? 0 : (size < fileSize ? size : fileSize);
    const char *name = ELFAPI_GetSectionName(file, index);
    if (IsDwarf5ListSection(name) && info->size && !ListSectionIsSound(file, index)) {
        info->size = 0;
        if (warn)
            ELFAPI_ReportWarning(ELFAPI_ERR_READ_FAILED);
    }
    info->name = name ? name : "";
    info->link = header->sh_link;
    info->info = header->sh_info;
    info->entrysize = header->sh_entsize;
    return DW_DLV_OK;
}

int QuietSectionInfoCb(void *object, Dwarf_Half index, Dwarf_Obj_Access_Section *info, int *error)
{
    return DescribeSection(object, index, info, error, false);
}
} // namespace

int ELFAPI_GetSectionInfoCb(void *object, Dwarf_Half index, Dwarf_Obj_Access_Section *info, int *error)
{
    return DescribeSection(object, index, info, error, true);
}

Dwarf_Endianness ELFAPI_GetByteOrderCb(void *object)
{
    const ELF_FILE *file = FileOf(object);
    return file && ELFAPI_GetByteOrder(file) == 1 ? DW_OBJECT_MSB : DW_OBJECT_LSB;
}

Dwarf_Small ELFAPI_GetOffsetSizeCb(void *object)
{
    const ELF_FILE *file = FileOf(object);
    return file && ELFAPI_GetClass(file) == ELFCLASS64 ? 8 : 4;
}

Dwarf_Unsigned ELFAPI_GetSectionCountCb(void *object)
{
    const ELF_FILE *file = FileOf(object);
    return file ? ELFAPI_GetSectionCount(file) : 0;
}

int ELFAPI_LoadSectionCb(void *object, Dwarf_Half index, Dwarf_Small **data, int *error)
{
    const ELF_FILE *file = FileOf(object);
    if (!file || !data || index >= ELFAPI_GetSectionCount(file)) {
        if (error)
            *error = DW_DLE_IA;
        return DW_DLV_ERROR;
    }
    // The library asks for sections it does not have (index 0 for a missing
    // ".debug_types"): no entry, so that it carries on without them.
    const U8 *bytes = ELFAPI_GetSectionData(file, index);
    if (!bytes)
        return DW_DLV_NO_ENTRY;
    // The library reads the image in place and never writes to it.
    *data = const_cast<Dwarf_Small *>(bytes);
    return DW_DLV_OK;
}

const Dwarf_Obj_Access_Methods *ELFAPI_GetObjectAccessMethods()
{
    return &g_methods;
}

const Dwarf_Obj_Access_Methods *ELFAPI_GetQuietObjectAccessMethods()
{
    return &g_quietMethods;
}
