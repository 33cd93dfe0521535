#include "io/snapshot/SnapshotSections.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

namespace {

int Write(const SNAPSHOT_STREAM *stream, const void *data, U64 length)
{
    return stream->Write(stream->Context, data, length);
}

int Read(const SNAPSHOT_STREAM *stream, void *buffer, U64 length)
{
    return stream->Read(stream->Context, buffer, length);
}

// SNAPSHOT_OK when the next tag is `tag` (consumed), SNAPSHOT_SECTION_ABSENT when it is another,
// SNAPSHOT_FAILED when the stream ends.
int ReadTag(const SNAPSHOT_STREAM *stream, U64 tag)
{
    const int result = stream->ReadTag(stream->Context, tag);
    if (result == 0)
        return SNAPSHOT_OK;
    return result == SNAPSHOT_SECTION_ABSENT ? SNAPSHOT_SECTION_ABSENT : SNAPSHOT_FAILED;
}

void Fail(const SNAPSHOT_STREAM *stream, const char *text)
{
    if (stream->SetError)
        stream->SetError(stream->Context, text);
}

// SNAPSHOT_OK without a reason; else the reason put into the section's text, SNAPSHOT_FAILED.
int Outcome(const SNAPSHOT_STREAM *stream, const char *format, const char *reason)
{
    if (!reason)
        return SNAPSHOT_OK;
    char text[SNAPSHOT_ERROR_TEXT_BYTES];
    std::snprintf(text, sizeof(text), format, reason);
    Fail(stream, text);
    return SNAPSHOT_FAILED;
}

void Progress(const SNAPSHOT_STREAM *stream, U64 bytes)
{
    if (stream->ReportProgress)
        stream->ReportProgress(stream->Context, bytes);
}

// The text a getter gives: its length first, then the text into a buffer one byte longer.
bool GetText(U32 (*getText)(U32, char *), std::vector<char> *text)
{
    text->clear();
    if (!getText)
        return true;
    const U32 length = getText(0, nullptr);
    if (length == 0)
        return true;
    text->assign(size_t(length) + 1, 0);
    const U32 again = getText(length + 1, text->data());
    if (again != length)
        return false;
    text->resize(length);
    return true;
}

// Reads `length` bytes in pieces into storage that grows with what arrived; false when the
// stream ends first. A stream that knows what it holds has vouched for `length` (the callers
// check it first), so the storage is reserved at that size once: only address space until the
// pieces arrive, and no doubling past it with a copy of everything read so far.
template <typename BYTE> bool ReadGrowing(const SNAPSHOT_STREAM *stream, U64 length, std::vector<BYTE> *bytes)
{
    bytes->clear();
    try {
        if (SnapshotStream_Remaining(stream) != SNAPSHOT_STREAM_SIZE_UNKNOWN)
            bytes->reserve(size_t(length));
        for (U64 done = 0; done < length;) {
            const U64 piece = std::min<U64>(length - done, SNAPSHOT_READ_PIECE_BYTES);
            bytes->resize(size_t(done + piece));
            if (Read(stream, bytes->data() + done, piece) != 0)
                return false;
            done += piece;
        }
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

// Reads a U32 length and that many bytes (at most `limit`, and no more than the stream holds);
// SNAPSHOT_OK with an empty text for 0.
int ReadText(const SNAPSHOT_STREAM *stream, U64 limit, SNAPSHOT_LOADED_TEXT *text, const char *tooLong,
             const char *readFailed)
{
    U32 length = 0;
    if (Read(stream, &length, sizeof(length)) != 0) {
        Fail(stream, readFailed);
        return SNAPSHOT_FAILED;
    }
    if (length > limit) {
        Fail(stream, tooLong);
        return SNAPSHOT_FAILED;
    }
    if (!SnapshotStream_Holds(stream, length)) {
        char reason[SNAPSHOT_ERROR_TEXT_BYTES];
        std::snprintf(reason, sizeof(reason), "%s: it claims %u bytes, more than the file holds", readFailed,
                      length);
        Fail(stream, reason);
        return SNAPSHOT_FAILED;
    }
    if (!ReadGrowing(stream, length, &text->Text)) {
        Fail(stream, readFailed);
        return SNAPSHOT_FAILED;
    }
    text->Present = true;
    return SNAPSHOT_OK;
}

int ReadLog(const SNAPSHOT_STREAM *stream, U64 tag, SNAPSHOT_LOADED_TEXT *text)
{
    const int found = ReadTag(stream, tag);
    if (found != SNAPSHOT_OK)
        return found;
    return ReadText(stream, SNAPSHOT_MAX_LOG_LENGTH, text,
                    "the log data stored within the session file exceeds the size limit",
                    "failed to read log from session file");
}

// An item's kind bit for a CPU register, as the file stores it.
constexpr U64 SNAPSHOT_ITEM_CPU_REGISTER = 0x4;
constexpr U64 SNAPSHOT_ITEM_MEM_MAPPED_REGISTER = 0x2;

// One item with the bytes read for it.
struct READ_ITEM
{
    TARGET_DATA_ITEM Item;
    std::vector<U8> Data;
};

// Writes one item's header and bytes.
const char *SaveItem(const SNAPSHOT_STREAM *stream, const READ_ITEM &read)
{
    const TARGET_DATA_ITEM &item = read.Item;
    if (Write(stream, &item.Flags, sizeof(item.Flags)) != 0)
        return "failed to write target data item flags";
    if (Write(stream, &item.Key, sizeof(item.Key)) != 0)
        return "failed to write target data item address";
    if (Write(stream, &item.Size, sizeof(item.Size)) != 0)
        return "failed to write target data item size";
    if (item.Size && stream->WriteBlock(stream->Context, read.Data.data(), item.Size) != 0)
        return "failed to write target data";
    return nullptr;
}

// The reason for an item that could not be read, naming it: without a connection only memory read
// or loaded before can be saved, and the user must know which region to leave out.
const char *UnreadableItem(const TARGET_DATA_ITEM &item)
{
    static char s_Reason[SNAPSHOT_ERROR_TEXT_BYTES];
    const char *kind = (item.Flags & SNAPSHOT_ITEM_MEM_MAPPED_REGISTER) ? "memory-mapped register" : "memory";
    std::snprintf(s_Reason, sizeof(s_Reason),
                  "failed to read target data item: %s at 0x%llX, 0x%llX bytes (not connected and not read "
                  "before, or the target refused it)",
                  kind, static_cast<unsigned long long>(item.Key),
                  static_cast<unsigned long long>(item.Size));
    return s_Reason;
}

// Every item is read before the section is written, since its header holds their count and
// size. A chosen CPU register the core or probe does not answer (a selection made for another
// core, a register the emulator leaves out) is left out rather than costing the whole snapshot;
// memory that cannot be read fails the save.
const char *SaveItems(const SNAPSHOT_STREAM *stream, const SNAPSHOT_CALLBACKS &callbacks)
{
    std::vector<TARGET_DATA_ITEM> items;
    if (callbacks.pfGetTargetDataList) {
        const int listed = callbacks.pfGetTargetDataList(0, nullptr);
        if (listed > 0) {
            items.resize(size_t(listed));
            const int copied = callbacks.pfGetTargetDataList(U32(listed), items.data());
            items.resize(size_t(copied > 0 && copied <= listed ? copied : 0));
        }
    }
    std::vector<READ_ITEM> kept;
    U64 sectionSize = sizeof(U32);
    for (const TARGET_DATA_ITEM &item : items) {
        if (item.Size > SNAPSHOT_MAX_ITEM_BYTES)
            return "failed to allocate data buffer";
        // A file a load would refuse is not written.
        if (sectionSize + item.Size > SNAPSHOT_MAX_TARGET_DATA_BYTES)
            return "the target data exceeds the size a session file may hold";
        READ_ITEM read{item, std::vector<U8>(item.Size)};
        std::vector<U8> status(item.Size);
        if (!callbacks.pfReadTargetData || callbacks.pfReadTargetData(&item, read.Data.data(), status.data(),
                                                                      &Snapshot_ReportProgress) < 0) {
            if (item.Flags & SNAPSHOT_ITEM_CPU_REGISTER)
                continue;
            return UnreadableItem(item);
        }
        sectionSize += SNAPSHOT_TARGET_ITEM_HEADER_BYTES + item.Size;
        kept.push_back(std::move(read));
    }
    const U32 count = U32(kept.size());
    const U64 tag = SNAPSHOT_TARGET_DATA_TAG;
    if (Write(stream, &tag, sizeof(tag)) != 0)
        return "failed to write magic byte";
    if (Write(stream, &sectionSize, sizeof(sectionSize)) != 0)
        return "failed to write total size";
    if (Write(stream, &count, sizeof(count)) != 0)
        return "failed to write NumItems";
    for (const READ_ITEM &read : kept)
        if (const char *reason = SaveItem(stream, read))
            return reason;
    return nullptr;
}

const char *ReadItems(const SNAPSHOT_STREAM *stream, std::vector<SNAPSHOT_LOADED_ITEM> *items)
{
    U64 sectionSize = 0;
    U32 count = 0;
    if (Read(stream, &sectionSize, sizeof(sectionSize)) != 0)
        return "failed to read total size";
    if (Read(stream, &count, sizeof(count)) != 0)
        return "failed to read number of items";
    if (count > SNAPSHOT_MAX_ITEM_COUNT)
        return "invalidate number of items";
    // The section's size covers the item count and every item; it is held against the stream,
    // and every item against what is left of it, before anything is allocated for them.
    if (sectionSize < sizeof(count))
        return "the section size is smaller than its item count";
    U64 left = sectionSize - sizeof(count);
    if (!SnapshotStream_Holds(stream, left))
        return "the section is longer than the session file";
    if (count > left / SNAPSHOT_TARGET_ITEM_HEADER_BYTES)
        return "the items do not fit the section size";
    U64 total = 0;
    for (U32 i = 0; i < count; i++) {
        SNAPSHOT_LOADED_ITEM loaded;
        TARGET_DATA_ITEM &item = loaded.Item;
        if (Read(stream, &item.Flags, sizeof(item.Flags)) != 0)
            return "failed to read item flags";
        if (Read(stream, &item.Key, sizeof(item.Key)) != 0)
            return "failed to read item address";
        if (Read(stream, &item.Size, sizeof(item.Size)) != 0)
            return "failed to read item size";
        if (item.Size == 0 || item.Size > SNAPSHOT_MAX_ITEM_BYTES)
            return "invalid item size";
        total += item.Size;
        if (total > SNAPSHOT_MAX_TARGET_DATA_BYTES)
            return "the target data exceed the size limit";
        if (left < SNAPSHOT_TARGET_ITEM_HEADER_BYTES + item.Size)
            return "an item reaches beyond the section size";
        left -= SNAPSHOT_TARGET_ITEM_HEADER_BYTES + item.Size;
        if (!SnapshotStream_Holds(stream, item.Size))
            return "an item is larger than the rest of the session file";
        if (!ReadGrowing(stream, item.Size, &loaded.Data))
            return "failed to read data";
        try {
            items->push_back(std::move(loaded));
        } catch (const std::bad_alloc &) {
            return "failed to allocate data buffer";
        }
    }
    if (left != 0)
        return "the section size does not match its items";
    return nullptr;
}

} // namespace

int SnapshotSections_SaveLog(const SNAPSHOT_STREAM *stream, U64 tag, U32 (*getText)(U32, char *))
{
    std::vector<char> text;
    if (!GetText(getText, &text) || Write(stream, &tag, sizeof(tag)) != 0) {
        Fail(stream, "failed to save log to session file");
        return SNAPSHOT_FAILED;
    }
    const U32 written = U32(text.size());
    if (Write(stream, &written, sizeof(written)) != 0 ||
        (written && Write(stream, text.data(), written) != 0)) {
        Fail(stream, "failed to save log to session file");
        return SNAPSHOT_FAILED;
    }
    return SNAPSHOT_OK;
}

int SnapshotSections_ReadLogs(const SNAPSHOT_STREAM *stream, SNAPSHOT_LOADED_TEXT *console,
                              SNAPSHOT_LOADED_TEXT *terminal)
{
    const int first = ReadLog(stream, SNAPSHOT_LOG_TAG, console);
    if (first == SNAPSHOT_FAILED)
        return SNAPSHOT_FAILED;
    const int second = ReadLog(stream, SNAPSHOT_TERMINAL_LOG_TAG, terminal);
    if (second != SNAPSHOT_SECTION_ABSENT)
        return second;
    // Earlier files: the terminal log is the second section under the log tag.
    if (first == SNAPSHOT_OK)
        return ReadLog(stream, SNAPSHOT_LOG_TAG, terminal);
    return SNAPSHOT_SECTION_ABSENT;
}

int SnapshotSections_SaveSamplingSetup(const SNAPSHOT_STREAM *stream, const SNAPSHOT_CALLBACKS &callbacks)
{
    std::vector<char> text;
    const U64 tag = SNAPSHOT_SAMPLING_SETUP_TAG;
    if (!GetText(callbacks.pfGetDataSamplingSetup, &text) || text.size() >= SNAPSHOT_MAX_SETUP_LENGTH) {
        Fail(stream, "failed to save data sampling setup to session file");
        return SNAPSHOT_FAILED;
    }
    const U64 length64 = text.size();
    const U32 length32 = U32(text.size());
    if (Write(stream, &tag, sizeof(tag)) != 0 || Write(stream, &length64, sizeof(length64)) != 0 ||
        Write(stream, &length32, sizeof(length32)) != 0 ||
        (length32 && Write(stream, text.data(), length32) != 0)) {
        Fail(stream, "failed to save data sampling setup to session file");
        return SNAPSHOT_FAILED;
    }
    Progress(stream, length32 + sizeof(U32));
    return SNAPSHOT_OK;
}

int SnapshotSections_ReadSamplingSetup(const SNAPSHOT_STREAM *stream, SNAPSHOT_LOADED_TEXT *setup)
{
    const int found = ReadTag(stream, SNAPSHOT_SAMPLING_SETUP_TAG);
    if (found != SNAPSHOT_OK)
        return found;
    U64 ignored = 0;
    if (Read(stream, &ignored, sizeof(ignored)) != 0) {
        Fail(stream, "failed to read data sampling setup from session file");
        return SNAPSHOT_FAILED;
    }
    return ReadText(stream, SNAPSHOT_MAX_SETUP_LENGTH, setup,
                    "the data sampling setup stored within the session file exceeds the size limit",
                    "failed to read data sampling setup from session file");
}

int SnapshotSections_SaveTargetData(const SNAPSHOT_STREAM *stream, const SNAPSHOT_CALLBACKS &callbacks)
{
    return Outcome(stream, "failed to store target data to session file: %s", SaveItems(stream, callbacks));
}

int SnapshotSections_ReadTargetData(const SNAPSHOT_STREAM *stream, std::vector<SNAPSHOT_LOADED_ITEM> *items)
{
    const int found = ReadTag(stream, SNAPSHOT_TARGET_DATA_TAG);
    if (found != SNAPSHOT_OK)
        return found;
    items->clear();
    return Outcome(stream, "failed to load target data from session file: %s", ReadItems(stream, items));
}

int SnapshotSections_WriteTargetData(const SNAPSHOT_STREAM *stream,
                                     const std::vector<SNAPSHOT_LOADED_ITEM> &items,
                                     const SNAPSHOT_CALLBACKS &callbacks)
{
    for (const SNAPSHOT_LOADED_ITEM &loaded : items) {
        const int written =
            callbacks.pfWriteTargetData
                ? callbacks.pfWriteTargetData(&loaded.Item, loaded.Data.data(), &Snapshot_ReportProgress)
                : 0;
        // Only a failure stops the load; an item that cannot be written now is left out.
        if (written == SNAPSHOT_FAILED)
            return Outcome(stream, "failed to load target data from session file: %s",
                           "failed to write data to target");
    }
    return SNAPSHOT_OK;
}
