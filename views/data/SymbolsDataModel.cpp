// The symbol tree model of the data windows.

#include "views/data/SymbolsDataModel.h"

#include "views/data/ColumnHeaders.h"

#include "device/Device.h"
#include "expr/DeviceDataManager.h"
#include "foundation/ValueFormat.h"
#include "program/model/queries/SymAttributes.h"

#include <QLocale>

namespace {

bool IsPointerOrReference(const CSymbol *symbol)
{
    const U32 tag = symbol->GetTypeTag();
    return tag == CTypeDecl::TAG_POINTER || tag == CTypeDecl::TAG_REFERENCE;
}

bool IsAggregate(const CSymbol *symbol)
{
    const U32 tag = symbol->GetTypeTag();
    return tag == CTypeDecl::TAG_STRUCT || tag == CTypeDecl::TAG_UNION || tag == CTypeDecl::TAG_CLASS;
}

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
        const U64 byte = U8(bytes[bigEndian ? i : count - 1 - i]);
        value = (value << 8) | byte;
    }
    return value;
}

void NumberToBytes(U64 value, QByteArray *bytes, bool bigEndian)
{
    const int count = int(std::min<qsizetype>(bytes->size(), 8));
    for (int i = 0; i < count; ++i) {
        const char byte = char(value >> (8 * i));
        (*bytes)[bigEndian ? count - 1 - i : i] = byte;
    }
}

const char *ZoneOf(const QByteArray &zone)
{
    return zone.isEmpty() ? nullptr : zone.constData();
}

} // namespace

CSymbolsDataModel::CSymbolsDataModel(QAbstractItemView *view) : CTableModel(view)
{
    setObjectName(QStringLiteral("SymbolsDataModel"));
}

void CSymbolsDataModel::SetSymbols(const QList<CSymbol> &symbols)
{
    beginResetModel();
    m_Rows.clear();
    m_Symbols.clear();
    for (const CSymbol &symbol : symbols) {
        m_Symbols.push_back(std::make_unique<CSymbol>(symbol));
        m_Rows.insert(m_Symbols.back().get(), int(m_Symbols.size()) - 1);
    }
    ClearAttributes(ATTR_UP_TO_DATE);
    endResetModel();
}

void CSymbolsDataModel::Clear()
{
    beginResetModel();
    m_Rows.clear();
    m_Symbols.clear();
    endResetModel();
    CTableModel::Clear();
}

CSymbol *CSymbolsDataModel::GetSymbol(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<CSymbol *>(index.internalPointer());
}

bool CSymbolsDataModel::HasSameLocations(const QList<CSymbol> &symbols) const
{
    if (qsizetype(m_Symbols.size()) != symbols.size())
        return false;
    for (qsizetype i = 0; i < symbols.size(); ++i)
        if (!ElfLoc_Equal(m_Symbols[size_t(i)]->GetLocation(), symbols[i].GetLocation()))
            return false;
    return true;
}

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
    CSymbol *owner = ChildOwner(GetSymbol(parent));
    if (row >= ChildCount(GetSymbol(parent)))
        return QModelIndex();
    const CSymbol &child = owner->GetChild(U32(row));
    if (!child.IsValid())
        return QModelIndex();
    m_Rows.insert(&child, row);
    return createIndex(row, column, const_cast<CSymbol *>(&child));
}

QModelIndex CSymbolsDataModel::IndexOf(const CSymbol *symbol, int column) const
{
    const auto found = m_Rows.constFind(symbol);
    if (found == m_Rows.constEnd())
        return QModelIndex();
    return createIndex(found.value(), column, const_cast<CSymbol *>(symbol));
}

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
        if (symbol->GetBitSize() != 0)
            return QString::number(symbol->GetBitSize());
        return QLocale().toString(qulonglong(symbol->GetByteSize()));
    case COL_TYPE:
        return symbol->GetTypeText();
    case COL_ACCESS:
        return symbol->GetAccessText();
    case COL_SCOPE:
        return ELF_GetSymScopeName(symbol->GetHandle());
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
    default:
        return CTableModel::data(index, role);
    }
}

Qt::ItemFlags CSymbolsDataModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags result = CTableModel::flags(index);
    if (index.isValid())
        result |= Qt::ItemIsDragEnabled;
    if (index.column() == COL_VALUE)
        result |= Qt::ItemIsEditable;
    return result;
}

bool CSymbolsDataModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role == Qt::EditRole && index.column() == COL_VALUE)
        return EditValue(index, value.toString()) == EDIT_WRITTEN;
    return CTableModel::setData(index, value, role);
}

bool CSymbolsDataModel::removeRows(int, int, const QModelIndex &)
{
    return false;
}

