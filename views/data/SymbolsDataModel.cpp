// The symbol tree model of the data windows.

#include "views/data/SymbolsDataModel.h"

#include "views/data/ColumnHeaders.h"

#include "device/Device.h"
#include "device/breakpoints/BreakpointLists.h"
#include "device/common/DataStatus.h"
#include "device/common/DeviceJob.h"
#include "expr/DeviceDataManager.h"
#include "foundation/ValueFormat.h"
#include "gui/Pixmaps.h"
#include "program/model/queries/SymAttributes.h"

#include <QLocale>

namespace {

// Both hold an address as their value, so UpdateItem reads them before rows below them, and
// ChildOwner may show the target's members directly under them.
bool IsPointerOrReference(const CSymbol *symbol)
{
    const U32 tag = symbol->GetTypeTag();
    return tag == CTypeDecl::TAG_POINTER || tag == CTypeDecl::TAG_REFERENCE;
}

// Aggregates hold no value of their own to read: UpdateItem marks such a row current without a
// request, and their members are read as rows of their own.
bool IsAggregate(const CSymbol *symbol)
{
    const U32 tag = symbol->GetTypeTag();
    return tag == CTypeDecl::TAG_STRUCT || tag == CTypeDecl::TAG_UNION || tag == CTypeDecl::TAG_CLASS;
}

// Without a device the answer is false, so bytes are then taken as little-endian.
bool IsDeviceBigEndian()
{
    const CDevice *device = CDevice::GetExisting();
    return device && device->GetDataEndian() != 0;
}

// The first up to 8 bytes as a number in the device's byte order.
U64 BytesToNumber(const QByteArray &bytes, bool bigEndian)
{
    U64 value = 0;
    const int count = int(std::min<qsizetype>(bytes.size(), 8));
    for (int i = 0; i < count; ++i) {
        // The loop goes from the most significant byte down. For the bytes 12 34, little-endian
        // takes 34 first and gives 0x3412; big-endian takes 12 first and gives 0x1234.
        const U64 byte = U8(bytes[bigEndian ? i : count - 1 - i]);
        value = (value << 8) | byte;
    }
    return value;
}

// The inverse of BytesToNumber. The array keeps its length and higher bits of the number are
// dropped, so 0x100 written into one byte gives 00.
void NumberToBytes(U64 value, QByteArray *bytes, bool bigEndian)
{
    const int count = int(std::min<qsizetype>(bytes->size(), 8));
    for (int i = 0; i < count; ++i) {
        const char byte = char(value >> (8 * i));
        (*bytes)[bigEndian ? count - 1 - i : i] = byte;
    }
}

// The pointer refers into the given array, so the array must live until the call that uses the
// pointer has returned. An empty zone becomes null.
const char *ZoneOf(const QByteArray &zone)
{
    return zone.isEmpty() ? nullptr : zone.constData();
}

// An empty zone name and "Default" name the same memory zone.
QByteArray NormalZone(const char *zone)
{
    const QByteArray name(zone ? zone : "");
    return name.compare("Default", Qt::CaseInsensitive) == 0 ? QByteArray() : name;
}

// A missing or disconnected device does not count as running, so UpdateItem still asks for values
// then.
bool IsRunning()
{
    const CDevice *device = CDevice::GetExisting();
    return device && device->IsConnected() && !device->IsHalted();
}

// The key is built with an empty zone name, so reads of one place in different zones share a key.
// OnSymDataAnswer therefore compares the zones separately before it accepts an answer.
QByteArray SymDataKey(const ELF_SYM_LOC &location, U32 length)
{
    return CDeviceDataRequest::SymDataPayload(location, length, std::string());
}

// As in SymDataKey the zone is left out of the key; OnMemAnswer compares it.
QByteArray TextKey(U64 address, U32 length)
{
    return CDeviceDataRequest::MemoryPayload(address, length, std::string());
}

int ManagerReadSymDataAsync(CDeviceEventListener *requester, const ELF_SYM_LOC &location, U32 length,
                            U32 flags, const char *zone)
{
    return CDeviceDataManager::GetInstance()->ReadSymDataAsync(requester, location, length, flags, zone);
}

int ManagerReadMemAsync(CDeviceEventListener *requester, U64 address, U32 length, const char *zone)
{
    const CDevice *device = CDevice::GetExisting();
    if (!device || !device->IsConnected()) {
        // Without a target the program file and the caches answer at once, also for a range they
        // hold only in part (a text near the end of a section): the bytes they lack are marked
        // unreadable.
        std::vector<U8> data(length), status(length, U8(DATA_FAILED));
        CDeviceDataManager::GetInstance()->ReadMem(address, zone, length, 0, 0, 0, data.data(),
                                                   status.data());
        // The answer is delivered inside this call, before the status is returned, so the caller
        // must have registered its waiting row beforehand. The buffers are gone once the call
        // returns.
        requester->OnDeviceReadMemDone(address, length, zone, data.data(), status.data());
        return DATA_VALID;
    }
    // An access width of -1 is the one VAR_ACCESS_WIDTH names.
    return CDeviceDataManager::GetInstance()->ReadMemAsync(requester, address, length, zone, 0, -1, 0,
                                                           JOB_QUEUE_AUTO);
}

void ManagerDropRequestsOf(CDeviceEventListener *requester)
{
    CDeviceDataManager::GetInstance()->DropRequestsOf(requester);
}

const SYMBOLS_DATA_SOURCE kManagerSource = {ManagerReadSymDataAsync, ManagerReadMemAsync,
                                            ManagerDropRequestsOf};
// One source serves all models. Only the pointer is kept, so a source that is set must stay alive
// while it is in use.
const SYMBOLS_DATA_SOURCE *s_Source = &kManagerSource;

enum : int
{
    PREFETCH_MAX_DEPTH = 10,           // rows below this many ancestors are never searched by the filter
    BRIGHT_BACKGROUND_LIGHTNESS = 100, // from this lightness on, the dark function picture
};

// A top-level row has 0 ancestors, a member of it 1.
int AncestorCount(const QModelIndex &index)
{
    int count = 0;
    for (QModelIndex above = index.parent(); above.isValid(); above = above.parent())
        ++count;
    return count;
}

} // namespace

