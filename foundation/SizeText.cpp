/*
 * Turns byte counts into short texts, using the largest of GB, MB and KB that gives a whole or
 * half count, and plain bytes otherwise, so nothing is rounded. Str_FormatSize tries the units
 * through FormatInUnit; Str_FormatSizeList adds up lists of blocks and joins the text of each
 * total.
 */
#include "foundation/SizeText.h"

#include "foundation/CString.h"
#include "foundation/StrPrintf.h"

namespace {

constexpr I32 kSizeTextCapacity = 64;
constexpr size_t kSizeListCapacity = 256;

bool IsMultipleOf(I64 value, int log2)
{
    // The mask covers the low log2 bits: for 10 it is 1023, so 2048 passes and 1536 does not.
    return (U64(value) & ((U64(1) << log2) - 1)) == 0;
}

// Whole units, then half units from one whole unit up. Counts and totals are 64-bit
// so that sizes of 4 GiB and more come out right.
bool FormatInUnit(I64 size, int log2, const char *unit, char *destination)
{
    if (IsMultipleOf(size, log2)) {
        Str_snprintf(destination, kSizeTextCapacity, "%lld %s", (long long)(size >> log2), unit);
        return true;
    }
    // 1536 holds 3 halves of 1024 and gives "1.5 KB", while 512 is below one whole unit and is
    // left for bytes. The lower bound also excludes negative sizes, so -1536 is shown in bytes.
    if (IsMultipleOf(size, log2 - 1) && size >= (I64(1) << log2)) {
        Str_snprintf(destination, kSizeTextCapacity, "%.1f %s", double(size >> (log2 - 1)) * 0.5, unit);
        return true;
    }
    return false;
}

} // namespace

char *Str_FormatSize(I64 size, char *destination)
{
    if (!destination)
        return destination;
    if (size == 0) {
        Str_snprintf(destination, kSizeTextCapacity, "%d Bytes", 0);
        return destination;
    }
    if (FormatInUnit(size, 30, "GB", destination) || FormatInUnit(size, 20, "MB", destination) ||
        FormatInUnit(size, 10, "KB", destination))
        return destination;
    const bool plural = size != 1 && size != -1;
    if (size < 0)
        Str_snprintf(destination, kSizeTextCapacity, plural ? "-%llu Bytes" : "-%llu Byte",
                     (unsigned long long)(0 - U64(size)));
    else
        Str_snprintf(destination, kSizeTextCapacity, plural ? "%llu Bytes" : "%llu Byte",
                     (unsigned long long)size);
    return destination;
}

I64 Str_FormatSizeList(const STR_SIZE_ITEM *const *lists, int listCount, char *destination)
{
    if (!lists || listCount <= 0) {
        if (destination)
            Str_CopyBounded(destination, "-", kSizeListCapacity);
        return 0;
    }
    I64 sum = 0;
    char text[kSizeTextCapacity];
    for (int i = 0; i < listCount; i++) {
        I64 total = 0;
        for (const STR_SIZE_ITEM *item = lists[i]; item && item->Count != 0; item++)
            total += I64(item->Count) * item->Size;
        sum += total;
        // A null destination asks for the sum alone, so no text is made.
        if (!destination)
            continue;
        Str_FormatSize(total, text);
        if (i == 0) {
            Str_CopyBounded(destination, text, kSizeTextCapacity);
        } else {
            Str_AppendBounded(destination, " + ", 3, kSizeListCapacity);
            Str_AppendBounded(destination, text, kSizeTextCapacity - 1, kSizeListCapacity);
        }
    }
    return sum;
}
