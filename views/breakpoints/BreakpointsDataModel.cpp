/*
 * Keeps the breakpoint records behind a tree view and turns them, with the device's watchpoints
 * and tracepoints, into rows. A rebuild reads the device lists into the stores, folds the state of
 * each source line's addresses into its source record, then builds a fresh item tree that the Qt
 * model methods serve through raw item pointers in the indexes. Source records live here and keep
 * the user's settings, while address records last as long as the device reports them. The steps of
 * a rebuild depend on each other's results and must keep their order. Ticking a check box changes
 * no record directly: it runs a command.
 */
#include "views/breakpoints/BreakpointsDataModel.h"

#include "device/plugins/InstCache.h"
#include "foundation/Log.h"
#include "foundation/MessageIds.h"
#include "foundation/Messages.h"
#include "foundation/NumberFormat.h"
#include "gui/Colors.h"
#include "gui/ItemDelegate.h"
#include "gui/ItemRoles.h"
#include "gui/Pixmaps.h"
#include "views/breakpoints/BreakpointCommands.h"
#include "views/breakpoints/BreakpointDevice.h"
#include "views/breakpoints/BreakpointLocations.h"
#include "views/breakpoints/BreakpointServices.h"

#include <QAbstractItemView>
#include <QSet>

#include <cstring>

namespace {

// Width hint of the check-box column, and how far a derived row's text is dimmed.
constexpr int kCheckColumnWidth = 30;
constexpr int kDerivedDimming = 115;
// The column flags of the check-box column and of the others.
constexpr int kCheckColumnFlags = 36;
// The step is odd, also in its low 32 bits, so repeated adding visits each 32-bit value before one
// repeats. The probing loop in MakeKeysUnique therefore ends as long as a free row id is left.
constexpr U64 kKeyProbeStep = 0x9E3779B97F4A7C15ull;

QString Simplified(const QString &text)
{
    return text.simplified();
}

// FNV-1a over the bytes of the fields that make a record's identity.
U64 HashBytes(U64 hash, const void *data, size_t size)
{
    const auto *bytes = static_cast<const unsigned char *>(data);
    for (size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= 0x100000001B3ull;
    }
    return hash;
}

// Folds the fields from left to right, so their order and their sizes are part of the result:
// swapping two arguments or widening a field gives other keys.
template <typename... FIELDS> U64 HashFields(const FIELDS &...fields)
{
    U64 hash = 0xCBF29CE484222325ull;
    ((hash = HashBytes(hash, &fields, sizeof(fields))), ...);
    return hash;
}

// The state is left out on purpose of identity: an entry that is switched on or off keeps its key,
// and with it its row. WindowText is left out too, though SameWP compares it, so two entries
// differing just in text start with equal keys and MakeKeysUnique parts them.
U64 WPKey(const WP &wp)
{
    return HashFields(wp.Address, wp.AddressMask, wp.Data, wp.DataMask, wp.AccessType, wp.AccessWidth);
}

// Covers the same four fields as SameTP. The operation is one of them, so a point changed from
// start to stop counts as a new row.
U64 TPKey(const TP &tp)
{
    return HashFields(tp.Operation, tp.Address, tp.WindowFile, tp.WindowLine);
}

// Ignores the state, so that an item's older copy still finds its entry after the entry was
// switched on or off. The text compare is bounded by the field's size and does not rely on a
// terminator within it.
bool SameWP(const WP &a, const WP &b)
{
    return a.Address == b.Address && a.AddressMask == b.AddressMask && a.Data == b.Data &&
           a.DataMask == b.DataMask && a.AccessType == b.AccessType && a.AccessWidth == b.AccessWidth &&
           std::strncmp(a.WindowText, b.WindowText, sizeof(a.WindowText)) == 0;
}

bool SameTP(const TP &a, const TP &b)
{
    return a.Operation == b.Operation && a.Address == b.Address && a.WindowFile == b.WindowFile &&
           a.WindowLine == b.WindowLine;
}

// Gives the order of the row groups used by SetItems, which walks groups 0 to 2. A kind that
// yields -1 here gets no row, so a new kind must be added to this switch as well.
int KindGroup(int kind)
{
    switch (kind) {
    case BP_ITEM_SRC:
    case BP_ITEM_ADDR:
        return 0;
    case BP_ITEM_DATA:
        return 1;
    case BP_ITEM_TRACE_START:
    case BP_ITEM_TRACE_STOP:
        return 2;
    default:
        return -1;
    }
}

// Gives every item of a tree a key no other item of it has, in build order.
void MakeKeysUnique(std::vector<std::unique_ptr<CBreakpointItem>> &items, QSet<U32> &taken)
{
    // Walks each item before its children and those before the next sibling, so an earlier row
    // keeps its plain key. Example: addresses 0x1000 and 0x100001000 share the low half 0x1000;
    // the second gets the step added and its row id becomes 0x7F4A8C15. The result depends on
    // build order, which therefore has to be stable between rebuilds for SetItems to match such
    // rows.
    for (auto &item : items) {
        // Row ids are 32 bits wide: uniqueness is decided on them.
        while (taken.contains(U32(item->Key)))
            item->Key += kKeyProbeStep;
        taken.insert(U32(item->Key));
        MakeKeysUnique(item->Children, taken);
    }
}

QString TypeName(int kind)
{
    switch (kind) {
    case BP_ITEM_SRC:
    case BP_ITEM_ADDR:
        return QStringLiteral("Code");
    case BP_ITEM_DATA:
        return QStringLiteral("Data");
    case BP_ITEM_TRACE_START:
        return QStringLiteral("Trace Start");
    case BP_ITEM_TRACE_STOP:
        return QStringLiteral("Trace Stop");
    default:
        return {};
    }
}

QIcon KindIcon(int kind)
{
    switch (kind) {
    case BP_ITEM_SRC:
    case BP_ITEM_ADDR:
        return GUI_GetIcon(QStringLiteral("breakpoint-small.png"));
    case BP_ITEM_DATA:
        return GUI_GetIcon(QStringLiteral("watchpoint-small.png"));
    case BP_ITEM_TRACE_START:
        return GUI_GetIcon(QStringLiteral("tracepoint-12-start.png"));
    case BP_ITEM_TRACE_STOP:
        return GUI_GetIcon(QStringLiteral("tracepoint-12-stop.png"));
    default:
        return {};
    }
}

} // namespace