// Null goes back to the device data manager. Models drop their requests through whichever source
// is set at that moment, so switch while no reads are outstanding.
void SymbolsData_SetDataSource(const SYMBOLS_DATA_SOURCE *source)
{
    s_Source = source ? source : &kManagerSource;
}

// The answers of a model that no window receives for it.
class CSymbolsDataModel::CAnswers : public CDeviceEventListener
{
public:
    // The model is not owned; it owns this object through m_OwnAnswers.
    explicit CAnswers(CSymbolsDataModel *model) : m_Model(model) {}
    // The location arrives untyped and is read as the ELF_SYM_LOC that the request was posted
    // with. A null location cannot be matched to a waiting row and is ignored.
    void OnDeviceReadSymDataDone(const void *location, U32 numBytes, const char *zone, U8 *data) override
    {
        if (location)
            m_Model->OnSymDataAnswer(*static_cast<const ELF_SYM_LOC *>(location), numBytes, zone, data);
    }
    // A failed read takes the same path as a good one, with null data, so that the waiting rows
    // leave the requested state.
    void OnDeviceReadSymDataFailed(const void *location, U32 numBytes, const char *zone) override
    {
        if (location)
            m_Model->OnSymDataAnswer(*static_cast<const ELF_SYM_LOC *>(location), numBytes, zone, nullptr);
    }
    void OnDeviceReadMemDone(U64 addr, U32 numBytes, const char *zone, U8 *data, U8 *status) override
    {
        m_Model->OnMemAnswer(addr, numBytes, zone, data, status);
    }
    void OnDeviceReadMemFailed(U64 addr, U32 numBytes, const char *zone) override
    {
        m_Model->OnMemAnswer(addr, numBytes, zone, nullptr, nullptr);
    }

private:
    CSymbolsDataModel *m_Model;
};

// The answers object only stores the pointer here, so handing it a model still under construction
// is fine.
CSymbolsDataModel::CSymbolsDataModel(QAbstractItemView *view)
    : CTableModel(view), m_OwnAnswers(std::make_unique<CAnswers>(this))
{
    setObjectName(QStringLiteral("SymbolsDataModel"));
}

CSymbolsDataModel::~CSymbolsDataModel()
{
    // The requester is not owned by the model, so the requests posted in its name are dropped
    // before the model goes.
    if (m_Requester)
        s_Source->DropRequestsOf(m_Requester);
}

// The pending reads are dropped first because DropPendingReads addresses the current requester;
// after the assignment it would name the new one. Null makes the model receive its answers itself.
void CSymbolsDataModel::SetRequester(CDeviceEventListener *requester)
{
    DropPendingReads();
    m_Requester = requester;
}

CDeviceEventListener *CSymbolsDataModel::GetRequester() const
{
    return m_Requester ? m_Requester : m_OwnAnswers.get();
}

// This forgets the waiting rows but leaves their state alone. A row left in ITEM_UPDATE_REQUESTED
// is not asked for again by UpdateItem, which is why SetSymbols, BeginHalt and ResetValues also
// clear the up-to-date marks afterwards.
void CSymbolsDataModel::DropPendingReads()
{
    m_PendingSymData.clear();
    m_PendingText.clear();
    s_Source->DropRequestsOf(GetRequester());
}

void CSymbolsDataModel::SetSymbols(const QList<CSymbol> &symbols)
{
    DropPendingReads();
    // Texts are keyed by symbol pointer. They must go along with the symbols, as a new symbol may
    // be created at the address of a freed one and would inherit its text.
    m_TextBytes.clear();
    beginResetModel();
    m_Rows.clear();
    m_Symbols.clear();
    for (const CSymbol &symbol : symbols) {
        // Each symbol is a separate heap object, so its address stays the same while the vector
        // grows. Model indexes and m_Rows hold that address.
        m_Symbols.push_back(std::make_unique<CSymbol>(symbol));
        // The row is the position just filled: after the first push the size is 1 and the row 0.
        m_Rows.insert(m_Symbols.back().get(), int(m_Symbols.size()) - 1);
    }
    ClearAttributes(ATTR_UP_TO_DATE);
    endResetModel();
}

void CSymbolsDataModel::Clear()
{
    DropPendingReads();
    m_TextBytes.clear();
    beginResetModel();
    // The row table holds plain pointers to the symbols, so it is emptied together with them,
    // inside the reset.
    m_Rows.clear();
    m_Symbols.clear();
    endResetModel();
    CTableModel::Clear();
}

CSymbol *CSymbolsDataModel::GetSymbol(const QModelIndex &index) const
{
    // An index of another model, such as a proxy, carries an internal pointer of another meaning
    // and must not be cast to a symbol.
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<CSymbol *>(index.internalPointer());
}

