/*
 * Presents the register description tree as a Qt item model whose indexes carry REGISTER_NODE
 * pointers; the values shown come from the register access layer's caches when a cell is asked
 * for, and the model keeps no copy. A refresh runs in two halves: UpdateItem marks a register's
 * rows as requested and RequestRead sends an asynchronous read, then the device answers mark those
 * rows current, which makes the view fetch the new value. Edits enter through setData and
 * WriteValue, and for plain memory-mapped registers a read-back is compared in CheckWrittenValue.
 * The address map, pending write checks and write results hold bare node pointers, so they must be
 * emptied whenever the tree changes.
 */
#include "views/data/RegistersDataModel.h"

#include "device/plugins/CorePluginHost.h"
#include "foundation/Log.h"
#include "foundation/NumberFormat.h"
#include "foundation/TextUtil.h"
#include "gui/Fonts.h"
#include "gui/Pixmaps.h"
#include "gui/ToolTip.h"

#include <QSet>

#include <algorithm>
#include <cstring>

namespace {

enum : U32
{
    DEFAULT_ADDRESS_BYTES = 4, // the address width while no core is loaded
};

const char *const AUTO_CHECK_TOOL_TIP = "Check to update SFR while CPU is running";

// The column attributes of the header (text, or numeric hexadecimal).
const int kColumnFlags[CRegistersDataModel::COLUMN_COUNT] = {CF_TEXT, CF_TEXT, CF_NUMERIC | CF_HEX,
                                                             CF_NUMERIC | CF_HEX, CF_TEXT};

// Two hexadecimal digits per address byte: a 4-byte address gives 8 digits, an 8-byte one 16. A
// core that reports an address size of 0 gets the default width too.
int AddressDigits()
{
    const U32 bytes = Core::IsInitialized() && Core::GetStaticInfo().AddrSize ? Core::GetStaticInfo().AddrSize
                                                                              : DEFAULT_ADDRESS_BYTES;
    return int(bytes * 2);
}

// A core plug-in offers no CPU-mode entry: the mode item's text stays empty.
QString CpuModeText()
{
    return QString();
}

// The walk starts at the node itself, so a peripheral or peripheral group counts as below the
// peripherals as well.
bool IsBelowPeripherals(const REGISTER_NODE *node)
{
    for (const REGISTER_NODE *level = node; level; level = level->Parent) {
        if (level->Kind == RN_PERIPHERALS || level->Kind == RN_PERIPHERAL ||
            level->Kind == RN_PERIPHERAL_GROUP)
            return true;
    }
    return false;
}

} // namespace

CRegistersDataModel::CRegistersDataModel(QAbstractItemView *view) : CTableModel(view) {}

// Takes over the descriptions and the two display settings only; the address map, pending write
// checks and write results belong to each model and are not copied.
CRegistersDataModel::CRegistersDataModel(QAbstractItemView *view, const CRegistersDataModel &source)
    : CTableModel(view), CRegisterDescriptions(source), SelectionMode(source.SelectionMode),
      FieldDisplayFormat(source.FieldDisplayFormat)
{}

CRegistersDataModel::~CRegistersDataModel() = default;

// ---- Loading

void CRegistersDataModel::LoadDescriptionFiles(const QStringList &files)
{
    // The nodes are replaced between the begin and end of the reset because views and proxies hold
    // indexes with raw node pointers, which they give up on a reset. The caches go inside the same
    // bracket, before a view can ask again.
    BeginResetModel();
    ReadDescriptionFiles(files);
    ResetCaches();
    EndResetModel();
}

void CRegistersDataModel::Clear()
{
    BeginResetModel();
    // Also empties the caches through this class's DeleteAllNodes, so no separate ResetCaches is
    // needed here.
    DeleteAllNodes();
    ClearAttributes(ATTR_ALL);
    EndResetModel();
}

// Drops the caches together with the nodes they point to. It signals no model reset of its own, so
// a caller with views attached must bracket it as Clear does.
void CRegistersDataModel::DeleteAllNodes()
{
    CRegisterDescriptions::DeleteAllNodes();
    ResetCaches();
}

void CRegistersDataModel::CopyToExceptionModel(CRegistersDataModel *target) const
{
    if (!target || target == this)
        return;
    target->BeginResetModel();
    // The cast selects the assignment of the description base class alone: the target keeps its
    // own view and table-model state, and as a QObject the whole model could not be assigned
    // anyway.
    static_cast<CRegisterDescriptions &>(*target) = *this;
    target->SelectionMode = SelectionMode;
    target->FieldDisplayFormat = FieldDisplayFormat;
    // The target's caches still point into the tree it had before the assignment.
    target->ResetCaches();
    target->EndResetModel();
}

QModelIndex CRegistersDataModel::FindIndexByName(const QString &text, int caseSensitivity) const
{
    // A name that is not found needs no test here, since a null node becomes an invalid index.
    return FindIndexOfNode(FindNodeByName(text, caseSensitivity));
}

// Turns a node back into an index without a search: the parent chain proves that the node hangs in
// this tree, and the stored row gives the position. Null or foreign nodes give an invalid index,
// which the marking methods accept and ignore.
QModelIndex CRegistersDataModel::FindIndexOfNode(const REGISTER_NODE *node) const
{
    if (!node)
        return QModelIndex();
    // The node must belong to this model's tree, at most MAX_INDEX_DEPTH levels down.
    const REGISTER_NODE *top = node;
    for (int depth = 0; top->Parent; ++depth) {
        if (depth >= MAX_INDEX_DEPTH)
            return QModelIndex();
        top = top->Parent;
    }
    if (!m_Tree->TopNodes.contains(const_cast<REGISTER_NODE *>(top)))
        return QModelIndex();
    // Row must equal the node's position in its parent's list. index() builds the same row, column
    // and pointer from that position, and Qt treats two indexes as equal only when these agree.
    return createIndex(int(node->Row), COLUMN_NAME, const_cast<REGISTER_NODE *>(node));
}

// ---- Values