CBreakpointsDataModel::CBreakpointsDataModel(QAbstractItemView *view) : CTableModel(view) {}

CBreakpointsDataModel::~CBreakpointsDataModel() = default;

// The answer of GetWPByIndex when no entry matches. Callers get a value and not an error, so they
// have to test it, as setData does with IsWPSet.
WP CBreakpointsDataModel::EmptyWP()
{
    WP wp{};
    wp.DataMask = ~0ull;
    wp.State = BP_STATE_UNKNOWN;
    wp.AccessType = AT_WRITE_ONLY;
    wp.AccessWidth = AW_ANY;
    return wp;
}

// ---- Rebuild

void CBreakpointsDataModel::Rebuild()
{
    // Indexes carry raw pointers to items that SetItems frees, so the whole rebuild stays between
    // the begin and end of the reset, which makes views drop their old indexes.
    BeginResetModel();
    // Must come first: it fills m_AddrBPs, which the source records are combined from, and
    // m_DeviceAddrs, which the next step walks.
    SyncAddrBPs();
    // Runs after the records took their instruction texts, so a text that is analyzed here for the
    // first time reaches its record at the next rebuild.
    CacheBPInstTexts();
    // Must precede BuildItemTree, because combining marks address records as derived, and a record
    // without that mark gets a top-level row of its own.
    SyncSrcBPStates();
    SyncWPs();
    SyncTPs();
    BuildItemTree();
    EndResetModel();
}

// Merges the device's list into the stored address records. A known address keeps its settings and
// takes over what the device reports; an unknown one is made from the entry or from a source
// breakpoint covering it. The result is collected in a new map, so records the device no longer
// lists disappear when it replaces the old one.
void CBreakpointsDataModel::SyncAddrBPs()
{
    const std::vector<BP> entries = BreakpointDevice_Get().GetBPs();
    m_DeviceAddrs.clear();
    std::map<U64, CBreakpoint> fresh;
    for (const BP &entry : entries) {
        if (!entry.InUse || int(m_DeviceAddrs.size()) >= BP_LIST_SIZE)
            continue;
        // Noted before the hidden state is looked at: hidden entries count towards BP_LIST_SIZE
        // and have their instruction analyzed too, although they get no record.
        m_DeviceAddrs.push_back(entry.Address);
        auto known = m_AddrBPs.find(entry.Address);
        CBreakpoint record;
        if (known != m_AddrBPs.end()) {
            record = known->second;
        } else {
            record = CBreakpoint(entry.Address, BP_STATES(entry.State), BP_TYPES(entry.Type));
            // A breakpoint of a source line's code that the store did not know yet (the device
            // set it for a source breakpoint whose job was still queued) takes that source
            // breakpoint's settings, so that its condition and actions are never lost.
            for (const auto &[key, src] : m_SrcBPs) {
                // The first source record in key order whose code covers the address wins. The
                // code location is asked for, not the shown line, since edits may have moved the
                // breakpoint away from the line it was set on.
                if (BreakpointLoc_GetLineStarts(src.GetCodeLoc()).contains(entry.Address)) {
                    CBreakpoint settings = src;
                    record = settings.ForAddress(entry.Address);
                    record.IsDerived = true;
                    break;
                }
            }
        }
        // State, implementation and hit count belong to the device and are overwritten at each
        // sync, also for records that were already known.
        record.State = entry.State;
        record.ActualImpl = U32(entry.ImplType);
        record.HitCount = entry.HitCount;
        // Without an instruction text yet, a derived record keeps the text it has, while a plain
        // address record is set to the empty text.
        const QString text = Simplified(InstCache_GetInstText(entry.Address));
        if (!text.isEmpty() || !record.IsDerived)
            record.SourceText = text;
        // The device's mark follows the record: a set job that replaced the entry, or a record
        // that took its source breakpoint's settings just now, must still be judged at a halt.
        if (record.State != BP_STATE_ON_HIDDEN && record.NeedsJudgement() != (entry.HasCondition != 0))
            BreakpointDevice_Get().SetHasCondition(entry.Address, record.NeedsJudgement());
        // Hidden entries are not stored, so GetBPByAddr does not find them and no row shows them.
        // If such an entry becomes visible later, it is treated as a new address.
        if (record.State != BP_STATE_ON_HIDDEN)
            fresh[entry.Address] = record;
    }
    m_AddrBPs = std::move(fresh);
}

