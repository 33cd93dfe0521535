/*
 * Answers reads of memory, registers, system registers and symbol values from shared caches, and
 * asks the device for what they lack. An asynchronous read tries the cache when its contents may
 * be used, else queues a request for the requester and posts jobs; the device event handlers store
 * the results and replay the queued requests of the types concerned, which answers those whose
 * data has become final. Synchronous reads share the caches but wait for a posted read. Events
 * that change the target's state invalidate the caches, and some of them drop the queue as well. A
 * symbol location is split into pieces, each read, stored or written on its own.
 */
#include "expr/DeviceDataManager.h"

#include "device/Device.h"
#include "device/caches/PostedReads.h"
#include "device/caches/TargetCaches.h"
#include "device/common/DeviceJob.h"
#include "device/memory/MemImage.h"
#include "device/plugins/CorePluginHost.h"
#include "device/registers/RegCache.h"
#include "device/registers/TaskRegisters.h"
#include "foundation/Log.h"
#include "foundation/NumberFormat.h"
#include "foundation/SysVars.h"
#include "program/links/CoreLink.h"
#include "program/model/ModelFunctions.h"
#include "program/model/ProgramModel.h"
#include "program/reader/handles/SymNames.h"

#include <QMutexLocker>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

namespace {

// Null until the first GetInstance() call. RemovalHook tests it, as it runs for listeners in
// general.
CDeviceDataManager *s_Instance = nullptr;
// The register window's list of the registers it asks for (GUI thread).
std::array<U32, CDeviceDataManager::REG_REQUEST_LIST_SIZE> s_RegRequestList = {};

// May be null. Callers either test the result or have seen IsConnected() return true, which
// implies a device.
CDevice *Device()
{
    return CDevice::GetExisting();
}

bool IsConnected()
{
    const CDevice *device = Device();
    return device && device->IsConnected();
}

// The halt as the device publishes it to the GUI side.
bool IsHalted()
{
    const CDevice *device = Device();
    return device && device->IsStopped();
}

// Final for a requester: valid or failed; while not connected the caches are all there is.
bool _IsReadStatusFinal(int status)
{
    // Without a connection unknown and pending data count as final too: no job will come to change
    // them, and a requester would otherwise wait for an answer that cannot arrive.
    return !IsConnected() || status == DATA_VALID || status == DATA_FAILED;
}

// An empty result stands for the default zone. Without a device the caller's name passes through
// unchanged.
std::string ResolveZone(const char *zone)
{
    if (const CDevice *device = Device())
        return device->ResolveMemZone(zone);
    return zone ? zone : "";
}

// The memory image's and the device's name of a zone: null for the default one.
const char *ZoneArg(const std::string &zone)
{
    // The pointer belongs to `zone`, so the string has to outlive each call that is given it.
    return zone.empty() ? nullptr : zone.c_str();
}

bool TargetDataIsBigEndian()
{
    const CDevice *device = Device();
    // Without a device the data counts as little-endian and bytes are left in their order.
    return device && device->GetDataEndian() == 1;
}

I8 AccessWidthSetting()
{
    return static_cast<I8>(SysVar_GetValue(SysVar_GetRow(VAR_ACCESS_WIDTH)));
}

bool IsValueSize(U32 size)
{
    return size == 1 || size == 2 || size == 4 || size == 8;
}

// Turns target order into value order and back: 12 34 56 78 becomes 78 56 34 12. Sizes other than
// 2, 4 and 8 are left alone.
void ReverseValue(U8 *bytes, U32 size)
{
    if (size == 2 || size == 4 || size == 8)
        std::reverse(bytes, bytes + size);
}

// The end of a range, held at the highest address when the sum wraps: 0xFFFFFFFFFFFFFFF0 plus 0x20
// would give 0x10, below the start, and every overlap test with it would fail.
U64 SaturatedEnd(U64 start, U64 length)
{
    return start + length < start ? ~U64(0) : start + length;
}

// Bytes at the start of a read that are valid.
int LeadingValid(const U8 *statuses, U32 length)
{
    U32 n = 0;
    // Stops at the first byte that is not valid, so later valid ones do not count: valid, valid,
    // unknown, valid gives 2.
    while (n < length && statuses[n] == DATA_VALID)
        ++n;
    return int(n);
}

// While not connected, bytes the image does not know are taken from the program's loaded
// segments, so a program can be inspected before (and after) a session; what no segment holds
// stays unknown.
void TakeProgramBytes(const std::string &zone, U64 address, U32 length)
{
    // Program segments describe the default zone; another zone must not be filled from them.
    if (!zone.empty() || length == 0)
        return;
    // The segment records and their data belong to the loaded program, so the lock is held until
    // the last byte has been copied.
    QMutexLocker lock(&ELF_ModelMutex);
    U32 count = 0;
    const VFile::DATA_SEGMENT_RECORD *regions = Core::GetMemRegions(&count);
    const U64 end = SaturatedEnd(address, length);
    for (U32 i = 0; regions && i < count; ++i) {
        const VFile::DATA_SEGMENT_RECORD &region = regions[i];
        const U64 held = region.DataLength ? region.DataLength : region.Size;
        if (!region.Data || held == 0)
            continue;
        // The overlap of request and segment. A request for 0x100..0x140 and a segment from 0x120
        // to 0x220 give 0x120..0x140, so n is 0x20. As it lies within `length`, n fits 32 bits.
        const U64 low = std::max(address, region.VirtualAddress);
        const U64 high = std::min(end, SaturatedEnd(region.VirtualAddress, held));
        if (low >= high)
            continue;
        const U32 n = U32(high - low);
        std::vector<U8> data(n), statuses(n);
        // The image is read first so that unknown bytes alone are filled. Values written by the
        // user or read in a session stay, and so does a failed or pending status, because the
        // statuses go back together with the data.
        MemImage_Read(TargetCaches_Image(), nullptr, low, n, data.data(), statuses.data());
        bool taken = false;
        for (U32 k = 0; k < n; ++k) {
            if (statuses[k] != DATA_INVALID)
                continue;
            data[k] = region.Data[low - region.VirtualAddress + k];
            statuses[k] = DATA_VALID;
            taken = true;
        }
        if (taken)
            MemImage_Write(TargetCaches_Image(), nullptr, low, n, data.data(), statuses.data());
    }
}

// ---- Data locations

struct SYM_PIECES
{
    ELF_SYM_LOC_PIECE Pieces[ELF_LOC_MAX_PIECES];
    U32 Count;
};

// The pieces of a location with the first one's size taken as the length when the location has
// one piece or the first has size 0; in byte order (the last first on a big-endian program)
// when `byteOrder` is set.
SYM_PIECES PiecesOf(const ELF_SYM_LOC &location, U32 length, bool byteOrder)
{
    SYM_PIECES out{};
    // Bounds the count to the array, whatever the location says.
    out.Count = std::min<U32>(location.Count, ELF_LOC_MAX_PIECES);
    for (U32 i = 0; i < out.Count; ++i)
        out.Pieces[i] = location.Pieces[i];
    // One piece covers the requested length whatever size it names: a piece of size 4 read with
    // length 2 becomes 2. This comes before the swap below, so that it concerns the location's own
    // first piece.
    if (out.Count >= 1 && (out.Count == 1 || out.Pieces[0].Size == 0))
        out.Pieces[0].Size = length;
    // For an 8-byte value in two 4-byte pieces on a big-endian program, the second piece now comes
    // first and supplies output bytes 0 to 3.
    if (byteOrder && out.Count == 2 && ELF_GetByteOrder() == 1)
        std::swap(out.Pieces[0], out.Pieces[1]);
    return out;
}

U64 PieceAddress(const ELF_SYM_LOC_PIECE &piece)
{
    // The offset counts for this kind of piece alone; for other kinds the address is used as it
    // stands.
    return piece.Kind == ELF_LOC_MEMORY_OFFSET ? piece.Address + U64(piece.Offset) : piece.Address;
}

// Whether an activated task answers for the register (the CPU's value must not stand in).
bool IsTaskRegister(U32 probeIndex)
{
    // Passing no place for the value asks for coverage only. A register that the task covers but
    // did not save also gives true.
    return TaskRegs_ReadProbeReg(probeIndex, nullptr) != TASK_REGS_NOT_COVERED;
}

// The probe register index of a register piece; -1 when none.
int PieceProbeIndex(const ELF_SYM_LOC_PIECE &piece)
{
    // Two steps, from the debug information's register number to the core's and from there to the
    // probe's; a negative result of either means no register.
    const int coreReg = Core::DwarfRegToCoreReg(piece.Register);
    return coreReg < 0 ? -1 : Core::GetProbeRegIndex(U32(coreReg));
}

// A register's cached value and status; 3 when the cache is off or holds no such register.
int CachedReg(int probeIndex, U64 *value)
{
    *value = 0;
    // An activated task's registers stand in for the CPU's: they are the values frame 0 has.
    const int task = probeIndex < 0 ? TASK_REGS_NOT_COVERED : TaskRegs_ReadProbeReg(U32(probeIndex), value);
    // The task is asked before the cache. A register it covers but has no value for fails here,
    // because falling through would return the CPU's value, which belongs to other code.
    if (task != TASK_REGS_NOT_COVERED)
        return task == TASK_REGS_VALUE ? DATA_VALID : DATA_FAILED;
    // The bounds test comes before the cache is read. DATA_INVALID means "not known here", which
    // lets the callers go on to the target.
    if (probeIndex < 0 || !RegCache_IsEnabled(TargetCaches_Regs()) ||
        U32(probeIndex) >= RegCache_GetCount(TargetCaches_Regs()))
        return DATA_INVALID;
    const U32 index = U32(probeIndex);
    const U64 *values = nullptr;
    const U8 *statuses = nullptr;
    const int status = RegCache_ReadRegs(TargetCaches_Regs(), 1, &index, &values, &statuses);
    if (values)
        *value = values[0];
    return status;
}

int Smaller(U64 a, I64 b, I64 c)
{
    // The unsigned size is held at 0x7FFFFFFF before it becomes signed, so a huge one cannot turn
    // negative. The result itself is 0 or less once nothing is left to place, which callers use to
    // stop.
    return int(std::min<I64>(std::min<I64>(I64(std::min<U64>(a, 0x7FFFFFFF)), b), c));
}

// Kept apart from the data statuses: it ends the walk with a failure instead of being merged.
constexpr int PIECE_UNREADABLE = -1;

// Walks the pieces in order; each gives min(its size, length - placed, 8 - placed) bytes of the
// value `readPiece` reads for it (8 bytes, zeroed) to `output`. The merged status of the pieces
// (`none` when no piece gave a byte); DATA_FAILED for a piece above 8 bytes (`tooLarge` is
// logged) or one that `readPiece` finds PIECE_UNREADABLE.
template <typename F>
int WalkSymPieces(const SYM_PIECES &pieces, U32 length, int none, const char *tooLarge, U8 *output,
                  F &&readPiece)
{
    int status = none;
    I64 placed = 0;
    for (U32 i = 0; i < pieces.Count; ++i) {
        const ELF_SYM_LOC_PIECE &piece = pieces.Pieces[i];
        if (piece.Size > CDeviceDataManager::SYM_DATA_MAX_LENGTH) {
            LOG_Debug(tooLarge);
            return DATA_FAILED;
        }
        // With length 6 and two pieces of 4 bytes, the first gives 4 and the second min(4, 2, 4) =
        // 2. A third piece would get 0 and end the walk.
        const int n =
            Smaller(piece.Size, I64(length) - placed, I64(CDeviceDataManager::SYM_DATA_MAX_LENGTH) - placed);
        if (n <= 0)
            break;
        // A full 8 bytes whatever the piece's size, because the readers store a whole register or
        // clear the entire buffer.
        U8 value[CDeviceDataManager::SYM_DATA_MAX_LENGTH] = {};
        const int pieceStatus = readPiece(piece, value);
        if (pieceStatus == PIECE_UNREADABLE)
            return DATA_FAILED;
        std::memcpy(output + placed, value, size_t(n));
        // The first piece replaces `none` and later ones are merged, so `none` survives only when
        // no byte was placed.
        status = placed == 0 ? pieceStatus : DataStatus_Merge(status, pieceStatus);
        placed += n;
    }
    return status;
}

void RemovalHook(CDeviceEventListener *listener)
{
    // Queued requests hold plain pointers to their requesters. Dropping them when a listener goes
    // away keeps a later replay from calling an object that no longer exists.
    if (s_Instance && listener != s_Instance)
        s_Instance->DropRequestsOf(listener);
}

} // namespace