bool CRegistersDataModel::GetCpuRegisterValue(U32 cpuIndex, U64 *value) const
{
    CRegisterAccess *access = Access();
    const int frame = access->GetSelectedFrame();
    // Without an active RTOS task, frame 0 or a negative frame means the live registers, answered
    // from the cache. A caller frame, or any frame of a task, has its own register values and is
    // asked for them instead.
    if (!access->IsRtosTaskActive() && frame <= 0)
        return access->GetCachedCpuRegister(cpuIndex, value);
    return access->GetFrameRegister(frame, cpuIndex, value);
}

// Looks a value up in the cache that fits the register's place in the tree: CPU register by index,
// system register by Id, peripheral register by address. It starts no read, so it can run on every
// repaint; false means the value is not known yet.
bool CRegistersDataModel::GetRegisterValue(const REGISTER_NODE *reg, U64 *value) const
{
    if (!reg || reg->Kind != RN_REGISTER || !reg->Parent)
        return false;
    const REGISTER_NODE *parent = reg->Parent;
    if (parent->Kind == RN_CPU_GROUP || parent->Kind == RN_SUB_GROUP) {
        if (Register_IsCpuIndexRegister(reg)) {
            // The register counts as index-based but has no index to ask with, so its value stays
            // unknown.
            if (reg->CpuIndex == REGISTER_NO_CPU_INDEX)
                return false;
            return GetCpuRegisterValue(reg->CpuIndex, value);
        }
        return !reg->Id.isEmpty() && Access()->GetCachedSysRegister(reg->Id, value);
    }
    if (parent->Kind == RN_PERIPHERAL) {
        bool hasAddress = false;
        const U64 address = Register_GetNodeAddress(reg, &hasAddress);
        const U32 size = RegisterValue_GetByteSize(reg);
        return hasAddress && size && Access()->GetCachedMemory(address, size, value);
    }
    return false;
}

// A field has no stored value of its own; it is cut out of its register's value. Unknown values
// and group rows return 0, so a caller that must tell a real 0 from an unknown value has to pass
// `valid`.
U64 CRegistersDataModel::GetNodeValue(const REGISTER_NODE *node, bool *valid) const
{
    U64 value = 0;
    bool known = false;
    if (node && node->Kind == RN_REGISTER) {
        known = GetRegisterValue(node, &value);
    } else if (node && node->Kind == RN_FIELD) {
        known = GetRegisterValue(RegisterValue_GetRegister(node), &value);
        value = known ? RegisterValue_GetFieldValue(node, value) : 0;
    }
    if (valid)
        *valid = known;
    return known ? value : 0;
}

int CRegistersDataModel::GetItemDisplayFormat(const QModelIndex &index) const
{
    const REGISTER_NODE *node = NodeOf(index);
    // The format is kept on the Value cell, so an index of any column in the row finds the same
    // setting. The base class is called directly, past this class's role handling.
    const int itemFormat =
        CTableModel::data(index.sibling(index.row(), COLUMN_VALUE), ROLE_DISPLAY_FORMAT).toInt();
    return RegisterValue_GetDisplayFormat(node, itemFormat, FieldDisplayFormat);
}

QString CRegistersDataModel::GetValueText(const QModelIndex &index, bool display) const
{
    const REGISTER_NODE *node = NodeOf(index);
    if (!node)
        return QString();
    if (node->Kind != RN_REGISTER && node->Kind != RN_FIELD) {
        if (node->Kind == RN_CPU_GROUP && node->IsCpuModeItem)
            return CpuModeText();
        // Group rows show their size in the Value column, for example "12 Registers".
        return QString::number(node->RegisterCount) + QStringLiteral(" Registers");
    }
    // Without a connection an unknown value is left blank; the placeholder text appears only while
    // a target is connected.
    const QString unknown =
        Access()->IsConnected() ? QString::fromLatin1(REGISTER_UNKNOWN_VALUE_TEXT) : QString();
    const REGISTER_NODE *reg = RegisterValue_GetRegister(node);
    // Tested before the cache is consulted, so such a row shows the placeholder even if a value
    // happens to be cached. The node's own read action is tested too, because a field can declare
    // one that its register lacks.
    if (node->ReadAction != READ_ACTION_NONE || RegisterValue_IsReadExcluded(reg))
        return unknown;
    bool valid = false;
    const U64 value = GetNodeValue(node, &valid);
    if (!valid)
        return unknown;
    return RegisterValue_FormatValue(node, value, GetItemDisplayFormat(index), GetRegisterWidth(), display,
                                     Register_IsCpuIndexRegister(node));
}

QString CRegistersDataModel::GetFlagLetters(const REGISTER_NODE *reg) const
{
    U64 value = 0;
    if (!reg || !GetRegisterValue(reg, &value))
        return QString();
    return RegisterValue_GetFlagLetters(reg, value);
}

// ---- Reading

void CRegistersDataModel::RequestRead(const REGISTER_NODE *reg)
{
    if (!reg || reg->Kind != RN_REGISTER || RegisterValue_IsReadExcluded(reg))
        return;
    CRegisterAccess *access = Access();
    // The parent decides first: a register below a peripheral is read by address even if it
    // carries an Id. An Id then means a system register, and what remains is a CPU register.
    if (reg->Parent && reg->Parent->Kind == RN_PERIPHERAL) {
        RequestMemoryRead(reg);
        return;
    }
    if (!reg->Id.isEmpty()) {
        access->ReadSysRegAsync(this, reg->Id);
        return;
    }
    // CPU registers are fetched a group at a time, so one request serves the neighbouring rows as
    // well.
    ReadCpuRegisterGroup(reg->Parent);
}

