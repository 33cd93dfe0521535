/*
 * Frees and copies whole subtrees of register nodes with explicit work lists, so a deep tree costs
 * heap memory, not call stack. Clone takes each node's plain fields through CopyFieldsFrom and
 * builds the Parent, Row and Children links itself.
 */
#include "views/data/RegisterNode.h"

#include <vector>

REGISTER_NODE::~REGISTER_NODE()
{
    // The parent's Children list is left as it is, so a node deleted on its own must be taken out
    // of it first.
    DeleteChildren();
}

void REGISTER_NODE::DeleteChildren()
{
    // Iterative: a subtree is freed without recursion, whatever its depth.
    std::vector<REGISTER_NODE *> pending(Children.begin(), Children.end());
    Children.clear();
    while (!pending.empty()) {
        REGISTER_NODE *node = pending.back();
        pending.pop_back();
        pending.insert(pending.end(), node->Children.begin(), node->Children.end());
        // The children are now in `pending`; left here too, the destructor's DeleteChildren would
        // free them a second time.
        node->Children.clear();
        delete node;
    }
}

// A field added to the struct must be added here as well, or clones silently get its default.
void REGISTER_NODE::CopyFieldsFrom(const REGISTER_NODE &other)
{
    Kind = other.Kind;
    Name = other.Name;
    Description = other.Description;
    Type = other.Type;
    Access = other.Access;
    RegisterCount = other.RegisterCount;
    ResetValue = other.ResetValue;
    Size = other.Size;
    IsCpuModeItem = other.IsCpuModeItem;
    GroupName = other.GroupName;
    BaseAddress = other.BaseAddress;
    DisplayName = other.DisplayName;
    AliasName = other.AliasName;
    Id = other.Id;
    AddressOffset = other.AddressOffset;
    CpuIndex = other.CpuIndex;
    AutoUpdate = other.AutoUpdate;
    Selected = other.Selected;
    WriteConstraint = other.WriteConstraint;
    ModifiedWriteValues = other.ModifiedWriteValues;
    ReadAction = other.ReadAction;
    Mask = other.Mask;
    Width = other.Width;
    Lsb = other.Lsb;
    EnumeratedValues = other.EnumeratedValues;
    EnumTexts = other.EnumTexts;
    HasDefaultEnum = other.HasDefaultEnum;
    DefaultEnum = other.DefaultEnum;
}

REGISTER_NODE *REGISTER_NODE::Clone(U64 *count) const
{
    REGISTER_NODE *copy = new REGISTER_NODE;
    copy->CopyFieldsFrom(*this);
    // Breadth by an explicit list: each pair is (original, its copy) whose children are due.
    std::vector<std::pair<const REGISTER_NODE *, REGISTER_NODE *>> pending{{this, copy}};
    // Starts at 1 for the top node: a register with three fields raises `count` by 4.
    U64 made = 1;
    while (!pending.empty()) {
        // Taken by value, since pop_back and emplace_back would invalidate a reference into the
        // vector.
        auto [original, target] = pending.back();
        pending.pop_back();
        for (const REGISTER_NODE *child : original->Children) {
            REGISTER_NODE *childCopy = new REGISTER_NODE;
            childCopy->CopyFieldsFrom(*child);
            childCopy->Parent = target;
            // Numbered from the position before the append, so the first child gets 0 whatever Row
            // the original held.
            childCopy->Row = U32(target->Children.size());
            target->Children.append(childCopy);
            pending.emplace_back(child, childCopy);
            ++made;
        }
    }
    if (count)
        *count += made;
    return copy;
}

U64 Register_MaxValueOfWidth(U64 bits)
{
    switch (bits) {
    case 8:
        return 0xFF;
    case 16:
        return 0xFFFF;
    case 32:
        return 0xFFFFFFFFu;
    default:
        return ~U64(0);
    }
}