// ---- Requests -----------------------------------------------------------------------------

namespace {

// Values are stored in the machine's own byte order; the payloads stay within this process and are
// read back by Take.
template <typename T> void Append(QByteArray *bytes, T value)
{
    bytes->append(reinterpret_cast<const char *>(&value), sizeof(value));
}

template <typename T> T Take(const QByteArray &bytes, qsizetype at)
{
    T value{};
    // Copied instead of cast, since a value can start at an unaligned place in the payload. There
    // is no bounds check here: each decoder tests the payload size first.
    std::memcpy(&value, bytes.constData() + at, sizeof(value));
    return value;
}

// The location's fields at their places with zero padding, so that two requests for the same
// location have the same payload whatever their padding held.
void AppendLocation(QByteArray *payload, const ELF_SYM_LOC &location)
{
    // DecodeSymData copies these bytes straight back into an ELF_SYM_LOC, so every field has to be
    // put at its own offset. A field added to the structure has to be added here too; it would
    // otherwise decode as zero, and two different locations could look like the same request.
    const qsizetype at = payload->size();
    payload->append(QByteArray(qsizetype(sizeof(ELF_SYM_LOC)), '\0'));
    // Taken after the append, which can move the buffer.
    char *out = payload->data() + at;
    auto put = [out](size_t offset, const auto &field) { std::memcpy(out + offset, &field, sizeof(field)); };
    put(offsetof(ELF_SYM_LOC, Count), location.Count);
    for (size_t i = 0; i < ELF_LOC_MAX_PIECES; ++i) {
        const size_t base = offsetof(ELF_SYM_LOC, Pieces) + i * sizeof(ELF_SYM_LOC_PIECE);
        const ELF_SYM_LOC_PIECE &piece = location.Pieces[i];
        put(base + offsetof(ELF_SYM_LOC_PIECE, Kind), piece.Kind);
        put(base + offsetof(ELF_SYM_LOC_PIECE, Address), piece.Address);
        put(base + offsetof(ELF_SYM_LOC_PIECE, Size), piece.Size);
        put(base + offsetof(ELF_SYM_LOC_PIECE, Register), piece.Register);
        put(base + offsetof(ELF_SYM_LOC_PIECE, Offset), piece.Offset);
        put(base + offsetof(ELF_SYM_LOC_PIECE, Value), piece.Value);
        put(base + offsetof(ELF_SYM_LOC_PIECE, InnerKind), piece.InnerKind);
        put(base + offsetof(ELF_SYM_LOC_PIECE, InnerAddress), piece.InnerAddress);
        put(base + offsetof(ELF_SYM_LOC_PIECE, InnerRegister), piece.InnerRegister);
        put(base + offsetof(ELF_SYM_LOC_PIECE, InnerOffset), piece.InnerOffset);
    }
}

constexpr qsizetype kMemoryHead = 12;                                  // address, length
constexpr qsizetype kSymDataHead = 4 + qsizetype(sizeof(ELF_SYM_LOC)); // length, location

} // namespace

// Layout: 8 bytes of address, 4 of length, then the zone name up to the end without a terminator.
// kMemoryHead has to match the two fixed fields.
QByteArray CDeviceDataRequest::MemoryPayload(U64 address, U32 length, const std::string &zone)
{
    QByteArray payload;
    Append(&payload, address);
    Append(&payload, length);
    payload.append(zone.data(), qsizetype(zone.size()));
    return payload;
}

QByteArray CDeviceDataRequest::RegistersPayload(U32 count, const U32 *indexes)
{
    // The count takes a whole word: a request may ask for more than 255 registers.
    QByteArray payload;
    // Three registers give 4 + 12 = 16 bytes. Their order is part of the payload, so the same
    // registers in another order make a different request.
    Append(&payload, count);
    payload.append(reinterpret_cast<const char *>(indexes), qsizetype(count) * 4);
    return payload;
}

// A null name becomes an empty payload, which Replay reports as malformed.
QByteArray CDeviceDataRequest::SysRegPayload(const char *name)
{
    return QByteArray(name ? name : "");
}

QByteArray CDeviceDataRequest::SymDataPayload(const ELF_SYM_LOC &location, U32 length,
                                              const std::string &zone)
{
    // The length comes first at offset 0 and the location at offset 4, the places DecodeSymData
    // reads from; the zone takes the rest.
    QByteArray payload;
    Append(&payload, length);
    AppendLocation(&payload, location);
    payload.append(zone.data(), qsizetype(zone.size()));
    return payload;
}

bool CDeviceDataRequest::DecodeMemory(U64 *address, U32 *length, std::string *zone) const
{
    if (Type != TYPE_MEMORY || Payload.size() < kMemoryHead)
        return false;
    *address = Take<U64>(Payload, 0);
    *length = Take<U32>(Payload, 8);
    // What follows the fixed part is the zone, and nothing left means the default one. A length of
    // 0 is refused below even though the outputs are already set.
    zone->assign(Payload.constData() + kMemoryHead, size_t(Payload.size() - kMemoryHead));
    return *length != 0;
}

bool CDeviceDataRequest::DecodeRegisters(std::vector<U32> *indexes) const
{
    if (Type != TYPE_REGISTERS || Payload.size() < 4)
        return false;
    const U32 count = Take<U32>(Payload, 0);
    // The size has to match the count exactly, so the copy below cannot run past the payload.
    if (count == 0 || Payload.size() != 4 + qsizetype(count) * 4)
        return false;
    indexes->resize(count);
    std::memcpy(indexes->data(), Payload.constData() + 4, size_t(count) * 4);
    return true;
}

bool CDeviceDataRequest::DecodeSymData(ELF_SYM_LOC *location, U32 *length, std::string *zone) const
{
    if (Type != TYPE_SYM_DATA || Payload.size() < kSymDataHead)
        return false;
    *length = Take<U32>(Payload, 0);
    *location = Take<ELF_SYM_LOC>(Payload, 4);
    zone->assign(Payload.constData() + kSymDataHead, size_t(Payload.size() - kSymDataHead));
    return *length != 0;
}

