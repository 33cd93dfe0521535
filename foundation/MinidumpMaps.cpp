/*
 * Turns the text of a maps file into an array of address ranges, then answers questions about it:
 * which range holds an address, and which runs of ranges form one loaded file. Mappings and
 * modules do not own their paths; they hold offsets into the maps text, so that text must stay
 * unchanged while they are in use. The grouping into modules relies on the order of the array,
 * which is the order of the lines. Build ids come separately, from the ELF file on disk rather
 * than from its image in memory.
 */
#include "foundation/MinidumpMaps.h"

#include "foundation/MinidumpIo.h"

#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A cursor over one line: pos moves forward as the helpers below consume characters and does not
// pass end, so the text needs no terminator.
struct LineReader
{
    const char *text;
    U32 end;
    U32 pos;
};

bool readHex(LineReader &reader, U64 &value)
{
    U32 start = reader.pos;
    value = 0;
    while (reader.pos < reader.end) {
        char c = reader.text[reader.pos];
        U32 digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<U32>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<U32>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<U32>(c - 'A' + 10);
        else
            break;
        // The top four bits are about to be shifted out. Sixteen digits such as ffffffffff600000
        // still fit; a seventeenth after a nonzero first digit is refused.
        if (value >> 60)
            return false;
        value = value * 16 + digit;
        ++reader.pos;
    }
    return reader.pos > start;
}

bool readDecimal(LineReader &reader, U64 &value)
{
    U32 start = reader.pos;
    value = 0;
    while (reader.pos < reader.end && reader.text[reader.pos] >= '0' && reader.text[reader.pos] <= '9') {
        value = value * 10 + static_cast<U64>(reader.text[reader.pos] - '0');
        ++reader.pos;
    }
    return reader.pos > start;
}

bool expect(LineReader &reader, char c)
{
    if (reader.pos >= reader.end || reader.text[reader.pos] != c)
        return false;
    ++reader.pos;
    return true;
}

void skipSpaces(LineReader &reader)
{
    while (reader.pos < reader.end && reader.text[reader.pos] == ' ')
        ++reader.pos;
}

// Takes a line of the form "start-end rwxp offset major:minor inode path". On failure the mapping
// may be half filled, so the caller must drop it.
bool parseLine(const char *text, U32 start, U32 end, MINIDUMP_MAPPING &mapping)
{
    LineReader reader{text, end, start};
    U64 major, minor;
    // An empty or reversed range is refused too, so a parsed mapping has its end above its start
    // and end - start cannot wrap.
    if (!readHex(reader, mapping.start) || !expect(reader, '-') || !readHex(reader, mapping.end) ||
        !expect(reader, ' ') || mapping.end <= mapping.start)
        return false;
    if (reader.pos + 4 > end)
        return false;
    mapping.readable = text[reader.pos] == 'r';
    mapping.writable = text[reader.pos + 1] == 'w';
    mapping.executable = text[reader.pos + 2] == 'x';
    // Steps over the fourth flag, shared or private, which is not kept.
    reader.pos += 4;
    if (!expect(reader, ' ') || !readHex(reader, mapping.offset) || !expect(reader, ' ') ||
        !readHex(reader, major) || !expect(reader, ':') || !readHex(reader, minor) || !expect(reader, ' ') ||
        !readDecimal(reader, mapping.inode))
        return false;
    skipSpaces(reader);
    // The rest of the line is the path, spaces included; for anonymous memory without a name the
    // length is 0.
    mapping.pathOffset = reader.pos;
    mapping.pathLength = end - reader.pos;
    return true;
}

bool samePath(const char *text, const MINIDUMP_MAPPING &a, const MINIDUMP_MAPPING &b)
{
    return a.pathLength == b.pathLength && a.inode == b.inode &&
           memcmp(text + a.pathOffset, text + b.pathOffset, a.pathLength) == 0;
}

} // namespace

U32 MdMaps_Parse(const char *text, U32 length, MINIDUMP_MAPPING *mappings, U32 capacity)
{
    U32 count = 0;
    U32 lineStart = 0;
    while (lineStart < length && count < capacity) {
        U32 lineEnd = lineStart;
        while (lineEnd < length && text[lineEnd] != '\n')
            ++lineEnd;
        MINIDUMP_MAPPING mapping;
        memset(&mapping, 0, sizeof mapping);
        if (parseLine(text, lineStart, lineEnd, mapping))
            mappings[count++] = mapping;
        lineStart = lineEnd + 1;
    }
    return count;
}

I32 MdMaps_Find(const MINIDUMP_MAPPING *mappings, U32 count, U64 address)
{
    for (U32 i = 0; i < count; ++i) {
        if (address >= mappings[i].start && address < mappings[i].end)
            return static_cast<I32>(i);
    }
    return -1;
}

I32 MdMaps_FindAbove(const MINIDUMP_MAPPING *mappings, U32 count, U64 address, U64 maxDistance)
{
    I32 best = -1;
    for (U32 i = 0; i < count; ++i) {
        const MINIDUMP_MAPPING &mapping = mappings[i];
        // Keeps the nearest start, so the result does not depend on the order of the array.
        if (mapping.start > address && mapping.start - address <= maxDistance &&
            (best < 0 || mapping.start < mappings[best].start))
            best = static_cast<I32>(i);
    }
    return best;
}

