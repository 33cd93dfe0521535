/*
 * Builds the register tree, indexes it by text and searches it. Registers are linked in one by
 * one, and a finishing pass then sets rows, parents and register counts and rebuilds the search
 * index. Text lookups see nothing before that pass, and a later change to names or structure needs
 * it again. A lookup hashes the text, takes the nodes under that hash and compares their real
 * names, so the indexing and the comparison must derive their keys in the same way. The maps by
 * kind and by core register index are filled as registers are added, and the finishing pass leaves
 * them as they are.
 */
#include "views/data/RegisterTree.h"

#include "foundation/TextUtil.h"

#include <QVarLengthArray>

#include <algorithm>
#include <vector>

REGISTER_TREE::~REGISTER_TREE()
{
    // The two lists own their nodes, so a node must not be in both or it would be deleted twice.
    // The hashes hold plain pointers to the same nodes and free nothing.
    qDeleteAll(TopNodes);
    qDeleteAll(Detached);
}

namespace {

// Name, path, and for registers display name, alias and id, each when set.
QStringList SearchKeys(const REGISTER_NODE *node, const QString &path)
{
    // The path comes from the caller, so that indexing can pass the one it has already joined
    // while a lookup builds it from the parents. Both must be equal, or an indexed node would fail
    // the comparison.
    QStringList keys;
    if (!node->Name.isEmpty())
        keys.append(node->Name);
    if (!path.isEmpty())
        keys.append(path);
    if (node->Kind == RN_REGISTER) {
        for (const QString *text : {&node->DisplayName, &node->AliasName, &node->Id})
            if (!text->isEmpty())
                keys.append(*text);
        // A register of a cluster ("INFO.PART") is also found by its own name, as before its
        // cluster's name went in front, where no other register has that name.
        if (const qsizetype dot = node->Name.lastIndexOf(QLatin1Char('.'));
            dot >= 0 && dot + 1 < node->Name.size())
            keys.append(node->Name.mid(dot + 1));
    }
    return keys;
}

} // namespace

// ---- Building

REGISTER_NODE *RegisterTree_FindChildByName(REGISTER_NODE *parent, U32 kind, const QString &text)
{
    std::vector<REGISTER_NODE *> pending{parent};
    while (!pending.empty()) {
        REGISTER_NODE *current = pending.back();
        pending.pop_back();
        // All direct children are tested before any of their subtrees. A match that is the second
        // child therefore wins over one nested in the first child.
        for (REGISTER_NODE *child : current->Children)
            if (child->Kind == kind && child->Name.compare(text, Qt::CaseInsensitive) == 0)
                return child;
        // Pushed in reverse because the stack is taken from its end, so the first child is visited
        // next.
        pending.insert(pending.end(), current->Children.rbegin(), current->Children.rend());
    }
    return nullptr;
}

void RegisterTree_AddRegister(REGISTER_TREE *tree, REGISTER_NODE *reg, REGISTER_NODE *parent)
{
    if (!reg->GroupName.isEmpty()) {
        // The search ignores case and covers all descendants, so "Timer" and "TIMER" share one
        // sub-group, which keeps the spelling that came first.
        REGISTER_NODE *group = RegisterTree_FindChildByName(parent, RN_SUB_GROUP, reg->GroupName);
        if (!group) {
            group = new REGISTER_NODE(RN_SUB_GROUP);
            group->Name = reg->GroupName;
            group->Size = parent->Size;
            group->Parent = parent;
            parent->Children.append(group);
        }
        // From here on the sub-group stands in for the parent, also in the kind test for the core
        // register index below.
        parent = group;
    }
    // The parent has to be set before the core register test below, which looks at the parent's
    // kind.
    reg->Parent = parent;
    parent->Children.append(reg);
    tree->NodesByKind[RN_REGISTER].insert(reg->Name, reg);
    // Different registers may share an index; the check only keeps the same register from being
    // entered twice.
    if ((parent->Kind == RN_CPU_GROUP || parent->Kind == RN_SUB_GROUP) && Register_IsCpuIndexRegister(reg) &&
        !tree->CpuIndexMap.contains(reg->CpuIndex, reg))
        tree->CpuIndexMap.insert(reg->CpuIndex, reg);
}

