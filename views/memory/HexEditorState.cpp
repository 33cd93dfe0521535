/*
 * Holds the bytes a hex view shows, with a state per byte, and joins queued edits into runs.
 * HexView_Resize sizes a buffer and HexView_Shift slides it, marking what scrolls in as absent;
 * the readers answer from the buffer alone. Unsigned 64-bit sums wrap silently, so several bounds
 * are written as differences or clamped to maxAddress. HexEdits_Merge uses no view and works on
 * the edit queue only.
 */
#include "views/memory/HexEditorState.h"

#include "views/memory/HexEditorHost.h"

#include <algorithm>
#include <cstring>

void HexView_Reset(HEX_VIEW_BUFFER &view)
{
    view.Data = QByteArray(qsizetype(view.Size), char(0));
    view.States = QByteArray(qsizetype(view.Size), char(HEX_BYTE_ABSENT));
}

void HexView_Resize(HEX_VIEW_BUFFER &view, U64 n)
{
    view.Size = n;
    HexView_Reset(view);
}

void HexView_Shift(HEX_VIEW_BUFFER &view, I64 n, U64 maxAddress)
{
    if (n == 0 || view.Size == 0)
        return;
    // Negating in U64 also works for the lowest I64, where -n would overflow; n = -16 gives k =
    // 16.
    U64 k = n < 0 ? U64(0) - U64(n) : U64(n);
    if (n < 0) {
        // Stops at address 0: a base of 8 moved by -16 goes back only 8 bytes.
        k = std::min(k, view.BaseAddr);
    } else {
        // Never move the base past the top of the address space.
        k = std::min(k, maxAddress - std::min(maxAddress, view.BaseAddr));
    }
    if (k == 0)
        return;
    const U64 size = view.Size;
    // Zero when the move spans the whole view, so nothing is kept. With Size 16 and n = 4, 12
    // bytes move from offset 4 to offset 0 and offsets 12 to 15 become absent.
    const U64 kept = k < size ? size - k : 0;
    char *data = view.Data.data();
    char *states = view.States.data();
    if (n < 0) {
        view.BaseAddr -= k;
        if (kept) {
            // The two areas can overlap, hence memmove, and the move must come before the front is
            // cleared.
            std::memmove(data + k, data, size_t(kept));
            std::memmove(states + k, states, size_t(kept));
        }
        std::memset(data, 0, size_t(std::min(k, size)));
        std::memset(states, HEX_BYTE_ABSENT, size_t(std::min(k, size)));
    } else {
        view.BaseAddr += k;
        if (kept) {
            std::memmove(data, data + k, size_t(kept));
            std::memmove(states, states + k, size_t(kept));
        }
        std::memset(data + kept, 0, size_t(size - kept));
        std::memset(states + kept, HEX_BYTE_ABSENT, size_t(size - kept));
    }
}

U64 HexView_HeldEnd(const HEX_VIEW_BUFFER &view, U64 maxAddress)
{
    if (view.Size == 0)
        return view.BaseAddr;
    const U64 last = view.BaseAddr + (view.Size - 1);
    // A wrapped sum is smaller than the base: the view then reaches the top of the address space.
    return last < view.BaseAddr ? maxAddress : std::min(maxAddress, last);
}

bool HexView_Fetch(const HEX_VIEW_BUFFER &view, U64 address, int len, U64 maxAddress, U8 *data, U8 *states)
{
    if (len <= 0)
        return true;
    // Filled first, so that every early return and every uncovered byte reads as 0 and absent.
    std::memset(data, 0, size_t(len));
    std::memset(states, HEX_BYTE_ABSENT, size_t(len));
    if (view.Size == 0 || view.Data.size() < qsizetype(view.Size))
        return false;
    const U64 heldEnd = HexView_HeldEnd(view, maxAddress);
    const U64 wantedEnd =
        std::min(maxAddress, address + U64(len - 1) < address ? maxAddress : address + U64(len - 1));
    if (wantedEnd < view.BaseAddr || address > heldEnd)
        return false;
    // pos skips wanted bytes below the base, off skips held bytes below the address. Base 0x100,
    // address 0xFC and len 8 give pos 4, off 0, count 4, and the result is false.
    const U64 pos = view.BaseAddr > address ? view.BaseAddr - address : 0;
    const U64 off = address > view.BaseAddr ? address - view.BaseAddr : 0;
    const U64 count = std::min(U64(len) - pos, view.Size - off);
    std::memcpy(data + pos, view.Data.constData() + off, size_t(count));
    std::memcpy(states + pos, view.States.constData() + off, size_t(count));
    return count == U64(len);
}