// The comparison goes row by row, so the same symbols in another order do not match. Only the
// locations count; names and types are not compared.
bool CSymbolsDataModel::HasSameLocations(const QList<CSymbol> &symbols) const
{
    if (qsizetype(m_Symbols.size()) != symbols.size())
        return false;
    for (qsizetype i = 0; i < symbols.size(); ++i)
        if (!HasSameLocation(int(i), symbols[i]))
            return false;
    return true;
}

bool CSymbolsDataModel::HasSameLocation(int row, const CSymbol &symbol) const
{
    // The bounds are tested before the element is touched, so a row outside the list gives false.
    return row >= 0 && size_t(row) < m_Symbols.size() &&
           ElfLoc_Equal(m_Symbols[size_t(row)]->GetLocation(), symbol.GetLocation());
}

// Skips one level for a pointer or reference to something with members. A pointer to a struct with
// three members shows these three directly; a pointer to a plain number stays its own owner and
// shows the target as its child. The symbol must not be null.
CSymbol *CSymbolsDataModel::ChildOwner(CSymbol *symbol)
{
    if (IsPointerOrReference(symbol) && symbol->GetMemberCount() > 0) {
        const CSymbol &target = symbol->GetChild(0);
        if (target.IsValid() && target.GetMemberCount() > 0)
            return const_cast<CSymbol *>(&target);
    }
    return symbol;
}

int CSymbolsDataModel::ChildCount(CSymbol *symbol)
{
    CSymbol *owner = ChildOwner(symbol);
    // The base classes are counted along with the members: two members and one base make three
    // rows, and index() passes rows 0 to 2 to GetChild.
    return owner->GetMemberCount() > 0 ? int(owner->GetMemberCount() + owner->GetBaseCount()) : 0;
}

QModelIndex CSymbolsDataModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column >= COLUMN_COUNT)
        return QModelIndex();
    if (!parent.isValid()) {
        if (row >= int(m_Symbols.size()))
            return QModelIndex();
        return createIndex(row, column, m_Symbols[size_t(row)].get());
    }
    // A valid parent must belong to this model, since its symbol is used without a null test.
    CSymbol *owner = ChildOwner(GetSymbol(parent));
    if (row >= ChildCount(GetSymbol(parent)))
        return QModelIndex();
    const CSymbol &child = owner->GetChild(U32(row));
    if (!child.IsValid())
        return QModelIndex();
    // Registering the child here, in a const method, is what lets parent() and IndexOf find its
    // row without a search. It relies on GetChild returning the same object for the same row as
    // long as the owner lives.
    m_Rows.insert(&child, row);
    return createIndex(row, column, const_cast<CSymbol *>(&child));
}

// Finds only symbols that already had an index made or are top-level; others give an invalid
// index.
QModelIndex CSymbolsDataModel::IndexOf(const CSymbol *symbol, int column) const
{
    const auto found = m_Rows.constFind(symbol);
    if (found == m_Rows.constEnd())
        return QModelIndex();
    return createIndex(found.value(), column, const_cast<CSymbol *>(symbol));
}

// For a pointer p to a struct s with a member x, the parent symbol of x is s. As s was never given
// a row, the method goes one step further up and returns the row of p.
QModelIndex CSymbolsDataModel::parent(const QModelIndex &child) const
{
    const CSymbol *symbol = GetSymbol(child);
    if (!symbol)
        return QModelIndex();
    const CSymbol *parentSymbol = symbol->GetParent();
    if (!parentSymbol)
        return QModelIndex();
    // A pointer's target whose members are shown under the pointer is no row of its own: the
    // row above is the pointer. Every row's symbol was registered when its index was made, before
    // any index of its children.
    if (!m_Rows.contains(parentSymbol) && parentSymbol->GetParent())
        parentSymbol = parentSymbol->GetParent();
    return IndexOf(parentSymbol, 0);
}

int CSymbolsDataModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(m_Symbols.size());
    // Only column 0 has children, as is usual for Qt tree models; the other cells of a row are
    // leaves.
    if (parent.column() != 0)
        return 0;
    return ChildCount(GetSymbol(parent));
}

int CSymbolsDataModel::columnCount(const QModelIndex &) const
{
    return COLUMN_COUNT;
}

bool CSymbolsDataModel::hasChildren(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return true;
    return parent.column() == 0 && ChildCount(GetSymbol(parent)) > 0;
}

// A format stored for the row wins. Otherwise pointers, references and arrays are shown in
// hexadecimal and the rest in decimal. Callers pass the column 0 cell, where the format is kept.
int CSymbolsDataModel::GetItemDisplayFormat(const QModelIndex &index) const
{
    const int stored = CTableModel::data(index, ROLE_DISPLAY_FORMAT).toInt();
    if (stored != Util::DISPLAY_FORMAT_DEFAULT)
        return stored;
    const CSymbol *symbol = GetSymbol(index);
    if (symbol && (IsPointerOrReference(symbol) || symbol->GetTypeTag() == CTypeDecl::TAG_ARRAY))
        return Util::DISPLAY_FORMAT_HEX;
    return Util::DISPLAY_FORMAT_DEC;
}