namespace {

// Parents, rows and register counts below `top`, without recursion.
void SetParents(REGISTER_NODE *top)
{
    std::vector<REGISTER_NODE *> order{top}; // parents before their children
    // Walked by index because push_back may move the vector's storage, which would invalidate an
    // iterator.
    for (size_t i = 0; i < order.size(); ++i) {
        REGISTER_NODE *node = order[i];
        for (qsizetype row = 0; row < node->Children.size(); ++row) {
            REGISTER_NODE *child = node->Children[row];
            child->Parent = node;
            child->Row = U32(row);
            order.push_back(child);
        }
    }
    // Going backwards, children come before their parents, so each sum uses finished counts. A
    // group with two registers and a sub-group of three counts 5.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        REGISTER_NODE *node = *it;
        if (node->Kind == RN_REGISTER) {
            // A register counts as one whatever fields it has.
            node->RegisterCount = 1;
        } else {
            U32 count = 0;
            for (const REGISTER_NODE *child : node->Children)
                count += child->RegisterCount;
            node->RegisterCount = count;
        }
    }
}

// The node under the hash of each key in lower case and as written, once per hash.
void IndexNode(REGISTER_TREE *tree, REGISTER_NODE *node, const QString &path)
{
    QVarLengthArray<U32, 10> hashes;
    for (const QString &key : SearchKeys(node, path))
        for (U32 hash : {Util::HashString(key.toLower()), Util::HashString(key)})
            if (!hashes.contains(hash))
                hashes.append(hash);
    for (U32 hash : hashes)
        tree->SearchIndex.insert(hash, node);
}

// Children (each with its subtree) before the node itself; fields are not indexed. Paths are
// built on the way down, one join per node.
void IndexSubtree(REGISTER_TREE *tree, REGISTER_NODE *top)
{
    struct PENDING
    {
        REGISTER_NODE *Node;
        bool ChildrenDone;
        QString Path;
    };
    std::vector<PENDING> stack;
    stack.push_back({top, false, Register_GetDisplayName(top)});
    while (!stack.empty()) {
        // Each entry is seen twice: first to push its children, then, once they are all done, to
        // be indexed itself. A child is thus entered before its ancestors and is tried before them
        // when both answer to the same text.
        if (stack.back().ChildrenDone) {
            const PENDING entry = std::move(stack.back());
            stack.pop_back();
            IndexNode(tree, entry.Node, entry.Path);
            continue;
        }
        // The flag is set and the node and path are copied out before the pushes below, since
        // push_back changes which entry is last and may move them all.
        stack.back().ChildrenDone = true;
        REGISTER_NODE *node = stack.back().Node;
        const QString path = stack.back().Path;
        for (auto it = node->Children.rbegin(); it != node->Children.rend(); ++it)
            if ((*it)->Kind != RN_FIELD)
                stack.push_back({*it, false, path + QLatin1Char('.') + Register_GetDisplayName(*it)});
    }
}

} // namespace

void RegisterTree_Finish(REGISTER_TREE *tree)
{
    for (qsizetype i = 0; i < tree->TopNodes.size(); ++i) {
        tree->TopNodes[i]->Row = U32(i);
        // The null parent is what ends the upward walks that build a path or look for the top
        // node.
        tree->TopNodes[i]->Parent = nullptr;
    }
    for (REGISTER_NODE *top : tree->TopNodes)
        SetParents(top);
    // Built afresh: each node is entered under each of its hashes exactly once.
    tree->SearchIndex.clear();
    for (REGISTER_NODE *top : tree->TopNodes)
        IndexSubtree(tree, top);
}

// ---- Lookups

namespace {

bool MatchesKey(const REGISTER_NODE *node, const QString &text, Qt::CaseSensitivity cs)
{
    const QStringList keys = Register_GetSearchKeys(node);
    return std::any_of(keys.begin(), keys.end(),
                       [&](const QString &key) { return key.compare(text, cs) == 0; });
}

// Among several candidates a peripheral's register is found only by its full path, since a
// plain register name recurs in many peripherals.
bool Matches(const REGISTER_NODE *node, const QString &text, Qt::CaseSensitivity cs)
{
    // With a RELOAD in both TIMER0 and TIMER1, "RELOAD" finds neither while the full path finds
    // the right one. If a tree has just one node under that hash, the short name is enough.
    const REGISTER_NODE *top = Register_GetTopNode(node);
    if (top && top->Kind == RN_PERIPHERALS)
        return Register_GetNodePath(node).compare(text, cs) == 0;
    return MatchesKey(node, text, cs);
}

// Every candidate's text is compared, also when it is the only one with the hash: a text that
// merely hashes alike must not find a register. Candidates are tried oldest first.
REGISTER_NODE *Find(const REGISTER_TREE *tree, const QString &text, int caseSensitivity, bool registersOnly)
{
    if (!tree || text.isEmpty())
        return nullptr;
    const bool exact = caseSensitivity == REGISTER_CASE_EXACT;
    // Nodes are indexed under their keys both in lower case and as written, which serves both
    // modes. An exact search for "r0" still reaches a register named "R0" through its lower-case
    // hash, and the comparison then refuses it.
    const U32 hash = Util::HashString(exact ? text : text.toLower());
    const QList<REGISTER_NODE *> newestFirst = tree->SearchIndex.values(hash);
    const Qt::CaseSensitivity cs = exact ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // The candidates are counted before the restriction to registers, so a node of another kind
    // under the same hash is enough to lead to the stricter test below.
    if (newestFirst.size() == 1) {
        REGISTER_NODE *only = newestFirst.first();
        const bool kindFits = !registersOnly || only->Kind == RN_REGISTER;
        return kindFits && MatchesKey(only, text, cs) ? only : nullptr;
    }
    for (auto it = newestFirst.rbegin(); it != newestFirst.rend(); ++it) {
        REGISTER_NODE *node = *it;
        if (registersOnly && node->Kind != RN_REGISTER)
            continue;
        if (Matches(node, text, cs))
            return node;
    }
    return nullptr;
}

} // namespace

