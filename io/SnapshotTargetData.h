#pragma once

// The target data a debug snapshot keeps besides its standard contents: registers, memory ranges
// and 32-bit values, each item with its bytes in a parallel list. Items are added without bytes
// when only named (the capture reads them from the target, as a save does) or with the bytes
// that are to stand in the snapshot. The list is process-wide, like the snapshot it belongs to.
// GUI thread only.

#include "foundation/Types.h"

#include <QByteArray>
#include <QList>

struct TARGET_DATA_ITEM
{
    U64 Flags; // TARGET_DATA_KINDS
    U64 Key;   // CPU register index, or start address
    U64 Size;  // bytes
};

enum TARGET_DATA_KINDS : U64
{
    TARGET_DATA_U32 = 9,       // a 32-bit value kept in the snapshot: key = address, size 4
    TARGET_DATA_MEMORY = 10,   // a memory range kept in the snapshot: key = start, size = bytes
    TARGET_DATA_REGISTER = 12, // a CPU register kept in the snapshot: key = its index
};

// Appends an item with its bytes (empty: to be captured).
void Snapshot_AddTargetDataItem(const TARGET_DATA_ITEM &item, const QByteArray &bytes);
// The bytes that answer `wanted`, from the first stored item that holds them: a register the
// register of the same index; a range or value the stored range (or value) it lies inside, as far
// as the stored bytes reach. False when no item answers.
bool Snapshot_FindTargetData(const TARGET_DATA_ITEM &wanted, QByteArray *bytes);
QList<TARGET_DATA_ITEM> Snapshot_GetTargetDataItems();
void Snapshot_ClearTargetData();

// How the capture reads the target: a register's value (`size` bytes, little-endian), a memory
// range's bytes. False when the read failed; the item then keeps no bytes.
struct SNAPSHOT_TARGET_READER
{
    bool (*ReadRegister)(U64 index, U64 size, QByteArray *bytes) = nullptr;
    bool (*ReadMemory)(U64 address, U64 size, QByteArray *bytes) = nullptr;
};
// Fills every item without bytes from the target; the number of items that stay without bytes.
int Snapshot_CaptureTargetData(const SNAPSHOT_TARGET_READER &reader);