void CRegistersDataModel::ReadCpuRegisterGroup(const REGISTER_NODE *group)
{
    CRegisterAccess *access = Access();
    if (!group || (group->Kind != RN_CPU_GROUP && group->Kind != RN_SUB_GROUP))
        return;
    // Nothing is requested from a connected target that runs. With an RTOS task or a caller frame
    // selected the rows show that context's values, which a read of the live registers would not
    // supply.
    if ((access->IsConnected() && !access->IsHalted()) || access->IsRtosTaskActive() ||
        access->GetSelectedFrame() > 0)
        return;
    QList<U32> indexes;
    for (const REGISTER_NODE *reg : Register_CollectRegisters(const_cast<REGISTER_NODE *>(group), false)) {
        if (!Register_IsCpuIndexRegister(reg) || reg->CpuIndex == REGISTER_NO_CPU_INDEX ||
            RegisterValue_IsReadExcluded(reg))
            continue;
        // The description file and the probe number registers differently. A negative result means
        // that the probe has no such register, and it is left out of the request.
        const int probeIndex = access->GetProbeRegIndex(reg->CpuIndex);
        if (probeIndex >= 0)
            indexes.append(U32(probeIndex));
    }
    // A group with more than MAX_GROUP_READ usable registers sends no request at all, not a
    // shortened one.
    if (indexes.isEmpty() || indexes.size() > MAX_GROUP_READ)
        return;
    access->ReadRegsAsync(this, indexes);
}

// Returns whether a read was sent, not whether it succeeded: the answer arrives later in
// OnDeviceReadMemDone or OnDeviceReadMemFailed. A register without an address or with no usable
// size sends nothing.
bool CRegistersDataModel::RequestMemoryRead(const REGISTER_NODE *reg)
{
    bool hasAddress = false;
    const U64 address = Register_GetNodeAddress(reg, &hasAddress);
    const U32 size = RegisterValue_GetByteSize(reg);
    if (!hasAddress || !size)
        return false;
    // Read at the register's own width: width-sensitive peripherals fault or misread when a
    // probe splits or merges the access.
    CRegisterAccess *access = Access();
    const U32 flags =
        access->HasTrueBgMemAccess() ? REGISTER_MEM_ACCESS_BACKGROUND : REGISTER_MEM_ACCESS_HALTING;
    // The size is passed twice, as the number of bytes and as the access width, so a 2-byte
    // register is fetched with one 2-byte access.
    access->ReadMemAsync(this, address, size, int(size), flags);
    return true;
}

// The synchronous counterpart of RequestRead, used for tool tips: it waits for the value and marks
// no rows. It keeps the same order of cases, so a register is reached the same way by both.
bool CRegistersDataModel::ReadNow(const REGISTER_NODE *reg, U64 *value) const
{
    if (!reg || reg->Kind != RN_REGISTER || RegisterValue_IsReadExcluded(reg))
        return false;
    CRegisterAccess *access = Access();
    if (!access->IsConnected())
        return false;
    const bool halted = access->IsHalted();
    if (reg->Parent && reg->Parent->Kind == RN_PERIPHERAL) {
        // A tool tip never halts the target: without true background access a running
        // target's registers stay unread.
        if (!halted && !access->HasTrueBgMemAccess())
            return false;
        bool hasAddress = false;
        const U64 address = Register_GetNodeAddress(reg, &hasAddress);
        const U32 size = RegisterValue_GetByteSize(reg);
        return hasAddress && size && access->ReadMemNow(address, size, REGISTER_MEM_ACCESS_BACKGROUND, value);
    }
    // CPU and system registers are read only from a halted target; background access helps with
    // memory alone.
    if (!halted)
        return false;
    if (!reg->Id.isEmpty())
        return access->ReadSysRegNow(reg->Id, value);
    return reg->CpuIndex != REGISTER_NO_CPU_INDEX && access->ReadCpuRegisterNow(reg->CpuIndex, value);
}

// The answer lists probe indexes while the map is keyed by CPU index, so the map is walked and
// each key translated. This also reaches every CPU index that shares one probe register.
void CRegistersDataModel::MarkCpuRegistersCurrent(U32 count, const U32 *probeIndexes)
{
    if (count == 0 || !probeIndexes)
        return;
    CRegisterAccess *access = Access();
    const QSet<U32> answered(probeIndexes, probeIndexes + count);
    for (auto it = m_Tree->CpuIndexMap.constBegin(); it != m_Tree->CpuIndexMap.constEnd(); ++it) {
        const int probeIndex = access->GetProbeRegIndex(it.key());
        if (probeIndex >= 0 && answered.contains(U32(probeIndex)))
            MarkNodeCurrent(it.value());
    }
}

// Collects the registers to poll while the target runs, limited to those directly below a
// peripheral. Read exclusion is tested again although SetCheckState already refuses such
// registers, so an Auto flag set by another route still causes no read.
QList<const REGISTER_NODE *> CRegistersDataModel::GetAutoRegisters() const
{
    QList<const REGISTER_NODE *> result;
    for (const REGISTER_NODE *top : m_Tree->TopNodes) {
        if (top->Kind != RN_PERIPHERALS)
            continue;
        for (const REGISTER_NODE *reg : Register_CollectRegisters(const_cast<REGISTER_NODE *>(top), true)) {
            if (reg->AutoUpdate && reg->Parent && reg->Parent->Kind == RN_PERIPHERAL &&
                !RegisterValue_IsReadExcluded(reg))
                result.append(reg);
        }
    }
    return result;
}

// A null `shownOnly` polls every Auto register; a set limits the bus traffic to the registers it
// contains. The result counts the reads sent, so 0 can mean no access, no Auto rows or none in the
// set.
int CRegistersDataModel::RefreshAutoRegisters(const QSet<const REGISTER_NODE *> *shownOnly)
{
    CRegisterAccess *access = Access();
    if (!access->IsConnected() || !access->IsBgMemAccessAvailable())
        return 0;
    int count = 0;
    for (const REGISTER_NODE *reg : GetAutoRegisters()) {
        if (shownOnly && !shownOnly->contains(reg))
            continue;
        if (RequestMemoryRead(reg))
            ++count;
    }
    return count;
}

// ---- Marks

void CRegistersDataModel::SetRowState(const QModelIndex &index, int state)
{
    if (!index.isValid())
        return;
    // One state serves the whole row and lives on its Name cell; UpdateItem reads it from there.
    // The change is then signalled for all columns, because the value cell is the one that must be
    // drawn again.
    SetItemRoleValue(index.sibling(index.row(), COLUMN_NAME), ROLE_UP_TO_DATE, state, false, true);
    EmitDataChanged(index.sibling(index.row(), 0), index.sibling(index.row(), COLUMN_COUNT - 1));
}

