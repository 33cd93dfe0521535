#pragma once

// One node of the register tree: the "CPU" and "Peripherals" top-level nodes, CPU groups,
// sub-groups, peripheral groups, peripherals, registers and bit fields. Every kind uses the
// common head; the group part, the peripheral part, the register part and the field part are
// meaningful only for the kinds named beside them (one record for all kinds keeps copying and
// freeing in one place).
//
// A node owns its children: deleting a node deletes its subtree.

#include "foundation/Types.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// Node kinds; other windows compare these numbers.
enum REGISTER_NODE_KIND : U32
{
    RN_DEVICE = 1,           // device-level defaults of an SVD file; never in the tree
    RN_CPU = 2,              // top-level "CPU"
    RN_CPU_GROUP = 3,        // a group of a CPU register file
    RN_SUB_GROUP = 4,        // a group a register's group name creates inside its parent
    RN_REGISTER = 6,         // a register
    RN_FIELD = 7,            // a bit field of a register
    RN_PERIPHERALS = 8,      // top-level "Peripherals"
    RN_PERIPHERAL_GROUP = 9, // the peripherals that share a group name
    RN_PERIPHERAL = 10,      // a peripheral
};

// Access of a node's values (the values of the AT_ script constants).
enum REGISTER_ACCESS : U32
{
    REGISTER_ACCESS_READ_ONLY = 0,
    REGISTER_ACCESS_WRITE_ONLY = 1,
    REGISTER_ACCESS_READ_WRITE = 2,
};

// Side effect of reading a register or field.
enum READ_ACTION : U32
{
    READ_ACTION_NONE = 0,
    READ_ACTION_SET = 1,
    READ_ACTION_CLEAR = 2,
    READ_ACTION_MODIFY = 3,
    READ_ACTION_MODIFY_EXTERNAL = 4,
};

// What a write does to the bits written.
enum MODIFIED_WRITE_VALUES : U32
{
    MWV_MODIFY = 0,
    MWV_ONE_TO_CLEAR = 1,
    MWV_ONE_TO_SET = 2,
    MWV_ONE_TO_TOGGLE = 3,
    MWV_ZERO_TO_CLEAR = 4,
    MWV_ZERO_TO_SET = 5,
    MWV_ZERO_TO_TOGGLE = 6,
    MWV_CLEAR = 7,
    MWV_SET = 8,
};

enum : U32
{
    REGISTER_NO_CPU_INDEX = 0xFFFFFFFFu, // a register that is no core register
    REGISTER_DEFAULT_TYPE = 10,          // unsigned long long, the C base-type code of a new node
};

struct WRITE_CONSTRAINT
{
    U8 WriteAsRead = 0;
    U8 UseEnumeratedValues = 0;
    U64 Minimum = 0;
    U64 Maximum = 0;
};

struct ENUM_VALUE
{
    U64 Value = 0;
    QString Name;
    QString Description;
};

struct REGISTER_NODE
{
    REGISTER_NODE() = default;
    explicit REGISTER_NODE(U32 kind) : Kind(kind) {}
    ~REGISTER_NODE();
    REGISTER_NODE(const REGISTER_NODE &) = delete;
    REGISTER_NODE &operator=(const REGISTER_NODE &) = delete;

    // A deep copy: every field, copies of the children; the copy has no parent and row 0.
    // `count` (may be null) is raised by the number of nodes made.
    REGISTER_NODE *Clone(U64 *count = nullptr) const;
    // Copies every field except Parent, Row and Children.
    void CopyFieldsFrom(const REGISTER_NODE &other);
    // Deletes the children and empties the list.
    void DeleteChildren();

    // ---- Head (every kind)
    U32 Kind = 0;
    QString Name;
    QString Description;
    U32 Type = REGISTER_DEFAULT_TYPE;
    U32 Access = REGISTER_ACCESS_READ_WRITE;
    U32 Row = 0;
    U32 RegisterCount = 0; // registers in the subtree; a register counts one, its fields nothing
    REGISTER_NODE *Parent = nullptr;
    QList<REGISTER_NODE *> Children; // owned, in display order

    // ---- Group part (every kind but fields)
    U64 ResetValue = 0;
    U64 Size = 0; // bits
    U8 IsCpuModeItem = 0;

    // ---- Peripheral part
    QString GroupName; // also a register's sub-group name
    U64 BaseAddress = 0;

    // ---- Register part
    QString DisplayName;
    QString AliasName;
    QString Id; // system-register name; empty = read by CpuIndex
    U64 AddressOffset = 0;
    U32 CpuIndex = REGISTER_NO_CPU_INDEX;
    U8 AutoUpdate = 0;
    U8 Selected = 0;

    // ---- Register and field
    WRITE_CONSTRAINT WriteConstraint;
    U32 ModifiedWriteValues = MWV_MODIFY;
    U32 ReadAction = READ_ACTION_NONE;

    // ---- Field part
    U64 Mask = 0;
    U8 Width = 0;
    U8 Lsb = 0;
    QMap<U64, ENUM_VALUE> EnumeratedValues;
    QStringList EnumTexts; // one per enumerated value with a value, in reading order
    // The name of every value no other enumerated value names (isDefault); empty = none.
    bool HasDefaultEnum = false;
    ENUM_VALUE DefaultEnum;
};

// The all-ones value of a width in bits: 8, 16 and 32 bits, else all 64 bits.
U64 Register_MaxValueOfWidth(U64 bits);
