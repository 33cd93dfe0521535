/*
 * Stores bytes by address in named spaces, each byte paired with a status, so a reader learns both
 * what a byte was and whether it still counts. Storage is made in pages on the first write or
 * status mark; a part without a page reads as invalid. Writes and reads clip the range through the
 * selected layout, find the space by zone name, then walk the range page by page. The layout
 * table, the spaces and the byte order sit in one shared state, and changing the layout drops all
 * the contents.
 */
#include "device/MemImage.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr U32 kFanOut = 0x10000; // children of a node, page pointers of a 32-bit table
constexpr U64 kAddrSpace32 = 0x100000000ull;

// Status[i] belongs to Data[i], so one page offset serves both arrays.
struct PAGE
{
    U8 Data[MEM_IMAGE_PAGE_SIZE];
    U8 Status[MEM_IMAGE_PAGE_SIZE];
};

// A node of the 64-bit tree. The root (span all ones) divides the address by 2^48, the nodes
// below it (span 2^48) by 2^32, the nodes below those (span 2^32) by 2^16 into pages.
struct NODE
{
    U64 Base;
    // Children carries no type of its own, so HoldsPages derives from Span whether a child is a
    // NODE or a PAGE. A wrong span would make the walks below cast to the wrong type.
    U64 Span;
    void *Children[kFanOut];
};

struct SPACE
{
    bool Used = false;
    char Name[MEM_IMAGE_MAX_NAME + 1] = {};
    PAGE **Table = nullptr; // 32-bit layout: kFanOut page pointers, made with the first page
    NODE *Root = nullptr;   // 64-bit layout
};

// What a layout does differently: where a page lives, which ranges it holds and how its
// storage is walked and freed.
struct MEM_IMAGE_OPS
{
    MEM_IMAGE_LAYOUT Layout;
    PAGE *(*FindPage)(SPACE &space, U64 address, bool create);
    // The number of bytes of [address, address + length) the layout holds; false when refused.
    bool (*ClipRange)(U64 address, U32 length, U64 *count);
    void (*ForEachPage)(SPACE &space, void (*visit)(PAGE &page));
    void (*FreeSpace)(SPACE &space);
};

// GUI thread only (no lock): the spaces, their count and the byte order.
struct MEM_IMAGE_STATE
{
    SPACE Spaces[MEM_IMAGE_MAX_SPACES];
    int SpaceCount = 0;
    bool BigEndian = false;
    // Changed in NewPage and FreePage alone, so every page has to be made and freed through them
    // for the count to hold.
    U64 PageCount = 0;
    const MEM_IMAGE_OPS *Ops = nullptr;
};
MEM_IMAGE_STATE s_Image;

// Plain new leaves both arrays undefined, hence the two fills: a fresh page reads as zeros that
// are all invalid. Returns null when memory runs out, and the count stays as it was.
PAGE *NewPage()
{
    PAGE *page = new (std::nothrow) PAGE;
    if (!page)
        return nullptr;
    std::memset(page->Data, 0, sizeof(page->Data));
    std::memset(page->Status, DATA_INVALID, sizeof(page->Status));
    s_Image.PageCount++;
    return page;
}

void FreePage(PAGE *page)
{
    if (!page)
        return;
    delete page;
    s_Image.PageCount--;
}

// Keeps the data and the page itself: the old bytes can still be copied out, but with an invalid
// status.
void InvalidatePage(PAGE &page)
{
    std::memset(page.Status, DATA_INVALID, sizeof(page.Status));
}

// ---- 32-bit layout

PAGE *FindPage32(SPACE &space, U64 address, bool create)
{
    if (!space.Table) {
        if (!create)
            return nullptr;
        space.Table = new (std::nothrow) PAGE *[kFanOut]();
        if (!space.Table)
            return nullptr;
    }
    // A reference, so that a new page lands in the table. When NewPage fails the slot stays null
    // and a later write can try again.
    PAGE *&slot = space.Table[(address >> 16) & 0xFFFF];
    if (!slot && create)
        slot = NewPage();
    return slot;
}

bool ClipRange32(U64 address, U32 length, U64 *count)
{
    // A range that starts inside the space but runs past its end is shortened, not refused:
    // address 0xFFFFFFF0 with length 0x20 gives a count of 0x10.
    if (length == 0 || length > MEM_IMAGE_MAX_LENGTH || address >= kAddrSpace32)
        return false;
    *count = std::min<U64>(length, kAddrSpace32 - address);
    return true;
}

void ForEachPage32(SPACE &space, void (*visit)(PAGE &page))
{
    for (U32 i = 0; space.Table && i < kFanOut; ++i) {
        if (space.Table[i])
            visit(*space.Table[i]);
    }
}

