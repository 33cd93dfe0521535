#pragma once

#include "foundation/Types.h"

// Human-readable texts of byte counts: "0 Bytes", "1 Byte", "1.5 KB", "2 GB".

// One entry of a size list: Count items of Size bytes. A list ends with an entry
// whose Count is 0.
struct STR_SIZE_ITEM
{
    I32 Count;
    I32 Size;
    I32 Reserved; // carried by the producers of the lists, not used for sizes
};

// Writes the size text of `size` into `destination` (64 bytes) and returns it.
// Whole gigabytes, megabytes and kilobytes are shown in that unit, half steps with
// one decimal ("1.5 MB"), anything else in bytes.
char *Str_FormatSize(I64 size, char *destination);

// Writes the size texts of the totals of `listCount` lists joined by " + " into
// `destination` (256 bytes; longer results are cut) and returns the sum of the
// totals. A null list counts as empty; no list at all gives "-" and 0.
I64 Str_FormatSizeList(const STR_SIZE_ITEM *const *lists, int listCount, char *destination);