QString CSymbolsDataModel::CellText(const QModelIndex &index, CSymbol *symbol) const
{
    if (!symbol->IsValid())
        return QString();
    switch (index.column()) {
    case COL_NAME:
        return ELF_IsFunction(symbol->GetHandle()) ? symbol->GetDisplayName() : symbol->GetName();
    case COL_VALUE:
        return symbol->GetValueText(GetItemDisplayFormat(index.siblingAtColumn(0)), true, true, false);
    case COL_LOCATION:
        return symbol->GetLocationText(true, true);
    case COL_SIZE:
        // A bit field shows its width in bits, other symbols their size in bytes with the locale's
        // digit grouping: 3 for a three-bit field, 1,024 for a 1024-byte array in an English
        // locale.
        if (symbol->GetBitSize() != 0)
            return QString::number(symbol->GetBitSize());
        return QLocale().toString(qulonglong(symbol->GetByteSize()));
    case COL_TYPE:
        return symbol->GetTypeText();
    case COL_ACCESS:
        return symbol->GetAccessText();
    case COL_SCOPE:
        return ELF_GetSymScopeName(symbol->GetHandle());
    // The Refresh column has no case above and so stays empty.
    default:
        return QString();
    }
}

QVariant CSymbolsDataModel::data(const QModelIndex &index, int role) const
{
    CSymbol *symbol = GetSymbol(index);
    if (!symbol)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return CellText(index, symbol);
    case Qt::EditRole:
        if (index.column() == COL_VALUE)
            return symbol->GetEditText(GetItemDisplayFormat(index.siblingAtColumn(0)));
        return CellText(index, symbol);
    case ROLE_KEY_TEXT:
        // The name column gives the symbol's whole expression as its key, because members of
        // different parents can have the same short name.
        return index.column() == COL_NAME ? symbol->GetExpression() : CellText(index, symbol);
    case ROLE_EXPORT_TEXT:
        if (index.column() == COL_VALUE)
            return symbol->GetValueText(GetItemDisplayFormat(index.siblingAtColumn(0)), true, false, false);
        if (index.column() == COL_LOCATION)
            return symbol->GetLocationText(false, false);
        return CellText(index, symbol);
    case ROLE_SORT_VALUE:
        if (index.column() == COL_NAME || index.column() == COL_VALUE) {
            bool read = false;
            const U64 value = symbol->GetValueU64(&read);
            // A value that could not be read gives -1, so such rows still have something to be
            // sorted by.
            return read ? QVariant(qulonglong(value)) : QVariant(-1);
        }
        if (index.column() == COL_LOCATION)
            return qulonglong(symbol->GetAddress());
        if (index.column() == COL_SIZE)
            return qulonglong(symbol->GetByteSize());
        return QVariant();
    case ROLE_SORT_FIRST:
        return true;
    case ROLE_TOTAL_VALUE:
        // Each row counts 1 in the name column and its byte size in the size column; the other
        // columns give no total.
        if (index.column() == COL_NAME)
            return 1;
        if (index.column() == COL_SIZE)
            return double(symbol->GetByteSize());
        return QVariant();
    case ROLE_SYNTAX_MODE:
        return index.column() == COL_TYPE || index.column() == COL_ACCESS ? 2 : QVariant();
    case ROLE_SHOW_CHANGES:
        return index.column() == COL_VALUE;
    case ROLE_TOOLTIP_TITLE_COLUMN:
        return 0;
    case ROLE_FIXED_ROW:
        return !symbol->GetParent() && index.row() == int(m_Symbols.size());
    case Qt::DecorationRole:
        if (index.column() == COL_NAME && HasWatchpointMark(index))
            return GUI_GetIcon(QStringLiteral("watchpoint-small.png"));
        return QVariant();
    case ROLE_BRANCH_PIXMAP: {
        // A function (or a pointer to one) has no members: a picture says what it is.
        if (ChildCount(symbol) > 0 || !symbol->IsValid())
            return QVariant();
        // A function pointer is recognised by its type text, which holds "(*" as in "void
        // (*)(int)".
        const bool function =
            ELF_IsFunction(symbol->GetHandle()) || (symbol->GetTypeTag() == CTypeDecl::TAG_POINTER &&
                                                    symbol->GetTypeText().contains(QLatin1String("(*")));
        if (!function)
            return QVariant();
        const QColor background = CTableModel::GetBackground(index).value<QColor>();
        // A row without a background colour of its own counts as bright.
        const bool bright = !background.isValid() || background.lightness() >= BRIGHT_BACKGROUND_LIGHTNESS;
        return GUI_GetPixmap(bright ? QStringLiteral("function-single.png")
                                    : QStringLiteral("function-single-bright.png"));
    }
    case ROLE_CHILD_FILTER: {
        // Which children a filter searches under a row that does not match: searching creates
        // them, so only while a filter is set and not deeper than a few levels; a pointer's
        // target is never followed, an array is represented by its first element.
        if (!CTableModel::data(index, ROLE_FILTER_ACTIVE).toBool() ||
            AncestorCount(index) > PREFETCH_MAX_DEPTH || (GetColumnFlags(index.column()) & CF_NUMERIC))
            return CHILD_FILTER_NONE;
        // The test above lets a row with 10 ancestors still be searched, one with 11 no longer.
        // Columns flagged numeric are not searched below the row at all.
        switch (symbol->GetTypeTag()) {
        case CTypeDecl::TAG_POINTER:
            return CHILD_FILTER_NONE;
        case CTypeDecl::TAG_ARRAY:
            return CHILD_FILTER_FIRST;
        default:
            return CHILD_FILTER_ALL;
        }
    }
    default:
        return CTableModel::data(index, role);
    }
}

Qt::ItemFlags CSymbolsDataModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags result = CTableModel::flags(index);
    if (index.isValid())
        result |= Qt::ItemIsDragEnabled;
    // The flag does not depend on the symbol; whether a value can really be written is decided in
    // EditValue.
    if (index.column() == COL_VALUE)
        result |= Qt::ItemIsEditable;
    return result;
}

