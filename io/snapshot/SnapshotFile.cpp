#include "io/snapshot/SnapshotFile.h"

#include "foundation/Messages.h"
#include "io/compress/LzFile.h"
#include "io/compress/LzmaStatus.h"
#include "io/snapshot/SnapshotSections.h"
#include "program/containers/FifoBuffer.h"
#include "program/links/CoreLink.h"
#include "timeline/sampling/DataSampleStore.h"
#include "trace/counters/ExecCount.h"
#include "trace/store/InstTrace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

// Estimated sizes of the parts of a save, and the progress reported so far.
struct PROGRESS_RECORD
{
    U64 Trace = 0;
    U64 Counters = 0;
    U64 Power = 0;
    U64 DataSampling = 0;
    U64 Console = 0;
    U64 Terminal = 0;
    U64 TargetData = 0;
    U64 Total = 0;
    U32 LastPercent = 0;
    double Accumulated = 0.0;
};

enum : U64
{
    TRACE_ESTIMATE_EXTRA = 128,
    COUNTER_ESTIMATE_EXTRA = 20,
    COUNTER_BYTES_PER_ADDRESS = 8,
    FIFO_ESTIMATE_EXTRA = 32,
    TEXT_LENGTH_BYTES = 4,
    INFO_TEXT_ROOM = 1000,
    BYTES_PER_KB = 1000,
    PERCENT_DONE = 100,
    SNAPSHOT_COUNTER_SECTIONS = 2,
    SNAPSHOT_FETCH_STORE = 2,
    SNAPSHOT_NOT_EXECUTED_STORE = 3,
    LIVE_FETCH_STORE = 0,
    LIVE_NOT_EXECUTED_STORE = 1,
    DEFAULT_ADDR_SIZE = 4,
};

// State of the one operation that may run at a time. GUI thread only.
SNAPSHOT_CALLBACKS g_Callbacks{};
U32 g_ProgramVersion = 0;
char g_ErrorText[SNAPSHOT_ERROR_TEXT_BYTES] = {};
PROGRESS_RECORD g_Progress;
bool g_Loading = false;
bool g_Busy = false;
int g_ContainerError = 0; // the container's code of a failure during this operation, 0 none
CFifoBuffer *g_PowerFifo = nullptr;
std::string g_OperationPath;     // the file of the last save or load
std::string g_NextOperationName; // Snapshot_SetNextOperationName: taken by the next operation

// The operation's file as the user knows it: the name set for it, else the path given.
void TakeOperationPath(const char *pathUtf8)
{
    g_OperationPath = !g_NextOperationName.empty() ? g_NextOperationName : pathUtf8 ? pathUtf8 : "";
    g_NextOperationName.clear();
}

void SetErrorText(const char *text)
{
    std::snprintf(g_ErrorText, sizeof(g_ErrorText), "%s", text ? text : "");
}

// Marks the container's failure so that its text is appended to the error text.
int NoteContainer(int result)
{
    if (result < 0 && result != LZFILE_TAG_MISMATCH && g_ContainerError == 0)
        g_ContainerError = LzFile_LastError() ? LzFile_LastError() : result;
    return result;
}

// Ends a failed operation's error text: the generic text when no step set one, the container's
// text appended when the container failed.
void FinishErrorText(const char *generic)
{
    if (!g_ErrorText[0])
        SetErrorText(generic);
    char containerText[LZFILE_ERROR_TEXT_BYTES] = {};
    if (g_ContainerError != 0 && LzFile_GetErrorText(g_ContainerError, containerText) == 0 &&
        containerText[0]) {
        const size_t used = std::strlen(g_ErrorText);
        std::snprintf(g_ErrorText + used, sizeof(g_ErrorText) - used, ": %s", containerText);
    }
}

void ReportPercent(U32 percent)
{
    if (g_Callbacks.pfSetProgress)
        g_Callbacks.pfSetProgress(percent);
}

// ---- The open stream ---------------------------------------------------------------------

struct OPEN_STREAM
{
    LZFILE_HANDLE Handle = LZFILE_INVALID_HANDLE;
    int Slot = LZFILE_NO_SLOT;
    U64 Consumed = 0;         // bytes read so far, to tell what is left of a stream of known size
    U64 Limit = ~U64(0);      // a load reads no more than this (Snapshot_GetLoadLimit)
    bool BeyondLimit = false; // a read or a section's size was refused for the limit alone
};

// Bytes the load limit still allows.
U64 LimitLeft(const OPEN_STREAM *s)
{
    return s->Limit > s->Consumed ? s->Limit - s->Consumed : 0;
}

