#pragma once

// A register tree loaded from a list of description files (CPU register files and CMSIS-SVD
// files) with its lookups by name, path and core register index. Copies share the tree and keep
// it alive: clearing or reloading one holder gives it a tree of its own and never frees nodes
// another still uses. No Qt model here, so it also serves programs without a GUI (the register
// names of the loaded core). Not thread-safe by itself.

#include "foundation/Types.h"
#include "views/data/RegisterTree.h"

#include <QStringList>

#include <memory>

class CRegisterDescriptions
{
public:
    using REGISTER_NODE = ::REGISTER_NODE;

    CRegisterDescriptions();
    virtual ~CRegisterDescriptions();
    CRegisterDescriptions(const CRegisterDescriptions &other) = default;
    CRegisterDescriptions &operator=(const CRegisterDescriptions &other) = default;

    // Reads the files (each by the CPU register reader, then the SVD reader). When every file
    // loaded before is still listed, only the new ones are read; otherwise the tree is rebuilt.
    void ReadDescriptionFiles(const QStringList &files);
    // Lets go of the tree: it is freed once no copy shows it any more.
    virtual void DeleteAllNodes();
    // The width in bits of nodes whose parent gives none: the core's register width; 32
    // while no core is loaded, unless set.
    U32 GetRegisterWidth() const;
    void SetRegisterWidth(U32 bits) { m_RegisterWidth = bits; }

    REGISTER_NODE *FindNodeByName(const QString &text, int caseSensitivity) const;
    // The register whose name, alias, display name or id (or, below "Peripherals", whose full
    // path) equals the text; of several candidates the one entered first. Null when none.
    REGISTER_NODE *FindRegisterByName(const QString &text, int caseSensitivity) const;
    U64 GetNodeAddress(const REGISTER_NODE *node, bool *valid) const;
    QStringList GetCpuRegisterNames(U32 cpuIndex) const;
    QList<REGISTER_NODE *> CollectRegisters(REGISTER_NODE *node, bool all) const;
    bool IsCpuIndexRegister(const REGISTER_NODE *node) const;
    QString GetNodePath(const REGISTER_NODE *node) const;

    const QList<REGISTER_NODE *> &GetTopNodes() const { return m_Tree->TopNodes; }
    const QStringList &GetLoadedFiles() const { return m_Tree->LoadedFiles; }
    const REGISTER_TREE *GetTree() const { return m_Tree.get(); }

protected:
    // Never null; shared with the copies.
    std::shared_ptr<REGISTER_TREE> m_Tree;
    U32 m_RegisterWidth = 0; // 0: the core's
};