// Fills the instruction cache for device addresses that have no text yet. The whole function is
// tried first; if that reports a non-zero result, just the one instruction is analyzed.
void CBreakpointsDataModel::CacheBPInstTexts()
{
    for (U64 address : m_DeviceAddrs) {
        if (!InstCache_GetInstText(address).isEmpty())
            continue;
        if (InstCache_AnalyzeFunctionAt(address) != 0)
            InstCache_AnalyzeInst(address);
    }
}

void CBreakpointsDataModel::SyncSrcBPStates()
{
    for (auto &[key, record] : m_SrcBPs)
        record = GetCombinedSrcBP(record);
}

// Watchpoints have no settings of their own in this model: the list is thrown away and copied
// anew, up to WP_LIST_SIZE entries that are in use.
void CBreakpointsDataModel::SyncWPs()
{
    m_WPs.clear();
    for (const WP &wp : BreakpointDevice_Get().GetWPs())
        if (wp.InUse && m_WPs.size() < WP_LIST_SIZE)
            m_WPs.append(wp);
}

void CBreakpointsDataModel::SyncTPs()
{
    m_TPs.clear();
    for (const TP &tp : BreakpointDevice_Get().GetTPs())
        if (tp.InUse && m_TPs.size() < TP_LIST_SIZE)
            m_TPs.append(tp);
}

// Starts from the state and implementation of the first derived record and compares the others
// with it. Example: states on, on, off give on after the first, no change at the second and
// BP_STATE_MIXED at the third, which data() shows as partially checked. Without derived records
// the stored values stand, as for a line whose breakpoints the device has not reported. It also
// writes the derived mark into m_AddrBPs, so it is more than a look-up.
CBreakpoint CBreakpointsDataModel::GetCombinedSrcBP(const CBreakpoint &record)
{
    if (!record.HasValidSrcLoc())
        return record;
    CBreakpoint result = record;
    const QList<CBreakpoint> derived = GetDerivedBPs(record);
    for (qsizetype i = 0; i < derived.size(); ++i) {
        m_AddrBPs[derived[i].Address].IsDerived = true;
        if (i == 0) {
            result.State = derived[i].State;
            result.ActualImpl = derived[i].ActualImpl;
        } else if (derived[i].State != result.State) {
            result.State = BP_STATE_MIXED;
            break;
        } else if (derived[i].ActualImpl != result.ActualImpl) {
            result.PermittedImpl = BP_TYPE_MIXED;
            break;
        }
    }
    return result;
}

// ---- Updates

void CBreakpointsDataModel::PutSrcBP(const CSrcLoc &loc, int state, int permittedType)
{
    // Starts from the stored record if the line has one, so that setting a breakpoint again
    // changes its state and type but keeps its other settings and a remembered CodeLine.
    const U64 key = SrcKey(loc);
    auto found = m_SrcBPs.find(key);
    CBreakpoint record = found != m_SrcBPs.end() ? found->second : CBreakpoint();
    record.SrcLoc = loc;
    record.State = state;
    record.PermittedImpl = U32(permittedType);
    // The source may be unreadable at the moment; the earlier text is then kept and not blanked.
    const QString text = Simplified(CSrcLoc::GetTextLine(loc));
    if (!text.isEmpty())
        record.SourceText = text;
    m_SrcBPs[key] = record;
}

void CBreakpointsDataModel::LogNotSet() const
{
    char buffer[MSG_TEXT_SIZE];
    LOG_Warning(QString::fromUtf8(Msg_GetText(MSG_BP_NOT_SET_FOR_EDIT, buffer, int(sizeof(buffer)))));
}

// A valid source location takes precedence over an address. The address ~0 stands for none, and a
// record with neither is ignored.
void CBreakpointsDataModel::UpdateBP(const CBreakpoint &record)
{
    if (record.HasValidSrcLoc())
        UpdateSrcBP(record);
    else if (record.Address != ~0ull)
        UpdateAddrBP(record);
}