bool HexView_IsValid(const HEX_VIEW_BUFFER &view, U64 address, int size)
{
    // Compared as offsets from the base because address + size could wrap; each subtraction relies
    // on the test before it.
    if (size <= 0 || address < view.BaseAddr || address - view.BaseAddr >= view.Size ||
        view.Size - (address - view.BaseAddr) < U64(size) || view.States.size() < qsizetype(view.Size))
        return false;
    const auto *states = reinterpret_cast<const U8 *>(view.States.constData()) + (address - view.BaseAddr);
    for (int i = 0; i < size; ++i) {
        if (states[i] != HEX_BYTE_VALID)
            return false;
    }
    return true;
}

U64 HexView_ReadItem(const HEX_VIEW_BUFFER &view, U64 address, int size, bool bigEndian, U64 maxAddress,
                     bool *ok)
{
    if (ok)
        *ok = false;
    if (size != 1 && size != 2 && size != 4 && size != 8)
        return 0;
    if (address < view.BaseAddr || view.Data.isEmpty())
        return 0;
    const U64 last = std::min(maxAddress, address + U64(size - 1));
    // Byte states are not looked at here; HexView_IsValid is the test for bytes that were read.
    if (last > HexView_HeldEnd(view, maxAddress) || address - view.BaseAddr + U64(size) > view.Size)
        return 0;
    const auto *p = reinterpret_cast<const U8 *>(view.Data.constData()) + (address - view.BaseAddr);
    U64 value = 0;
    for (int i = 0; i < size; ++i) {
        // Takes the most significant byte first: bytes 34 12 read as little endian give 0x1234.
        const int index = bigEndian ? i : size - 1 - i;
        value = (value << 8) | p[index];
    }
    if (ok)
        *ok = true;
    return value;
}

QList<HEX_EDIT_BLOCK> HexEdits_Merge(const QList<HEX_EDIT_BLOCK> &blocks)
{
    QList<HEX_EDIT_BLOCK> sorted = blocks;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const HEX_EDIT_BLOCK &a, const HEX_EDIT_BLOCK &b) { return a.Address < b.Address; });
    // First the runs' extents, then every block's bytes in the order they were added, so the
    // later of two overlapping blocks wins whatever their addresses.
    QList<HEX_EDIT_BLOCK> runs;
    U64 runEnd = 0;
    for (const HEX_EDIT_BLOCK &block : sorted) {
        if (block.Data.isEmpty())
            continue;
        const U64 blockEnd = block.Address + U64(block.Data.size());
        // runEnd is one past the last byte, so a touching block joins: 4 bytes at 0x10 and 2 at
        // 0x14 make one run of 6.
        if (runs.isEmpty() || block.Address > runEnd) {
            runs.append(HEX_EDIT_BLOCK{block.Address, QByteArray()});
            runEnd = blockEnd;
        } else if (blockEnd > runEnd) {
            runEnd = blockEnd;
        }
        // Added bytes have no defined content until the loop below copies the blocks, which leave
        // no gaps inside a run.
        runs.last().Data.resize(qsizetype(runEnd - runs.last().Address));
    }
    for (const HEX_EDIT_BLOCK &block : blocks) {
        for (HEX_EDIT_BLOCK &run : runs) {
            if (block.Data.isEmpty() || block.Address < run.Address ||
                block.Address + U64(block.Data.size()) > run.Address + U64(run.Data.size()))
                continue;
            std::memcpy(run.Data.data() + (block.Address - run.Address), block.Data.constData(),
                        size_t(block.Data.size()));
            // Runs are disjoint, so no other run can contain this block.
            break;
        }
    }
    return runs;
}
