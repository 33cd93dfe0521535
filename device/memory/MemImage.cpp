#include "device/memory/MemImage.h"

#include "device/memory/MemMarks.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr U32 kFanOut = 0x10000; // children of a node, page pointers of a 32-bit table
constexpr U64 kAddrSpace32 = 0x100000000ull;

struct PAGE
{
    U8 Data[MEM_IMAGE_PAGE_SIZE];
    U8 Status[MEM_IMAGE_PAGE_SIZE];
    U64 Base = 0;                // the address of its first byte
    int Space = -1;              // the index of its space
    size_t Index = 0;            // its place in the page list
    std::atomic<U64> LastUse{0}; // the use tick of its last touch; readers on other threads touch it too
};

// A node of the 64-bit tree. The root (span all ones) divides the address by 2^48, the nodes
// below it (span 2^48) by 2^32, the nodes below those (span 2^32) by 2^16 into pages.
struct NODE
{
    U64 Base;
    U64 Span;
    void *Children[kFanOut];
};

struct SPACE
{
    MEM_IMAGE *Image = nullptr; // the image that holds the space
    bool Used = false;
    char Name[MEM_IMAGE_MAX_NAME + 1] = {};
    PAGE **Table = nullptr; // 32-bit layout: kFanOut page pointers, made with the first page
    NODE *Root = nullptr;   // 64-bit layout
    CMemMarks Marks;        // pending and failed bytes that have no page
};

// What a layout does differently: where a page lives, which ranges it holds and how its
// storage is walked and freed.
struct MEM_IMAGE_OPS
{
    MEM_IMAGE_LAYOUT Layout;
    PAGE *(*FindPage)(SPACE &space, U64 address, bool create);
    // The table entry that holds the page of the address, null when its path does not exist.
    PAGE **(*PageSlot)(SPACE &space, U64 address);
    // The number of bytes of [address, address + length) the layout holds; false when refused.
    bool (*ClipRange)(U64 address, U32 length, U64 *count);
    void (*FreeSpace)(SPACE &space);
};

} // namespace

// One image: the spaces, their count, the byte order and the pages. Confined to the thread that
// uses it (see the header); no lock.
struct MEM_IMAGE
{
    SPACE Spaces[MEM_IMAGE_MAX_SPACES];
    int SpaceCount = 0;
    bool BigEndian = false;
    U64 PageCount = 0;
    const MEM_IMAGE_OPS *Ops = nullptr;
    // Every page, for the least-recently-used choice when the cap is reached.
    std::vector<PAGE *> Pages;
    std::atomic<U64> UseTick{0};
};