U32 MdMaps_FindModules(const char *text, const MINIDUMP_MAPPING *mappings, U32 count,
                       MINIDUMP_MODULE_SLOT *modules, U32 capacity)
{
    U32 moduleCount = 0;
    U32 i = 0;
    while (i < count && moduleCount < capacity) {
        const MINIDUMP_MAPPING &first = mappings[i];
        // Files only: anonymous memory, [stack], [vdso] and the like have no path starting with '/'.
        bool isFile = first.pathLength > 0 && text[first.pathOffset] == '/' && first.inode != 0;
        // A module can only begin at file offset 0, where the ELF header lies; other mappings are
        // passed over one at a time.
        if (!isFile || first.offset != 0) {
            ++i;
            continue;
        }
        U32 last = i;
        bool executable = first.executable;
        // The file's next mapping continues the module when it lies above the one before, at a
        // later offset of the file: a linker may leave a page free between two segments (lld
        // starts each segment at an address congruent to its file offset), so the mappings
        // of one image need not touch.
        while (last + 1 < count && mappings[last + 1].start >= mappings[last].end &&
               mappings[last + 1].offset > mappings[last].offset &&
               samePath(text, first, mappings[last + 1])) {
            ++last;
            executable = executable || mappings[last].executable;
        }
        // Mapped data files (fonts, locale archives) are no modules.
        if (executable && mappings[last].end - first.start <= 0xffffffffull) {
            // The span was checked to fit 32 bits because the dump stores a module's size in a
            // U32.
            MINIDUMP_MODULE_SLOT &module = modules[moduleCount++];
            memset(&module, 0, sizeof module);
            module.base = first.start;
            module.end = mappings[last].end;
            module.pathOffset = first.pathOffset;
            module.pathLength = first.pathLength;
        }
        // The whole run is consumed even when it gave no module, so a file's later segments are
        // not looked at again.
        i = last + 1;
    }
    return moduleCount;
}

namespace {

// Scans one note segment for NT_GNU_BUILD_ID.
I32 findBuildIdNote(const U8 *notes, U64 size, U64 alignment, U8 *buildId, U32 capacity)
{
    auto alignUp = [alignment](U64 value) { return (value + alignment - 1) & ~(alignment - 1); };
    U64 pos = 0;
    while (pos + sizeof(Elf64_Nhdr) <= size) {
        Elf64_Nhdr header;
        memcpy(&header, notes + pos, sizeof header);
        U64 nameStart = pos + sizeof header;
        // For a build id with 4-byte alignment: the header takes 12 bytes and the name "GNU" with
        // its zero 4, so the id starts at 16 and, being 20 bytes long, ends at 36.
        U64 descStart = nameStart + alignUp(header.n_namesz);
        U64 next = descStart + alignUp(header.n_descsz);
        // The sizes come from the file. Subtracting from size, instead of adding to descStart,
        // keeps the test free of overflow.
        if (descStart > size || header.n_descsz > size - descStart)
            return 0;
        if (header.n_type == NT_GNU_BUILD_ID && header.n_namesz == 4 &&
            memcmp(notes + nameStart, "GNU", 4) == 0) {
            U32 length = header.n_descsz < capacity ? header.n_descsz : capacity;
            memcpy(buildId, notes + descStart, length);
            return static_cast<I32>(length);
        }
        if (next <= pos)
            return 0;
        pos = next;
    }
    return 0;
}

} // namespace

I32 MdMaps_ReadBuildId(const char *path, U8 *buildId, U32 capacity, U8 *scratch, U32 scratchSize)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    I32 result = -1;
    Elf64_Ehdr header;
    if (MdIo_ReadAt(fd, &header, sizeof header, 0) == 0 && memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
        header.e_ident[EI_CLASS] == ELFCLASS64 && header.e_ident[EI_DATA] == ELFDATA2LSB &&
        header.e_phentsize == sizeof(Elf64_Phdr)) {
        // From here on the file counts as a readable ELF file, so finding no note gives 0 instead
        // of -1.
        result = 0;
        for (U32 i = 0; i < header.e_phnum && result == 0; ++i) {
            Elf64_Phdr segment;
            if (MdIo_ReadAt(fd, &segment, sizeof segment,
                            header.e_phoff + static_cast<U64>(i) * sizeof segment) != 0)
                break;
            if (segment.p_type != PT_NOTE || segment.p_filesz == 0)
                continue;
            // Only the part of the segment that fits in scratch is searched; a build id lying
            // beyond it is not found.
            U64 size = segment.p_filesz < scratchSize ? segment.p_filesz : scratchSize;
            if (MdIo_ReadAt(fd, scratch, size, segment.p_offset) != 0)
                continue;
            U64 alignment = segment.p_align == 8 ? 8 : 4;
            result = findBuildIdNote(scratch, size, alignment, buildId, capacity);
        }
    }
    close(fd);
    return result;
}