// Replaces the settings of a stored source breakpoint and hands them on to its address records. It
// does not create one: an unknown line is logged and left alone.
void CBreakpointsDataModel::UpdateSrcBP(const CBreakpoint &record)
{
    const U64 key = SrcKey(record.SrcLoc);
    if (!m_SrcBPs.count(key)) {
        LogNotSet();
        return;
    }
    CBreakpoint stored = record;
    // A record made afresh for a breakpoint that edits moved still stands on the old code.
    if (stored.CodeLine == 0)
        stored.CodeLine = m_SrcBPs[key].CodeLine;
    const QString text = Simplified(CSrcLoc::GetTextLine(record.SrcLoc));
    if (!text.isEmpty())
        stored.SourceText = text;
    m_SrcBPs[key] = stored;
    // The addresses come from the code location, so a breakpoint shown on a moved line still
    // updates the records of the code it was set on.
    for (U64 address : BreakpointLoc_GetLineStarts(stored.GetCodeLoc())) {
        // A derived record the device has not reported yet gets the settings when the device
        // does (SyncAddrBPs); only a stored one is updated here.
        if (!m_AddrBPs.count(address))
            continue;
        CBreakpoint derived = stored.ForAddress(address);
        derived.IsDerived = true;
        // The user's record knows nothing newer about these two than the device reported, so they
        // are carried over before the stored record is replaced.
        derived.HitCount = m_AddrBPs[address].HitCount;
        derived.ActualImpl = m_AddrBPs[address].ActualImpl;
        UpdateAddrBP(derived);
    }
}

// Replaces a stored record and passes on to the device whether a halt there needs judging. Code
// that changes a condition should go through here, or the device's mark lags behind until the next
// SyncAddrBPs.
void CBreakpointsDataModel::UpdateAddrBP(const CBreakpoint &record)
{
    if (record.Address == ~0ull)
        return;
    auto found = m_AddrBPs.find(record.Address);
    if (found == m_AddrBPs.end()) {
        LogNotSet();
        return;
    }
    found->second = record;
    BreakpointDevice_Get().SetHasCondition(record.Address, record.NeedsJudgement());
}

// Drops just the source record. The address records of its code stay until a sync finds that the
// device no longer lists them.
void CBreakpointsDataModel::RemoveSrcBP(const CSrcLoc &loc)
{
    m_SrcBPs.erase(SrcKey(loc));
}

// Takes a record out of the store and returns it, for PlaceSrcBP to put back elsewhere. The copy
// is made before the erase, which destroys the stored one; a line without a breakpoint gives a
// default record.
CBreakpoint CBreakpointsDataModel::TakeSrcBP(const CSrcLoc &loc)
{
    auto found = m_SrcBPs.find(SrcKey(loc));
    if (found == m_SrcBPs.end())
        return CBreakpoint();
    const CBreakpoint record = found->second;
    m_SrcBPs.erase(found);
    return record;
}

bool CBreakpointsDataModel::PlaceSrcBP(CBreakpoint record, const CSrcLoc &to)
{
    if (!record.HasValidSrcLoc() || m_SrcBPs.count(SrcKey(to)))
        return false;
    // Has to happen before SrcLoc is overwritten, as the old line is lost afterwards. A CodeLine
    // that is already set is kept, since it names the line the code came from.
    if (record.CodeLine == 0)
        record.CodeLine = record.SrcLoc.Line;
    record.SrcLoc = to;
    if (record.CodeLine == to.Line)
        record.CodeLine = 0;
    m_SrcBPs[SrcKey(to)] = record;
    return true;
}

void CBreakpointsDataModel::RemoveAllSrcBPs()
{
    m_SrcBPs.clear();
}

// Empties the model but not the device: entries still listed there come back at the next Rebuild
// as new records, without the settings dropped here. Clearing m_Items also forgets the old row
// order.
void CBreakpointsDataModel::Clear()
{
    BeginResetModel();
    m_AddrBPs.clear();
    m_SrcBPs.clear();
    m_WPs.clear();
    m_TPs.clear();
    m_DeviceAddrs.clear();
    m_Items.clear();
    EndResetModel();
}

// ---- Look-ups

QList<CBreakpoint> CBreakpointsDataModel::GetAllBPs() const
{
    // Source records come first, then all address records, derived ones included: a source
    // breakpoint with two stored addresses gives three records.
    QList<CBreakpoint> all;
    for (const auto &[key, record] : m_SrcBPs)
        all.append(record);
    for (const auto &[address, record] : m_AddrBPs)
        all.append(record);
    return all;
}

CBreakpoint CBreakpointsDataModel::GetBPByAddr(U64 address) const
{
    auto found = m_AddrBPs.find(address);
    return found != m_AddrBPs.end() ? found->second : CBreakpoint();
}

CBreakpoint CBreakpointsDataModel::GetBPBySrcLoc(const CSrcLoc &loc) const
{
    auto found = m_SrcBPs.find(SrcKey(loc));
    return found != m_SrcBPs.end() ? found->second : CBreakpoint();
}