namespace {

void Touch(MEM_IMAGE &image, PAGE &page)
{
    page.LastUse.store(image.UseTick.fetch_add(1, std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

PAGE *NewPage(MEM_IMAGE &image)
{
    PAGE *page = new (std::nothrow) PAGE;
    if (!page)
        return nullptr;
    std::memset(page->Data, 0, sizeof(page->Data));
    std::memset(page->Status, DATA_INVALID, sizeof(page->Status));
    try {
        image.Pages.push_back(page);
    } catch (const std::bad_alloc &) {
        delete page;
        return nullptr;
    }
    page->Index = image.Pages.size() - 1;
    Touch(image, *page);
    image.PageCount++;
    return page;
}

void FreePage(MEM_IMAGE &image, PAGE *page)
{
    if (!page)
        return;
    PAGE *last = image.Pages.back();
    image.Pages[page->Index] = last;
    last->Index = page->Index;
    image.Pages.pop_back();
    delete page;
    image.PageCount--;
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
    PAGE *&slot = space.Table[(address >> 16) & 0xFFFF];
    if (!slot && create)
        slot = NewPage(*space.Image);
    return slot;
}

PAGE **PageSlot32(SPACE &space, U64 address)
{
    return space.Table ? &space.Table[(address >> 16) & 0xFFFF] : nullptr;
}

bool ClipRange32(U64 address, U32 length, U64 *count)
{
    if (length == 0 || length > MEM_IMAGE_MAX_LENGTH || address >= kAddrSpace32)
        return false;
    *count = std::min<U64>(length, kAddrSpace32 - address);
    return true;
}

void FreeSpace32(SPACE &space)
{
    for (U32 i = 0; space.Table && i < kFanOut; ++i)
        FreePage(*space.Image, space.Table[i]);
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
        leaf = NewPage(*space.Image);
    return static_cast<PAGE *>(leaf);
}

PAGE **PageSlot64(SPACE &space, U64 address)
{
    NODE *node = space.Root;
    for (const int shift : {48, 32}) {
        if (!node)
            return nullptr;
        node = static_cast<NODE *>(node->Children[(address >> shift) & 0xFFFF]);
    }
    return node ? reinterpret_cast<PAGE **>(&node->Children[(address >> 16) & 0xFFFF]) : nullptr;
}

bool ClipRange64(U64 address, U32 length, U64 *count)
{
    if (length == 0 || length > MEM_IMAGE_MAX_LENGTH || address + (length - 1) < address)
        return false;
    *count = length;
    return true;
}

void FreeNode(MEM_IMAGE &image, NODE *node)
{
    for (void *child : node->Children) {
        if (!child)
            continue;
        if (HoldsPages(*node))
            FreePage(image, static_cast<PAGE *>(child));
        else
            FreeNode(image, static_cast<NODE *>(child));
    }
    delete node;
}

void FreeSpace64(SPACE &space)
{
    if (space.Root)
        FreeNode(*space.Image, space.Root);
    space.Root = nullptr;
}

const MEM_IMAGE_OPS kOps32 = {MEM_IMAGE_LAYOUT_32, FindPage32, PageSlot32, ClipRange32, FreeSpace32};
const MEM_IMAGE_OPS kOps64 = {MEM_IMAGE_LAYOUT_64, FindPage64, PageSlot64, ClipRange64, FreeSpace64};

const MEM_IMAGE_OPS &Ops(const MEM_IMAGE &image)
{
    return image.Ops ? *image.Ops : kOps32;
}

// ---- Spaces

const char *ZoneName(const char *zone)
{
    return zone ? zone : "";
}

// Names are kept cut to MEM_IMAGE_MAX_NAME characters and compared over as many, so a longer
// zone name finds the space it created.
SPACE *FindSpace(MEM_IMAGE &image, const char *zone)
{
    const char *name = ZoneName(zone);
    for (SPACE &space : image.Spaces) {
        if (space.Used && std::strncmp(space.Name, name, MEM_IMAGE_MAX_NAME) == 0)
            return &space;
    }
    return nullptr;
}

SPACE *FindOrCreateSpace(MEM_IMAGE &image, const char *zone)
{
    if (SPACE *space = FindSpace(image, zone))
        return space;
    if (image.SpaceCount >= int(MEM_IMAGE_MAX_SPACES))
        return nullptr;
    for (SPACE &space : image.Spaces) {
        if (space.Used)
            continue;
        space.Used = true;
        std::memset(space.Name, 0, sizeof(space.Name));
        std::strncpy(space.Name, ZoneName(zone), MEM_IMAGE_MAX_NAME);
        image.SpaceCount++;
        return &space;
    }
    return nullptr;
}

int SpaceIndex(const SPACE &space)
{
    return int(&space - space.Image->Spaces);
}

// Marks the bytes from `address` with their statuses, run by run; valid ones become invalid
// (without a page there is no value).
void MarkRuns(SPACE &space, U64 address, const U8 *statuses, U32 count)
{
    for (U32 at = 0; at < count;) {
        const U8 status = statuses[at];
        U32 end = at + 1;
        while (end < count && statuses[end] == status)
            end++;
        space.Marks.Set(address + at, address + end - 1, status == DATA_VALID ? U8(DATA_INVALID) : status);
        at = end;
    }
}

// Gives a page back: its pending and failed bytes become marks, its valid bytes are forgotten.
void ReleasePage(SPACE &space, PAGE *page)
{
    const U64 base = page->Base;
    MarkRuns(space, base, page->Status, MEM_IMAGE_PAGE_SIZE);
    if (PAGE **slot = Ops(*space.Image).PageSlot(space, base))
        *slot = nullptr;
    FreePage(*space.Image, page);
}

// A page that holds no valid byte keeps nothing its marks cannot say.
void ReleaseIfNothingValid(SPACE &space, PAGE *page)
{
    if (!std::memchr(page->Status, DATA_VALID, MEM_IMAGE_PAGE_SIZE))
        ReleasePage(space, page);
}

// Makes room for one more page by giving back the least recently used ones.
void KeepUnderCap(MEM_IMAGE &image)
{
    while (image.Pages.size() >= MEM_IMAGE_MAX_PAGES) {
        PAGE *oldest = *std::min_element(image.Pages.begin(), image.Pages.end(), [](PAGE *a, PAGE *b) {
            return a->LastUse.load(std::memory_order_relaxed) < b->LastUse.load(std::memory_order_relaxed);
        });
        ReleasePage(image.Spaces[oldest->Space], oldest);
    }
}

// The page of an address: an existing one is touched; a new one (when `create`) starts from
// the marks of its bytes, which it then replaces.
PAGE *UsePage(SPACE &space, U64 address, bool create)
{
    MEM_IMAGE &image = *space.Image;
    if (PAGE *page = Ops(image).FindPage(space, address, false)) {
        Touch(image, *page);
        return page;
    }
    if (!create)
        return nullptr;
    KeepUnderCap(image);
    PAGE *page = Ops(image).FindPage(space, address, true);
    if (!page)
        return nullptr;
    page->Base = address & ~U64(MEM_IMAGE_PAGE_SIZE - 1);
    page->Space = SpaceIndex(space);
    space.Marks.Fill(page->Base, MEM_IMAGE_PAGE_SIZE, page->Status);
    space.Marks.Set(page->Base, page->Base + (MEM_IMAGE_PAGE_SIZE - 1), DATA_INVALID);
    return page;
}

void FreeAllSpaces(MEM_IMAGE &image)
{
    for (SPACE &space : image.Spaces) {
        if (!space.Used)
            continue;
        Ops(image).FreeSpace(space);
        space.Used = false;
        space.Marks.Clear();
    }
    image.SpaceCount = 0;
}

// ---- Ranges over pages

// Calls part(address, page offset, bytes, bytes before) for each page the range touches, in
// order, until it returns false.
template <typename F> void ForEachPart(U64 address, U64 count, F &&part)
{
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
int ReadRange(MEM_IMAGE *image, const char *zone, U64 address, U32 length, U8 *data, U8 *statuses)
{
    U64 count = 0;
    if (!image || !Ops(*image).ClipRange(address, length, &count))
        return DATA_INVALID;
    SPACE *space = FindSpace(*image, zone);
    if (!space)
        return DATA_INVALID;
    int merged = -1;
    ForEachPart(address, count, [&](U64 at, U32 offset, U32 n, U64 done) {
        int status;
        if (PAGE *page = UsePage(*space, at, false)) {
            if (data)
                std::memcpy(data + done, page->Data + offset, n);
            if (statuses)
                std::memcpy(statuses + done, page->Status + offset, n);
            status = PartStatus(page->Status + offset, n);
        } else {
            status = space->Marks.Fill(at, n, statuses ? statuses + done : nullptr);
        }
        merged = merged < 0 ? status : DataStatus_Merge(merged, status);
        return true;
    });
    // Bytes past the end of a 32-bit space are unknown.
    if (count < length)
        merged = DataStatus_Merge(merged, DATA_INVALID);
    return merged;
}

// Invalid bytes need no page: invalidating gives a space's pages and marks back.
void InvalidateSpace(SPACE &space)
{
    Ops(*space.Image).FreeSpace(space);
    space.Marks.Clear();
}

} // namespace

MEM_IMAGE *MemImage_Create()
{
    MEM_IMAGE *image = new (std::nothrow) MEM_IMAGE;
    if (!image)
        return nullptr;
    for (SPACE &space : image->Spaces)
        space.Image = image;
    return image;
}

void MemImage_Destroy(MEM_IMAGE *image)
{
    if (!image)
        return;
    FreeAllSpaces(*image);
    delete image;
}

void MemImage_SelectLayout(MEM_IMAGE *image, U32 addrSize)
{
    if (!image)
        return;
    FreeAllSpaces(*image);
    image->Ops = addrSize > 4 ? &kOps64 : &kOps32;
}

MEM_IMAGE_LAYOUT MemImage_GetLayout(const MEM_IMAGE *image)
{
    return image ? Ops(*image).Layout : MEM_IMAGE_LAYOUT_32;
}

int MemImage_Init(MEM_IMAGE *image, int bigEndian)
{
    if (!image)
        return -1;
    FreeAllSpaces(*image);
    image->BigEndian = bigEndian == 1;
    FindOrCreateSpace(*image, nullptr);
    return 0;
}

bool MemImage_IsBigEndian(const MEM_IMAGE *image)
{
    return image && image->BigEndian;
}

void MemImage_Clear(MEM_IMAGE *image)
{
    if (image)
        FreeAllSpaces(*image);
}

void MemImage_InvalidateAll(MEM_IMAGE *image)
{
    if (!image)
        return;
    for (SPACE &space : image->Spaces) {
        if (space.Used)
            InvalidateSpace(space);
    }
}

void MemImage_InvalidateSpace(MEM_IMAGE *image, const char *zone)
{
    if (!image)
        return;
    if (SPACE *space = FindSpace(*image, zone))
        InvalidateSpace(*space);
}

int MemImage_Write(MEM_IMAGE *image, const char *zone, U64 address, U32 length, const U8 *data,
                   const U8 *statuses)
{
    U64 count = 0;
    if (!image || !data || !Ops(*image).ClipRange(address, length, &count))
        return -1;
    SPACE *space = FindOrCreateSpace(*image, zone);
    if (!space)
        return -1;
    U64 stored = 0;
    ForEachPart(address, count, [&](U64 at, U32 offset, U32 n, U64 done) {
        if (statuses && !std::memchr(statuses + done, DATA_VALID, n)) {
            // No valid byte: only the statuses count, and an existing page may go.
            PAGE *page = UsePage(*space, at, false);
            if (page) {
                std::memcpy(page->Data + offset, data + done, n);
                std::memcpy(page->Status + offset, statuses + done, n);
                ReleaseIfNothingValid(*space, page);
            } else {
                MarkRuns(*space, at, statuses + done, n);
            }
            stored += n;
            return true;
        }
        PAGE *page = UsePage(*space, at, true);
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

int MemImage_WriteValue(MEM_IMAGE *image, const char *zone, U64 address, U32 size, const U8 *value)
{
    if (!image || !value || !IsValueSize(size))
        return -1;
    U8 bytes[8];
    std::memcpy(bytes, value, size);
    if (image->BigEndian)
        ReverseBytes(bytes, size);
    return MemImage_Write(image, zone, address, size, bytes, nullptr) == int(size) ? 0 : -1;
}

int MemImage_SetStatus(MEM_IMAGE *image, const char *zone, U64 address, U32 length, U8 status)
{
    U64 count = 0;
    if (!image || !Ops(*image).ClipRange(address, length, &count))
        return 0;
    SPACE *space = FindOrCreateSpace(*image, zone);
    if (!space)
        return 0;
    // Only valid bytes need a page: marks keep any other status without one, and a page left
    // without a valid byte is given back.
    U64 set = 0;
    ForEachPart(address, count, [&](U64 at, U32 offset, U32 n, U64) {
        if (status == DATA_VALID) {
            PAGE *page = UsePage(*space, at, true);
            if (!page)
                return false;
            std::memset(page->Status + offset, status, n);
        } else if (PAGE *page = UsePage(*space, at, false)) {
            std::memset(page->Status + offset, status, n);
            ReleaseIfNothingValid(*space, page);
        } else {
            space->Marks.Set(at, at + (n - 1), status);
        }
        set += n;
        return true;
    });
    return int(set);
}

int MemImage_Read(MEM_IMAGE *image, const char *zone, U64 address, U32 length, U8 *data, U8 *statuses)
{
    if (length && data)
        std::memset(data, 0, length);
    if (length && statuses)
        std::memset(statuses, DATA_INVALID, length);
    return ReadRange(image, zone, address, length, data, statuses);
}

int MemImage_ReadValue(MEM_IMAGE *image, const char *zone, U64 address, U32 size, U8 *value)
{
    if (!IsValueSize(size))
        return DATA_INVALID;
    U8 bytes[8] = {};
    const int status = ReadRange(image, zone, address, size, bytes, nullptr);
    if (status != DATA_VALID)
        return status;
    if (image->BigEndian)
        ReverseBytes(bytes, size);
    if (value)
        std::memcpy(value, bytes, size);
    return DATA_VALID;
}

int MemImage_GetStatus(MEM_IMAGE *image, const char *zone, U64 address, U32 length)
{
    return ReadRange(image, zone, address, length, nullptr, nullptr);
}

int MemImage_FindStatus(MEM_IMAGE *image, const char *zone, U64 address, U32 length, U8 status, U64 *position)
{
    U64 found = ~U64(0);
    U64 count = 0;
    SPACE *space =
        image && Ops(*image).ClipRange(address, length, &count) ? FindSpace(*image, zone) : nullptr;
    if (space) {
        ForEachPart(address, count, [&](U64 at, U32 offset, U32 n, U64) {
            if (PAGE *page = UsePage(*space, at, false)) {
                const U8 *statuses = page->Status + offset;
                if (const void *hit = std::memchr(statuses, status, n)) {
                    found = at + U64(static_cast<const U8 *>(hit) - statuses);
                    return false;
                }
            } else if (space->Marks.Find(at, n, status, &found)) {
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

bool MemImage_HasSpace(MEM_IMAGE *image, const char *zone)
{
    return image && FindSpace(*image, zone) != nullptr;
}

U64 MemImage_GetPageCount(const MEM_IMAGE *image)
{
    return image ? image->PageCount : 0;
}