// What is left of a stream whose header records its size, SNAPSHOT_STREAM_SIZE_UNKNOWN when it
// does not. A header may claim more than the file holds, so this only lets a reader refuse early;
// storage still grows with what is read.
U64 FileLeft(const OPEN_STREAM *s)
{
    const U64 size = s->Slot != LZFILE_NO_SLOT ? LzFile_ByteCount(s->Slot) : ~U64(0);
    if (size == ~U64(0))
        return SNAPSHOT_STREAM_SIZE_UNKNOWN;
    return size > s->Consumed ? size - s->Consumed : 0;
}

// A read that would pass the load limit is refused unread.
bool PassesLimit(OPEN_STREAM *s, U64 length)
{
    if (length <= LimitLeft(s))
        return false;
    s->BeyondLimit = true;
    return true;
}

int StreamWrite(void *context, const void *data, U64 length)
{
    const OPEN_STREAM *s = static_cast<const OPEN_STREAM *>(context);
    return NoteContainer(LzFile_WriteBlock(s->Slot, data, length));
}

int StreamRead(void *context, void *buffer, U64 length)
{
    OPEN_STREAM *s = static_cast<OPEN_STREAM *>(context);
    if (PassesLimit(s, length))
        return SNAPSHOT_FAILED;
    const int result = NoteContainer(LzFile_Read(s->Slot, buffer, length));
    if (result == 0)
        s->Consumed += length;
    return result;
}

int StreamReadTag(void *context, U64 tag)
{
    OPEN_STREAM *s = static_cast<OPEN_STREAM *>(context);
    if (PassesLimit(s, sizeof(tag)))
        return SNAPSHOT_FAILED;
    const int result = NoteContainer(LzFile_ReadTag(s->Handle, tag));
    if (result == 0)
        s->Consumed += sizeof(tag);
    return result;
}

// What a reader may still read: what is left of the stream, within the load limit (a save has
// none). Sections hold their declared sizes against it before they allocate anything.
U64 StreamRemaining(void *context)
{
    const OPEN_STREAM *s = static_cast<const OPEN_STREAM *>(context);
    if (s->Limit == ~U64(0))
        return FileLeft(s);
    return std::min(FileLeft(s), LimitLeft(s));
}

// A section refused a size: when the file would have held it, the limit was the reason.
void StreamRefused(void *context, U64 bytes)
{
    OPEN_STREAM *s = static_cast<OPEN_STREAM *>(context);
    const U64 fileLeft = FileLeft(s);
    if (bytes > LimitLeft(s) && (fileLeft == SNAPSHOT_STREAM_SIZE_UNKNOWN || bytes <= fileLeft))
        s->BeyondLimit = true;
}

void SetLimitErrorText(U64 limit)
{
    char text[SNAPSHOT_ERROR_TEXT_BYTES];
    std::snprintf(
        text, sizeof text,
        "the data stored within the session file exceeds the size limit of %llu MiB a load may read "
        "(a larger instruction trace maximum raises it)",
        static_cast<unsigned long long>(limit >> 20));
    SetErrorText(text);
}

void StreamProgress(void *, U64 bytes)
{
    Snapshot_ReportProgress(bytes);
}

void StreamSetError(void *, const char *text)
{
    SetErrorText(text);
}

SNAPSHOT_STREAM MakeStream(OPEN_STREAM *s)
{
    return SNAPSHOT_STREAM{s,
                           &StreamWrite,
                           &StreamWrite,
                           &StreamRead,
                           &StreamReadTag,
                           &StreamProgress,
                           &StreamSetError,
                           &StreamRemaining,
                           &StreamRefused};
}

