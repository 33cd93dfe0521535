/*
 * Keeps the extra target data of a snapshot in two process-wide lists that run in step: entry i of
 * one describes what to read, entry i of the other holds its bytes. An item added without bytes is
 * filled later by the capture, and a lookup scans in insertion order until one entry answers.
 * Adding and clearing change both lists together, because the same index is used on both.
 */
#include "io/SnapshotTargetData.h"

namespace {

struct TARGET_DATA_LIST
{
    QList<TARGET_DATA_ITEM> Items;
    QList<QByteArray> Bytes; // parallel to Items
};

TARGET_DATA_LIST &List()
{
    static TARGET_DATA_LIST list;
    return list;
}

bool IsRegister(const TARGET_DATA_ITEM &item)
{
    return item.Flags == TARGET_DATA_REGISTER;
}

} // namespace

void Snapshot_AddTargetDataItem(const TARGET_DATA_ITEM &item, const QByteArray &bytes)
{
    List().Items.append(item);
    List().Bytes.append(bytes);
}

bool Snapshot_FindTargetData(const TARGET_DATA_ITEM &wanted, QByteArray *bytes)
{
    const TARGET_DATA_LIST &list = List();
    for (qsizetype i = 0; i < list.Items.size(); ++i) {
        const TARGET_DATA_ITEM &stored = list.Items.at(i);
        const QByteArray &data = list.Bytes.at(i);
        if (IsRegister(wanted) || IsRegister(stored)) {
            if (IsRegister(wanted) && IsRegister(stored) && stored.Key == wanted.Key && !data.isEmpty()) {
                *bytes = data.left(qsizetype(qMin<U64>(wanted.Size, U64(data.size()))));
                return true;
            }
            continue;
        }
        // Compared as offsets, so that no sum passes the top of the address space.
        if (wanted.Key < stored.Key)
            continue;
        const U64 offset = wanted.Key - stored.Key;
        // A stored range at 0x1000 of size 0x10 answers a request at 0x100C of size 4 (offset 12,
        // 4 bytes left) but not one of size 8.
        if (offset > stored.Size || wanted.Size > stored.Size - offset)
            continue;
        if (offset > U64(data.size()) || wanted.Size > U64(data.size()) - offset)
            continue;
        *bytes = data.mid(qsizetype(offset), qsizetype(wanted.Size));
        return true;
    }
    return false;
}

QList<TARGET_DATA_ITEM> Snapshot_GetTargetDataItems()
{
    return List().Items;
}

void Snapshot_ClearTargetData()
{
    List().Items.clear();
    List().Bytes.clear();
}

int Snapshot_CaptureTargetData(const SNAPSHOT_TARGET_READER &reader)
{
    TARGET_DATA_LIST &list = List();
    int missing = 0;
    for (qsizetype i = 0; i < list.Items.size(); ++i) {
        if (!list.Bytes.at(i).isEmpty())
            continue;
        const TARGET_DATA_ITEM &item = list.Items.at(i);
        QByteArray bytes;
        bool read = false;
        if (IsRegister(item))
            read = reader.ReadRegister && reader.ReadRegister(item.Key, item.Size, &bytes);
        else
            read = reader.ReadMemory && reader.ReadMemory(item.Key, item.Size, &bytes);
        // A short read counts as missing: the item stays empty, so the next capture tries it
        // again.
        if (read && U64(bytes.size()) == item.Size)
            list.Bytes[i] = bytes;
        else
            missing++;
    }
    return missing;
}