// Unlike GetBPByAddr this gives access to the stored record itself. The pointer dies when
// SyncAddrBPs replaces the map or the record is erased, and a write through it does not update the
// device's condition mark as UpdateAddrBP does.
CBreakpoint *CBreakpointsDataModel::FindRecord(U64 address)
{
    auto found = m_AddrBPs.find(address);
    return found != m_AddrBPs.end() ? &found->second : nullptr;
}

// An index of another model, such as a proxy, may hold something else in its internal pointer, so
// the model is checked before the cast. The item returned lives until the next SetItems or Clear.
const CBreakpointItem *CBreakpointsDataModel::GetItem(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<const CBreakpointItem *>(index.internalPointer());
}

// Uses the item just for its location and reads the record from the stores, so it sees updates
// made since the tree was built. Rows of data and trace kinds give a default record.
CBreakpoint CBreakpointsDataModel::GetBPByIndex(const QModelIndex &index) const
{
    const CBreakpointItem *item = GetItem(index);
    if (!item)
        return {};
    if (item->Kind == BP_ITEM_SRC)
        return GetBPBySrcLoc(item->SrcLoc);
    if (item->Kind == BP_ITEM_ADDR)
        return GetBPByAddr(item->Address);
    return {};
}

CBreakpoint CBreakpointsDataModel::GetBPByLocationText(const QString &text) const
{
    U64 address = 0;
    if (CSrcLoc::ReadHexNumber(text, &address)) {
        // A symbol whose name reads as hexadecimal ("add") is taken as the symbol when a source
        // breakpoint stands on its line.
        QString error;
        const CSrcLoc loc = BreakpointLoc_Parse(text, &error);
        // Example: "add" reads as address 0xADD. A record at that address wins; failing that, the
        // symbol's line is taken if it has a source breakpoint; otherwise the address look-up
        // below returns a default record.
        if (loc.IsValid() && m_SrcBPs.count(SrcKey(loc)) && !m_AddrBPs.count(address))
            return m_SrcBPs.at(SrcKey(loc));
        return GetBPByAddr(address);
    }
    QString error;
    const CSrcLoc loc = BreakpointLoc_Parse(text, &error);
    if (loc.IsValid())
        return GetBPBySrcLoc(loc);
    return {};
}

// Returns the stored records at the addresses of the line's code, in the order those addresses are
// listed. That order decides the child rows and which record GetCombinedSrcBP starts from.
// Addresses without a record, such as hidden ones, are skipped.
QList<CBreakpoint> CBreakpointsDataModel::GetDerivedBPs(const CBreakpoint &record) const
{
    QList<CBreakpoint> derived;
    if (!record.HasValidSrcLoc())
        return derived;
    for (U64 address : BreakpointLoc_GetLineStarts(record.GetCodeLoc())) {
        auto found = m_AddrBPs.find(address);
        if (found != m_AddrBPs.end())
            derived.append(found->second);
    }
    return derived;
}

// Matches the item's copy against the current list and returns the current entry, whose state may
// differ from the copy's.
WP CBreakpointsDataModel::GetWPByIndex(const QModelIndex &index) const
{
    const CBreakpointItem *item = GetItem(index);
    if (item && item->Kind == BP_ITEM_DATA)
        for (const WP &wp : m_WPs)
            if (SameWP(wp, item->Wp))
                return wp;
    return EmptyWP();
}

QList<WP> CBreakpointsDataModel::FindWPsByArgs(const QStringList &arguments) const
{
    QList<WP> found;
    for (const WP &wp : m_WPs)
        if (CWatchpoint::FromDeviceEntry(wp).MatchesCommandArgs(arguments))
            found.append(wp);
    return found;
}

// Turns the address into the text form of a command argument, so that one matching rule serves
// addresses, texts and commands. The address ~0 stands for none and finds nothing.
QList<WP> CBreakpointsDataModel::FindWPsByAddr(U64 address) const
{
    if (address == ~0ull)
        return {};
    return FindWPsByArgs({Breakpoint_AddressText(address, true, false)});
}

QList<WP> CBreakpointsDataModel::FindWPsByText(const QString &text) const
{
    return FindWPsByArgs({text});
}

TP CBreakpointsDataModel::GetTPByIndex(const QModelIndex &index) const
{
    const CBreakpointItem *item = GetItem(index);
    if (item && (item->Kind == BP_ITEM_TRACE_START || item->Kind == BP_ITEM_TRACE_STOP))
        for (const TP &tp : m_TPs)
            if (SameTP(tp, item->Tp))
                return tp;
    return TP_MakeDefault();
}

TP CBreakpointsDataModel::GetTPBySrcLoc(const CSrcLoc &loc) const
{
    for (const TP &tp : m_TPs)
        if (tp.WindowFile == loc.FileNo && tp.WindowLine == loc.Line)
            return tp;
    return TP_MakeDefault();
}