int CDeviceDataRequest::Replay(CDeviceDataManager &manager) const
{
    // Each case decodes the payload and asks the matching cache reader, which calls the requester
    // itself when the status is final. No case posts a device job: a replay only finds out whether
    // the data has arrived in the meantime.
    switch (Type) {
    case TYPE_MEMORY: {
        U64 address = 0;
        U32 length = 0;
        std::string zone;
        if (!DecodeMemory(&address, &length, &zone))
            return REPLAY_MALFORMED;
        return manager._ReadMemFromCache(address, length, zone, Requester);
    }
    case TYPE_REGISTERS: {
        std::vector<U32> indexes;
        if (!DecodeRegisters(&indexes))
            return REPLAY_MALFORMED;
        return manager._ReadRegsFromCache(U32(indexes.size()), indexes.data(), Requester);
    }
    case TYPE_SYS_REG:
        // The empty name is refused here; otherwise the byte array's own terminator ends the
        // string passed on.
        if (Payload.isEmpty())
            return REPLAY_MALFORMED;
        return manager._ReadSysRegFromCache(Payload.constData(), Requester);
    case TYPE_SYM_DATA: {
        ELF_SYM_LOC location{};
        U32 length = 0;
        std::string zone;
        if (!DecodeSymData(&location, &length, &zone))
            return REPLAY_MALFORMED;
        return manager._AnswerSymDataFromCache(location, length, zone, nullptr, Requester);
    }
    default:
        return REPLAY_MALFORMED;
    }
}

// ---- The manager ------------------------------------------------------------------------------

CDeviceDataManager *CDeviceDataManager::GetInstance()
{
    // Lives for the whole run, like the device it listens to.
    if (!s_Instance)
        s_Instance = new CDeviceDataManager();
    return s_Instance;
}

U32 *CDeviceDataManager::GetRegRequestList()
{
    // The caller fills this list and then passes the count to ReadRegsAsync, which copies the
    // entries before it does anything else with them.
    return s_RegRequestList.data();
}

CDeviceDataManager::CDeviceDataManager()
{
    // Read results go to the manager alone; a listener that goes away takes its requests along.
    DeviceListeners_SetDataManager(this);
    // The hook is a plain function that finds the manager through s_Instance, and so does nothing
    // until the constructor has returned and the pointer is set.
    DeviceListeners_SetRemovalHook(RemovalHook);
    TargetCaches_Register();
    m_Requests.clear();
}

void CDeviceDataManager::_AddRequest(int type, const QByteArray &payload, CDeviceEventListener *requester)
{
    CDeviceDataRequest request;
    request.Type = type;
    request.Payload = payload;
    request.Requester = requester;
    // An equal request that already waits is not added again, so a requester that asks twice
    // before the data comes is answered once.
    if (!m_Requests.contains(request))
        m_Requests.append(request);
}

void CDeviceDataManager::_ReplayRequests(int type)
{
    // Answers may add requests (a requester asking again) or drop them (a requester destroyed):
    // the list is walked as it was and rebuilt from what stays plus what was added.
    QList<CDeviceDataRequest> walked;
    walked.swap(m_Requests);
    QList<CDeviceDataRequest> kept;
    // Compared after each step. A different count means that an answer called DropAllRequests,
    // which could not see the requests held in `walked` and `kept`.
    const U64 dropAllCount = m_DropAllCount;
    m_ReplayDepth++;
    for (const CDeviceDataRequest &request : std::as_const(walked)) {
        if (request.Requester == this)
            continue;
        // The requester went away while another was being answered, or all requests were dropped.
        // Calling it is out of the question, but its data still has to lose the pending status.
        if (m_DropAllCount != dropAllCount || m_GoneDuringReplay.contains(request.Requester)) {
            _ForgetRequest(request);
            continue;
        }
        if (request.Type != type) {
            kept.append(request);
            continue;
        }
        const int status = request.Replay(*this);
        // A final request leaves the list and the others stay. Replaying memory over A (memory,
        // arrived), B (register) and C (memory, pending) answers A and keeps B and C; a request D
        // that A's answer adds is appended afterwards, giving B, C, D.
        if (status == DATA_VALID || status == DATA_FAILED || status == CDeviceDataRequest::REPLAY_MALFORMED ||
            !IsConnected())
            continue;
        kept.append(request);
    }
    m_ReplayDepth--;
    if (m_DropAllCount != dropAllCount) {
        // An answer dropped every request, also those this replay had already kept.
        for (const CDeviceDataRequest &request : std::as_const(kept))
            _ForgetRequest(request);
        kept.clear();
    }
    for (const CDeviceDataRequest &added : std::as_const(m_Requests)) {
        if (!kept.contains(added))
            kept.append(added);
    }
    m_Requests.swap(kept);
    // Replays can nest, and an outer one still walks copies that may name a requester that has
    // gone. The list of those is therefore cleared only when the outermost ends.
    if (m_ReplayDepth == 0)
        m_GoneDuringReplay.clear();
}

// Called after jobs were posted. When none could be, the data is already marked failed and no
// event will follow, so the waiting requests are replayed on the spot. Anything not final is
// reported as pending, even when the cache says invalid.
int CDeviceDataManager::_SettleRequest(int type, int status)
{
    if (!_IsReadStatusFinal(status))
        return DATA_PENDING;
    _ReplayRequests(type);
    return status;
}

void CDeviceDataManager::_ForgetRequest(const CDeviceDataRequest &request)
{
    switch (request.Type) {
    case CDeviceDataRequest::TYPE_MEMORY: {
        U64 address = 0;
        U32 length = 0;
        std::string zone;
        // Back to unknown, so that the next read of the range posts a job. Left pending, the range
        // would look as if an answer were still on its way.
        if (request.DecodeMemory(&address, &length, &zone))
            MemImage_SetStatus(TargetCaches_Image(), ZoneArg(zone), address, length, DATA_INVALID);
        break;
    }
    case CDeviceDataRequest::TYPE_REGISTERS: {
        std::vector<U32> indexes;
        if (request.DecodeRegisters(&indexes)) {
            for (U32 index : indexes)
                RegCache_SetStatus(TargetCaches_Regs(), index, DATA_INVALID);
        }
        break;
    }
    case CDeviceDataRequest::TYPE_SYM_DATA: {
        ELF_SYM_LOC location{};
        U32 length = 0;
        std::string zone;
        if (request.DecodeSymData(&location, &length, &zone))
            _InvalidateCache(location, length, zone);
        break;
    }
    default:
        break; // the system-register ring keeps nothing pending
    }
}

void CDeviceDataManager::DropRequestsOf(CDeviceEventListener *listener)
{
    if (!listener)
        return;
    // During a replay part of the requests lives in a local list outside m_Requests, so the loop
    // below cannot remove them. The name is noted for that replay to skip.
    if (m_ReplayDepth > 0 && !m_GoneDuringReplay.contains(listener))
        m_GoneDuringReplay.append(listener);
    QList<CDeviceDataRequest> kept;
    for (const CDeviceDataRequest &request : std::as_const(m_Requests)) {
        if (request.Requester == listener)
            _ForgetRequest(request);
        else
            kept.append(request);
    }
    m_Requests.swap(kept);
}

QList<const CDeviceEventListener *> CDeviceDataManager::GetPendingRequesters() const
{
    QList<const CDeviceEventListener *> requesters;
    // One entry per request, so a listener with several requests appears several times.
    for (const CDeviceDataRequest &request : m_Requests)
        requesters.append(request.Requester);
    return requesters;
}

// Raising the count is how a running replay learns of the drop: it then forgets the requests it
// holds locally, and new ones added afterwards survive.
void CDeviceDataManager::DropAllRequests()
{
    // Left pending, the data would wait for answers nobody asks for any more.
    m_DropAllCount++;
    QList<CDeviceDataRequest> dropped;
    dropped.swap(m_Requests);
    for (const CDeviceDataRequest &request : std::as_const(dropped))
        _ForgetRequest(request);
}

void CDeviceDataManager::_InvalidateAll(bool dropRequests)
{
    // Requests that are kept stay queued over the invalidation and are looked at again when the
    // next result of their type arrives.
    TargetCaches_InvalidateAll();
    if (dropRequests)
        DropAllRequests();
}

// ---- Memory -----------------------------------------------------------------------------------

int CDeviceDataManager::ReadMem(U64 address, const char *zone, U32 length, U32 chunkSize, I8 accessWidth,
                                U32 flags, U8 *data, U8 *status)
{
    // The result is the number of valid bytes at the start, 0 when there is nothing to read and -1
    // when the target could not be read.
    if (!data || length == 0)
        return 0;
    const std::string resolved = ResolveZone(zone);
    std::vector<U8> ownStatus;
    // The count of leading valid bytes needs a status for each byte, so a caller without interest
    // in them gets a buffer of our own.
    if (!status) {
        ownStatus.resize(length);
        status = ownStatus.data();
    }
    const bool connected = IsConnected();
    // The cache may answer while nothing runs that could change memory. With a running target, or
    // when the caller asks for live data, the image is passed by and the result is not stored in
    // it either.
    const bool cacheFirst = !connected || (!(flags & MEMACC_LIVE) && IsHalted());
    if (IsCacheOnly()) {
        if (!connected)
            TakeProgramBytes(resolved, address, length);
        const int cached =
            MemImage_Read(TargetCaches_Image(), ZoneArg(resolved), address, length, data, status);
        // With 8 bytes asked for and the sixth unknown, the result is 5. In this mode the device
        // is not asked for the rest.
        return cached == DATA_VALID ? int(length) : LeadingValid(status, length);
    }
    if (cacheFirst) {
        if (!connected)
            TakeProgramBytes(resolved, address, length);
        const int cached =
            MemImage_Read(TargetCaches_Image(), ZoneArg(resolved), address, length, data, status);
        // A final status is the answer; bytes that failed or stayed unknown are not read ones.
        if (_IsReadStatusFinal(cached))
            return cached == DATA_VALID ? int(length) : LeadingValid(status, length);
    }
    CDevice *device = Device();
    if (!device)
        return -1;
    // Posted to the device thread: the caller never waits for a step or a download.
    const int read = PostedReads_Mem(*device, address, length, chunkSize, accessWidth, flags,
                                     ZoneArg(resolved), data, status);
    // Stored together with the statuses, so that bytes missing from a partial read do not become
    // known.
    if (cacheFirst && read > 0)
        MemImage_Write(TargetCaches_Image(), ZoneArg(resolved), address, length, data, status);
    return read < 0 ? -1 : read;
}