// Pages go before the table that points to them. Clearing the pointer makes a second call do
// nothing.
void FreeSpace32(SPACE &space)
{
    for (U32 i = 0; space.Table && i < kFanOut; ++i)
        FreePage(space.Table[i]);
    delete[] space.Table;
    space.Table = nullptr;
}

// ---- 64-bit layout

NODE *NewNode(U64 base, U64 span)
{
    NODE *node = new (std::nothrow) NODE;
    if (!node)
        return nullptr;
    node->Base = base;
    node->Span = span;
    std::fill(std::begin(node->Children), std::end(node->Children), nullptr);
    return node;
}

// Whether a node's children are pages (its span, low 16 bits ignored, is at most 2^32).
bool HoldsPages(const NODE &node)
{
    return (node.Span & ~U64(0xFFFF)) <= kAddrSpace32;
}

PAGE *FindPage64(SPACE &space, U64 address, bool create)
{
    if (!space.Root) {
        if (!create)
            return nullptr;
        space.Root = NewNode(0, ~U64(0));
        if (!space.Root)
            return nullptr;
    }
    NODE *node = space.Root;
    // Walks root, 2^48 node, 2^32 node. For 0x0001000200030004 the indexes are 1 and 2, the new
    // nodes get the bases 0x0001000000000000 and 0x0001000200000000, and the page is child 3 of
    // the last one.
    for (const int shift : {48, 32}) {
        void *&child = node->Children[(address >> shift) & 0xFFFF];
        if (!child) {
            if (!create)
                return nullptr;
            const U64 span = U64(1) << shift;
            child = NewNode(address & ~(span - 1), span);
            if (!child)
                return nullptr;
        }
        node = static_cast<NODE *>(child);
    }
    void *&leaf = node->Children[(address >> 16) & 0xFFFF];
    if (!leaf && create)
        leaf = NewPage();
    return static_cast<PAGE *>(leaf);
}

bool ClipRange64(U64 address, U32 length, U64 *count)
{
    // Refuses a range that wraps past the last address instead of shortening it. Using length - 1
    // lets a range end exactly there: 0xFFFFFFFFFFFFFFF0 with length 0x10 passes, with 0x11 the
    // sum wraps to 0 and is refused.
    if (length == 0 || length > MEM_IMAGE_MAX_LENGTH || address + (length - 1) < address)
        return false;
    *count = length;
    return true;
}

void ForEachNodePage(NODE &node, void (*visit)(PAGE &page))
{
    for (void *child : node.Children) {
        if (!child)
            continue;
        if (HoldsPages(node))
            visit(*static_cast<PAGE *>(child));
        else
            ForEachNodePage(*static_cast<NODE *>(child), visit);
    }
}

void ForEachPage64(SPACE &space, void (*visit)(PAGE &page))
{
    if (space.Root)
        ForEachNodePage(*space.Root, visit);
}

// Frees the subtree bottom up, since the children can be reached through this node alone.
// HoldsPages must be asked while the node still exists.
void FreeNode(NODE *node)
{
    for (void *child : node->Children) {
        if (!child)
            continue;
        if (HoldsPages(*node))
            FreePage(static_cast<PAGE *>(child));
        else
            FreeNode(static_cast<NODE *>(child));
    }
    delete node;
}

void FreeSpace64(SPACE &space)
{
    if (space.Root)
        FreeNode(space.Root);
    space.Root = nullptr;
}

const MEM_IMAGE_OPS kOps32 = {MEM_IMAGE_LAYOUT_32, FindPage32, ClipRange32, ForEachPage32, FreeSpace32};
const MEM_IMAGE_OPS kOps64 = {MEM_IMAGE_LAYOUT_64, FindPage64, ClipRange64, ForEachPage64, FreeSpace64};

// Falls back on the 32-bit layout until MemImage_SelectLayout has run, so callers need no null
// check.
const MEM_IMAGE_OPS &Ops()
{
    return s_Image.Ops ? *s_Image.Ops : kOps32;
}

// ---- Spaces

const char *ZoneName(const char *zone)
{
    return zone ? zone : "";
}

// Names are kept cut to MEM_IMAGE_MAX_NAME characters and compared over as many, so a longer
// zone name finds the space it created.
SPACE *FindSpace(const char *zone)
{
    const char *name = ZoneName(zone);
    for (SPACE &space : s_Image.Spaces) {
        if (space.Used && std::strncmp(space.Name, name, MEM_IMAGE_MAX_NAME) == 0)
            return &space;
    }
    return nullptr;
}