// Marks the node and everything below it, so the fields of a register change state with it. An
// invalid index ends here without effect, which lets callers pass on the result of a failed
// FindIndexOfNode.
void CRegistersDataModel::MarkSubtree(const QModelIndex &index, int state)
{
    SetRowState(index, state);
    const REGISTER_NODE *node = NodeOf(index);
    if (!node)
        return;
    // The child indexes are made from the Name cell of this row, since index() refuses a parent in
    // another column.
    for (int row = 0; row < node->Children.size(); ++row)
        MarkSubtree(this->index(row, COLUMN_NAME, index.sibling(index.row(), COLUMN_NAME)), state);
}

void CRegistersDataModel::MarkNodeCurrent(const REGISTER_NODE *node)
{
    MarkSubtree(FindIndexOfNode(node), ITEM_UP_TO_DATE);
}

// Built on first use after a reset, to save walking the whole tree for every memory answer. It is
// a multi-hash because several registers may share an address. Only start addresses are keys: an
// 8-byte answer at 0x40000000 does not find a register at 0x40000004.
const QMultiHash<U64, const REGISTER_NODE *> &CRegistersDataModel::RegistersByAddress() const
{
    if (!m_ByAddressBuilt) {
        m_ByAddress.clear();
        for (const REGISTER_NODE *top : m_Tree->TopNodes) {
            for (const REGISTER_NODE *reg :
                 Register_CollectRegisters(const_cast<REGISTER_NODE *>(top), true)) {
                bool hasAddress = false;
                const U64 address = Register_GetNodeAddress(reg, &hasAddress);
                if (hasAddress && reg->Parent && reg->Parent->Kind == RN_PERIPHERAL)
                    m_ByAddress.insert(address, reg);
            }
        }
        m_ByAddressBuilt = true;
    }
    return m_ByAddress;
}

// Must run whenever the nodes are replaced or deleted. Forgetting the pending write checks matters
// as much as the map: a late read-back would otherwise report on a node that no longer exists.
void CRegistersDataModel::ResetCaches()
{
    m_ByAddress.clear();
    m_ByAddressBuilt = false;
    m_WriteChecks.clear();
    m_WriteResults.clear();
}

// ---- Invalidate and update

void CRegistersDataModel::InvalidateItem(const QModelIndex &index)
{
    const REGISTER_NODE *node = NodeOf(index);
    if (!node || !Access()->IsConnected())
        return;
    if (node->Kind == RN_FIELD) {
        // A field shows its register's value: the register's row is read again.
        InvalidateItem(FindIndexOfNode(node->Parent));
        return;
    }
    if (node->Kind != RN_REGISTER)
        return;
    // The value held by the access layer must go too; marking the rows alone would let them show
    // the old value again.
    if (Register_IsCpuIndexRegister(node) && node->CpuIndex != REGISTER_NO_CPU_INDEX)
        Access()->InvalidateCpuRegister(node->CpuIndex);
    CTableModel::InvalidateItem(index.sibling(index.row(), COLUMN_NAME));
    // The fields go to the base class's method on purpose. This class's version sends a field back
    // to its register, which would come here again without end.
    for (int row = 0; row < node->Children.size(); ++row)
        CTableModel::InvalidateItem(this->index(row, COLUMN_NAME, index.sibling(index.row(), COLUMN_NAME)));
}

// Brings one row up to date, either by requesting a read for its register or by declaring that
// there is nothing to wait for. A field row requests its whole register, so all fields of that
// register are marked together.
void CRegistersDataModel::UpdateItem(const QModelIndex &index)
{
    const REGISTER_NODE *node = NodeOf(index);
    if (!node)
        return;
    const REGISTER_NODE *reg = RegisterValue_GetRegister(node);
    CRegisterAccess *access = Access();
    if (access->IsConnected() && reg && !RegisterValue_IsReadExcluded(reg)) {
        const bool fromFrame = Register_IsCpuIndexRegister(reg) &&
                               (access->IsRtosTaskActive() || access->GetSelectedFrame() > 0);
        if (!fromFrame) {
            const QModelIndex regIndex = FindIndexOfNode(reg);
            // The mark comes before the request, so an answer can only be followed by the current
            // state and never be covered by a late "requested" mark.
            MarkSubtree(regIndex, ITEM_UPDATE_REQUESTED);
            RequestRead(reg);
            return;
        }
        // A caller frame's registers are known once the frame was evaluated: nothing to read.
    }
    // Groups, excluded registers, rows of a caller frame and rows without a connection end here.
    // They are set current so that they do not wait for an answer; the comparison spares a change
    // signal when the state already fits.
    if (index.isValid() &&
        CTableModel::data(index.sibling(index.row(), COLUMN_NAME), ROLE_UP_TO_DATE).toInt() !=
            ITEM_UP_TO_DATE)
        SetRowState(index, ITEM_UP_TO_DATE);
}

// ---- Answers

void CRegistersDataModel::OnDeviceReadMemDone(U64 addr, U32 numBytes, const char *zone, U8 *data, U8 *status)
{
    // An answer for a named memory zone does not concern these registers, whose addresses carry no
    // zone.
    if (zone && *zone)
        return;
    if (!data || (numBytes != 1 && numBytes != 2 && numBytes != 4 && numBytes != 8))
        return;
    // The check precedes the lookup because it emits WriteChecked: should a slot reload the tree,
    // the nodes are then looked up in the new one.
    CheckWrittenValue(addr, numBytes, data, false);
    const QList<const REGISTER_NODE *> regs = RegistersByAddress().values(addr);
    for (const REGISTER_NODE *reg : regs)
        MarkNodeCurrent(reg);
}

void CRegistersDataModel::OnDeviceReadMemFailed(U64 addr, U32 numBytes, const char *zone)
{
    if (zone && *zone)
        return;
    CheckWrittenValue(addr, numBytes, nullptr, true);
    // The failure is the answer: the rows show the unknown value instead of waiting.
    for (const REGISTER_NODE *reg : RegistersByAddress().values(addr))
        MarkNodeCurrent(reg);
}