int CDeviceDataManager::ReadMemValue(U64 address, U32 size, U32 flags, U8 *value)
{
    // The result tells where the value came from: `size` for the cache, READ_VALUE_FROM_TARGET for
    // the device, READ_VALUE_FAILED when there is none.
    if (!value || !IsValueSize(size))
        return READ_VALUE_FAILED;
    const std::string zone = ResolveZone(nullptr);
    const bool connected = IsConnected();
    const bool cacheFirst = !connected || (!(flags & MEMACC_LIVE) && IsHalted());
    if (IsCacheOnly()) {
        if (!connected)
            TakeProgramBytes(zone, address, size);
        return MemImage_ReadValue(TargetCaches_Image(), ZoneArg(zone), address, size, value) == DATA_VALID
                   ? int(size)
                   : READ_VALUE_FAILED;
    }
    if (cacheFirst) {
        if (!connected)
            TakeProgramBytes(zone, address, size);
        const int cached = MemImage_ReadValue(TargetCaches_Image(), ZoneArg(zone), address, size, value);
        if (_IsReadStatusFinal(cached))
            return cached == DATA_VALID ? int(size) : READ_VALUE_FAILED;
    }
    CDevice *device = Device();
    if (!device)
        return READ_VALUE_FAILED;
    U8 bytes[8] = {};
    const int read = PostedReads_Mem(*device, address, size, 0, 0, flags, ZoneArg(zone), bytes);
    // Bytes that were not read are never stored as known.
    if (read != int(size))
        return READ_VALUE_FAILED;
    // Memory arrives in target order, while callers and the value functions of the image use value
    // order. The bytes have to be turned before they are both returned and stored: 12 34 on a
    // big-endian target is handed on as 34 12.
    if (TargetDataIsBigEndian())
        ReverseValue(bytes, size);
    std::memcpy(value, bytes, size);
    if (cacheFirst)
        MemImage_WriteValue(TargetCaches_Image(), ZoneArg(zone), address, size, value);
    return READ_VALUE_FROM_TARGET;
}

int CDeviceDataManager::ReadTargetString(U64 address, QByteArray *text)
{
    if (!text)
        return -1;
    text->clear();
    if (address == 0)
        return -1;
    constexpr U32 kLength = 64;
    const CDevice *device = Device();
    const bool trueBackgroundAccess = device && device->GetHWCapability(HW_CAP_BMA) == 1;
    // Unless the hardware reports background access, the read also carries the flag that permits a
    // halt.
    const U32 flags = trueBackgroundAccess ? MEMACC_DOWNLOAD : (MEMACC_DOWNLOAD | MEMACC_HALT);
    U8 bytes[kLength] = {};
    if (ReadMem(address, nullptr, kLength, 0, AccessWidthSetting(), flags, bytes) <= 0)
        return -1;
    // Ends the text after at most 63 characters when no zero byte came earlier.
    bytes[kLength - 1] = 0;
    const char *chars = reinterpret_cast<const char *>(bytes);
    text->append(chars, qsizetype(std::strlen(chars)));
    // The terminator is part of the array's size: "abc" gives 4 bytes.
    text->append('\0');
    return 0;
}

void CDeviceDataManager::WriteMem(U64 address, U32 length, const U8 *data, U32 chunkSize, I8 accessWidth,
                                  U32 flags, const char *zone)
{
    if (!data || length == 0)
        return;
    const std::string resolved = ResolveZone(zone);
    // With a connection the write is posted and the image is not touched here; without one the
    // image is the only place the data can go, in target order as given.
    if (IsConnected())
        Device()->WriteMemAsync(address, length, data, chunkSize, accessWidth, flags, ZoneArg(resolved));
    else
        MemImage_Write(TargetCaches_Image(), ZoneArg(resolved), address, length, data, nullptr);
}

int CDeviceDataManager::WriteMemValue(U64 address, U32 size, const U8 *value, U32 flags)
{
    if (!value || !IsValueSize(size))
        return -1;
    const std::string zone = ResolveZone(nullptr);
    if (!IsConnected())
        return MemImage_WriteValue(TargetCaches_Image(), ZoneArg(zone), address, size, value);
    // Worked on in a copy, because the caller's value has to stay in value order. The image's
    // value function takes it unturned.
    U8 bytes[8];
    std::memcpy(bytes, value, size);
    if (TargetDataIsBigEndian())
        ReverseValue(bytes, size);
    return Device()->WriteMemAsync(address, size, bytes, 0, 0, flags, ZoneArg(zone)) < 0 ? -1 : 0;
}

int CDeviceDataManager::WriteMemBlocks(const QMemBlocks &blocks, U32 chunkSize, U32 flags, const char *zone)
{
    CDevice *device = Device();
    if (!device || blocks.isEmpty())
        return -1;
    std::vector<U64> ranges;
    QByteArray data;
    // Each block adds a pair of start and exclusive end: 16 bytes at 0x1000 give 0x1000, 0x1010.
    // The data of all blocks is joined in the same order, so the pairs alone tell where each
    // block's bytes begin.
    for (const CMemBlock &block : blocks) {
        const U64 length = U64(block.Data.size());
        ranges.push_back(block.Address);
        ranges.push_back(SaturatedEnd(block.Address, length));
        data.append(block.Data);
        // The total length is passed on as 32 bits. The test runs before anything is posted, so a
        // set that is too large writes nothing at all.
        if (U64(data.size()) > 0xFFFFFFFFull)
            return -1;
    }
    const std::string resolved = ResolveZone(zone);
    return device->WriteMemMultipleAsync(U32(blocks.size()), ranges.data(), U32(data.size()),
                                         reinterpret_cast<const U8 *>(data.constData()), chunkSize, flags,
                                         ZoneArg(resolved)) < 0
               ? -1
               : 0;
}

int CDeviceDataManager::_ReadMemFromCache(U64 address, U32 length, const std::string &zone,
                                          CDeviceEventListener *requester)
{
    if (!IsConnected())
        TakeProgramBytes(zone, address, length);
    std::vector<U8> data(length), statuses(length, DATA_INVALID);
    const int status =
        MemImage_Read(TargetCaches_Image(), ZoneArg(zone), address, length, data.data(), statuses.data());
    // The "done" callback also reports failed or unknown bytes; requesters have to look at the
    // status of each one. Nothing is called while bytes are still pending on a connected target,
    // since the request stays queued.
    if (_IsReadStatusFinal(status) && requester)
        requester->OnDeviceReadMemDone(address, length, ZoneArg(zone), data.data(), statuses.data());
    return status;
}

int CDeviceDataManager::ReadMemAsync(CDeviceEventListener *requester, U64 address, U32 length,
                                     const char *zone, U32 chunkSize, int accessWidth, U32 flags, int queue)
{
    // A bad call gets the failure as a return value only. Past this point a valid or failed result
    // means the requester has been called or its queued request replayed, and DATA_PENDING that
    // the answer comes later.
    if (!requester || length == 0)
        return DATA_FAILED;
    const std::string resolved = ResolveZone(zone);
    if (length > MAX_ASYNC_READ_LENGTH) {
        requester->OnDeviceReadMemFailed(address, length, ZoneArg(resolved));
        return DATA_FAILED;
    }
    if (!IsConnected())
        return _ReadMemFromCache(address, length, resolved, requester);
    int status = DATA_INVALID;
    // Memory of a running target may have changed since it was cached, so the range is marked
    // unknown to force a fresh read.
    if (!IsHalted() || (flags & MEMACC_LIVE))
        MemImage_SetStatus(TargetCaches_Image(), ZoneArg(resolved), address, length, DATA_INVALID);
    else
        status = _ReadMemFromCache(address, length, resolved, requester);
    if (_IsReadStatusFinal(status))
        return status;
    // Asked after the cache, so that known data can be shown even when the flags do not permit
    // access right now.
    if (!Device()->IsMemAccessAllowed(flags)) {
        requester->OnDeviceReadMemFailed(address, length, ZoneArg(resolved));
        return DATA_FAILED;
    }
    // Queued before any job is posted: the replay in _SettleRequest answers queued requests, and
    // one added later would miss it.
    _AddRequest(CDeviceDataRequest::TYPE_MEMORY, CDeviceDataRequest::MemoryPayload(address, length, resolved),
                requester);
    // Jobs posted earlier already have the data on the way; their results will replay this request
    // too.
    if (status == DATA_PENDING)
        return DATA_PENDING;
    _ReadInvalidatedMemAsync(address, length, resolved, chunkSize, accessWidth, flags, queue);
    return _SettleRequest(CDeviceDataRequest::TYPE_MEMORY,
                          MemImage_GetStatus(TargetCaches_Image(), ZoneArg(resolved), address, length));
}