// Returns null when all spaces are taken. A null zone and an empty name mean the same space.
SPACE *FindOrCreateSpace(const char *zone)
{
    if (SPACE *space = FindSpace(zone))
        return space;
    if (s_Image.SpaceCount >= int(MEM_IMAGE_MAX_SPACES))
        return nullptr;
    for (SPACE &space : s_Image.Spaces) {
        if (space.Used)
            continue;
        space = SPACE{};
        space.Used = true;
        // Copies at most MEM_IMAGE_MAX_NAME characters; the extra byte, zeroed by the reset above,
        // ends a name that was cut.
        std::strncpy(space.Name, ZoneName(zone), MEM_IMAGE_MAX_NAME);
        s_Image.SpaceCount++;
        return &space;
    }
    return nullptr;
}

void FreeAllSpaces()
{
    for (SPACE &space : s_Image.Spaces) {
        if (!space.Used)
            continue;
        // The storage has to go first: the reset on the next line overwrites the pointers to it.
        Ops().FreeSpace(space);
        space = SPACE{};
    }
    s_Image.SpaceCount = 0;
}

// ---- Ranges over pages

// Calls part(address, page offset, bytes, bytes before) for each page the range touches, in
// order, until it returns false.
template <typename F> void ForEachPart(U64 address, U64 count, F &&part)
{
    // With 64 KiB pages, address 0x1FFF0 and count 0x20 give two parts: 0x10 bytes at offset
    // 0xFFF0 with 0 done, then 0x10 bytes at offset 0 of the next page with 0x10 done.
    U64 done = 0;
    while (done < count) {
        const U64 at = address + done;
        const U32 offset = U32(at & (MEM_IMAGE_PAGE_SIZE - 1));
        const U32 n = U32(std::min<U64>(MEM_IMAGE_PAGE_SIZE - offset, count - done));
        if (!part(at, offset, n, done))
            return;
        done += n;
    }
}

// The order of the list is the precedence: one invalid byte outweighs pending ones, and pending
// outweighs failed. Valid means that none of the three occurs.
int PartStatus(const U8 *statuses, U32 length)
{
    for (const U8 status : {DATA_INVALID, DATA_PENDING, DATA_FAILED}) {
        if (std::memchr(statuses, status, length))
            return status;
    }
    return DATA_VALID;
}

void ReverseBytes(U8 *bytes, U32 size)
{
    std::reverse(bytes, bytes + size);
}

bool IsValueSize(U32 size)
{
    return size == 1 || size == 2 || size == 4 || size == 8;
}

// Merged status of a range, copying data and statuses out when asked.
int ReadRange(const char *zone, U64 address, U32 length, U8 *data, U8 *statuses)
{
    U64 count = 0;
    if (!Ops().ClipRange(address, length, &count))
        return DATA_INVALID;
    SPACE *space = FindSpace(zone);
    if (!space)
        return DATA_INVALID;
    // -1 means that no part has been seen yet, so the first status is taken as it is. A clipped
    // count is at least 1, so a real status has replaced it after the walk.
    int merged = -1;
    ForEachPart(address, count, [&](U64 at, U32 offset, U32 n, U64 done) {
        int status = DATA_INVALID;
        // Reading passes create as false, so it makes no pages. For a missing page nothing is
        // copied and the caller's buffers keep what they held.
        if (PAGE *page = Ops().FindPage(*space, at, false)) {
            if (data)
                std::memcpy(data + done, page->Data + offset, n);
            if (statuses)
                std::memcpy(statuses + done, page->Status + offset, n);
            status = PartStatus(page->Status + offset, n);
        }
        merged = merged < 0 ? status : DataStatus_Merge(merged, status);
        return true;
    });
    // Bytes past the end of a 32-bit space are unknown.
    if (count < length)
        merged = DataStatus_Merge(merged, DATA_INVALID);
    return merged;
}

} // namespace

void MemImage_SelectLayout(U32 addrSize)
{
    // Must come before the switch: each layout frees just its own kind of storage, so the pages of
    // the old one would be lost under the new one.
    FreeAllSpaces();
    s_Image.Ops = addrSize > 4 ? &kOps64 : &kOps32;
}

MEM_IMAGE_LAYOUT MemImage_GetLayout()
{
    return Ops().Layout;
}

int MemImage_Init(int bigEndian)
{
    // Drops the contents but keeps the selected layout, then makes the space with the empty name.
    // Any value of bigEndian other than 1 means little endian.
    FreeAllSpaces();
    s_Image.BigEndian = bigEndian == 1;
    FindOrCreateSpace(nullptr);
    return 0;
}

bool MemImage_IsBigEndian()
{
    return s_Image.BigEndian;
}

void MemImage_Clear()
{
    FreeAllSpaces();
}

void MemImage_InvalidateAll()
{
    for (SPACE &space : s_Image.Spaces) {
        if (space.Used)
            Ops().ForEachPage(space, InvalidatePage);
    }
}

void MemImage_InvalidateSpace(const char *zone)
{
    if (SPACE *space = FindSpace(zone))
        Ops().ForEachPage(*space, InvalidatePage);
}