bool CSymbolsDataModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // The different reasons for a refusal are reduced to false here; only a direct call of
    // EditValue tells them apart.
    if (role == Qt::EditRole && index.column() == COL_VALUE)
        return EditValue(index, value.toString()) == EDIT_WRITTEN;
    return CTableModel::setData(index, value, role);
}

bool CSymbolsDataModel::removeRows(int, int, const QModelIndex &)
{
    // Rows exist only as SetSymbols and the symbols' types define them, so a view cannot remove
    // one.
    return false;
}

QVariant CSymbolsDataModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The titles and the flags below are both indexed by column number; a new or moved column must
    // be changed in both.
    static const char *const kHeaders[COLUMN_COUNT] = {"Name",    "Value", "Location", "Size",
                                                       "Refresh", "Type",  "Access",   "Scope"};
    static const int kFlags[COLUMN_COUNT] = {CF_TEXT,
                                             CF_NUMERIC,
                                             CF_NUMERIC | CF_HEX,
                                             CF_NUMERIC | CF_DEC,
                                             CF_NUMERIC | CF_DEC,
                                             CF_TEXT | CF_VALUE_FONT,
                                             CF_TEXT | CF_VALUE_FONT,
                                             CF_TEXT};
    const QVariant own = DataModels_ColumnHeader("CSymbolsDataModel", section, orientation, role, kHeaders,
                                                 kFlags, COLUMN_COUNT);
    return own.isValid() ? own : CTableModel::headerData(section, orientation, role);
}

void CSymbolsDataModel::UpdateWatchpointMarks()
{
    // The set is rebuilt from nothing, so marks of watchpoints that were removed or switched off
    // vanish, as do all marks when there is no device.
    m_WatchedAddresses.clear();
    if (CDevice *device = CDevice::GetExisting()) {
        for (const WP &entry : device->GetBreakpointLists().WpListGetAll())
            if (entry.State == BP_STATE_ON)
                m_WatchedAddresses.insert(entry.Address);
    }
    if (rowCount() > 0)
        EmitDataChanged(index(0, COL_NAME), index(rowCount() - 1, COL_NAME));
}

bool CSymbolsDataModel::HasWatchpointMark(const QModelIndex &index) const
{
    const CSymbol *symbol = GetSymbol(index);
    if (!symbol || !symbol->IsValid() || m_WatchedAddresses.isEmpty())
        return false;
    const U64 address = symbol->GetAddress();
    // Only the start address counts. A watchpoint at 0x1004 does not mark an array at 0x1000 but
    // does mark its second 4-byte element, and one at 0x1000 marks both the array and its first
    // element.
    return address != CSymbol::NO_ADDRESS && m_WatchedAddresses.contains(address);
}

// Symbol values and texts are kept on purpose: the answers of the new halt are compared with them
// to find out what changed. ResetValues is the variant that forgets them.
void CSymbolsDataModel::BeginHalt()
{
    // Answers still owed belong to the halt before; the rows ask again.
    DropPendingReads();
    AgeChangeLevels(CHANGE_LEVEL_GONE - CHANGE_LEVEL_NEW);
    ClearAttributes(ATTR_UP_TO_DATE);
}

// The state belongs to the whole row and is kept on column 0, whatever cell is passed in.
int CSymbolsDataModel::RowState(const QModelIndex &row) const
{
    return CTableModel::data(row.siblingAtColumn(0), ROLE_UP_TO_DATE).toInt();
}

void CSymbolsDataModel::SetRowState(const QModelIndex &row, int state)
{
    SetItemRoleValue(row.siblingAtColumn(0), ROLE_UP_TO_DATE, state, false, true);
}

QByteArray CSymbolsDataModel::RowZone(const QModelIndex &row) const
{
    return CTableModel::data(row.siblingAtColumn(0), ROLE_MEMORY_ZONE).toString().toUtf8();
}

void CSymbolsDataModel::PostTextRead(const QModelIndex &row, U64 address, U32 length)
{
    const QByteArray zone = RowZone(row);
    const QByteArray key = TextKey(address, length);
    // Several rows may wait under one key, for instance two pointers to the same string; the first
    // answer serves them all. Persistent indexes are used because the model can be reset before
    // the answer comes.
    m_PendingText.insert(key, QPersistentModelIndex(row.siblingAtColumn(0)));
    // The answer may come at once, inside the call.
    const int status = s_Source->ReadMemAsync(GetRequester(), address, length, ZoneOf(zone));
    // Only a pending read is answered later; any other one that was not answered at once (bytes
    // that no cache and no target can give) is a failed one.
    if (status != DATA_PENDING && m_PendingText.contains(key, QPersistentModelIndex(row.siblingAtColumn(0))))
        OnMemAnswer(address, length, zone.constData(), nullptr, nullptr);
}

void CSymbolsDataModel::PostValueRead(const QModelIndex &row, CSymbol *symbol)
{
    const QByteArray zone = RowZone(row);
    const ELF_SYM_LOC location = symbol->GetLocation();
    const U32 length = U32(symbol->GetByteSize());
    const QByteArray key = SymDataKey(location, length);
    const QPersistentModelIndex waiting(row.siblingAtColumn(0));
    // The row is registered before the read is posted, because the source may answer inside the
    // call and the answer looks the row up here.
    m_PendingSymData.insert(key, waiting);
    const CDevice *device = CDevice::GetExisting();
    const U32 flags = device ? device->GetSymbolMemAccessFlags(false) : 0;
    const int status = s_Source->ReadSymDataAsync(GetRequester(), location, length, flags, ZoneOf(zone));
    // A read refused without an answer is a failed one: the row must not wait for ever.
    if (status != DATA_PENDING && m_PendingSymData.contains(key, waiting))
        OnSymDataAnswer(location, length, zone.constData(), nullptr);
}

