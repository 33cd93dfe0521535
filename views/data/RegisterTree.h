#pragma once

// The register tree that the description files build, with its containers: the nodes by kind
// and name, the core-register index and the text-hash search index. A tree is shared by every
// model that shows it (through std::shared_ptr), and it frees its nodes when the last of them
// lets go, so clearing or reloading one model never frees nodes that another still shows.
// GUI thread only; the tree has no lock.

#include "views/data/RegisterNode.h"

#include <QHash>
#include <QList>
#include <QMultiHash>
#include <QString>
#include <QStringList>

struct REGISTER_TREE
{
    REGISTER_TREE() = default;
    ~REGISTER_TREE();
    REGISTER_TREE(const REGISTER_TREE &) = delete;
    REGISTER_TREE &operator=(const REGISTER_TREE &) = delete;

    // Kind → name → nodes. One entry each for kinds 1, 2 and 8; several per name for kinds 3
    // and 6 and for peripherals derived under an existing name (values() gives the newest
    // first, value() the newest).
    QHash<U32, QMultiHash<QString, REGISTER_NODE *>> NodesByKind;
    QList<REGISTER_NODE *> TopNodes;              // owned: "CPU" and/or "Peripherals"
    QMultiHash<U32, REGISTER_NODE *> CpuIndexMap; // core register index → registers
    QMultiHash<U32, REGISTER_NODE *> SearchIndex; // text hash → nodes
    QStringList LoadedFiles;
    // Owned nodes outside the tree: the device template and the children that regrouping
    // took out of the tree.
    QList<REGISTER_NODE *> Detached;
};

// ---- Building (the readers)

// The first descendant of `parent` of `kind` whose name equals `text` ignoring case: direct
// children first, then the children's subtrees in order. Null when none.
REGISTER_NODE *RegisterTree_FindChildByName(REGISTER_NODE *parent, U32 kind, const QString &text);
// Puts a register below `parent` (in a sub-group of its group name when it has one) and enters
// it by kind and name and, for a core register of a CPU group, by its core register index.
void RegisterTree_AddRegister(REGISTER_TREE *tree, REGISTER_NODE *reg, REGISTER_NODE *parent);
// Rows, parents and register counts of the whole tree, then the search index.
void RegisterTree_Finish(REGISTER_TREE *tree);

// ---- Lookups

enum REGISTER_CASE : int
{
    REGISTER_CASE_IGNORE = 0,
    REGISTER_CASE_EXACT = 1,
};

// The node (any kind but fields) whose search key or, below "Peripherals", whose path equals
// `text`; of several the one indexed first. Null when none.
REGISTER_NODE *RegisterTree_FindNode(const REGISTER_TREE *tree, const QString &text, int caseSensitivity);
// The same restricted to registers.
REGISTER_NODE *RegisterTree_FindRegister(const REGISTER_TREE *tree, const QString &text, int caseSensitivity);
// The register entered last for a core register index: its name and its alias, each when set.
QStringList RegisterTree_GetCpuRegisterNames(const REGISTER_TREE *tree, U32 cpuIndex);
// The displayed name: a register's display name when set, else the name.
QString Register_GetDisplayName(const REGISTER_NODE *node);
// The display names from the top-level node down to the node, joined with ".".
QString Register_GetNodePath(const REGISTER_NODE *node);
// The texts a node is found by: name, path, and for registers display name, alias and id.
QStringList Register_GetSearchKeys(const REGISTER_NODE *node);
// A peripheral's base address, a peripheral register's address, a field's register's address;
// 0 with *valid false for anything else.
U64 Register_GetNodeAddress(const REGISTER_NODE *node, bool *valid);
// A register read and written by its core register index: its parent is no peripheral and it
// has no id.
bool Register_IsCpuIndexRegister(const REGISTER_NODE *node);
// Registers of a node: a register itself; a CPU group's or sub-group's registers; with `all`
// every register below the node. Tree order.
QList<REGISTER_NODE *> Register_CollectRegisters(REGISTER_NODE *node, bool all);
// The top-level ancestor (the node itself for a top-level node).
const REGISTER_NODE *Register_GetTopNode(const REGISTER_NODE *node);