// The value argument is not needed, since a row takes its value from the access layer when it is
// drawn. The name is compared exactly with each Id, and every register that carries it is marked.
void CRegistersDataModel::OnDeviceReadSysRegDone(const char *name, U64)
{
    if (!name)
        return;
    const QString id = QString::fromLatin1(name);
    for (const REGISTER_NODE *top : m_Tree->TopNodes) {
        for (const REGISTER_NODE *reg : Register_CollectRegisters(const_cast<REGISTER_NODE *>(top), true)) {
            if (reg->Id == id)
                MarkNodeCurrent(reg);
        }
    }
}

// A failed read ends the wait in the same way as a successful one; what the row then shows depends
// on whether a value is cached.
void CRegistersDataModel::OnDeviceReadSysRegFailed(const char *name)
{
    OnDeviceReadSysRegDone(name, 0);
}

void CRegistersDataModel::OnDeviceReadRegsDone(U32 count, U32 *regIndexes, U64 *, U8 *)
{
    // While a task or a caller frame is selected, an answer about the live registers says nothing
    // about the values shown.
    if (Access()->IsRtosTaskActive() || Access()->GetSelectedFrame() > 0)
        return;
    MarkCpuRegistersCurrent(count, regIndexes);
}

// ---- Presentation

bool CRegistersDataModel::GetToolTip(const REGISTER_NODE *node, TOOL_TIP *tip) const
{
    if (!node || !tip || (node->Kind != RN_REGISTER && node->Kind != RN_FIELD && node->Kind != RN_PERIPHERAL))
        return false;
    tip->Title = Register_GetDisplayName(node);
    tip->Description = node->Description;
    tip->Rows.clear();
    if (node->Kind == RN_PERIPHERAL) {
        tip->Rows.append(
            {QStringLiteral("Address"), Util::FormatHex(node->BaseAddress, AddressDigits(), false, true)});
        return true;
    }
    const REGISTER_NODE *reg = RegisterValue_GetRegister(node);
    U64 value = 0;
    // The cached value is preferred, and the target is asked only when there is none. If that
    // fails too, the tip is still produced, with its rows told that the value is not valid.
    const bool valid = reg && (GetRegisterValue(reg, &value) || ReadNow(reg, &value));
    if (node->Kind == RN_REGISTER)
        tip->Rows = RegisterValue_RegisterToolTipRows(node, value, valid, AddressDigits());
    else
        tip->Rows = RegisterValue_FieldToolTipRows(node, value, valid);
    return true;
}

// Although const for the model, this overwrites the one tool tip shared by the program. It is
// reset first, so no item rows of the previous tip remain when this one has none.
bool CRegistersDataModel::FillRegisterToolTip(const REGISTER_NODE *node) const
{
    TOOL_TIP tip;
    if (!GetToolTip(node, &tip))
        return false;
    CToolTip *shared = CToolTip::GetInstance();
    shared->Reset();
    shared->SetText(tip.Title);
    shared->SetDescription(tip.Description);
    if (!tip.Rows.isEmpty()) {
        QStringList names;
        QStringList values;
        for (const REGISTER_TOOL_TIP_ROW &row : tip.Rows) {
            names.append(row.first);
            values.append(row.second);
        }
        shared->SetItems(names, values);
    }
    return true;
}

// Decides which rows carry a check box in the Auto column. In selection mode that is every row
// except fields; otherwise it is the peripherals' top row, peripherals, and the registers and
// fields below them.
bool CRegistersDataModel::IsAutoCheckable(const QModelIndex &index) const
{
    const REGISTER_NODE *node = NodeOf(index);
    if (!node || index.column() != COLUMN_AUTO)
        return false;
    if (SelectionMode)
        return node->Kind != RN_FIELD;
    switch (node->Kind) {
    case RN_REGISTER:
        return node->Parent && node->Parent->Kind == RN_PERIPHERAL;
    case RN_FIELD:
        return node->Parent && node->Parent->Parent && node->Parent->Parent->Kind == RN_PERIPHERAL;
    case RN_PERIPHERALS:
    case RN_PERIPHERAL:
        return true;
    default:
        return false;
    }
}

QVariant CRegistersDataModel::GetCheckState(const QModelIndex &index) const
{
    const REGISTER_NODE *node = NodeOf(index);
    if (!node || !IsAutoCheckable(index))
        return QVariant();
    const auto flagOf = [this](const REGISTER_NODE *reg) {
        return SelectionMode ? reg->Selected : reg->AutoUpdate;
    };
    // Only registers store a flag. A field repeats the flag of its register, and the state of a
    // group is worked out from its children on each call.
    if (node->Kind == RN_REGISTER)
        return flagOf(node) ? Qt::Checked : Qt::Unchecked;
    if (node->Kind == RN_FIELD)
        return flagOf(node->Parent) ? Qt::Checked : Qt::Unchecked;
    // Children at 1 and 0 make the group partially checked, children all at 1 make it checked, and
    // a group without children is unchecked. Rows that have no check box are passed over.
    bool anyChecked = false;
    bool anyUnchecked = false;
    const QModelIndex first = index.sibling(index.row(), COLUMN_NAME);
    for (int row = 0; row < node->Children.size(); ++row) {
        const QVariant state = GetCheckState(this->index(row, COLUMN_AUTO, first));
        if (!state.isValid())
            continue;
        const int value = state.toInt();
        // One partly checked child settles the answer for all levels above it.
        if (value == Qt::PartiallyChecked)
            return Qt::PartiallyChecked;
        (value == Qt::Checked ? anyChecked : anyUnchecked) = true;
    }
    if (anyChecked && anyUnchecked)
        return Qt::PartiallyChecked;
    return anyChecked ? Qt::Checked : Qt::Unchecked;
}