// Text that reads as a hexadecimal number is matched by address alone; a miss ends the search and
// is not tried as a symbol. Other text is parsed as a source location.
TP CBreakpointsDataModel::GetTPByLocationText(const QString &text) const
{
    U64 address = 0;
    if (CSrcLoc::ReadHexNumber(text, &address)) {
        for (const TP &tp : m_TPs)
            if (tp.Address == address)
                return tp;
        return TP_MakeDefault();
    }
    QString error;
    const CSrcLoc loc = BreakpointLoc_Parse(text, &error);
    return loc.IsValid() ? GetTPBySrcLoc(loc) : TP_MakeDefault();
}

bool CBreakpointsDataModel::IsFlat() const
{
    for (const auto &item : m_Items)
        if (!item->Children.empty())
            return false;
    return true;
}

// Searches the two levels the tree has. The key must be the one the item holds after
// MakeKeysUnique, which for a colliding row differs from its plain address or line key.
QModelIndex CBreakpointsDataModel::FindIndex(int kind, U64 key) const
{
    for (const auto &item : m_Items) {
        if (item->Kind == kind && item->Key == key)
            return createIndex(item->Row, 0, item.get());
        for (const auto &child : item->Children)
            if (child->Kind == kind && child->Key == key)
                return createIndex(child->Row, 0, child.get());
    }
    return {};
}

// ---- Item tree

std::unique_ptr<CBreakpointItem> CBreakpointsDataModel::MakeItem(const CBreakpoint &record) const
{
    // The kind follows the record's location, as in UpdateBP. Row and Parent are left for
    // SetItems, which knows the final order, and children are added by BuildItemTree.
    auto item = std::make_unique<CBreakpointItem>();
    if (record.HasValidSrcLoc()) {
        item->Kind = BP_ITEM_SRC;
        item->Key = record.SrcLoc.GetLineKey();
        item->SrcLoc = record.SrcLoc;
    } else {
        item->Kind = BP_ITEM_ADDR;
        item->Key = record.Address;
        item->Address = record.Address;
    }
    item->State = U32(record.State);
    item->Icon = KindIcon(item->Kind);
    item->Location = record.GetLocationText();
    item->LongLocation = record.GetLongLocationText();
    item->TypeName = TypeName(item->Kind);
    item->Extras = record.GetExtrasText(&item->ExtrasRuns);
    return item;
}

std::unique_ptr<CBreakpointItem> CBreakpointsDataModel::MakeItem(const WP &wp) const
{
    auto item = std::make_unique<CBreakpointItem>();
    const CWatchpoint record = CWatchpoint::FromDeviceEntry(wp);
    item->Kind = BP_ITEM_DATA;
    item->Key = WPKey(wp);
    item->Wp = wp;
    item->State = U32(wp.State);
    item->Icon = KindIcon(item->Kind);
    item->Location = record.GetDisplayLocation();
    item->LongLocation = record.GetFileLocation();
    item->TypeName = TypeName(item->Kind);
    item->Extras = record.GetExtrasText();
    return item;
}

std::unique_ptr<CBreakpointItem> CBreakpointsDataModel::MakeItem(const TP &tp) const
{
    auto item = std::make_unique<CBreakpointItem>();
    // Any operation other than a trace start is shown as a trace stop.
    item->Kind = tp.Operation == TP_OP_START_TRACE ? BP_ITEM_TRACE_START : BP_ITEM_TRACE_STOP;
    item->Key = TPKey(tp);
    item->Tp = tp;
    item->State = U32(TP_GetState(tp));
    item->Icon = KindIcon(item->Kind);
    item->Location = TP_GetLocationText(tp);
    item->LongLocation = TP_GetFileLocation(tp);
    item->TypeName = TypeName(item->Kind);
    return item;
}

// Makes one top-level row for each source breakpoint with its stored addresses as children, then
// rows for the address records not marked as derived, then watchpoints and tracepoints. For
// example, a line with two stored addresses gives one row with two children.
void CBreakpointsDataModel::BuildItemTree()
{
    std::vector<std::unique_ptr<CBreakpointItem>> items;
    for (const auto &[key, record] : m_SrcBPs) {
        auto item = MakeItem(record);
        for (const CBreakpoint &derived : GetDerivedBPs(record))
            item->Children.push_back(MakeItem(derived));
        items.push_back(std::move(item));
    }
    for (const auto &[address, record] : m_AddrBPs)
        if (!record.IsDerived)
            items.push_back(MakeItem(record));
    for (const WP &wp : m_WPs)
        items.push_back(MakeItem(wp));
    for (const TP &tp : m_TPs)
        items.push_back(MakeItem(tp));
    // Keys must be final before SetItems, which recognizes old rows by them.
    QSet<U32> taken;
    MakeKeysUnique(items, taken);
    SetItems(std::move(items));
    // Needs the row numbers and the items in their final place, so it follows SetItems.
    PassTextRunsToDelegate();
}