// Finds the stretches of unknown bytes in the range and posts one job for each, leaving known ones
// alone. With 0x104..0x108 valid inside 0x100..0x110, the jobs are 4 bytes at 0x100 and 8 bytes at
// 0x108.
void CDeviceDataManager::_ReadInvalidatedMemAsync(U64 address, U32 length, const std::string &zone,
                                                  U32 chunkSize, int accessWidth, U32 flags, int queue)
{
    const char *zoneArg = ZoneArg(zone);
    CDevice *device = Device();
    // The bytes are pending while their job runs; a job that could not be posted failed them.
    auto postRead = [&](U64 start, U32 count) {
        // Marked before posting, so that a result replaces the pending status and not the other
        // way round.
        MemImage_SetStatus(TargetCaches_Image(), zoneArg, start, count, DATA_PENDING);
        if (!device || device->ReadMemAsync(start, count, chunkSize, accessWidth, flags, zoneArg, queue) < 0)
            MemImage_SetStatus(TargetCaches_Image(), zoneArg, start, count, DATA_FAILED);
    };
    // A zone the image holds nothing of yet is read whole.
    if (!MemImage_HasSpace(TargetCaches_Image(), zoneArg)) {
        postRead(address, length);
        return;
    }
    const U64 end = SaturatedEnd(address, length);
    U64 position = address;
    U32 runs = 0;
    while (position < end) {
        U64 start = 0;
        if (MemImage_FindStatus(TargetCaches_Image(), zoneArg, position, U32(end - position), DATA_INVALID,
                                &start) != MEM_IMAGE_FOUND)
            return;
        // Too many gaps: the whole range is read in one job instead of going on piece by piece,
        // including the runs already posted.
        if (runs == MAX_READ_RUNS) {
            postRead(address, length);
            return;
        }
        // The run ends at the next known byte: valid first, else pending, else failed.
        U64 runEnd = end;
        for (const U8 stop : {DATA_VALID, DATA_PENDING, DATA_FAILED}) {
            U64 at = 0;
            // The test of `start + 1` keeps a run that begins at the last byte from searching an
            // empty range.
            if (start + 1 < end && MemImage_FindStatus(TargetCaches_Image(), zoneArg, start + 1,
                                                       U32(end - start - 1), stop, &at) == MEM_IMAGE_FOUND) {
                runEnd = at;
                break;
            }
        }
        // A run of a value's size is read from the value's alignment, in an even count.
        U64 readStart = start;
        U64 readLength = runEnd - start;
        // Four bytes at 0x102 become six from 0x100, and two bytes at 0x103 become four from
        // 0x102, as the three up to 0x105 are rounded up. Neighbours taken in that way are marked
        // pending and read again.
        if ((readLength == 2 || readLength == 4 || readLength == 8) && start % readLength != 0) {
            readStart = start - start % readLength;
            readLength = runEnd - readStart;
            if (readLength & 1)
                readLength++;
        }
        postRead(readStart, U32(readLength));
        runs++;
        // Goes on from the end of the run itself, not of the widened read, so each pass moves
        // forward.
        position = runEnd;
    }
}

// ---- Registers --------------------------------------------------------------------------------

int CDeviceDataManager::ReadReg(U32 probeRegIndex, U64 *value, U8 *status)
{
    if (!value)
        return -1;
    U64 cached = 0;
    // Covers the activated task as well as the cache. A valid value is the answer whether or not
    // there is a connection.
    const int cachedStatus = CachedReg(int(probeRegIndex), &cached);
    if (cachedStatus == DATA_VALID) {
        *value = cached;
        if (status)
            *status = DATA_VALID;
        return 0;
    }
    if (IsTaskRegister(probeRegIndex)) {
        // The task did not save it: the CPU's value would be another task's.
        if (status)
            *status = DATA_FAILED;
        return -1;
    }
    if (IsCacheOnly()) {
        if (status)
            *status = DATA_INVALID;
        return -1;
    }
    CDevice *device = Device();
    U8 readStatus = DATA_FAILED;
    // Two results have to be good: the posted read and the register's own status, where the device
    // uses 0 for success. The caller is given the cache's status values instead.
    if (device && PostedReads_Regs(*device, 1, &probeRegIndex, value, &readStatus) == 0 && readStatus == 0) {
        RegCache_StoreReg(TargetCaches_Regs(), probeRegIndex, *value);
        if (status)
            *status = DATA_VALID;
        return 0;
    }
    if (status)
        *status = DATA_FAILED;
    return -1;
}

int CDeviceDataManager::ReadSysReg(const char *name, U64 *value)
{
    if (!name || !value)
        return -1;
    if (RegCache_ReadSysReg(TargetCaches_Regs(), name, value) == DATA_VALID)
        return 0;
    if (IsCacheOnly())
        return -1;
    CDevice *device = Device();
    // System registers are read from a halted target only; while it runs, the cached value above
    // is all there is.
    if (!device || !IsConnected() || !IsHalted() || PostedReads_SysReg(*device, name, value) != 0)
        return -1;
    RegCache_StoreSysReg(TargetCaches_Regs(), name, *value);
    return 0;
}

void CDeviceDataManager::WriteReg(U32 probeRegIndex, U64 value)
{
    if (IsTaskRegister(probeRegIndex)) {
        // The shown value is the task's saved one; writing it would change the CPU's.
        LOG_Warning(QStringLiteral("register not written: it belongs to the activated task, not to the CPU"));
        return;
    }
    // The posted write leaves the cache alone. Without a connection the cache takes the value, so
    // later reads show it.
    if (IsConnected())
        Device()->WriteRegAsync(probeRegIndex, value);
    else
        RegCache_StoreReg(TargetCaches_Regs(), probeRegIndex, value);
}

int CDeviceDataManager::_ReadRegsFromCache(U32 count, const U32 *indexes, CDeviceEventListener *requester)
{
    // Copies: the cache's arrays are reused by the next read, which an answer may make.
    std::vector<U32> list(indexes, indexes + count);
    std::vector<U64> values(count, 0);
    std::vector<U8> statuses(count, DATA_FAILED);
    const U64 *cachedValues = nullptr;
    const U8 *cachedStatuses = nullptr;
    int status = RegCache_ReadRegs(TargetCaches_Regs(), count, indexes, &cachedValues, &cachedStatuses);
    if (cachedValues && cachedStatuses) {
        std::copy(cachedValues, cachedValues + count, values.begin());
        std::copy(cachedStatuses, cachedStatuses + count, statuses.begin());
    } else {
        // No arrays means that the cache could not serve the request; the values stay 0 and their
        // statuses failed.
        status = DATA_FAILED;
    }
    if (TaskRegs_IsTaskActive()) {
        // The task's registers replace the CPU's; the request is final once the task answers
        // for all of them.
        bool allTask = true;
        for (U32 i = 0; i < count; ++i) {
            const int task = TaskRegs_ReadProbeReg(indexes[i], &values[i]);
            if (task == TASK_REGS_NOT_COVERED)
                allTask = false;
            else
                statuses[i] = task == TASK_REGS_VALUE ? DATA_VALID : DATA_FAILED;
        }
        // With three registers of which the task covers two, the status stays that of the cache,
        // as the third is still the CPU's. With all three covered, the merged task statuses
        // decide, so the request does not wait for a cache that has no part in it.
        if (allTask) {
            status = DATA_VALID;
            for (U32 i = 0; i < count; ++i)
                status = DataStatus_Merge(status, statuses[i]);
        }
    }
    if (_IsReadStatusFinal(status) && requester)
        requester->OnDeviceReadRegsDone(count, list.data(), values.data(), statuses.data());
    return status;
}

U32 CDeviceDataManager::_ReadInvalidatedRegsAsync(U32 count, const U32 *indexes)
{
    // A shared list that ReadRegsAsync is given a count for, not the indexes themselves; each
    // batch therefore has to be copied into it right before its job is posted.
    U32 *readList = Core::GetRegReadList();
    const U32 capacity = readList ? Core::GetRegReadListSize() : 0;
    CDevice *device = Device();
    std::vector<U32> batch;
    std::vector<U32> asked;
    U32 written = 0;
    // One job per register-read list's worth; a job that could not be posted fails its registers.
    auto flush = [&] {
        if (batch.empty())
            return;
        std::copy(batch.begin(), batch.end(), readList);
        if (!device || device->ReadRegsAsync(U32(batch.size())) < 0) {
            for (U32 index : batch)
                RegCache_SetStatus(TargetCaches_Regs(), index, DATA_FAILED);
        }
        batch.clear();
    };
    for (U32 i = 0; i < count; ++i) {
        const U32 index = indexes[i];
        const bool inCache =
            RegCache_IsEnabled(TargetCaches_Regs()) && index < RegCache_GetCount(TargetCaches_Regs());
        U64 value = 0;
        // A register with any known status is skipped, which includes one set to pending earlier
        // in this loop, so duplicates are asked for once. Registers outside the cache have no
        // status to go by; `asked` does the same for them.
        if (inCache ? CachedReg(int(index), &value) != DATA_INVALID
                    : std::find(asked.begin(), asked.end(), index) != asked.end())
            continue;
        // Without a read list nothing can be asked for, and the register is failed so that its
        // requester does not wait.
        if (capacity == 0) {
            RegCache_SetStatus(TargetCaches_Regs(), index, DATA_FAILED);
            continue;
        }
        if (inCache)
            RegCache_SetStatus(TargetCaches_Regs(), index, DATA_PENDING);
        else
            asked.push_back(index);
        batch.push_back(index);
        written++;
        // With room for 32 and 70 registers missing, the jobs take 32, 32 and 6; the last comes
        // from the flush after the loop.
        if (batch.size() == capacity)
            flush();
    }
    flush();
    return written;
}