QVariant CSymbolsDataModel::headerData(int section, Qt::Orientation orientation, int role) const
{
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

void CSymbolsDataModel::BeginHalt()
{
    AgeChangeLevels(CHANGE_LEVEL_GONE - CHANGE_LEVEL_NEW);
    ClearAttributes(ATTR_UP_TO_DATE);
}

void CSymbolsDataModel::UpdateItem(const QModelIndex &index)
{
    CSymbol *symbol = GetSymbol(index);
    if (!symbol || !symbol->IsValid())
        return;
    const QModelIndex row = index.siblingAtColumn(0);
    if (CTableModel::data(row, ROLE_UP_TO_DATE).toInt() == ITEM_UP_TO_DATE)
        return;
    // Aggregates have no value of their own; a stale pointer above gives the children their
    // place, so it is read first.
    const QModelIndex above = parent(row);
    if (above.isValid() && IsPointerOrReference(GetSymbol(above)))
        UpdateItem(above);
    bool changed = false;
    const U32 tag = symbol->GetTypeTag();
    const bool hasLocation = symbol->GetLocation().Count != 0;
    if (!hasLocation) {
        symbol->SetValueData(QByteArray());
    } else if (tag == CTypeDecl::TAG_ARRAY) {
        if (symbol->IsCharDisplayEnabled()) {
            const QString before = symbol->GetStringText();
            symbol->SetStringText(symbol->ReadStringData());
            changed = before != symbol->GetStringText();
        }
    } else if (!IsAggregate(symbol) && symbol->GetByteSize() > 0 &&
               symbol->GetByteSize() <= CSymbol::MAX_SCALAR_SIZE && !ELF_IsFunction(symbol->GetHandle())) {
        const bool hadValue = !symbol->GetValueBytes().isEmpty();
        changed = symbol->SetValueData(symbol->ReadValueData()) && hadValue;
        if (tag == CTypeDecl::TAG_POINTER && symbol->IsCharDisplayEnabled())
            symbol->SetStringText(symbol->ReadStringData());
    }
    SetItemRoleValue(row, ROLE_UP_TO_DATE, ITEM_UP_TO_DATE, false, true);
    if (changed)
        SetItemRoleValue(row, ROLE_CHANGE_LEVEL, CHANGE_LEVEL_NEW, false, true);
    EmitRowChanged(row, row.siblingAtColumn(COLUMN_COUNT - 1));
}

void CSymbolsDataModel::UpdateItems(const QModelIndexList &indexes)
{
    for (const QModelIndex &index : indexes)
        UpdateItem(index);
}

void CSymbolsDataModel::ResetValues()
{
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
        if (!bytes.endsWith('\0'))
            bytes.append('\0');
        // Never past the object: an array takes at most its size, terminator included; through a
        // pointer only as much as the text read there already occupies.
        U64 room = 0;
        if (symbol->GetTypeTag() == CTypeDecl::TAG_ARRAY)
            room = symbol->GetByteSize();
        else if (symbol->GetTypeTag() == CTypeDecl::TAG_POINTER) {
            const QByteArray known = symbol->ReadStringData();
            const qsizetype end = known.indexOf('\0');
            if (end < 0)
                return EDIT_UNBOUNDED;
            room = U64(end) + 1;
        } else
            room = 1;
        if (room == 0)
            return EDIT_NO_PLACE;
        if (U64(bytes.size()) > room) {
            bytes.truncate(qsizetype(room));
            bytes[bytes.size() - 1] = '\0';
        }
        data->WriteMem(address, U32(bytes.size()), reinterpret_cast<const U8 *>(bytes.constData()), 0, 0,
                       accessFlags, ZoneOf(zone));
    } else {
        if (bytes == symbol->GetValueBytes())
            return EDIT_REFUSED;
        const ELF_SYM_LOC location = symbol->GetLocation();
        const U64 size = symbol->GetByteSize();
        if (size == 0 || location.Count == 0)
            return EDIT_NO_PLACE;
        if (const int offset = symbol->GetLocationValueOffset()) {
            const bool bigEndian = IsDeviceBigEndian();
            NumberToBytes(BytesToNumber(bytes, bigEndian) - U64(I64(offset)), &bytes, bigEndian);
        }
        bytes.resize(qsizetype(size));
        if (data->WriteSymDataAsync(location, U32(size), ZoneOf(zone), accessFlags,
                                    reinterpret_cast<const U8 *>(bytes.constData())) != 0)
            return EDIT_REFUSED;
    }
    SetItemRoleValue(index.siblingAtColumn(0), ROLE_UP_TO_DATE, ITEM_OUT_OF_DATE, false, true);
    return EDIT_WRITTEN;
}