// Moves a row from out of date to requested, or straight to current when there is nothing to read.
// A row that is already requested or current is left alone, so repeated calls cost no further
// reads.
void CSymbolsDataModel::UpdateItem(const QModelIndex &index)
{
    CSymbol *symbol = GetSymbol(index);
    if (!symbol || !symbol->IsValid() || (IsRunning() && !m_ReadWhileRunning))
        return;
    const QModelIndex row = index.siblingAtColumn(0);
    if (RowState(row) != ITEM_OUT_OF_DATE)
        return;
    // A pointer above gives this row its place: while one is being read the row waits, and a
    // stale one is read first (the row is read when the pointer's value arrives).
    for (QModelIndex above = parent(row); above.isValid(); above = parent(above)) {
        if (!IsPointerOrReference(GetSymbol(above)))
            continue;
        const int state = RowState(above);
        if (state == ITEM_UPDATE_REQUESTED)
            return;
        if (state == ITEM_OUT_OF_DATE) {
            // The call checks the pointers above that row in turn, so in a chain such as a->b->c
            // the topmost stale pointer is read first. When its value arrives, OnSymDataAnswer
            // updates the expanded children below it.
            UpdateItem(above);
            return;
        }
    }
    const U32 tag = symbol->GetTypeTag();
    if (symbol->GetLocation().Count == 0) {
        // A symbol without a location gets an empty value and is marked current below, so it is
        // not asked for again and again.
        symbol->SetValueData(QByteArray());
    } else if (tag == CTypeDecl::TAG_ARRAY) {
        const U64 address = symbol->GetAddress();
        if (symbol->IsCharDisplayEnabled() && address != CSymbol::NO_ADDRESS && symbol->GetByteSize() > 0) {
            // The state is set before the read is posted. An answer inside the call accepts only a
            // requested row and then marks it current; setting the state afterwards would undo
            // that and leave the row waiting.
            SetRowState(row, ITEM_UPDATE_REQUESTED);
            PostTextRead(row, address, U32(std::min<U64>(symbol->GetByteSize(), TEXT_READ_SIZE)));
            return;
        }
    } else if (!IsAggregate(symbol) && symbol->GetByteSize() > 0 &&
               symbol->GetByteSize() <= CSymbol::MAX_SCALAR_SIZE && !ELF_IsFunction(symbol->GetHandle())) {
        SetRowState(row, ITEM_UPDATE_REQUESTED);
        PostValueRead(row, symbol);
        return;
    }
    // Reached without a read by aggregates, arrays not shown as text, functions, and objects of
    // size zero or larger than a scalar. Their contents, if any, are read as child rows.
    SetRowState(row, ITEM_UP_TO_DATE);
    EmitRowChanged(row, row.siblingAtColumn(COLUMN_COUNT - 1));
}

void CSymbolsDataModel::OnSymDataAnswer(const ELF_SYM_LOC &location, U32 length, const char *zone,
                                        const U8 *data)
{
    // UpdateItem posts value reads only within these limits, so an answer outside them cannot
    // belong to this model.
    if (length == 0 || length > CSymbol::MAX_SCALAR_SIZE)
        return;
    const QByteArray key = SymDataKey(location, length);
    const QList<QPersistentModelIndex> waiting = m_PendingSymData.values(key);
    // The entries are copied and removed before the loop, because handling a pointer posts reads
    // for its children, which change this table.
    m_PendingSymData.remove(key);
    const bool bigEndian = IsDeviceBigEndian();
    for (const QPersistentModelIndex &persistent : waiting) {
        const QModelIndex row = persistent;
        CSymbol *symbol = GetSymbol(row);
        // The list may have moved under the row since the read was posted.
        if (!symbol || RowState(row) != ITEM_UPDATE_REQUESTED || symbol->GetByteSize() != length ||
            !ElfLoc_Equal(symbol->GetLocation(), location) || NormalZone(zone) != NormalZone(RowZone(row)))
            continue;
        // Stays empty after a failed read, which replaces the old value by none.
        QByteArray bytes;
        if (data) {
            bytes = QByteArray(reinterpret_cast<const char *>(data), qsizetype(length));
            // Some locations describe the value as stored bytes plus an offset: stored 0x20000000
            // with offset 4 is shown as 0x20000004. A negative offset is sign-extended and wraps
            // around correctly. EditValue subtracts the same offset.
            if (const int offset = symbol->GetLocationValueOffset())
                NumberToBytes(BytesToNumber(bytes, bigEndian) + U64(I64(offset)), &bytes, bigEndian);
        }
        // Must be taken before SetValueData replaces the bytes; the first value a row receives is
        // not a change.
        const bool hadValue = !symbol->GetValueBytes().isEmpty();
        // SetValueData stands on the left of the && so that the value is stored in either case.
        const bool changed = symbol->SetValueData(bytes) && hadValue;
        // Comes before the text read below: OnMemAnswer accepts a pointer's text only while its
        // row is current, and that answer can come inside the call.
        SetRowState(row, ITEM_UP_TO_DATE);
        if (changed)
            SetItemRoleValue(row, ROLE_CHANGE_LEVEL, CHANGE_LEVEL_NEW, false, true);
        if (symbol->GetTypeTag() == CTypeDecl::TAG_POINTER) {
            // The text is asked for when the pointer moved or no text is held for it. EditValue
            // removes the held text after writing one, which leads to a new read here.
            if (symbol->IsCharDisplayEnabled() && (changed || !m_TextBytes.contains(symbol))) {
                bool read = false;
                const U64 target = symbol->GetValueU64(&read, true);
                // A null or unreadable pointer gets an empty text without a memory read.
                if (read && target != 0)
                    PostTextRead(row, target, TEXT_READ_SIZE);
                else
                    symbol->SetStringText(QByteArray());
            }
            // The children live where the new value points.
            ClearItemAttributesTree(row, ROLE_UP_TO_DATE, true);
            // The tree was cleared from this row downwards, so the pointer is marked current once
            // more; otherwise it would be read again and its awaited text refused.
            SetRowState(row, ITEM_UP_TO_DATE);
            RefreshExpandedChildren(row);
        }
        EmitRowChanged(row, row.siblingAtColumn(COLUMN_COUNT - 1));
    }
}

