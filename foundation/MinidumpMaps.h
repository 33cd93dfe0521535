#pragma once

#include "foundation/MinidumpWriter.h"
#include "foundation/Types.h"

// Reading /proc/self/maps for a dump: which ranges exist, which are readable, and which
// files are loaded code. Async-signal-safe: no heap, results go into caller-owned arrays.

// Parses the text of a maps file into `mappings`. Lines that do not parse are skipped. The count.
U32 MdMaps_Parse(const char *text, U32 length, MINIDUMP_MAPPING *mappings, U32 capacity);

// The index of the mapping that holds `address`, or -1.
I32 MdMaps_Find(const MINIDUMP_MAPPING *mappings, U32 count, U64 address);

// The index of the first mapping that starts above `address` by at most `maxDistance`, or -1.
// After a stack overflow the stack pointer lies in the guard gap below the stack's mapping.
I32 MdMaps_FindAbove(const MINIDUMP_MAPPING *mappings, U32 count, U64 address, U64 maxDistance);

// Groups the mappings of each loaded ELF file into one module: it starts at the file's mapping
// at offset 0 and runs over the file's following mappings (each higher in memory and in the
// file, touching the one before or not); only files with an executable mapping count. The
// count of modules.
U32 MdMaps_FindModules(const char *text, const MINIDUMP_MAPPING *mappings, U32 count,
                       MINIDUMP_MODULE_SLOT *modules, U32 capacity);

// Reads the GNU build id of the ELF file at `path` from its PT_NOTE segments, using `scratch`
// for the notes. Its length; 0 when the file has none; -1 when the file is unreadable or no
// 64-bit little-endian ELF file.
I32 MdMaps_ReadBuildId(const char *path, U8 *buildId, U32 capacity, U8 *scratch, U32 scratchSize);