// Applies the choice to the whole subtree, so checking a peripheral reaches each of its registers.
// Fields and groups store nothing themselves: calling this on a field changes no flag.
bool CRegistersDataModel::SetCheckState(const QModelIndex &index, bool checked)
{
    REGISTER_NODE *node = NodeOf(index);
    if (!node)
        return false;
    if (node->Kind == RN_REGISTER && index.column() == COLUMN_AUTO) {
        U8 &flag = SelectionMode ? node->Selected : node->AutoUpdate;
        // Auto never reads a register whose read has a side effect or that cannot be read.
        flag = checked && (SelectionMode || !RegisterValue_IsReadExcluded(node)) ? 1 : 0;
    }
    const QModelIndex first = index.sibling(index.row(), COLUMN_NAME);
    if (!node->Children.isEmpty()) {
        EmitDataChanged(this->index(0, 0, first),
                        this->index(int(node->Children.size()) - 1, COLUMN_COUNT - 1, first));
        for (int row = 0; row < node->Children.size(); ++row)
            SetCheckState(this->index(row, index.column(), first), checked);
    }
    // Sent after the children have changed, because a group's state is derived from theirs and
    // would otherwise be fetched too early.
    EmitDataChanged(index, index);
    return true;
}

bool CRegistersDataModel::IsGreyed(const QModelIndex &index) const
{
    const REGISTER_NODE *node = NodeOf(index);
    if (!node || SelectionMode)
        return false;
    if (Access()->IsConnected()) {
        // A field's box only mirrors its register, so it is drawn grey while the boxes of
        // registers and peripherals stay active.
        if (index.column() == COLUMN_AUTO && IsAutoCheckable(index))
            return node->Kind == RN_FIELD;
        // With background memory access the peripheral values can be refreshed while the target
        // runs, so these rows do not turn grey even if the table as a whole is inactive.
        if (index.column() != COLUMN_AUTO && Access()->IsBgMemAccessAvailable() && IsBelowPeripherals(node))
            return false;
        return (CTableModel::flags(index) & ITEM_FLAG_INACTIVE) != 0;
    }
    // Without a connection a register stays black as long as a cached value exists. A group
    // follows its children and is grey only when all of them are; a row that is no register and
    // has no children comes out grey.
    if (node->Kind == RN_REGISTER) {
        bool valid = false;
        GetNodeValue(node, &valid);
        return !valid;
    }
    const QModelIndex first = index.sibling(index.row(), COLUMN_NAME);
    for (int row = 0; row < node->Children.size(); ++row) {
        if (!IsGreyed(this->index(row, index.column(), first)))
            return false;
    }
    return true;
}

// ---- Editing

bool CRegistersDataModel::ParseValueText(const QModelIndex &index, const QString &text, U64 *value) const
{
    const REGISTER_NODE *node = NodeOf(index);
    // The text is parsed with the format the row is displayed in, so both directions use the same
    // notation.
    return node && RegisterValue_ParseText(node, text, GetItemDisplayFormat(index), value);
}

// Takes the register's index even when a field is edited; `mask` and `shift` then say where the
// right-aligned `newValue` belongs. A whole-register write uses a mask of all ones and shift 0. A
// result of done means that the access was accepted; a read-back may later turn it into not taken.
REGISTER_WRITE_RESULT CRegistersDataModel::WriteValue(const QModelIndex &index, U64 newValue, U64 mask,
                                                      U32 shift, U64 currentValue)
{
    const REGISTER_NODE *reg = NodeOf(index);
    if (!reg || reg->Kind != RN_REGISTER)
        return REGISTER_WRITE_FAILED;
    QString warning;
    // Brings the present bits to the same right-aligned form as the new value: 0x1230 with mask
    // 0x00F0 and shift 4 gives 3. The remainder keeps the shift below 64, beyond which C++ leaves
    // the result undefined.
    const U64 currentBits = (currentValue & mask) >> (shift % 64);
    if (!RegisterValue_CheckWriteConstraint(reg, newValue, currentBits, GetRegisterWidth(), &warning)) {
        LOG_Warning(warning);
        m_WriteResults.insert(reg, REGISTER_WRITE_REFUSED);
        return REGISTER_WRITE_REFUSED;
    }
    // A field also keeps to its own constraint (its enumerated values, its range).
    for (const REGISTER_NODE *field : reg->Children) {
        // The edited field is recognised by its mask, as no field node is passed in. The all-ones
        // mask stands for a whole-register write, which is not checked against the fields.
        if (field->Kind == RN_FIELD && field->Mask == mask && mask != ~U64(0) &&
            !RegisterValue_CheckWriteConstraint(field, newValue, currentBits, field->Width, &warning)) {
            LOG_Warning(warning);
            m_WriteResults.insert(reg, REGISTER_WRITE_REFUSED);
            return REGISTER_WRITE_REFUSED;
        }
    }
    // Only the register's own bits go on the bus (the ones a zero-to write puts outside the
    // field stop at the register's width).
    const U64 written =
        RegisterValue_ComposeWrite(newValue, mask, shift, currentValue, reg->ModifiedWriteValues) &
        Register_MaxValueOfWidth(reg->Size);
    // Marks the whole group, since writing one register can change what its neighbours read. This
    // happens before the access, so the answers that follow can mark rows current again.
    if (reg->Parent)
        MarkSubtree(FindIndexOfNode(reg->Parent), ITEM_UPDATE_REQUESTED);

    CRegisterAccess *access = Access();
    bool accepted = false;
    bool hasAddress = false;
    const U64 address = Register_GetNodeAddress(reg, &hasAddress);
    // An address alone is not enough: the register must also hang directly below a peripheral, the
    // same condition under which its value is looked up by address.
    const bool memoryMapped = hasAddress && reg->Parent && reg->Parent->Kind == RN_PERIPHERAL;
    const U32 bytes = U32(reg->Size / 8);
    if (!memoryMapped && !reg->Id.isEmpty()) {
        accepted = access->SetRegister(reg->Id, written, true);
    } else if (Register_IsCpuIndexRegister(reg)) {
        accepted = access->SetRegister(reg->Name, written, false);
    } else if (memoryMapped) {
        // A 32-bit register is written as 4 bytes and anything above 64 bits is cut to 8. A 24-bit
        // register gives 3 bytes, which no single access covers, so the write is reported as
        // failed.
        const U32 size = bytes >= 8 ? 8 : bytes;
        if (size == 1 || size == 2 || size == 4 || size == 8)
            accepted = access->WriteMemory(address, size, written);
        // A plain register that can be read back shows whether the target took the value:
        // some regions (the System Control Space on some emulators) drop writes silently.
        if (accepted && reg->ModifiedWriteValues == MWV_MODIFY && !RegisterValue_IsReadExcluded(reg)) {
            // The expected value is entered before the read is sent, so the answer finds it.
            // Registers with another write rule, such as write-one-to-clear, are not checked
            // because they need not read back what was written.
            m_WriteChecks.insert(address, WRITE_CHECK{reg, written});
            access->ReadMemAsync(this, address, size, int(size), REGISTER_MEM_ACCESS_HALTING);
        }
    }
    const REGISTER_WRITE_RESULT result = accepted ? REGISTER_WRITE_DONE : REGISTER_WRITE_FAILED;
    m_WriteResults.insert(reg, result);
    return result;
}

