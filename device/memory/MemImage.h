#pragma once

// The memory image: what the debugger knows of target memory between device accesses, a data
// byte and a status byte (DATA_STATUS) per target byte, in 64 KiB pages per named memory space
// (the probe library's memory zones; the empty name is the default space).
//
// Two layouts, chosen by the core's address size when the core plug-in is set up: up to 4
// bytes a flat table of 65,536 page pointers per space (addresses above 0xFFFFFFFF refused,
// ranges cut at 2^32), above 4 a radix tree of three node levels with 65,536 children each
// (a range that runs past 2^64 is refused). Callers go through the functions below, which
// dispatch through the layout's operation table.
//
// A page exists only while it holds a valid byte: bytes marked pending or failed without one are
// kept as address ranges (CMemMarks), a page left without a valid byte is given back, and
// invalidating gives every page back. A byte neither stored nor marked reads as data 0 with
// status 3. Reads, status searches and marks never create pages; only stores of valid bytes do,
// up to MEM_IMAGE_MAX_PAGES, beyond which the least recently used page is given back (its
// pending and failed bytes stay as marks, its valid bytes are read again when asked for).
//
// Ownership: each device's memory part (CTargetMemory) creates one image with itself and frees
// it with itself; tests and tools that need an image without a device create their own
// (MemImage_Create, or MEM_IMAGE_PTR). Every function takes the image as an explicit handle; a
// null handle holds nothing (reads answer status 3, stores fail).
// Reset: the core plug-in's set-up selects the layout and byte order (MemImage_SelectLayout,
// MemImage_Init), its release frees every space (MemImage_Clear); the data manager makes every
// byte invalid (MemImage_InvalidateAll, which gives the pages back) on a connect, a disconnect, a
// halt, a resume and a reset, the main window after a download and when it opens a program.
// Locks: none. An image is confined to the GUI thread: the device thread never touches it, and
// the plug-in's host services answer "not held" on any other thread.

#include "device/common/DataStatus.h"
#include "foundation/Types.h"

#include <memory>

enum : U32
{
    MEM_IMAGE_PAGE_SIZE = 0x10000,
    MEM_IMAGE_MAX_SPACES = 16,
    MEM_IMAGE_MAX_NAME = 127,          // longer zone names are cut
    MEM_IMAGE_MAX_LENGTH = 0x7FFFFFFF, // longer ranges are refused: counts are ints
    // Pages kept at most (64 MiB of data and status); the least recently used go first.
    MEM_IMAGE_MAX_PAGES = (64u << 20) / (2 * MEM_IMAGE_PAGE_SIZE),
};

enum MEM_IMAGE_LAYOUT : int
{
    MEM_IMAGE_LAYOUT_32 = 0,
    MEM_IMAGE_LAYOUT_64 = 1,
};

enum : int
{
    MEM_IMAGE_FOUND = 0,
    MEM_IMAGE_NOT_FOUND = -1,
};

struct MEM_IMAGE;

// A new image in the 32-bit layout without spaces; null when the memory is missing.
MEM_IMAGE *MemImage_Create();
// Frees every page and the image (null does nothing).
void MemImage_Destroy(MEM_IMAGE *image);

struct MEM_IMAGE_DELETER
{
    void operator()(MEM_IMAGE *image) const { MemImage_Destroy(image); }
};
// An image owned by its holder.
using MEM_IMAGE_PTR = std::unique_ptr<MEM_IMAGE, MEM_IMAGE_DELETER>;

// Forgets every space and takes the layout of an address size (up to 4 bytes: 32-bit).
void MemImage_SelectLayout(MEM_IMAGE *image, U32 addrSize);
MEM_IMAGE_LAYOUT MemImage_GetLayout(const MEM_IMAGE *image);

// Sets the byte order (1 = big-endian target data), forgets all spaces and creates the default
// space. 0; -1 for a null image.
int MemImage_Init(MEM_IMAGE *image, int bigEndian);
bool MemImage_IsBigEndian(const MEM_IMAGE *image);
// Frees every page and node of every space and forgets the spaces.
void MemImage_Clear(MEM_IMAGE *image);
// Every byte of every space (or of one space) becomes status 3.
void MemImage_InvalidateAll(MEM_IMAGE *image);
void MemImage_InvalidateSpace(MEM_IMAGE *image, const char *zone);

// Copies data, and the given statuses or 0, into the image: the bytes stored; -1 for null data,
// length 0, a refused address or no room for the space.
int MemImage_Write(MEM_IMAGE *image, const char *zone, U64 address, U32 length, const U8 *data,
                   const U8 *statuses);
// Stores a value of 1, 2, 4 or 8 bytes given in host order (reversed for big-endian data) with
// status 0: 0 when all bytes were stored, else -1.
int MemImage_WriteValue(MEM_IMAGE *image, const char *zone, U64 address, U32 size, const U8 *value);
// The status bytes of a range: the bytes set (0 for a refused range).
int MemImage_SetStatus(MEM_IMAGE *image, const char *zone, U64 address, U32 length, U8 status);
// Copies data and statuses out (either may be null; never-stored bytes are 0 with status 3) and
// returns the merged status; 3 for a missing space, length 0 or a refused address.
int MemImage_Read(MEM_IMAGE *image, const char *zone, U64 address, U32 length, U8 *data, U8 *statuses);
// Reads a value of 1, 2, 4 or 8 bytes into host order: 0 and the value, else the merged status
// with the output untouched; 3 for other sizes.
int MemImage_ReadValue(MEM_IMAGE *image, const char *zone, U64 address, U32 size, U8 *value);
// The merged status of a range (3 as for MemImage_Read).
int MemImage_GetStatus(MEM_IMAGE *image, const char *zone, U64 address, U32 length);
// The address of the first byte of the range with the status: MEM_IMAGE_FOUND and `position`,
// or MEM_IMAGE_NOT_FOUND and all ones (also for a missing space, an empty or refused range).
int MemImage_FindStatus(MEM_IMAGE *image, const char *zone, U64 address, U32 length, U8 status,
                        U64 *position);
int MemImage_MergeStatus(int a, int b);

// Whether a space of the zone exists (lookups never create one).
bool MemImage_HasSpace(MEM_IMAGE *image, const char *zone);
// Pages allocated over all spaces.
U64 MemImage_GetPageCount(const MEM_IMAGE *image);