// Returns the number of bytes stored, or -1 when there were none. The count can be smaller than
// length: the range was cut at the end of a 32-bit space, or a page could not be made and the walk
// stopped there.
int MemImage_Write(const char *zone, U64 address, U32 length, const U8 *data, const U8 *statuses)
{
    U64 count = 0;
    if (!data || !Ops().ClipRange(address, length, &count))
        return -1;
    SPACE *space = FindOrCreateSpace(zone);
    if (!space)
        return -1;
    U64 stored = 0;
    ForEachPart(address, count, [&](U64 at, U32 offset, U32 n, U64 done) {
        PAGE *page = Ops().FindPage(*space, at, true);
        if (!page)
            return false;
        std::memcpy(page->Data + offset, data + done, n);
        if (statuses)
            std::memcpy(page->Status + offset, statuses + done, n);
        else
            std::memset(page->Status + offset, DATA_VALID, n);
        stored += n;
        return true;
    });
    return stored ? int(stored) : -1;
}

int MemImage_WriteValue(const char *zone, U64 address, U32 size, const U8 *value)
{
    if (!value || !IsValueSize(size))
        return -1;
    U8 bytes[8];
    std::memcpy(bytes, value, size);
    // Values come in little-endian order and are stored in the target's order: 0x11223344 arrives
    // as 44 33 22 11 and is kept as 11 22 33 44 on a big-endian target. MemImage_ReadValue
    // reverses it back.
    if (s_Image.BigEndian)
        ReverseBytes(bytes, size);
    return MemImage_Write(zone, address, size, bytes, nullptr) == int(size) ? 0 : -1;
}

int MemImage_SetStatus(const char *zone, U64 address, U32 length, U8 status)
{
    U64 count = 0;
    if (!Ops().ClipRange(address, length, &count))
        return 0;
    SPACE *space = FindOrCreateSpace(zone);
    if (!space)
        return 0;
    // A missing page already reads as invalid: marking it so creates nothing.
    const bool create = status != DATA_INVALID;
    U64 set = 0;
    ForEachPart(address, count, [&](U64 at, U32 offset, U32 n, U64) {
        if (PAGE *page = Ops().FindPage(*space, at, create))
            std::memset(page->Status + offset, status, n);
        else if (create)
            return false;
        set += n;
        return true;
    });
    return int(set);
}

int MemImage_Read(const char *zone, U64 address, U32 length, U8 *data, U8 *statuses)
{
    // Filled before the range is checked, so a refused range, an unknown zone or a missing page
    // leaves zeros and invalid statuses, not old buffer contents.
    if (length && data)
        std::memset(data, 0, length);
    if (length && statuses)
        std::memset(statuses, DATA_INVALID, length);
    return ReadRange(zone, address, length, data, statuses);
}

int MemImage_ReadValue(const char *zone, U64 address, U32 size, U8 *value)
{
    if (!IsValueSize(size))
        return DATA_INVALID;
    U8 bytes[8] = {};
    const int status = ReadRange(zone, address, size, bytes, nullptr);
    // The value is handed out when all its bytes are valid; otherwise the caller's variable is
    // left untouched.
    if (status != DATA_VALID)
        return status;
    if (s_Image.BigEndian)
        ReverseBytes(bytes, size);
    if (value)
        std::memcpy(value, bytes, size);
    return DATA_VALID;
}

int MemImage_GetStatus(const char *zone, U64 address, U32 length)
{
    return ReadRange(zone, address, length, nullptr, nullptr);
}

// Finds the first byte in address order that has the status. A missing page counts as invalid from
// its first address in the range on. The position is optional and becomes all ones when nothing is
// found.
int MemImage_FindStatus(const char *zone, U64 address, U32 length, U8 status, U64 *position)
{
    U64 found = ~U64(0);
    U64 count = 0;
    SPACE *space = Ops().ClipRange(address, length, &count) ? FindSpace(zone) : nullptr;
    if (space) {
        ForEachPart(address, count, [&](U64 at, U32 offset, U32 n, U64) {
            if (PAGE *page = Ops().FindPage(*space, at, false)) {
                const U8 *statuses = page->Status + offset;
                if (const void *hit = std::memchr(statuses, status, n)) {
                    found = at + U64(static_cast<const U8 *>(hit) - statuses);
                    return false;
                }
            } else if (status == DATA_INVALID) {
                found = at;
                return false;
            }
            return true;
        });
    }
    if (position)
        *position = found;
    return found == ~U64(0) ? MEM_IMAGE_NOT_FOUND : MEM_IMAGE_FOUND;
}

int MemImage_MergeStatus(int a, int b)
{
    return DataStatus_Merge(a, b);
}

bool MemImage_HasSpace(const char *zone)
{
    return FindSpace(zone) != nullptr;
}

U64 MemImage_GetPageCount()
{
    return s_Image.PageCount;
}