int CDeviceDataManager::ReadRegsAsync(CDeviceEventListener *requester, U32 count)
{
    // The limit keeps the copy below within the request list.
    if (!requester || count == 0 || count > REG_REQUEST_MAX)
        return DATA_FAILED;
    // The caller may refill the list while the request waits.
    const std::vector<U32> indexes(s_RegRequestList.begin(), s_RegRequestList.begin() + count);
    if (!IsConnected())
        return _ReadRegsFromCache(count, indexes.data(), requester);
    // Registers of a running target cannot be read. The requester is told at once, with a copy of
    // the list because the callback takes it as writable.
    if (!IsHalted()) {
        std::vector<U32> list = indexes;
        requester->OnDeviceReadRegsFailed(count, list.data());
        return DATA_FAILED;
    }
    const int status = _ReadRegsFromCache(count, indexes.data(), requester);
    if (_IsReadStatusFinal(status))
        return status;
    _AddRequest(CDeviceDataRequest::TYPE_REGISTERS,
                CDeviceDataRequest::RegistersPayload(count, indexes.data()), requester);
    if (status == DATA_PENDING)
        return DATA_PENDING;
    _ReadInvalidatedRegsAsync(count, indexes.data());
    // Asks for the merged status alone. It is failed already when no job could be posted, and
    // _SettleRequest then answers without waiting.
    const int now = RegCache_ReadRegs(TargetCaches_Regs(), count, indexes.data(), nullptr, nullptr);
    return _SettleRequest(CDeviceDataRequest::TYPE_REGISTERS, now);
}

// ---- System registers ---------------------------------------------------------------------------

int CDeviceDataManager::_ReadSysRegFromCache(const char *name, CDeviceEventListener *requester)
{
    U64 value = 0;
    const int status = RegCache_ReadSysReg(TargetCaches_Regs(), name, &value);
    if (_IsReadStatusFinal(status) && requester) {
        // Only a known value is an answer of "done"; anything else is a failure.
        if (status == DATA_VALID)
            requester->OnDeviceReadSysRegDone(name, value);
        else
            requester->OnDeviceReadSysRegFailed(name);
    }
    return status;
}

int CDeviceDataManager::ReadSysRegAsync(CDeviceEventListener *requester, const char *name)
{
    if (!requester || !name || !name[0])
        return DATA_FAILED;
    if (!IsConnected())
        return _ReadSysRegFromCache(name, requester);
    if (!IsHalted()) {
        requester->OnDeviceReadSysRegFailed(name);
        return DATA_FAILED;
    }
    const int status = _ReadSysRegFromCache(name, requester);
    if (_IsReadStatusFinal(status))
        return status;
    _AddRequest(CDeviceDataRequest::TYPE_SYS_REG, CDeviceDataRequest::SysRegPayload(name), requester);
    // A repeated request may post a second job, as the cache keeps no pending mark for system
    // registers. When posting fails, the handler answers everyone waiting for this name, including
    // the request just added.
    if (status == DATA_INVALID && Device()->ReadSysRegAsync(name) < 0) {
        OnDeviceReadSysRegFailed(name);
        return DATA_FAILED;
    }
    return DATA_PENDING;
}

// ---- Symbol data --------------------------------------------------------------------------------

int CDeviceDataManager::_ReadConstSymData(const ELF_SYM_LOC &location, U32 length, const std::string &zone,
                                          U8 *output, CDeviceEventListener *requester)
{
    // Callers have limited `length` to 8, which the copies below rely on. Bytes beyond the size of
    // the stored constant read as 0.
    U8 value[SYM_DATA_MAX_LENGTH] = {};
    std::memcpy(value, &location.Pieces[0].Value, std::min<size_t>(length, sizeof(location.Pieces[0].Value)));
    if (output)
        std::memcpy(output, value, length);
    if (requester)
        requester->OnDeviceReadSymDataDone(&location, length, ZoneArg(zone), value);
    return DATA_VALID;
}

int CDeviceDataManager::_ReadSymDataFromCache(const ELF_SYM_LOC &location, U32 length,
                                              const std::string &zone, U8 *output)
{
    if (location.Count == 0)
        return DATA_FAILED;
    const SYM_PIECES pieces = PiecesOf(location, length, true);
    // The kind is decided for the location as a whole, and every piece is then read that way. A
    // location that is neither, or not fully evaluated, makes the first piece unreadable and the
    // result a failure.
    const bool memory = ELFAPI_IsLocEvaluated(location) && ELFAPI_IsLocMemory(location);
    const bool registers = ELFAPI_IsLocEvaluated(location) && ELFAPI_IsLocRegister(location);
    return WalkSymPieces(
        pieces, length, DATA_INVALID,
        "CDeviceDataManager::_ReadSymDataFromCache: data location pieces of size > 8 bytes are not yet "
        "supported.",
        output, [&](const ELF_SYM_LOC_PIECE &piece, U8 *value) {
            if (memory) {
                if (!IsConnected())
                    TakeProgramBytes(zone, PieceAddress(piece), U32(piece.Size));
                return MemImage_ReadValue(TargetCaches_Image(), ZoneArg(zone), PieceAddress(piece),
                                          U32(piece.Size), value);
            }
            if (registers) {
                U64 registerValue = 0;
                const int status = CachedReg(PieceProbeIndex(piece), &registerValue);
                // The whole register is copied; the walk then takes the piece's share from its
                // start.
                std::memcpy(value, &registerValue, sizeof(registerValue));
                return status;
            }
            LOG_Debug(
                "CDeviceDataManager::_ReadSymDataFromCache: data location piece could not be evaluated.");
            return PIECE_UNREADABLE;
        });
}

int CDeviceDataManager::_AnswerSymDataFromCache(const ELF_SYM_LOC &location, U32 length,
                                                const std::string &zone, U8 *output,
                                                CDeviceEventListener *requester)
{
    // Keeps the 8-byte buffers below from being overrun. No callback is made for this failure.
    if (length > SYM_DATA_MAX_LENGTH)
        return DATA_FAILED;
    if (ELFAPI_IsLocConstant(location))
        return _ReadConstSymData(location, length, zone, output, requester);
    U8 value[SYM_DATA_MAX_LENGTH] = {};
    const int status = _ReadSymDataFromCache(location, length, zone, value);
    // The data is still on its way: neither `output` nor the requester gets anything until a
    // replay finds it final.
    if (!_IsReadStatusFinal(status))
        return status;
    // The pieces before a failed one have already been placed, so the partial value is cleared
    // before it can be handed out.
    if (status != DATA_VALID)
        std::memset(value, 0, sizeof(value));
    if (output)
        std::memcpy(output, value, length);
    if (requester) {
        if (status != DATA_VALID)
            requester->OnDeviceReadSymDataFailed(&location, length, ZoneArg(zone));
        else
            requester->OnDeviceReadSymDataDone(&location, length, ZoneArg(zone), value);
    }
    return status;
}

int CDeviceDataManager::ReadSymData(const ELF_SYM_LOC &location, U32 length, U8 *value)
{
    if (!value || length > SYM_DATA_MAX_LENGTH)
        return -1;
    const std::string zone = ResolveZone(nullptr);
    if (ELFAPI_IsLocConstant(location))
        return _ReadConstSymData(location, length, zone, value, nullptr) == DATA_VALID ? 0 : -1;
    // In these states the cache gives the final word, and the target is not asked.
    if (!IsConnected() || IsCacheOnly())
        return _AnswerSymDataFromCache(location, length, zone, value, nullptr) == DATA_VALID ? 0 : -1;
    // A halted target is read only when the cache has no valid value. On a running one memory is
    // marked unknown first, registers go on to the read below, and a location of another kind
    // fails.
    if (IsHalted()) {
        if (_AnswerSymDataFromCache(location, length, zone, value, nullptr) == DATA_VALID)
            return 0;
    } else if (ELFAPI_IsLocMemory(location)) {
        _InvalidateCache(location, length, zone);
    } else if (!ELFAPI_IsLocRegister(location)) {
        return -1;
    }
    // Eight bytes whatever `length` is, since reading a single piece clears the entire buffer.
    U8 bytes[SYM_DATA_MAX_LENGTH] = {};
    const int status =
        location.Count == 0 ? DATA_FAILED : _ReadSymDataFromTarget(location, length, zone, bytes);
    // A value the device thread did not answer in time stays unknown in the caches.
    if (status != DATA_INVALID)
        _UpdateCache(status != DATA_VALID, location, length, zone, bytes);
    std::memcpy(value, bytes, length);
    return status == DATA_VALID ? 0 : -1;
}

namespace {

// One piece read from the target into `output` (8 bytes, zeroed first): its status.
int _ReadSymPieceFromTarget(const ELF_SYM_LOC_PIECE &piece, U32 size, const std::string &zone, U8 *output)
{
    std::memset(output, 0, CDeviceDataManager::SYM_DATA_MAX_LENGTH);
    if (!ELFAPI_IsPieceEvaluated(piece))
        return DATA_FAILED;
    size = std::min<U32>(size, CDeviceDataManager::SYM_DATA_MAX_LENGTH);
    CDevice *device = Device();
    if (piece.Kind == ELF_LOC_CONST) {
        std::memcpy(output, &piece.Value, std::min<size_t>(size, sizeof(piece.Value)));
        return DATA_VALID;
    }
    if (ELFAPI_IsMemPiece(piece)) {
        // A piece of size 0 or a missing device counts as a failed read, which the comparison
        // below turns into the status.
        const int read = device && size != 0 ? PostedReads_Mem(*device, PieceAddress(piece), size, 0,
                                                               AccessWidthSetting(), 0, ZoneArg(zone), output)
                                             : POSTED_READ_FAILED;
        if (read != int(size)) {
            std::memset(output, 0, CDeviceDataManager::SYM_DATA_MAX_LENGTH);
            // Unanswered in time: unknown, not failed.
            return read == POSTED_READ_TIMED_OUT ? DATA_INVALID : DATA_FAILED;
        }
        // Brings the value into the order in which pieces are joined and caches are given values.
        if (TargetDataIsBigEndian())
            ReverseValue(output, size);
        return DATA_VALID;
    }
    if (ELFAPI_IsRegPiece(piece)) {
        const int probeIndex = PieceProbeIndex(piece);
        if (probeIndex < 0)
            return DATA_FAILED;
        U64 value = 0;
        // A cached value spares the target access. A register the task covers without a value ends
        // here as failed, because the device could only supply the CPU's.
        if (CachedReg(probeIndex, &value) != DATA_VALID) {
            if (IsTaskRegister(U32(probeIndex)))
                return DATA_FAILED;
            U32 index = U32(probeIndex);
            U8 status = DATA_FAILED;
            if (!device || !IsConnected())
                return DATA_FAILED;
            const int read = PostedReads_Regs(*device, 1, &index, &value, &status);
            if (read == POSTED_READ_TIMED_OUT)
                return DATA_INVALID; // unanswered in time: unknown, not failed
            if (read != 0 || status != 0)
                return DATA_FAILED;
            RegCache_StoreReg(TargetCaches_Regs(), index, value);
        }
        std::memcpy(output, &value, std::min<size_t>(size, sizeof(value)));
        return DATA_VALID;
    }
    return DATA_FAILED;
}

} // namespace