// Example: old rows C, A and new items built as A, B, C give C, A, B. Just top-level rows are
// matched; children keep their build order.
void CBreakpointsDataModel::SetItems(std::vector<std::unique_ptr<CBreakpointItem>> items)
{
    // Rows keep their places across rebuilds: the rows still there in their old order, then the
    // new ones in build order, each group (code, data, trace) together.
    std::vector<std::unique_ptr<CBreakpointItem>> ordered;
    std::vector<bool> used(items.size(), false);
    for (const auto &old : m_Items) {
        for (size_t i = 0; i < items.size(); ++i) {
            // The used flag has to be tested first: an item already taken has been moved out and
            // its pointer is null. It also keeps one new item from serving two old rows.
            if (!used[i] && items[i]->Key == old->Key && items[i]->Kind == old->Kind) {
                used[i] = true;
                ordered.push_back(std::move(items[i]));
                break;
            }
        }
    }
    for (size_t i = 0; i < items.size(); ++i)
        if (!used[i])
            ordered.push_back(std::move(items[i]));
    std::vector<std::unique_ptr<CBreakpointItem>> result;
    // Goes through the ordered rows once per group, which keeps their order within a group.
    // Pointers moved out in an earlier pass are null and are skipped.
    for (int group = 0; group < 3; ++group)
        for (auto &item : ordered)
            if (item && KindGroup(item->Kind) == group)
                result.push_back(std::move(item));
    // Row and Parent are set after the sorting, since index() and parent() build their indexes
    // from them. The parent pointers stay valid when the vector moves into m_Items, because the
    // items themselves do not move.
    for (size_t row = 0; row < result.size(); ++row) {
        result[row]->Row = int(row);
        result[row]->Parent = nullptr;
        for (size_t child = 0; child < result[row]->Children.size(); ++child) {
            result[row]->Children[child]->Row = int(child);
            result[row]->Children[child]->Parent = result[row].get();
        }
    }
    m_Items = std::move(result);
}

void CBreakpointsDataModel::PassTextRunsToDelegate()
{
    QAbstractItemView *view = GetView();
    auto *delegate = view ? qobject_cast<CItemDelegate *>(view->itemDelegate()) : nullptr;
    if (!delegate)
        return;
    // The earlier ranges were added for indexes of items that no longer exist, so they go before
    // the new ones are added.
    delegate->ClearHighlightRanges();
    auto pass = [&](const CBreakpointItem &item) {
        QList<HIGHLIGHT_RANGE> ranges;
        for (const TEXT_COLOR_RANGE &run : item.ExtrasRuns)
            ranges.append({run.Start, run.Length, run.Color.rgba()});
        if (!ranges.isEmpty())
            delegate->AddHighlightRanges(
                createIndex(item.Row, COL_EXTRAS, const_cast<CBreakpointItem *>(&item)), ranges);
    };
    for (const auto &item : m_Items) {
        pass(*item);
        for (const auto &child : item->Children)
            pass(*child);
    }
}

// ---- QAbstractItemModel

QModelIndex CBreakpointsDataModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column >= COLUMN_COUNT)
        return {};
    if (parent.isValid()) {
        const CBreakpointItem *item = GetItem(parent);
        if (!item || row >= int(item->Children.size()))
            return {};
        return createIndex(row, column, item->Children[size_t(row)].get());
    }
    if (row >= int(m_Items.size()))
        return {};
    return createIndex(row, column, m_Items[size_t(row)].get());
}

// Returns the parent in column 0, the column for which rowCount reports children. Top-level items
// have no Parent and give an invalid index.
QModelIndex CBreakpointsDataModel::parent(const QModelIndex &child) const
{
    const CBreakpointItem *item = GetItem(child);
    if (!item || !item->Parent)
        return {};
    return createIndex(item->Parent->Row, 0, item->Parent);
}

int CBreakpointsDataModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(m_Items.size());
    if (parent.column() != 0)
        return 0;
    const CBreakpointItem *item = GetItem(parent);
    return item ? int(item->Children.size()) : 0;
}

int CBreakpointsDataModel::columnCount(const QModelIndex &) const
{
    return COLUMN_COUNT;
}

// The invisible root claims children even when the model is empty; other rows do so just when they
// have some.
bool CBreakpointsDataModel::hasChildren(const QModelIndex &parent) const
{
    return rowCount(parent) > 0 || !parent.isValid();
}