void CSymbolsDataModel::OnMemAnswer(U64 address, U32 length, const char *zone, const U8 *data,
                                    const U8 *status)
{
    if (length == 0 || length > TEXT_READ_SIZE)
        return;
    const QByteArray key = TextKey(address, length);
    const QList<QPersistentModelIndex> waiting = m_PendingText.values(key);
    m_PendingText.remove(key);
    // The text is the readable bytes when they hold its terminator; bytes after the terminator
    // that could not be read do not matter.
    QByteArray text;
    if (data) {
        // Counts the readable bytes from the start up to the first one with a non-zero status;
        // without a status array all bytes count.
        U32 readable = 0;
        while (readable < length && (!status || status[readable] == 0))
            ++readable;
        text = QByteArray(reinterpret_cast<const char *>(data), qsizetype(readable));
        // If 20 of 64 bytes are readable, a terminator among these 20 keeps the text, and without
        // one it is dropped as cut off. A fully readable block is kept even without a terminator.
        if (readable < length && !text.contains('\0'))
            text.clear();
    }
    for (const QPersistentModelIndex &persistent : waiting) {
        const QModelIndex row = persistent;
        CSymbol *symbol = GetSymbol(row);
        if (!symbol || NormalZone(zone) != NormalZone(RowZone(row)))
            continue;
        const U32 tag = symbol->GetTypeTag();
        bool matches = false;
        if (tag == CTypeDecl::TAG_POINTER) {
            bool read = false;
            // The pointer may have changed since the read was posted; the text is taken only if it
            // still points at the address that was read.
            matches = RowState(row) == ITEM_UP_TO_DATE && symbol->GetValueU64(&read, true) == address && read;
        } else if (tag == CTypeDecl::TAG_ARRAY || symbol->GetByteSize() == 1) {
            // For an array the length must equal what UpdateItem asked for: the object's size,
            // capped at TEXT_READ_SIZE.
            matches = RowState(row) == ITEM_UPDATE_REQUESTED && symbol->GetAddress() == address &&
                      U64(length) == std::min<U64>(symbol->GetByteSize(), TEXT_READ_SIZE);
        }
        if (!matches)
            continue;
        const QByteArray &bytes = text;
        const bool hadText = m_TextBytes.contains(symbol);
        // As with values, the first text of a row does not count as a change.
        const bool changed = hadText && m_TextBytes.value(symbol) != bytes;
        m_TextBytes.insert(symbol, bytes);
        symbol->SetStringText(bytes);
        SetRowState(row, ITEM_UP_TO_DATE);
        // Only an array is marked as changed by its text; a pointer row gets its mark from the
        // pointer value in OnSymDataAnswer.
        if (changed && tag == CTypeDecl::TAG_ARRAY)
            SetItemRoleValue(row, ROLE_CHANGE_LEVEL, CHANGE_LEVEL_NEW, false, true);
        EmitRowChanged(row, row.siblingAtColumn(COLUMN_COUNT - 1));
    }
}

// Collapsed rows are skipped, so a pointer change causes reads only for children that are
// unfolded.
void CSymbolsDataModel::RefreshExpandedChildren(const QModelIndex &index)
{
    const QModelIndex row = index.siblingAtColumn(0);
    if (!CTableModel::data(row, ROLE_EXPANDED).toBool())
        return;
    for (int i = 0; i < rowCount(row); ++i) {
        // Written with this-> because the parameter hides the method of the same name.
        const QModelIndex child = this->index(i, 0, row);
        if (IsUpdateNeeded(child))
            UpdateItem(child);
    }
}

void CSymbolsDataModel::UpdateItems(const QModelIndexList &indexes)
{
    // Several cells of one row do no harm: after the first the row is no longer out of date and
    // the others return early.
    for (const QModelIndex &index : indexes)
        UpdateItem(index);
}

void CSymbolsDataModel::ResetValues()
{
    DropPendingReads();
    m_TextBytes.clear();
    // With the old values gone, the next answers find nothing to compare with and are not shown as
    // changes.
    for (const auto &symbol : m_Symbols)
        symbol->ClearValues();
    ClearAttributes(ATTR_UP_TO_DATE);
    if (rowCount() > 0)
        EmitDataChanged(index(0, 0), index(rowCount() - 1, COLUMN_COUNT - 1));
}