void CRegistersDataModel::CheckWrittenValue(U64 address, U32 size, const U8 *data, bool failed)
{
    const auto it = m_WriteChecks.find(address);
    // Most memory answers are ordinary refreshes with no check waiting at their address.
    if (it == m_WriteChecks.end())
        return;
    // Copied first, because erasing the entry invalidates the iterator. Each check is thus used up
    // by the first answer for its address, whether that read succeeded or failed.
    const WRITE_CHECK check = it.value();
    m_WriteChecks.erase(it);
    U64 value = 0;
    // The value starts at 0, so a short read leaves the upper bytes clear: the bytes 34 12 give
    // 0x1234 on a little-endian host.
    if (data)
        std::memcpy(&value, data, qMin<size_t>(size, sizeof value));
    // The comparison covers the full written value. If 0xFF is written to a register that
    // implements only its low four bits and reads 0x0F, the write counts as not taken.
    const bool taken = !failed && value == check.Expected;
    const REGISTER_WRITE_RESULT result = taken ? REGISTER_WRITE_DONE : REGISTER_WRITE_NOT_TAKEN;
    m_WriteResults.insert(check.Register, result);
    if (!taken) {
        LOG_Warning(QStringLiteral("Cannot write register ") + Util::Quote(check.Register->Name) +
                    QStringLiteral(": the target did not take the value ") + Util::FormatHex(check.Expected) +
                    (failed ? QStringLiteral(" (read-back failed).")
                            : QStringLiteral(" (reads ") + Util::FormatHex(value) + QStringLiteral(").")));
    }
    // The signal carries the path instead of the node pointer, so a receiver can keep it beyond a
    // reload of the tree.
    emit WriteChecked(Register_GetNodePath(check.Register), result);
}

REGISTER_WRITE_RESULT CRegistersDataModel::GetLastWriteResult(const REGISTER_NODE *reg) const
{
    // A register that was not written since the last reset also reports done, so this alone does
    // not prove that a write took place.
    return m_WriteResults.value(reg, REGISTER_WRITE_DONE);
}

bool CRegistersDataModel::IsWriteCheckPending(const REGISTER_NODE *reg) const
{
    // While this holds, a result of done from GetLastWriteResult is provisional.
    return std::any_of(m_WriteChecks.begin(), m_WriteChecks.end(),
                       [reg](const WRITE_CHECK &check) { return check.Register == reg; });
}

// ---- QAbstractItemModel

CRegistersDataModel::REGISTER_NODE *CRegistersDataModel::NodeOf(const QModelIndex &index)
{
    // The pointer is cast without a check, so only indexes of this model may be passed; an index
    // of the filter proxy has to be mapped to its source first.
    return index.isValid() ? static_cast<REGISTER_NODE *>(index.internalPointer()) : nullptr;
}

QModelIndex CRegistersDataModel::index(int row, int column, const QModelIndex &parent) const
{
    // Children hang on the Name column only, as is usual for Qt tree models; rowCount and parent()
    // keep to the same rule.
    if (column < 0 || column >= COLUMN_COUNT || row < 0 || (parent.isValid() && parent.column() != 0))
        return QModelIndex();
    const REGISTER_NODE *parentNode = NodeOf(parent);
    const QList<REGISTER_NODE *> &rows = parentNode ? parentNode->Children : m_Tree->TopNodes;
    if (row >= rows.size())
        return QModelIndex();
    return createIndex(row, column, rows[row]);
}

QModelIndex CRegistersDataModel::parent(const QModelIndex &child) const
{
    const REGISTER_NODE *node = NodeOf(child);
    if (!node || !node->Parent)
        return QModelIndex();
    return createIndex(int(node->Parent->Row), COLUMN_NAME, node->Parent);
}

int CRegistersDataModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    const REGISTER_NODE *node = NodeOf(parent);
    return int(node ? node->Children.size() : m_Tree->TopNodes.size());
}

int CRegistersDataModel::columnCount(const QModelIndex &) const
{
    return COLUMN_COUNT;
}

bool CRegistersDataModel::hasChildren(const QModelIndex &parent) const
{
    return rowCount(parent) > 0;
}