QVariant CBreakpointsDataModel::data(const QModelIndex &index, int role) const
{
    const CBreakpointItem *item = GetItem(index);
    if (!item)
        return {};
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case COL_TYPE:
            return item->TypeName;
        case COL_LOCATION:
            return item->Location;
        case COL_EXTRAS:
            return item->Extras;
        default:
            return QString();
        }
    case Qt::DecorationRole:
        return column == COL_TYPE ? QVariant(item->Icon) : QVariant();
    case Qt::ForegroundRole:
        // Dims the location of child rows; other cells leave the switch and get the base class's
        // colour.
        if (column == COL_LOCATION && item->Parent)
            return GUI_AdjustColor(GUI_GetTextColor(true), kDerivedDimming);
        break;
    case Qt::CheckStateRole:
        if (column != COL_CHECK)
            return {};
        // Mixed gives a partial check, and states other than on and mixed, the unknown one
        // included, show as unchecked.
        if (item->State == BP_STATE_ON)
            return int(Qt::Checked);
        return int(item->State == BP_STATE_MIXED ? Qt::PartiallyChecked : Qt::Unchecked);
    case Qt::SizeHintRole:
        if (column == COL_CHECK)
            return QSize(kCheckColumnWidth, 0);
        break;
    case ROLE_SORT_VALUE:
        // Sorting by this value gives the order SetItems made, not an alphabetical one.
        return item->Row;
    case ROLE_ROW_ID:
        // Cuts the key to 32 bits, which is why MakeKeysUnique compares just that half.
        return U32(item->Key);
    case ROLE_EXPORT_TEXT:
        switch (column) {
        case COL_TYPE:
            return item->TypeName;
        case COL_LOCATION:
            return item->LongLocation;
        case COL_EXTRAS:
            // Works on a copy, because replace() changes the string in place and the item's text
            // is still needed for display.
            return QString(item->Extras).replace(QLatin1Char(','), QLatin1Char(' '));
        default:
            return QString();
        }
    case ROLE_TOOLTIP_TITLE_COLUMN:
        return int(COL_LOCATION);
    default:
        break;
    }
    return CTableModel::data(index, role);
}

// Handles the check box by running an enable or disable command and returns that command's result.
// Neither the item nor the record is written here, so the box shows the new state once the tree
// has been rebuilt from it.
bool CBreakpointsDataModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    const CBreakpointItem *item = GetItem(index);
    if (!item || index.column() != COL_CHECK || (role != Qt::EditRole && role != Qt::CheckStateRole))
        return CTableModel::setData(index, value, role);
    // Check states arrive as int; anything but Unchecked enables.
    const bool enable = role == Qt::CheckStateRole ? value.toInt() != Qt::Unchecked : value.toBool();
    switch (item->Kind) {
    case BP_ITEM_SRC:
    case BP_ITEM_ADDR: {
        const CBreakpoint record = GetBPByIndex(index);
        if (record.HasValidSrcLoc())
            return BreakpointCommand_Run(enable ? QStringLiteral("Break.EnableOnSrc")
                                                : QStringLiteral("Break.DisableOnSrc"),
                                         {record.GetLongLocationText()});
        if (record.Address != ~0ull)
            return BreakpointCommand_Run(enable ? QStringLiteral("Break.Enable")
                                                : QStringLiteral("Break.Disable"),
                                         {Breakpoint_AddressText(record.Address, true, false)});
        return false;
    }
    case BP_ITEM_DATA: {
        // The entry is looked up afresh, as it may have gone from the list since the row was made;
        // without one there is nothing to switch.
        const WP wp = GetWPByIndex(index);
        if (!IsWPSet(wp))
            return false;
        const CWatchpoint record = CWatchpoint::FromDeviceEntry(wp);
        // A watchpoint with a symbol name is addressed through the symbol commands, one without
        // through the data commands; both take the same arguments.
        const bool bySymbol = !record.GetSymbolName().isEmpty();
        const QString command = enable ? (bySymbol ? QStringLiteral("Break.EnableOnSymbol")
                                                   : QStringLiteral("Break.EnableOnData"))
                                       : (bySymbol ? QStringLiteral("Break.DisableOnSymbol")
                                                   : QStringLiteral("Break.DisableOnData"));
        return BreakpointCommand_Run(command, record.GetCommandArgs());
    }
    case BP_ITEM_TRACE_START:
    case BP_ITEM_TRACE_STOP: {
        const TP tp = GetTPByIndex(index);
        if (!IsTPSet(tp))
            return false;
        return BreakpointCommand_Run(enable ? QStringLiteral("Trace.EnablePoint")
                                            : QStringLiteral("Trace.DisablePoint"),
                                     {TP_GetFileLocation(tp)});
    }
    default:
        return false;
    }
}

QVariant CBreakpointsDataModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The range check also guards the title array, which is indexed by section and so must follow
    // the order of the column constants.
    if (orientation == Qt::Horizontal && section >= 0 && section < COLUMN_COUNT) {
        if (role == Qt::DisplayRole) {
            static const char *const kTitles[COLUMN_COUNT] = {"", "Type", "Location", "Extras"};
            return QString::fromLatin1(kTitles[section]);
        }
        if (role == ROLE_COLUMN_FLAGS)
            return section == COL_CHECK ? kCheckColumnFlags : int(CF_TEXT);
    }
    return CTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags CBreakpointsDataModel::flags(const QModelIndex &index) const
{
    // Makes the check column clickable, the one column in which setData acts; other cells keep the
    // base class's flags.
    Qt::ItemFlags flags = CTableModel::flags(index);
    if (index.isValid() && index.column() == COL_CHECK)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}
