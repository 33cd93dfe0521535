#pragma once

// The item model of the register tree: CPU register groups from CPU register files and
// peripherals from CMSIS-SVD files, loaded from a list of description files, searched by
// name, path and core register index. Copies share the source's tree and keep it alive:
// clearing or reloading one model gives it a tree of its own and never frees nodes another
// model still shows. GUI thread only.

#include "foundation/Types.h"
#include "views/data/RegisterTree.h"

#include <QAbstractItemModel>
#include <QStringList>

#include <memory>

class CRegistersDataModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    using REGISTER_NODE = ::REGISTER_NODE;

    enum COLUMNS : int
    {
        COLUMN_NAME = 0,
        COLUMN_COUNT = 5,
    };
    enum : int
    {
        MAX_INDEX_DEPTH = 100, // FindIndexOfNode gives up below this many levels
    };

    explicit CRegistersDataModel(QObject *parent = nullptr);
    // A model on the source's tree (shared, not copied); SelectionMode and FieldDisplayFormat
    // are taken over, ReadOnly is not.
    CRegistersDataModel(QObject *parent, const CRegistersDataModel &source);
    ~CRegistersDataModel() override;

    // The main window's first register window's model (the tree of the loaded core).
    static CRegistersDataModel *GetMainModel();

    // ---- Loading
    // Reads the files (each by the CPU register reader, then the SVD reader). When every file
    // loaded before is still listed, only the new ones are read; otherwise the tree is rebuilt.
    void LoadDescriptionFiles(const QStringList &files);
    // Resets the model around DeleteAllNodes.
    void Clear();
    // Lets go of the tree: it is freed once no copy shows it any more.
    void DeleteAllNodes();
    // Takes over another model's tree, selection mode and field display format.
    void CopyToExceptionModel(CRegistersDataModel *target) const;
    // The width in bits of nodes whose parent gives none: the core's register width; 32
    // while no core is loaded, unless set.
    U32 GetRegisterWidth() const;
    void SetRegisterWidth(U32 bits) { m_RegisterWidth = bits; }

    // ---- Lookups
    REGISTER_NODE *FindNodeByName(const QString &text, int caseSensitivity) const;
    // The register whose name, alias, display name or id (or, below "Peripherals", whose full
    // path) equals the text; of several candidates the one entered first. Null when none.
    REGISTER_NODE *FindRegisterByName(const QString &text, int caseSensitivity) const;
    QModelIndex FindIndexByName(const QString &text, int caseSensitivity) const;
    QModelIndex FindIndexOfNode(const REGISTER_NODE *node) const;
    U64 GetNodeAddress(const REGISTER_NODE *node, bool *valid) const;
    QStringList GetCpuRegisterNames(U32 cpuIndex) const;
    QList<REGISTER_NODE *> CollectRegisters(REGISTER_NODE *node, bool all) const;
    bool IsCpuIndexRegister(const REGISTER_NODE *node) const;
    QString GetNodePath(const REGISTER_NODE *node) const;

    const QList<REGISTER_NODE *> &GetTopNodes() const { return m_Tree->TopNodes; }
    const QStringList &GetLoadedFiles() const { return m_Tree->LoadedFiles; }
    const REGISTER_TREE *GetTree() const { return m_Tree.get(); }

    U8 SelectionMode = 0;
    U8 ReadOnly = 0;
    U8 FieldDisplayFormat = 2; // binary

    // ---- QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    static REGISTER_NODE *NodeOf(const QModelIndex &index);

    // Never null; shared with the copies made from this model.
    std::shared_ptr<REGISTER_TREE> m_Tree;
    U32 m_RegisterWidth = 0; // 0: the core's
};