int CSymbolsDataModel::EditValue(const QModelIndex &index, const QString &text)
{
    CSymbol *symbol = GetSymbol(index);
    if (!symbol || !symbol->IsValid())
        return EDIT_REFUSED;
    // The radix is chosen in the order typed prefix, stored row format, hexadecimal for pointers,
    // default. In a decimal row "0x10" is therefore read as 16.
    int radix = Util::DISPLAY_FORMAT_DEFAULT;
    // A typed prefix names its radix whatever the row's format is.
    if (text.contains(QLatin1String("b'")))
        radix = Util::DISPLAY_FORMAT_BINARY;
    else if (text.contains(QLatin1String("0x"), Qt::CaseInsensitive))
        radix = Util::DISPLAY_FORMAT_HEX;
    else if (const int stored = CTableModel::data(index.siblingAtColumn(0), ROLE_DISPLAY_FORMAT).toInt())
        radix = stored;
    else if (symbol->GetTypeTag() == CTypeDecl::TAG_POINTER)
        radix = Util::DISPLAY_FORMAT_HEX;
    bool asText = false;
    QByteArray bytes = symbol->ParseValueText(text, radix, &asText);
    // Text that cannot be parsed ends here, before anything is written.
    if (bytes.isEmpty())
        return EDIT_REFUSED;
    CDeviceDataManager *data = CDeviceDataManager::GetInstance();
    const CDevice *device = CDevice::GetExisting();
    const U32 accessFlags = device ? device->GetSymbolMemAccessFlags(false) : 0;
    const QByteArray zone = CTableModel::data(index.siblingAtColumn(0), ROLE_MEMORY_ZONE).toString().toUtf8();
    if (asText) {
        const U64 address = symbol->GetTargetAddress();
        if (address == CSymbol::NO_ADDRESS)
            return EDIT_NO_PLACE;
        const U32 tag = symbol->GetTypeTag();
        // Decides below whether the written bytes need a terminator; a single character object
        // does not.
        const bool string = tag == CTypeDecl::TAG_ARRAY || tag == CTypeDecl::TAG_POINTER;
        // A string ends with its terminator; one character typed for a byte is just that byte.
        if (string && !bytes.endsWith('\0'))
            bytes.append('\0');
        // Never past the object: an array takes at most its size, terminator included; through a
        // pointer only as much as the text read there already occupies.
        U64 room = 0;
        if (tag == CTypeDecl::TAG_ARRAY)
            room = symbol->GetByteSize();
        else if (tag == CTypeDecl::TAG_POINTER) {
            // A pointer does not tell how much its target holds: the text read there (up to its
            // terminator) is the room known; more is written only when the user says so.
            const auto known = m_TextBytes.constFind(symbol);
            // With "abc" and its terminator known, the end is 3 and the room 4 bytes. Without a
            // known text, or one without a terminator, the room is 0.
            const qsizetype end = known == m_TextBytes.constEnd() ? -1 : known->indexOf('\0');
            room = end < 0 ? 0 : U64(end) + 1;
            if (U64(bytes.size()) > room) {
                // With no callback set, or if it declines, the text is cut to the known room; with
                // no known room either, nothing is written and EDIT_UNBOUNDED tells the caller
                // why.
                if (!m_AskLongPointerText || !m_AskLongPointerText(*symbol, room, U64(bytes.size()))) {
                    if (room == 0)
                        return EDIT_UNBOUNDED;
                } else {
                    room = U64(bytes.size());
                }
            }
        } else
            room = 1;
        if (room == 0)
            return EDIT_NO_PLACE;
        if (U64(bytes.size()) > room) {
            // With a room of 4, "hello" plus terminator is cut to "hell", and then the last byte
            // becomes the terminator, which leaves "hel".
            bytes.truncate(qsizetype(room));
            if (string)
                bytes[bytes.size() - 1] = '\0';
        }
        // The text there is read again with the row.
        m_TextBytes.remove(symbol);
        data->WriteMem(address, U32(bytes.size()), reinterpret_cast<const U8 *>(bytes.constData()), 0, 0,
                       accessFlags, ZoneOf(zone));
    } else {
        // Compared before the offset is subtracted, because the held value bytes already include
        // it. An unchanged value causes no write.
        if (bytes == symbol->GetValueBytes())
            return EDIT_REFUSED;
        const ELF_SYM_LOC location = symbol->GetLocation();
        const U64 size = symbol->GetByteSize();
        if (size == 0 || location.Count == 0)
            return EDIT_NO_PLACE;
        if (const int offset = symbol->GetLocationValueOffset()) {
            const bool bigEndian = IsDeviceBigEndian();
            // Undoes the addition made in OnSymDataAnswer: with offset 4, an entered 0x20000004 is
            // stored as 0x20000000.
            NumberToBytes(BytesToNumber(bytes, bigEndian) - U64(I64(offset)), &bytes, bigEndian);
        }
        // The write below takes `size` bytes from this buffer, so it must be exactly that long.
        bytes.resize(qsizetype(size));
        if (data->WriteSymDataAsync(location, U32(size), ZoneOf(zone), accessFlags,
                                    reinterpret_cast<const U8 *>(bytes.constData())) != 0)
            return EDIT_REFUSED;
    }
    // The shown value is not replaced here. The row is only marked stale, so the next UpdateItem
    // reads back what the target really holds and marks it if it changed.
    SetItemRoleValue(index.siblingAtColumn(0), ROLE_UP_TO_DATE, ITEM_OUT_OF_DATE, false, true);
    return EDIT_WRITTEN;
}