// Answers from the node and the access layer at the moment of the call; roles that need nothing
// from the node fall through to the base class. Apart from the tool-tip role, which may read from
// the target, no role here causes an access.
QVariant CRegistersDataModel::data(const QModelIndex &index, int role) const
{
    const REGISTER_NODE *node = NodeOf(index);
    if (!node)
        return CTableModel::data(index, role);
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case COLUMN_NAME:
            return Register_GetDisplayName(node);
        case COLUMN_VALUE:
            return GetValueText(index, true);
        case COLUMN_ADDRESS: {
            bool valid = false;
            const U64 address = Register_GetNodeAddress(node, &valid);
            return valid ? Util::FormatHex(address, AddressDigits(), false, true) : QString();
        }
        case COLUMN_DESCRIPTION:
            return node->Description;
        default:
            return QString();
        }
    case ROLE_COPY_TEXT:
        switch (column) {
        case COLUMN_VALUE:
            return GetValueText(index, false);
        case COLUMN_ADDRESS: {
            bool valid = false;
            const U64 address = Register_GetNodeAddress(node, &valid);
            return valid ? Util::FormatHex(address, AddressDigits(), true, false) : QString();
        }
        default:
            // Columns without a special copy form copy what they display.
            return data(index, Qt::DisplayRole);
        }
    case Qt::DecorationRole:
        if (column != COLUMN_NAME)
            return CTableModel::data(index, role);
        switch (node->Kind) {
        case RN_CPU:
            return GUI_GetIcon(QStringLiteral("cpu2.png"));
        case RN_CPU_GROUP:
            return node->IsCpuModeItem ? QVariant() : GUI_GetIcon(QStringLiteral("cpu2.png"));
        case RN_SUB_GROUP:
        case RN_PERIPHERAL_GROUP:
            return GUI_GetIcon(QStringLiteral("folder-small-horizontal.png"));
        case RN_FIELD:
            return GUI_GetIcon(QStringLiteral("flag-small.png"));
        case RN_PERIPHERALS:
        case RN_PERIPHERAL:
            return GUI_GetIcon(QStringLiteral("memory2.png"));
        default:
            return QVariant();
        }
    case Qt::ToolTipRole:
        // Asked first, so hovering over a check box neither fills the shared tool tip nor reads a
        // register.
        if (column == COLUMN_AUTO && GetCheckState(index).isValid())
            return QString::fromLatin1(AUTO_CHECK_TOOL_TIP);
        // An empty string says that the shared tool tip has been filled; an invalid value says
        // that the row has none.
        if (FillRegisterToolTip(node))
            return QString();
        return QVariant();
    case Qt::FontRole:
        if (column == COLUMN_VALUE && node->Kind != RN_REGISTER && node->Kind != RN_FIELD)
            return GUI_GetFont(FONT_ITEM_NAME);
        return CTableModel::data(index, role);
    case Qt::TextAlignmentRole:
        if (column == COLUMN_VALUE)
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        return CTableModel::data(index, role);
    case Qt::CheckStateRole:
        return GetCheckState(index);
    case ROLE_NODE_VALUE:
        return QVariant::fromValue<U64>(GetNodeValue(node, nullptr));
    case ROLE_NODE_KIND:
        return int(node->Kind);
    case ROLE_NODE_PATH:
        return Register_GetNodePath(node);
    case ROLE_NODE_ADDRESS: {
        bool valid = false;
        const U64 address = Register_GetNodeAddress(node, &valid);
        // Address 0 is a legitimate address, so a missing one is returned as an invalid value and
        // not as 0.
        return valid ? QVariant::fromValue<U64>(address) : QVariant();
    }
    case ROLE_ENUM_TEXTS:
        if (column == COLUMN_VALUE && node->Kind == RN_FIELD && !node->EnumTexts.isEmpty())
            return node->EnumTexts;
        return QVariant();
    case ROLE_VALUE_COLUMN:
        return column == COLUMN_VALUE;
    case ROLE_TOOL_TIP_TITLE:
        return 0;
    case ROLE_GREYED:
        return IsGreyed(index);
    default:
        return CTableModel::data(index, role);
    }
}

bool CRegistersDataModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    const REGISTER_NODE *node = NodeOf(index);
    // Any state other than checked clears the flags, partially checked included.
    if (node && role == Qt::CheckStateRole && SetCheckState(index, value.toInt() == Qt::Checked))
        return true;
    if (node && role == Qt::EditRole && index.column() == COLUMN_VALUE) {
        U64 parsed = 0;
        const REGISTER_NODE *reg = RegisterValue_GetRegister(node);
        // A field's edit is carried out on its register, because only whole registers are written.
        // Text that does not parse writes nothing and goes on to the base class.
        if (reg && ParseValueText(index, value.toString(), &parsed)) {
            U64 current = 0;
            if (!GetRegisterValue(reg, &current))
                current = 0;
            const QModelIndex regIndex = FindIndexOfNode(reg);
            if (node->Kind == RN_REGISTER)
                WriteValue(regIndex, parsed, ~U64(0), 0, current);
            else
                WriteValue(regIndex, parsed, node->Mask, node->Lsb, current);
            // True says that the text was understood, not that the target took the value; the
            // outcome is kept for GetLastWriteResult.
            return true;
        }
    }
    return CTableModel::setData(index, value, role);
}

Qt::ItemFlags CRegistersDataModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags result = CTableModel::flags(index);
    const REGISTER_NODE *node = NodeOf(index);
    if (!node)
        return result;
    // All conditions must hold together: the table is not read-only, the description permits
    // writing, the row has a value of its own, and it is not greyed. A write-only register is
    // therefore editable although its value is unknown.
    if (index.column() == COLUMN_VALUE && !ReadOnly &&
        (node->Access == REGISTER_ACCESS_WRITE_ONLY || node->Access == REGISTER_ACCESS_READ_WRITE) &&
        (node->Kind == RN_REGISTER || node->Kind == RN_FIELD) && !IsGreyed(index))
        result |= Qt::ItemIsEditable;
    if (index.column() == COLUMN_AUTO && IsAutoCheckable(index))
        result |= Qt::ItemIsUserCheckable;
    return result;
}

QVariant CRegistersDataModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (section >= 0 && section < COLUMN_COUNT) {
        if (role == Qt::DisplayRole) {
            switch (section) {
            case COLUMN_NAME:
                return QStringLiteral("Name");
            case COLUMN_AUTO:
                // The column carries the selection boxes in this mode, so the heading "Auto" would
                // not fit.
                return SelectionMode ? QString() : QStringLiteral("Auto");
            case COLUMN_VALUE:
                return QStringLiteral("Value");
            case COLUMN_ADDRESS:
                return QStringLiteral("Address");
            default:
                return QStringLiteral("Description");
            }
        }
        if (role == ROLE_COLUMN_FLAGS)
            return kColumnFlags[section];
    }
    return CTableModel::headerData(section, orientation, role);
}