int CDeviceDataManager::_ReadSymDataFromTarget(const ELF_SYM_LOC &location, U32 length,
                                               const std::string &zone, U8 *output)
{
    if (location.Count == 0 || length == 0)
        return DATA_FAILED;
    const SYM_PIECES pieces = PiecesOf(location, length, true);
    // PiecesOf has given the single piece the requested length, so no walk is needed to share out
    // the bytes.
    if (pieces.Count == 1)
        return _ReadSymPieceFromTarget(pieces.Pieces[0], length, zone, output);
    return WalkSymPieces(pieces, length, DATA_VALID,
                         "CDeviceDataManager::_ReadSymDataFromTarget: data location pieces of size > 8 bytes "
                         "are not yet supported.",
                         output, [&](const ELF_SYM_LOC_PIECE &piece, U8 *value) {
                             return _ReadSymPieceFromTarget(piece, U32(piece.Size), zone, value);
                         });
}

void CDeviceDataManager::_UpdateCache(bool failed, const ELF_SYM_LOC &location, U32 length,
                                      const std::string &zone, const U8 *data)
{
    if (!ELFAPI_IsLocEvaluated(location)) {
        LOG_Debug("CDeviceDataManager::_UpdateCache: not all data location parts have been evaluated");
        return;
    }
    // The same piece order as in the reads, so that each slice of `data` goes back where it was
    // taken from.
    const SYM_PIECES pieces = PiecesOf(location, length, true);
    I64 stored = 0;
    for (U32 i = 0; i < pieces.Count; ++i) {
        const ELF_SYM_LOC_PIECE &piece = pieces.Pieces[i];
        if (piece.Size > SYM_DATA_MAX_LENGTH) {
            LOG_Debug("CDeviceDataManager::_UpdateCache: data location pieces of size > 8 bytes are not yet "
                      "supported.");
            return;
        }
        // For 8 bytes in two 4-byte registers, bytes 0..3 go to the first piece and 4..7 to the
        // second, as `stored` moves from 0 to 4.
        const int n = Smaller(piece.Size, I64(length) - stored, I64(SYM_DATA_MAX_LENGTH) - stored);
        if (n < 1)
            return;
        // `data` is in value order, so pieces of 2, 4 or 8 bytes go through the image's value
        // function; other sizes are stored as plain bytes.
        if (ELFAPI_IsMemPiece(piece)) {
            const U64 address = PieceAddress(piece);
            if (failed)
                MemImage_SetStatus(TargetCaches_Image(), ZoneArg(zone), address, U32(n), DATA_FAILED);
            else if (n == 2 || n == 4 || n == 8)
                MemImage_WriteValue(TargetCaches_Image(), ZoneArg(zone), address, U32(n), data + stored);
            else
                MemImage_Write(TargetCaches_Image(), ZoneArg(zone), address, U32(n), data + stored, nullptr);
        } else if (ELFAPI_IsRegPiece(piece)) {
            const int probeIndex = PieceProbeIndex(piece);
            U64 value = 0;
            // A piece smaller than 8 bytes is widened with zeros, because the cache takes whole
            // register values.
            std::memcpy(&value, data + stored, size_t(n));
            if (probeIndex >= 0) {
                if (failed)
                    RegCache_SetStatus(TargetCaches_Regs(), U32(probeIndex), DATA_FAILED);
                else
                    RegCache_StoreReg(TargetCaches_Regs(), U32(probeIndex), value);
            }
        }
        stored += n;
    }
}

void CDeviceDataManager::_InvalidateCache(const ELF_SYM_LOC &location, U32 length, const std::string &zone)
{
    if (!ELFAPI_IsLocEvaluated(location)) {
        LOG_Debug("CDeviceDataManager::_InvalidateCache: not all data location parts have been evaluated");
        return;
    }
    // The order of the pieces does not matter for marking them, so they are taken as the location
    // lists them.
    const SYM_PIECES pieces = PiecesOf(location, length, false);
    for (U32 i = 0; i < pieces.Count; ++i) {
        const ELF_SYM_LOC_PIECE &piece = pieces.Pieces[i];
        if (ELFAPI_IsMemPiece(piece)) {
            MemImage_SetStatus(TargetCaches_Image(), ZoneArg(zone), PieceAddress(piece),
                               U32(std::min<U64>(piece.Size, 0xFFFFFFFF)), DATA_INVALID);
        } else if (ELFAPI_IsRegPiece(piece)) {
            const int probeIndex = PieceProbeIndex(piece);
            if (probeIndex >= 0)
                RegCache_SetStatus(TargetCaches_Regs(), U32(probeIndex), DATA_INVALID);
        }
    }
}

int CDeviceDataManager::ReadInvalidatedSymDataAsync(const ELF_SYM_LOC &location, U32 length,
                                                    const std::string &zone, U32 flags)
{
    if (!ELFAPI_IsLocEvaluated(location))
        return -1;
    const SYM_PIECES pieces = PiecesOf(location, length, false);
    U32 registers[ELF_LOC_MAX_PIECES] = {};
    U32 registerCount = 0;
    for (U32 i = 0; i < pieces.Count; ++i) {
        const ELF_SYM_LOC_PIECE &piece = pieces.Pieces[i];
        if (ELFAPI_IsMemPiece(piece)) {
            // Posted piece by piece, while registers are collected and asked for together after
            // the loop. An unsupported piece further on returns -1, but memory jobs posted before
            // it stay posted.
            _ReadInvalidatedMemAsync(PieceAddress(piece), U32(std::min<U64>(piece.Size, SYM_DATA_MAX_LENGTH)),
                                     zone, 0, AccessWidthSetting(), flags, JOB_QUEUE_AUTO);
        } else if (ELFAPI_IsRegPiece(piece)) {
            const int probeIndex = PieceProbeIndex(piece);
            if (probeIndex >= 0)
                registers[registerCount++] = U32(probeIndex);
        } else if (!(piece.Kind == ELF_LOC_CONST && ELFAPI_IsPieceEvaluated(piece))) {
            LOG_Debug("CDeviceDataManager::ReadInvalidatedSymDataAsync: unsupported data piece encountered");
            return -1;
        }
    }
    if (registerCount > 0)
        _ReadInvalidatedRegsAsync(registerCount, registers);
    return 0;
}

int CDeviceDataManager::ReadSymDataAsync(CDeviceEventListener *requester, const ELF_SYM_LOC &location,
                                         U32 length, U32 flags, const char *zone)
{
    // These failures reach the caller as the return value alone, without a callback.
    if (length > SYM_DATA_MAX_LENGTH || !requester || location.Count == 0 || !ELFAPI_IsLocEvaluated(location))
        return DATA_FAILED;
    const std::string resolved = ResolveZone(zone);
    if (ELFAPI_IsLocConstant(location))
        return _ReadConstSymData(location, length, resolved, nullptr, requester);
    if (!IsConnected())
        return _AnswerSymDataFromCache(location, length, resolved, nullptr, requester);
    const bool memory = ELFAPI_IsLocMemory(location);
    int status = DATA_INVALID;
    // Registers and mixed locations need a halted target. For memory of a running one the cache is
    // passed by, and `status` stays invalid so that the read below is made.
    if (IsHalted())
        status = _AnswerSymDataFromCache(location, length, resolved, nullptr, requester);
    else if (!memory)
        return DATA_FAILED;
    if (_IsReadStatusFinal(status))
        return status;
    if (memory && !Device()->IsMemAccessAllowed(flags)) {
        requester->OnDeviceReadSymDataFailed(&location, length, ZoneArg(resolved));
        return DATA_FAILED;
    }
    _AddRequest(CDeviceDataRequest::TYPE_SYM_DATA,
                CDeviceDataRequest::SymDataPayload(location, length, resolved), requester);
    if (status == DATA_PENDING)
        return DATA_PENDING;
    // The jobs below are posted for unknown data only, so every piece is marked unknown first;
    // pieces that were already valid are thus fetched again together with the missing ones.
    _InvalidateCache(location, length, resolved);
    ReadInvalidatedSymDataAsync(location, length, resolved, flags);
    U8 value[SYM_DATA_MAX_LENGTH] = {};
    return _SettleRequest(CDeviceDataRequest::TYPE_SYM_DATA,
                          _ReadSymDataFromCache(location, length, resolved, value));
}