REGISTER_NODE *RegisterTree_FindNode(const REGISTER_TREE *tree, const QString &text, int caseSensitivity)
{
    return Find(tree, text, caseSensitivity, false);
}

REGISTER_NODE *RegisterTree_FindRegister(const REGISTER_TREE *tree, const QString &text, int caseSensitivity)
{
    return Find(tree, text, caseSensitivity, true);
}

QStringList RegisterTree_GetCpuRegisterNames(const REGISTER_TREE *tree, U32 cpuIndex)
{
    QStringList names;
    if (!tree)
        return names;
    // A register added later for the same index hides the earlier ones here.
    const REGISTER_NODE *reg = tree->CpuIndexMap.value(cpuIndex, nullptr); // the newest entry
    if (!reg)
        return names;
    if (!reg->Name.isEmpty())
        names.append(reg->Name);
    if (!reg->AliasName.isEmpty())
        names.append(reg->AliasName);
    return names;
}

QString Register_GetDisplayName(const REGISTER_NODE *node)
{
    return node->Kind == RN_REGISTER && !node->DisplayName.isEmpty() ? node->DisplayName : node->Name;
}

QString Register_GetNodePath(const REGISTER_NODE *node)
{
    QStringList names;
    for (const REGISTER_NODE *n = node; n; n = n->Parent)
        names.prepend(Register_GetDisplayName(n));
    return names.join(QLatin1Char('.'));
}

QStringList Register_GetSearchKeys(const REGISTER_NODE *node)
{
    return SearchKeys(node, Register_GetNodePath(node));
}

U64 Register_GetNodeAddress(const REGISTER_NODE *node, bool *valid)
{
    bool found = false;
    U64 address = 0;
    // A field has its register's address; its bit position adds nothing.
    if (node && node->Kind == RN_FIELD)
        node = node->Parent;
    if (node && node->Kind == RN_PERIPHERAL) {
        address = node->BaseAddress;
        found = true;
    } else if (node && node->Kind == RN_REGISTER && node->Parent && node->Parent->Kind == RN_PERIPHERAL) {
        // Base 0x40001000 and offset 0x504 give 0x40001504. A register with any other kind of
        // parent is reported as having no address.
        address = node->Parent->BaseAddress + node->AddressOffset;
        found = true;
    }
    if (valid)
        *valid = found;
    return address;
}

bool Register_IsCpuIndexRegister(const REGISTER_NODE *node)
{
    // A register without a parent passes too, so the answer is reliable only once the register has
    // been linked into the tree.
    return node && node->Kind == RN_REGISTER && node->Id.isEmpty() &&
           !(node->Parent && node->Parent->Kind == RN_PERIPHERAL);
}

QList<REGISTER_NODE *> Register_CollectRegisters(REGISTER_NODE *node, bool all)
{
    QList<REGISTER_NODE *> registers;
    if (!node)
        return registers;
    if (node->Kind == RN_REGISTER) {
        registers.append(node);
        return registers;
    }
    // Without `all`, a peripheral or a top-level node yields an empty list.
    if (!all && node->Kind != RN_CPU_GROUP && node->Kind != RN_SUB_GROUP)
        return registers;
    std::vector<REGISTER_NODE *> pending(node->Children.rbegin(), node->Children.rend());
    while (!pending.empty()) {
        REGISTER_NODE *child = pending.back();
        pending.pop_back();
        // A register is never descended into, so its fields stay out. Without `all`, nested
        // sub-groups are skipped and only direct registers are taken.
        if (child->Kind == RN_REGISTER)
            registers.append(child);
        else if (all)
            pending.insert(pending.end(), child->Children.rbegin(), child->Children.rend());
    }
    return registers;
}

const REGISTER_NODE *Register_GetTopNode(const REGISTER_NODE *node)
{
    while (node && node->Parent)
        node = node->Parent;
    return node;
}