// A path the container accepts for a file in a folder of any depth: the folder is opened once and
// named through its descriptor, so that long paths stay within the container's name limit.
class CFolderHandle
{
public:
    explicit CFolderHandle(const std::string &path)
    {
        const size_t slash = path.rfind('/');
        m_Folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
        m_Base = slash == std::string::npos ? path : path.substr(slash + 1);
        m_Fd = ::open(m_Folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    ~CFolderHandle()
    {
        if (m_Fd >= 0)
            ::close(m_Fd);
    }
    CFolderHandle(const CFolderHandle &) = delete;
    CFolderHandle &operator=(const CFolderHandle &) = delete;

    bool IsOpen() const { return m_Fd >= 0 && !m_Base.empty(); }
    int Fd() const { return m_Fd; }
    const std::string &Base() const { return m_Base; }
    // The container's name of a file in the folder.
    std::string PathOf(const std::string &name) const
    {
        return "/proc/self/fd/" + std::to_string(m_Fd) + "/" + name;
    }

private:
    std::string m_Folder;
    std::string m_Base;
    int m_Fd = -1;
};

// The name the container opens for reading: the path itself, or when it is too long for the
// container, the same file through its folder's descriptor.
std::string ReadablePath(const char *pathUtf8, const CFolderHandle &folder)
{
    if (std::strlen(pathUtf8) < SNAPSHOT_CONTAINER_PATH_BYTES || !folder.IsOpen())
        return pathUtf8;
    return folder.PathOf(folder.Base());
}

// Makes a unique temporary name beside the destination.
std::string TemporaryName(const std::string &base)
{
    static U32 s_Counter = 0;
    return "." + base.substr(0, SNAPSHOT_TEMP_BASE_CHARS) + "." + std::to_string(::getpid()) + "." +
           std::to_string(++s_Counter) + ".tmp";
}

// ---- Size estimate -------------------------------------------------------------------------

U64 ChunkedBytes(const CChunkedArray &array)
{
    return U64(array.RecordLength) * U64(array.Count > 0 ? array.Count : 0);
}

U64 FifoEstimate(const CFifoBuffer &fifo)
{
    return (fifo.TotalWritten < fifo.Size ? fifo.TotalWritten : fifo.Size) + FIFO_ESTIMATE_EXTRA;
}

U64 TextLength(U32 (*getter)(U32, char *))
{
    return getter ? U64(getter(0, nullptr)) : 0;
}

U32 TargetDataItemCount()
{
    if (!g_Callbacks.pfGetTargetDataList)
        return 0;
    const int count = g_Callbacks.pfGetTargetDataList(0, nullptr);
    return count > 0 ? U32(count) : 0;
}

void EstimateSize(U32 flags)
{
    g_Progress = PROGRESS_RECORD();
    PROGRESS_RECORD &p = g_Progress;
    if (!(flags & DISABLE_SAVE_TRACE)) {
        p.Trace = ChunkedBytes(InstTrace_Addresses()) + ChunkedBytes(InstTrace_Timestamps()) +
                  ChunkedBytes(InstTrace_BlockEnds()) + TRACE_ESTIMATE_EXTRA;
        U32 count = 0;
        const VFile::DATA_SEGMENT_RECORD *regions = Core::GetMemRegions(&count);
        U64 bytes = 0;
        for (U32 i = 0; regions && i < count; i++)
            bytes += regions[i].Size;
        p.Counters = bytes * COUNTER_BYTES_PER_ADDRESS + COUNTER_ESTIMATE_EXTRA;
    }
    if (!(flags & DISABLE_SAVE_POWER_TRACE))
        p.Power = FifoEstimate(SnapshotSections_PowerFifo());
    if (!(flags & DISABLE_SAVE_HSS))
        p.DataSampling = FifoEstimate(DataSampling_GetFifo()) +
                         TextLength(g_Callbacks.pfGetDataSamplingSetup) + TEXT_LENGTH_BYTES;
    if (!(flags & DISABLE_SAVE_CONSOLE))
        p.Console = TextLength(g_Callbacks.pfGetConsoleText) + TEXT_LENGTH_BYTES;
    if (!(flags & DISABLE_SAVE_TERMINAL))
        p.Terminal = TextLength(g_Callbacks.pfGetTerminalText) + TEXT_LENGTH_BYTES;
    if ((flags & (DISABLE_SAVE_TARGET_MEM | DISABLE_SAVE_TARGET_REGS)) !=
        (DISABLE_SAVE_TARGET_MEM | DISABLE_SAVE_TARGET_REGS)) {
        const U32 count = TargetDataItemCount();
        std::vector<TARGET_DATA_ITEM> items(count);
        const int copied = count ? g_Callbacks.pfGetTargetDataList(count, items.data()) : 0;
        for (int i = 0; i < copied && U32(i) < count; i++)
            p.TargetData += items[size_t(i)].Size;
    }
    p.Total = p.Trace + p.Counters + p.Power + p.DataSampling + p.Console + p.Terminal + p.TargetData;
}

// ---- Info text -----------------------------------------------------------------------------

const char *const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void HostText(void (*getter)(U32, char *), char (&buffer)[SNAPSHOT_HOST_TEXT_BYTES])
{
    buffer[0] = 0;
    if (getter)
        getter(SNAPSHOT_HOST_TEXT_BYTES, buffer);
    buffer[SNAPSHOT_HOST_TEXT_BYTES - 1] = 0;
}

// ---- Load ----------------------------------------------------------------------------------

// Reads and checks the file tag and the info text. 0, or -1 with the error text set.
int ReadHeader(OPEN_STREAM *s, U32 maxInfoLength, std::string *info)
{
    if (StreamReadTag(s, SNAPSHOT_FILE_TAG) != 0)
        return SNAPSHOT_FAILED;
    U32 length = 0;
    if (StreamRead(s, &length, sizeof(length)) != 0 || length > maxInfoLength ||
        (StreamRemaining(s) != SNAPSHOT_STREAM_SIZE_UNKNOWN && length > StreamRemaining(s)))
        return SNAPSHOT_FAILED;
    info->resize(length);
    if (length && StreamRead(s, info->data(), length) != 0)
        return SNAPSHOT_FAILED;
    return SNAPSHOT_OK;
}

U64 FileSize(const char *path)
{
    struct stat st
    {
    };
    return ::stat(path, &st) == 0 ? U64(st.st_size) : 0;
}

bool FileIsEmpty(const char *path)
{
    struct stat st
    {
    };
    return ::stat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
}

// A stream whose header records no bytes is an empty session file, not a damaged one.
void NoteEmptyStream(const OPEN_STREAM *s)
{
    const bool decodedCleanly = g_ContainerError == 0 || g_ContainerError == LZ_ERR_READ_PAST_END;
    if (decodedCleanly && LzFile_ByteCount(s->Slot) == 0) {
        SetErrorText("empty session file");
        g_ContainerError = 0;
    }
}

void CloseStream(OPEN_STREAM *s)
{
    if (s->Handle != LZFILE_INVALID_HANDLE)
        NoteContainer(LzFile_CloseByHandle(s->Handle));
    s->Handle = LZFILE_INVALID_HANDLE;
    s->Slot = LZFILE_NO_SLOT;
}

bool OpenStream(const std::string &path, U32 mode, OPEN_STREAM *s)
{
    s->Handle = LzFile_Open(path.c_str(), mode);
    if (s->Handle == LZFILE_INVALID_HANDLE) {
        NoteContainer(LZFILE_FAILED);
        return false;
    }
    s->Slot = LzFile_FindSlot(s->Handle);
    return s->Slot != LZFILE_NO_SLOT;
}

// Everything a load reads before it replaces anything of the session. GUI thread only.
struct LOADED_SESSION
{
    bool HasTrace = false;
    INST_TRACE_SECTION Trace;
    EXEC_COUNT_SECTION *Counters[SNAPSHOT_COUNTER_SECTIONS] = {}; // fetch, then not-executed counts
    bool HasPower = false;
    CFifoBuffer Power;
    SNAPSHOT_LOADED_TEXT Setup;
    bool HasData = false;
    CFifoBuffer Data;
    SNAPSHOT_LOADED_TEXT Console, Terminal;
    std::vector<SNAPSHOT_LOADED_ITEM> Items;

    LOADED_SESSION() = default;
    LOADED_SESSION(const LOADED_SESSION &) = delete;
    LOADED_SESSION &operator=(const LOADED_SESSION &) = delete;
    ~LOADED_SESSION()
    {
        InstTrace_FreeSection(&Trace);
        for (EXEC_COUNT_SECTION *section : Counters)
            ExecCount_FreeSection(section);
        Power.Free();
        Data.Free();
    }
};

bool Found(int result, bool *present)
{
    *present = result == SNAPSHOT_OK;
    return result == SNAPSHOT_OK || result == SNAPSHOT_SECTION_ABSENT;
}

// The counter sections, the fetch counts and then the not-executed counts; the second is looked
// for only after the first.
bool ReadCounters(const SNAPSHOT_STREAM *stream, LOADED_SESSION *loaded)
{
    const EXEC_COUNTER_STORE *store = ExecCount_GetRegistered(SNAPSHOT_FETCH_STORE);
    const U32 addrSize = store ? ExecCount_GetAddrSize(store) : U32(DEFAULT_ADDR_SIZE);
    for (EXEC_COUNT_SECTION *&section : loaded->Counters) {
        const int result = ExecCount_ReadSection(stream, addrSize, &section);
        if (result == EXEC_COUNT_OTHER_SECTION)
            return true;
        if (result != EXEC_COUNT_OK)
            return false;
    }
    return true;
}

bool ReadFifo(const SNAPSHOT_STREAM *stream, CFifoBuffer *fifo, bool *present)
{
    return Found(fifo->Load(stream), present);
}

// Reads the whole file, every section in its order, up to and including the end tag.
int ReadSections(const SNAPSHOT_STREAM *stream, LOADED_SESSION *loaded)
{
    bool present = false;
    if (!Found(InstTrace_ReadSection(stream, &loaded->Trace), &loaded->HasTrace) ||
        !ReadCounters(stream, loaded) || !ReadFifo(stream, &loaded->Power, &loaded->HasPower) ||
        !Found(SnapshotSections_ReadSamplingSetup(stream, &loaded->Setup), &present) ||
        !ReadFifo(stream, &loaded->Data, &loaded->HasData) ||
        !Found(SnapshotSections_ReadLogs(stream, &loaded->Console, &loaded->Terminal), &present) ||
        !Found(SnapshotSections_ReadTargetData(stream, &loaded->Items), &present))
        return SNAPSHOT_FAILED;
    // The end tag closes a complete file; a file cut before it is damaged.
    if (stream->ReadTag(stream->Context, SNAPSHOT_END_TAG) != 0) {
        SetErrorText("the session file ends without its end tag");
        return SNAPSHOT_FAILED;
    }
    return SNAPSHOT_OK;
}

void SetText(void (*setText)(U32, const char *), const SNAPSHOT_LOADED_TEXT &text)
{
    if (text.Present && !text.Text.empty() && setText)
        setText(U32(text.Text.size()), text.Text.data());
}

// Puts a completely read file in place of the session: the host clears what the snapshot
// replaces, then every section goes to its store. Only a target write can still fail here.
int ReplaceSession(const SNAPSHOT_STREAM *stream, LOADED_SESSION *loaded)
{
    if (g_Callbacks.pfOnLoadAccepted)
        g_Callbacks.pfOnLoadAccepted();
    if (loaded->HasTrace)
        InstTrace_ReplaceWith(&loaded->Trace);
    // The counters go into the snapshot stores of the code profile; without them they are dropped.
    if (ExecCount_GetRegisteredCount() > SNAPSHOT_NOT_EXECUTED_STORE) {
        const U32 stores[SNAPSHOT_COUNTER_SECTIONS] = {SNAPSHOT_FETCH_STORE, SNAPSHOT_NOT_EXECUTED_STORE};
        for (U32 i = 0; i < SNAPSHOT_COUNTER_SECTIONS; i++)
            if (loaded->Counters[i] && ExecCount_ApplySection(ExecCount_GetRegistered(stores[i]),
                                                              loaded->Counters[i], stream) != EXEC_COUNT_OK)
                return SNAPSHOT_FAILED;
    }
    // Without a power ring in use the section is dropped.
    if (loaded->HasPower && g_PowerFifo)
        g_PowerFifo->TakeFrom(loaded->Power);
    SetText(g_Callbacks.pfSetDataSamplingSetup, loaded->Setup);
    if (loaded->HasData)
        DataSampling_GetFifo().TakeFrom(loaded->Data);
    SetText(g_Callbacks.pfSetConsoleText, loaded->Console);
    SetText(g_Callbacks.pfSetTerminalText, loaded->Terminal);
    return SnapshotSections_WriteTargetData(stream, loaded->Items, g_Callbacks);
}

// Clears the engine state at the start of an operation; false when another one runs.
bool BeginOperation()
{
    if (g_Busy) {
        SetErrorText("another snapshot operation is in progress");
        g_NextOperationName.clear(); // it named this refused operation's file
        return false;
    }
    g_Busy = true;
    g_ErrorText[0] = 0;
    g_ContainerError = 0;
    g_Progress = PROGRESS_RECORD();
    return true;
}

// ---- Save ----------------------------------------------------------------------------------

int SaveCounters(const SNAPSHOT_STREAM *stream)
{
    // The registered stores are taken before the temporary store joins the registry.
    const EXEC_COUNTER_STORE *stores[SNAPSHOT_NOT_EXECUTED_STORE + 1] = {};
    for (U32 i = 0; i <= SNAPSHOT_NOT_EXECUTED_STORE; i++)
        stores[i] = ExecCount_GetRegistered(i);
    const U32 addrSize =
        stores[LIVE_FETCH_STORE] ? ExecCount_GetAddrSize(stores[LIVE_FETCH_STORE]) : U32(DEFAULT_ADDR_SIZE);
    EXEC_COUNTER_STORE *merged = ExecCount_Create(addrSize);
    if (!merged) {
        SetErrorText("failed to create the counter store for the session file");
        return SNAPSHOT_FAILED;
    }
    int result = SNAPSHOT_OK;
    const U32 pairs[][2] = {{LIVE_FETCH_STORE, SNAPSHOT_FETCH_STORE},
                            {LIVE_NOT_EXECUTED_STORE, SNAPSHOT_NOT_EXECUTED_STORE}};
    for (const auto &pair : pairs) {
        ExecCount_Clear(merged);
        U64 total = 0;
        for (U32 index : pair) {
            if (!stores[index])
                continue; // a missing store counts as empty
            ExecCount_Merge(merged, stores[index]);
            total += ExecCount_GetTotal(stores[index]);
        }
        ExecCount_SetTotal(merged, total);
        if (ExecCount_Save(merged, stream) != EXEC_COUNT_OK) {
            result = SNAPSHOT_FAILED;
            break;
        }
    }
    ExecCount_Destroy(merged);
    return result;
}

int WriteAll(const SNAPSHOT_STREAM *stream, const void *data, U64 length)
{
    return stream->Write(stream->Context, data, length);
}

int SaveContent(const SNAPSHOT_STREAM *stream, U32 flags)
{
    const U64 fileTag = SNAPSHOT_FILE_TAG;
    if (WriteAll(stream, &fileTag, sizeof(fileTag)) != 0)
        return SNAPSHOT_FAILED;
    char info[INFO_TEXT_ROOM] = {};
    Snapshot_BuildInfoText(sizeof(info), info);
    const U32 infoLength = U32(std::strlen(info));
    if (WriteAll(stream, &infoLength, sizeof(infoLength)) != 0 || WriteAll(stream, info, infoLength) != 0)
        return SNAPSHOT_FAILED;
    if (!(flags & DISABLE_SAVE_TRACE)) {
        if (InstTrace_Save(stream) != 0 || SaveCounters(stream) != SNAPSHOT_OK)
            return SNAPSHOT_FAILED;
        Snapshot_ReportProgress(g_Progress.Counters);
    }
    if (!(flags & DISABLE_SAVE_POWER_TRACE) && SnapshotSections_PowerFifo().Save(stream) != 0)
        return SNAPSHOT_FAILED;
    if (!(flags & DISABLE_SAVE_HSS)) {
        if (SnapshotSections_SaveSamplingSetup(stream, g_Callbacks) != SNAPSHOT_OK ||
            DataSampling_GetFifo().Save(stream) != 0)
            return SNAPSHOT_FAILED;
    }
    if (!(flags & DISABLE_SAVE_CONSOLE)) {
        if (SnapshotSections_SaveLog(stream, SNAPSHOT_LOG_TAG, g_Callbacks.pfGetConsoleText) != SNAPSHOT_OK)
            return SNAPSHOT_FAILED;
        Snapshot_ReportProgress(g_Progress.Console);
    }
    if (!(flags & DISABLE_SAVE_TERMINAL)) {
        if (SnapshotSections_SaveLog(stream, SNAPSHOT_TERMINAL_LOG_TAG, g_Callbacks.pfGetTerminalText) !=
            SNAPSHOT_OK)
            return SNAPSHOT_FAILED;
        Snapshot_ReportProgress(g_Progress.Terminal);
    }
    if (SnapshotSections_SaveTargetData(stream, g_Callbacks) != SNAPSHOT_OK)
        return SNAPSHOT_FAILED;
    const U64 endTag = SNAPSHOT_END_TAG;
    return WriteAll(stream, &endTag, sizeof(endTag)) == 0 ? SNAPSHOT_OK : SNAPSHOT_FAILED;
}

} // namespace

void Snapshot_SetCallbacks(const SNAPSHOT_CALLBACKS *callbacks)
{
    g_Callbacks = callbacks ? *callbacks : SNAPSHOT_CALLBACKS{};
}

void Snapshot_SetProgramVersion(U32 version)
{
    g_ProgramVersion = version;
}

CFifoBuffer &SnapshotSections_PowerFifo()
{
    static CFifoBuffer s_Unused;
    return g_PowerFifo ? *g_PowerFifo : s_Unused;
}

void Snapshot_SetPowerFifo(CFifoBuffer *fifo)
{
    g_PowerFifo = fifo;
}

int Snapshot_Save(const char *pathUtf8, U32 flags)
{
    if (!BeginOperation())
        return SNAPSHOT_FAILED;
    TakeOperationPath(pathUtf8);
    OPEN_STREAM s;
    const CFolderHandle folder(pathUtf8 ? pathUtf8 : "");
    const std::string temporary = folder.IsOpen() ? TemporaryName(folder.Base()) : std::string();
    if (folder.IsOpen())
        OpenStream(folder.PathOf(temporary), LZF_WRITE | LZF_CREATE | LZF_EXCLUSIVE, &s);
    // The callback shows progress and builds the target data list, whether the open worked or not.
    if (g_Callbacks.pfOnSaveBegin)
        g_Callbacks.pfOnSaveBegin(flags);
    int result = SNAPSHOT_FAILED;
    if (s.Slot == LZFILE_NO_SLOT) {
        SetErrorText("could not open session file");
    } else {
        EstimateSize(flags);
        const SNAPSHOT_STREAM stream = MakeStream(&s);
        result = SaveContent(&stream, flags);
        const int closed = LzFile_CloseByHandle(s.Handle);
        if (closed != 0)
            NoteContainer(closed);
        s.Handle = LZFILE_INVALID_HANDLE;
        if (result == SNAPSHOT_OK && closed != 0)
            result = SNAPSHOT_FAILED;
        // Only a complete file replaces the destination.
        if (result == SNAPSHOT_OK &&
            ::renameat(folder.Fd(), temporary.c_str(), folder.Fd(), folder.Base().c_str()) != 0) {
            SetErrorText("could not replace the session file");
            result = SNAPSHOT_FAILED;
        }
        if (result != SNAPSHOT_OK)
            ::unlinkat(folder.Fd(), temporary.c_str(), 0);
    }
    if (result == SNAPSHOT_OK) {
        if (g_Callbacks.pfOnSaveEnd)
            g_Callbacks.pfOnSaveEnd(SNAPSHOT_OK);
        ReportPercent(PERCENT_DONE);
    } else {
        FinishErrorText("failed to save debug snapshot");
        if (g_Callbacks.pfOnSaveEnd)
            g_Callbacks.pfOnSaveEnd(SNAPSHOT_FAILED);
    }
    g_Busy = false;
    return result;
}

int Snapshot_Load(const char *pathUtf8)
{
    if (!BeginOperation())
        return SNAPSHOT_FAILED;
    TakeOperationPath(pathUtf8);
    g_Loading = true;
    OPEN_STREAM s;
    const std::string path = pathUtf8 ? pathUtf8 : "";
    const CFolderHandle folder(path);
    bool begun = false;
    int result = SNAPSHOT_FAILED;
    std::string info;
    // The file is checked before anything of the session is cleared: a file that is not a
    // snapshot leaves the session as it was.
    if (FileIsEmpty(path.c_str())) {
        SetErrorText("empty session file");
    } else if (path.empty() || !OpenStream(ReadablePath(path.c_str(), folder), LZF_READ, &s)) {
        SetErrorText("failed to open session file");
    } else if (ReadHeader(&s, SNAPSHOT_MAX_LOAD_INFO_LENGTH, &info) != SNAPSHOT_OK) {
        NoteEmptyStream(&s);
    } else if (s.Limit = Snapshot_GetLoadLimit();
               LzFile_ByteCount(s.Slot) != ~U64(0) && LzFile_ByteCount(s.Slot) > s.Limit) {
        // The header records more than a load reads: refused before any section is read.
        SetLimitErrorText(s.Limit);
    } else {
        const SNAPSHOT_STREAM stream = MakeStream(&s);
        const U64 size = LzFile_ByteCount(s.Slot);
        g_Progress.Total = size != ~U64(0) ? size : FileSize(path.c_str());
        begun = true;
        if (g_Callbacks.pfOnLoadBegin)
            g_Callbacks.pfOnLoadBegin(0);
        // The whole file is read before anything of the session is replaced: a file damaged
        // anywhere leaves the session as it was.
        LOADED_SESSION loaded;
        result = ReadSections(&stream, &loaded);
        // A section's own text would name the symptom (a short read, a section longer than the
        // file); the cause is the limit.
        if (result != SNAPSHOT_OK && s.BeyondLimit)
            SetLimitErrorText(s.Limit);
        CloseStream(&s);
        if (result == SNAPSHOT_OK)
            result = ReplaceSession(&stream, &loaded);
    }
    CloseStream(&s);
    if (result != SNAPSHOT_OK)
        FinishErrorText("failed to load debug snapshot");
    // The end callback runs only after a begin: it reports on the session the begin replaced.
    if (begun && g_Callbacks.pfOnLoadEnd)
        g_Callbacks.pfOnLoadEnd(result);
    if (result == SNAPSHOT_OK)
        ReportPercent(PERCENT_DONE);
    g_Loading = false;
    g_Busy = false;
    return result;
}

U64 Snapshot_GetLoadLimit()
{
    const U64 instructions = InstTrace_LoadLimit();
    const U64 beyondDefault =
        instructions > INST_TRACE_DEFAULT_LOAD_LIMIT ? instructions - INST_TRACE_DEFAULT_LOAD_LIMIT : 0;
    return SNAPSHOT_MAX_LOAD_BYTES + InstTrace_SectionBytes(beyondDefault);
}

int Snapshot_ReadInfo(const char *pathUtf8, char *buffer)
{
    if (!buffer)
        return SNAPSHOT_FAILED;
    if (!BeginOperation()) {
        Snapshot_BuildInfoText(SNAPSHOT_INFO_TEXT_BYTES, buffer);
        return SNAPSHOT_FAILED;
    }
    OPEN_STREAM s;
    const std::string path = pathUtf8 ? pathUtf8 : "";
    const CFolderHandle folder(path);
    std::string info;
    int result = SNAPSHOT_FAILED;
    if (FileIsEmpty(path.c_str())) {
        SetErrorText("empty session file");
    } else if (path.empty() || !OpenStream(ReadablePath(path.c_str(), folder), LZF_READ, &s)) {
        SetErrorText("failed to open session file");
    } else if (ReadHeader(&s, SNAPSHOT_MAX_PREVIEW_INFO_LENGTH, &info) == SNAPSHOT_OK) {
        result = SNAPSHOT_OK;
    } else {
        NoteEmptyStream(&s);
    }
    CloseStream(&s);
    if (result == SNAPSHOT_OK) {
        U64 kb = FileSize(path.c_str()) / BYTES_PER_KB;
        if (kb == 0)
            kb = 1;
        std::snprintf(buffer, SNAPSHOT_INFO_TEXT_BYTES, "%s\nFile size: \t%llu KB", info.c_str(),
                      static_cast<unsigned long long>(kb));
    } else {
        FinishErrorText("failed to read debug snapshot information");
        Snapshot_BuildInfoText(SNAPSHOT_INFO_TEXT_BYTES, buffer);
    }
    g_Busy = false;
    return result;
}

int Snapshot_BuildInfoText(U32 size, char *buffer)
{
    if (!buffer || size == 0)
        return SNAPSHOT_OK;
    char device[SNAPSHOT_HOST_TEXT_BYTES], cpu[SNAPSHOT_HOST_TEXT_BYTES], probe[SNAPSHOT_HOST_TEXT_BYTES];
    char program[SNAPSHOT_HOST_TEXT_BYTES], project[SNAPSHOT_HOST_TEXT_BYTES],
        order[SNAPSHOT_HOST_TEXT_BYTES];
    HostText(g_Callbacks.pfGetDeviceName, device);
    HostText(g_Callbacks.pfGetCpuModel, cpu);
    HostText(g_Callbacks.pfGetProbeModel, probe);
    HostText(g_Callbacks.pfGetProgramFileName, program);
    HostText(g_Callbacks.pfGetProjectFileName, project);
    HostText(g_Callbacks.pfGetByteOrderText, order);
    const U32 v = g_ProgramVersion;
    const U32 revision = v % 100;
    char producer[SNAPSHOT_HOST_TEXT_BYTES];
    std::snprintf(producer, sizeof(producer), "Telvo V%u.%u%c", v / 10000, (v % 10000) / 100,
                  revision ? char('a' + revision - 1) : ' ');
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char created[SNAPSHOT_HOST_TEXT_BYTES];
    std::snprintf(created, sizeof(created), "%d. %s %d %.02d:%.02d", local.tm_mday, MONTHS[local.tm_mon],
                  local.tm_year + 1900, local.tm_hour, local.tm_min);
    U64 kb = g_Progress.Total / BYTES_PER_KB;
    if (kb == 0)
        kb = 1;
    char dataSize[SNAPSHOT_HOST_TEXT_BYTES];
    std::snprintf(dataSize, sizeof(dataSize), "%llu KB", static_cast<unsigned long long>(kb));
    std::snprintf(buffer, size,
                  "Producer:       \t%s\nCreated:        \t%s\nTarget device:  \t%s\nCPU model:      \t%s\n"
                  "Emulator model: \t%s\nProgram file:   \t%s\nProject file:   \t%s\nByte order:     \t%s\n"
                  "Data size:      \t%s",
                  producer, created, device, cpu, probe, program, project, order, dataSize);
    return SNAPSHOT_OK;
}

void Snapshot_ReportProgress(U64 bytes)
{
    if (g_Progress.Total == 0)
        return;
    g_Progress.Accumulated += double(bytes) * double(PERCENT_DONE) / double(g_Progress.Total);
    if (g_Progress.Accumulated > double(g_Progress.LastPercent) + 1.0) {
        const double capped = std::min(g_Progress.Accumulated, double(PERCENT_DONE));
        g_Progress.LastPercent = U32(capped);
        ReportPercent(g_Progress.LastPercent);
    }
}

const char *Snapshot_GetErrorText()
{
    return g_ErrorText;
}

void Snapshot_CopyErrorText()
{
    std::snprintf(Msg_SharedBuffer(), MSG_TEXT_SIZE, "%s", g_ErrorText);
}

const char *Snapshot_GetOperationPath()
{
    return g_OperationPath.c_str();
}

void Snapshot_SetNextOperationName(const char *nameUtf8)
{
    g_NextOperationName = nameUtf8 ? nameUtf8 : "";
}

bool Snapshot_IsLoading()
{
    return g_Loading;
}

bool Snapshot_IsBusy()
{
    return g_Busy;
}
