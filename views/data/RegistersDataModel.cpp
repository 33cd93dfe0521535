#include "views/data/RegistersDataModel.h"

#include "device/CorePluginHost.h"
#include "views/data/RegisterReader.h"

#include <algorithm>

CRegistersDataModel::CRegistersDataModel(QObject *parent)
    : QAbstractItemModel(parent), m_Tree(std::make_shared<REGISTER_TREE>())
{}

CRegistersDataModel::CRegistersDataModel(QObject *parent, const CRegistersDataModel &source)
    : QAbstractItemModel(parent), SelectionMode(source.SelectionMode),
      FieldDisplayFormat(source.FieldDisplayFormat), m_Tree(source.m_Tree),
      m_RegisterWidth(source.m_RegisterWidth)
{}

CRegistersDataModel::~CRegistersDataModel() = default;

U32 CRegistersDataModel::GetRegisterWidth() const
{
    if (m_RegisterWidth)
        return m_RegisterWidth;
    const U32 bytes = Core::IsInitialized() ? Core::GetStaticInfo().RegSize : 0;
    return bytes ? bytes * 8 : 32;
}

// ---- Loading

void CRegistersDataModel::LoadDescriptionFiles(const QStringList &files)
{
    beginResetModel();
    const bool onlyAdded = std::all_of(m_Tree->LoadedFiles.begin(), m_Tree->LoadedFiles.end(),
                                       [&](const QString &file) { return files.contains(file); });
    QStringList toRead = files;
    // A tree other models still show is never changed under them: adding files to it builds
    // a new tree from every file.
    if (onlyAdded && m_Tree.use_count() == 1) {
        toRead.removeIf([&](const QString &file) { return m_Tree->LoadedFiles.contains(file); });
    } else {
        DeleteAllNodes();
    }
    const U32 width = GetRegisterWidth();
    for (const QString &file : toRead) {
        REGISTER_FILE opened;
        RegisterReader_OpenFile(&opened, file);
        RegisterReader_ReadCpuRegisters(m_Tree.get(), opened, width);
        RegisterReader_ReadSvd(m_Tree.get(), opened, width);
    }
    RegisterTree_Finish(m_Tree.get());
    m_Tree->LoadedFiles = files;
    endResetModel();
}

void CRegistersDataModel::Clear()
{
    beginResetModel();
    DeleteAllNodes();
    endResetModel();
}

void CRegistersDataModel::DeleteAllNodes()
{
    m_Tree = std::make_shared<REGISTER_TREE>();
}

void CRegistersDataModel::CopyToExceptionModel(CRegistersDataModel *target) const
{
    if (!target || target == this)
        return;
    target->beginResetModel();
    target->m_Tree = m_Tree;
    target->m_RegisterWidth = m_RegisterWidth;
    target->SelectionMode = SelectionMode;
    target->FieldDisplayFormat = FieldDisplayFormat;
    target->endResetModel();
}

// ---- Lookups

CRegistersDataModel::REGISTER_NODE *CRegistersDataModel::FindNodeByName(const QString &text,
                                                                        int caseSensitivity) const
{
    return RegisterTree_FindNode(m_Tree.get(), text, caseSensitivity);
}

CRegistersDataModel::REGISTER_NODE *CRegistersDataModel::FindRegisterByName(const QString &text,
                                                                            int caseSensitivity) const
{
    return RegisterTree_FindRegister(m_Tree.get(), text, caseSensitivity);
}

QModelIndex CRegistersDataModel::FindIndexByName(const QString &text, int caseSensitivity) const
{
    return FindIndexOfNode(FindNodeByName(text, caseSensitivity));
}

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
    return createIndex(int(node->Row), COLUMN_NAME, const_cast<REGISTER_NODE *>(node));
}

U64 CRegistersDataModel::GetNodeAddress(const REGISTER_NODE *node, bool *valid) const
{
    return Register_GetNodeAddress(node, valid);
}

QStringList CRegistersDataModel::GetCpuRegisterNames(U32 cpuIndex) const
{
    return RegisterTree_GetCpuRegisterNames(m_Tree.get(), cpuIndex);
}

QList<CRegistersDataModel::REGISTER_NODE *> CRegistersDataModel::CollectRegisters(REGISTER_NODE *node,
                                                                                  bool all) const
{
    return Register_CollectRegisters(node, all);
}

bool CRegistersDataModel::IsCpuIndexRegister(const REGISTER_NODE *node) const
{
    return Register_IsCpuIndexRegister(node);
}

QString CRegistersDataModel::GetNodePath(const REGISTER_NODE *node) const
{
    return node ? Register_GetNodePath(node) : QString();
}

// ---- QAbstractItemModel

CRegistersDataModel::REGISTER_NODE *CRegistersDataModel::NodeOf(const QModelIndex &index)
{
    return index.isValid() ? static_cast<REGISTER_NODE *>(index.internalPointer()) : nullptr;
}

QModelIndex CRegistersDataModel::index(int row, int column, const QModelIndex &parent) const
{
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

QVariant CRegistersDataModel::data(const QModelIndex &index, int role) const
{
    const REGISTER_NODE *node = NodeOf(index);
    if (!node || role != Qt::DisplayRole || index.column() != COLUMN_NAME)
        return QVariant();
    return Register_GetDisplayName(node);
}