int CDeviceDataManager::WriteSymDataAsync(const ELF_SYM_LOC &location, U32 length, const char *zone,
                                          U32 flags, const U8 *data)
{
    CDevice *device = Device();
    if (!data || !device || length > SYM_DATA_MAX_LENGTH)
        return -1;
    if (!ELFAPI_IsLocEvaluated(location)) {
        LOG_Debug("CDeviceDataManager::WriteSymDataAsync: not all data location parts have been evaluated");
        return -1;
    }
    // The write is split into the same pieces as a read, with each slice of `data` going to its
    // memory or register. The caches are not updated here.
    const std::string resolved = ResolveZone(zone);
    const SYM_PIECES pieces = PiecesOf(location, length, true);
    I64 written = 0;
    for (U32 i = 0; i < pieces.Count; ++i) {
        const ELF_SYM_LOC_PIECE &piece = pieces.Pieces[i];
        if (piece.Size > SYM_DATA_MAX_LENGTH) {
            LOG_Debug(
                "WriteSymDataAsync::WriteSymDataAsync: data location pieces of size > 8 bytes are not yet "
                "supported.");
            return -1;
        }
        const int n = Smaller(piece.Size, I64(length) - written, I64(SYM_DATA_MAX_LENGTH));
        if (n <= 0)
            break;
        if (ELFAPI_IsMemPiece(piece)) {
            // Turned in a copy from value order to target order, the reverse of what the read
            // does.
            U8 bytes[SYM_DATA_MAX_LENGTH] = {};
            std::memcpy(bytes, data + written, size_t(n));
            if (TargetDataIsBigEndian())
                ReverseValue(bytes, U32(n));
            if (device->WriteMemAsync(PieceAddress(piece), U32(n), bytes, 0, AccessWidthSetting(), flags,
                                      ZoneArg(resolved)) < 0)
                return -1;
        } else if (ELFAPI_IsRegPiece(piece)) {
            const int probeIndex = PieceProbeIndex(piece);
            U64 value = 0;
            std::memcpy(&value, data + written, size_t(n));
            // Pieces posted before a failing one are not taken back, so a result of -1 can follow
            // a partly written value. A register narrower than 8 bytes is written with zeros above
            // it.
            if (probeIndex < 0 || device->WriteRegAsync(U32(probeIndex), value) < 0)
                return -1;
        } else {
            return -1;
        }
        written += n;
    }
    // Pieces that add up to less than `length` are reported as a failure: two of 2 bytes for a
    // length of 8 give 4.
    return written == I64(length) ? 0 : -1;
}

// ---- Device events ------------------------------------------------------------------------------

void CDeviceDataManager::OnDeviceConnectDone(CONNECT_MODES)
{
    TaskRegs_Deactivate(); // the target moved on: the CPU's context again
    _InvalidateAll(true);
}

void CDeviceDataManager::OnDeviceDisconnectDone()
{
    TaskRegs_Deactivate(); // the target moved on: the CPU's context again
    _InvalidateAll(true);
}

void CDeviceDataManager::OnDeviceResetExecStateDone()
{
    TaskRegs_Deactivate(); // the target moved on: the CPU's context again
    _InvalidateAll(true);
}

void CDeviceDataManager::OnDeviceEndianessChanged(int, int)
{
    // An activated task stays active here. The cached data is dropped because values stored under
    // the old byte order would now be read differently.
    _InvalidateAll(true);
}

void CDeviceDataManager::OnDeviceResumeDone(RESUME_MODES)
{
    TaskRegs_Deactivate(); // the target moved on: the CPU's context again
    // Requests made before the change stay queued, and those whose data arrives later are still
    // answered.
    _InvalidateAll(false);
}

void CDeviceDataManager::OnDeviceHaltDone(U64, HALT_REASONS)
{
    TaskRegs_Deactivate(); // the target moved on: the CPU's context again
    _InvalidateAll(false);
}

void CDeviceDataManager::OnDeviceResetDone(U64, RESET_MODES)
{
    TaskRegs_Deactivate(); // the target moved on: the CPU's context again
    _InvalidateAll(false);
}

void CDeviceDataManager::OnDeviceStepped(U64)
{
    TaskRegs_Deactivate(); // the target moved on: the CPU's context again
    _InvalidateAll(false);
}

void CDeviceDataManager::OnDeviceEvalBPCondition(U64)
{
    // The activated task is kept, unlike for a step or a halt.
    _InvalidateAll(false);
}

void CDeviceDataManager::OnDeviceWriteAccess(bool)
{
    // Any write makes cached data doubtful, whichever value the parameter has, so everything is
    // marked unknown and not just the range written.
    _InvalidateAll(false);
}

void CDeviceDataManager::OnDeviceReadMemDone(U64 addr, U32 numBytes, const char *zone, U8 *data, U8 *status)
{
    // A result that arrives after the connection has ended must not enter the image, which then
    // holds offline data.
    if (!IsConnected() || !data || !status)
        return;
    const std::string resolved = ResolveZone(zone);
    // Stored as raw bytes in target order, with the status of each byte, so a partly failed read
    // keeps its good bytes. Symbol values can rest on memory, hence the second replay.
    MemImage_Write(TargetCaches_Image(), ZoneArg(resolved), addr, numBytes, data, status);
    _ReplayRequests(CDeviceDataRequest::TYPE_MEMORY);
    _ReplayRequests(CDeviceDataRequest::TYPE_SYM_DATA);
}

void CDeviceDataManager::OnDeviceReadMemFailed(U64 addr, U32 numBytes, const char *zone)
{
    if (!IsConnected())
        return;
    // Two hex digits per address byte: an address size of 4 prints 8 digits.
    LOG_Debug(QStringLiteral("Target memory readout of ") + QString::number(numBytes) +
              QStringLiteral(" bytes @ ") + Util::FormatHex(addr, int(2 * Core::GetAddrSize())) +
              QStringLiteral(" failed or not possible."));
    const std::string resolved = ResolveZone(zone);
    // Marking the range failed makes the requests on it final, so the replays below answer them
    // instead of leaving them queued.
    MemImage_SetStatus(TargetCaches_Image(), ZoneArg(resolved), addr, numBytes, DATA_FAILED);
    _ReplayRequests(CDeviceDataRequest::TYPE_MEMORY);
    _ReplayRequests(CDeviceDataRequest::TYPE_SYM_DATA);
}

void CDeviceDataManager::OnDeviceReadSysRegDone(const char *name, U64 value)
{
    // The target runs again, so the value is already out of date and must not be cached. Without a
    // connection it is still stored.
    if (IsConnected() && !IsHalted())
        return;
    RegCache_StoreSysReg(TargetCaches_Regs(), name, value);
    _ReplayRequests(CDeviceDataRequest::TYPE_SYS_REG);
}

void CDeviceDataManager::OnDeviceReadSysRegFailed(const char *name)
{
    // The ring keeps nothing for a failed name: its waiting requesters are answered with the
    // failure here, else they would wait for ever.
    const QByteArray payload = CDeviceDataRequest::SysRegPayload(name);
    QList<CDeviceDataRequest> answered;
    QList<CDeviceDataRequest> kept;
    // The answered requests leave m_Requests before anyone is called, so a requester may ask for
    // the same name again from its callback without losing the new request.
    for (const CDeviceDataRequest &request : std::as_const(m_Requests)) {
        if (request.Type == CDeviceDataRequest::TYPE_SYS_REG && request.Payload == payload)
            answered.append(request);
        else
            kept.append(request);
    }
    m_Requests.swap(kept);
    // Counts as a replay, so that DropRequestsOf notes listeners that go away while `answered` is
    // walked; the test in the loop then skips them.
    m_ReplayDepth++;
    for (const CDeviceDataRequest &request : std::as_const(answered)) {
        if (request.Requester != this && !m_GoneDuringReplay.contains(request.Requester))
            request.Requester->OnDeviceReadSysRegFailed(payload.constData());
    }
    m_ReplayDepth--;
    if (m_ReplayDepth == 0)
        m_GoneDuringReplay.clear();
    _ReplayRequests(CDeviceDataRequest::TYPE_SYS_REG);
}

void CDeviceDataManager::OnDeviceReadRegsDone(U32 count, U32 *regIndexes, U64 *values, U8 *statuses)
{
    if (IsConnected() && !IsHalted())
        return;
    for (U32 i = 0; regIndexes && values && statuses && i < count; ++i) {
        // The device reports 0 for success, and this is where its codes become cache statuses.
        // Missing arrays store nothing, but the replays still run.
        if (statuses[i] != 0)
            RegCache_SetStatus(TargetCaches_Regs(), regIndexes[i], DATA_FAILED);
        else
            RegCache_StoreReg(TargetCaches_Regs(), regIndexes[i], values[i]);
    }
    _ReplayRequests(CDeviceDataRequest::TYPE_REGISTERS);
    // Symbol values can lie in registers as well; memory requests cannot have become final through
    // this result.
    _ReplayRequests(CDeviceDataRequest::TYPE_SYM_DATA);
}

void CDeviceDataManager::OnDeviceReadRegsFailed(U32 count, U32 *regIndexes)
{
    // Failing the registers ends the wait: the replays find them final and call the requesters.
    // Without the list nothing is marked, and the requests stay as they were.
    for (U32 i = 0; regIndexes && i < count; ++i)
        RegCache_SetStatus(TargetCaches_Regs(), regIndexes[i], DATA_FAILED);
    _ReplayRequests(CDeviceDataRequest::TYPE_REGISTERS);
    _ReplayRequests(CDeviceDataRequest::TYPE_SYM_DATA);
}
