/*
 * Builds the children of a debugger value on demand and derives the names and C paths that
 * designate them. GetChild picks a maker by the type's shape, keeps the result in the Children map
 * under its index and makes this symbol its parent; FindMember reaches nested members by repeated
 * GetChild calls. Elements, rows and union members get locations relative to the parent, and
 * BuildExpression follows the parent links upward to write the path. Debug entries are read under
 * ELF_ModelMutex, which is released before a child symbol is built.
 */
#include "expr/SymbolMembers.h"

#include "expr/ExprServices.h"
#include "expr/Symbol.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/ScopeQueries.h"
#include "program/model/queries/SymAttributes.h"
#include "program/reader/dwarf/DwarfAttributes.h"
#include "program/reader/dwarf/DwarfNavigation.h"
#include "program/reader/dwarf/DwarfTypes.h"
#include "program/reader/handles/SymHandleAccess.h"
#include "program/reader/handles/SymNames.h"

#include <libdwarf/dwarf.h>

#include <mutex>

namespace {

// A null entry gives handle 0, the value the callers test for "nothing found".
ELF_SYM_HANDLE HandleOf(Dwarf_Die die)
{
    return die ? ELFAPI_GetDieHandle(ELFAPI_GetFileOfDie(die), die) : 0;
}

// The single piece holds an offset from the parent's location or from the parent's value, as the
// kind says, not an absolute address.
ELF_SYM_LOC RelativeLocation(U32 kind, U64 offset)
{
    ELF_SYM_LOC location = ElfLoc_Empty();
    location.Count = 1;
    location.Pieces[0].Kind = kind;
    location.Pieces[0].Offset = I64(offset);
    return location;
}

// Keeps the path together in front of a postfix operator: "(*p).m" selects a member of the target,
// while "*p.m" would apply the dot to p first. An empty path stays empty instead of becoming "()".
QString Parenthesized(const QString &path)
{
    return path.isEmpty() ? path : QLatin1Char('(') + path + QLatin1Char(')');
}

} // namespace

// The entry that holds the members of a type: the type itself, else its definition, else
// the entry its specification names.
Dwarf_Die Symbol_GetMemberOwner(Dwarf_Die type)
{
    if (!type || ELFAPI_GetMemberCount(type) > 0)
        return type;
    if (Dwarf_Die definition = ELFAPI_GetDefinition(type);
        definition && ELFAPI_GetMemberCount(definition) > 0)
        return definition;
    if (Dwarf_Die spec = ELFAPI_GetAttrDie(type, DW_AT_specification);
        spec && ELFAPI_GetMemberCount(spec) > 0)
        return spec;
    // No candidate has members, so the type itself goes back; the result is null only for a null
    // type.
    return type;
}

// The resolved type of a debug-information handle (typedefs and qualifiers followed). The
// caller holds ELF_ModelMutex.
Dwarf_Die Symbol_GetResolvedType(ELF_SYM_HANDLE handle)
{
    Dwarf_Die die = ELFAPI_GetDieOfHandle(handle);
    return die ? ELFAPI_GetUnderlyingType(die, 1) : nullptr;
}

// Splits a flat index in row-major order, the last dimension running fastest. For dimensions 2 and
// 3 and index 5, the first step has 3 elements after it and gives 5 / 3 = 1, the second gives 5 %
// 3 = 2, so the text is "[1][2]".
QString Symbol_GetIndexText(U64 index, const CTypeDecl &arrayType)
{
    const U64 count =
        std::min<U64>(arrayType.ArrayInfo[CTypeDecl::ARRAY_DIMENSION_COUNT], CTypeDecl::ARRAY_MAX_DIMENSIONS);
    QString text;
    for (U64 j = 0; j < count; j++) {
        U64 after = 1;
        // A dimension of 0 counts as 1 here; as a factor of 0 it would make the division below
        // divide by zero.
        for (U64 k = j + 1; k < count; k++)
            after *= std::max<U64>(arrayType.ArrayInfo[CTypeDecl::ARRAY_FIRST_DIMENSION + k], 1);
        const U64 dimension = arrayType.ArrayInfo[CTypeDecl::ARRAY_FIRST_DIMENSION + j];
        // A dimension of 0 has no bound to wrap at: index 7 over a single such dimension gives
        // "[7]".
        const U64 k = dimension ? (index / after) % dimension : index / after;
        text += QLatin1Char('[') + QString::number(k) + QLatin1Char(']');
    }
    return text;
}

// ---- Children --------------------------------------------------------------------------------

const CSymbol &CSymbol::GetChild(U32 index, bool flat)
{
    // The sum is taken in 64 bits so that it cannot wrap. A pointer has no known number of objects
    // behind it, so its index is not limited here.
    if (U64(index) >= U64(MemberCount) + BaseCount && TypeTag != CTypeDecl::TAG_POINTER)
        return GetInvalid();
    // The map owns each child through a pointer, so a reference handed out earlier stays good when
    // further children are added.
    if (const auto found = Children.find(index); found != Children.end())
        return *found->second;
    CSymbol child;
    switch (TypeTag) {
    case CTypeDecl::TAG_ARRAY:
        // With dimensions 2 and 3, index 1 means the row "[1]" here, while a flat index 1 means
        // the element "[0][1]". An array of one dimension has no rows and takes the element branch
        // either way.
        if (!flat && TypeDecl.ArrayInfo[CTypeDecl::ARRAY_DIMENSION_COUNT] > 1) {
            // Sub-arrays are counted by the first dimension, not by the elements.
            if (U64(index) >= TypeDecl.ArrayInfo[CTypeDecl::ARRAY_FIRST_DIMENSION])
                return GetInvalid();
            child = MakeSubArrayChild(index);
        } else
            child = MakeElementChild(index, false);
        break;
    case CTypeDecl::TAG_CLASS:
    case CTypeDecl::TAG_STRUCT:
    case CTypeDecl::TAG_UNION:
        child = MakeMemberChild(index);
        break;
    case CTypeDecl::TAG_POINTER:
    case CTypeDecl::TAG_REFERENCE:
        child = MakeElementChild(index, true);
        break;
    default:
        return GetInvalid();
    }
    if (!child.IsValid())
        return GetInvalid();
    auto stored = std::make_unique<CSymbol>(child);
    // The child may be a copy of a sibling or of this array. An owned parent would take precedence
    // over the pointer set below, the root flag would hide the parent from GetParent, and a copied
    // path would designate the other symbol.
    stored->OwnedParent.reset();
    stored->Parent = this;
    stored->Flags &= ~U32(FLAG_EXPRESSION_ROOT);
    stored->ExprPath.clear();
    return *Children.emplace(index, std::move(stored)).first->second;
}

U64 CSymbol::ElementSize() const
{
    return IsArray() ? TypeDecl.ArrayInfo[CTypeDecl::ARRAY_ELEMENT_SIZE] : 0;
}

// The first child made so far, when it has that size (0: any size). The elements and the rows of
// one array are both kept in Children; a copy is only made of a child of the same kind.
const CSymbol *CSymbol::FirstChildOfSize(U64 size) const
{
    if (Children.empty())
        return nullptr;
    // The map is ordered by index, so this is the created child with the lowest index. In an int
    // array of 2 by 3, a 12-byte row found here is refused when a 4-byte element is wanted.
    const CSymbol *first = Children.begin()->second.get();
    return size == 0 || first->ByteSize == size ? first : nullptr;
}

// Indexes run over the members first and the base classes after them: with 3 members, index 4 is
// base class 1. The base part gets a fixed name that BuildExpression recognizes and leaves out of
// paths.
CSymbol CSymbol::MakeMemberChild(U32 index) const
{
    if (Handle == 0 || !ElfHandle_IsDie(Handle))
        return GetInvalid();
    ELF_SYM_HANDLE entry = 0;
    const bool isBase = index >= MemberCount;
    {
        std::lock_guard lock(ELF_ModelMutex);
        Dwarf_Die owner = Symbol_GetMemberOwner(Symbol_GetResolvedType(Handle));
        if (owner)
            entry = HandleOf(isBase ? ELFAPI_GetBaseClass(owner, I32(index - MemberCount))
                                    : ELFAPI_GetMember(owner, I32(index)));
    }
    if (entry == 0)
        return GetInvalid();
    CSymbol child(entry, NO_FRAME_PC, int(index), this);
    if (!child.IsValid())
        return GetInvalid();
    if (isBase) {
        child.Name = QString::fromLatin1(SYMBOL_INHERITED_NAME);
    } else if (TypeTag == CTypeDecl::TAG_UNION) {
        // Every member of a union starts where the union starts.
        child.Location = RelativeLocation(ELF_LOC_PARENT_LOC_OFFSET, 0);
    }
    return child;
}

// Serves both array elements and the objects at a pointer or reference; pointerTarget decides
// whether the offset counts from the parent's value or from its location.
CSymbol CSymbol::MakeElementChild(U32 index, bool pointerTarget) const
{
    CSymbol child;
    if (const CSymbol *first = FirstChildOfSize(pointerTarget ? 0 : ElementSize())) {
        // All elements share the first one's type data.
        child = *first;
        child.Children.clear();
        child.ValueBytes.clear();
        child.StringText.clear();
        // A new number, since FindDescendant tells symbols apart by it and the copy would
        // otherwise share its sibling's.
        child.SerialNo = NextSerialNo();
    } else {
        ELF_SYM_HANDLE element = 0;
        U64 elementSize = 0;
        if (Handle != 0 && ElfHandle_IsDie(Handle)) {
            std::lock_guard lock(ELF_ModelMutex);
            Dwarf_Die type = Symbol_GetResolvedType(Handle);
            // The type attribute of an array entry names its element type, that of a pointer its
            // target type. A void pointer normally has none, which leaves both handle and size at
            // 0.
            Dwarf_Die entry = type ? ELFAPI_GetAttrDie(type, DW_AT_type) : nullptr;
            element = HandleOf(entry);
            elementSize = entry ? ELFAPI_GetTypeSize(entry) : 0;
        }
        const CTypeDecl elementType = TypeDecl.GetElementType();
        // Without an entry, a named type of the element's name; only a plain named type
        // qualifies, so that a pointer or array element never takes its base type's shape.
        if (element == 0 && elementType.Declarators.isEmpty() && !elementType.GetName().isEmpty()) {
            const QList<ELF_SYM_HANDLE> types =
                ELF_FindSymbols(elementType.GetName(), false, false, true, false, true);
            element = types.isEmpty() ? 0 : types.first();
        }
        if (element == 0) {
            child = CSymbol(QString(), elementType, ElfLoc_Empty());
        } else {
            child = CSymbol(element, NO_FRAME_PC, int(index), this);
            if (elementSize != 0)
                child.ByteSize = elementSize;
        }
        if (child.ByteSize == 0 && TypeTag == CTypeDecl::TAG_ARRAY)
            child.ByteSize = TypeDecl.ArrayInfo[CTypeDecl::ARRAY_ELEMENT_SIZE];
    }
    child.Index = int(index);
    // Needs the final ByteSize, so it comes after both branches: index 3 of 4-byte elements lies
    // at offset 12.
    child.Location = RelativeLocation(pointerTarget ? ELF_LOC_PARENT_VALUE_OFFSET : ELF_LOC_PARENT_LOC_OFFSET,
                                      U64(index) * child.ByteSize);
    child.Name = pointerTarget ? QLatin1Char('[') + QString::number(index) + QLatin1Char(']')
                               : Symbol_GetIndexText(index, TypeDecl);
    child.ExprPath.clear();
    return child;
}

// A row is this array with type, element count and size narrowed by one dimension. For an int
// array of 2 by 3, row 1 has 3 elements and 12 bytes and starts at offset 12.
CSymbol CSymbol::MakeSubArrayChild(U32 index) const
{
    const CTypeDecl rowType = TypeDecl.GetElementType();
    U64 rowSize = rowType.ArrayInfo[CTypeDecl::ARRAY_TOTAL_SIZE];
    // Without a size in the type text, the whole array's share.
    if (const U64 rows = TypeDecl.ArrayInfo[CTypeDecl::ARRAY_FIRST_DIMENSION]; rowSize == 0 && rows != 0)
        rowSize = ByteSize / rows;
    CSymbol child;
    if (const CSymbol *first = FirstChildOfSize(rowSize)) {
        child = *first;
    } else {
        child = *this;
        child.TypeDecl = rowType;
        child.MemberCount = U32(rowType.ArrayInfo[CTypeDecl::ARRAY_ELEMENT_COUNT]);
        child.ByteSize = rowSize;
    }
    child.SerialNo = NextSerialNo();
    child.Children.clear();
    child.ValueBytes.clear();
    child.StringText.clear();
    child.Index = int(index);
    child.Location = RelativeLocation(ELF_LOC_PARENT_LOC_OFFSET, U64(index) * child.ByteSize);
    child.Name = QLatin1Char('[') + QString::number(index) + QLatin1Char(']');
    child.ExprPath.clear();
    return child;
}

// Asks the debug information for the chain of child indexes leading to the name, then walks it
// with GetChild, which creates and keeps each child on the way.
const CSymbol &CSymbol::FindMember(const QString &name)
{
    if (name.isEmpty() || Handle == 0 || !ElfHandle_IsDie(Handle))
        return GetInvalid();
    I32 path[SYMBOL_MEMBER_PATH_MAX];
    // The value -1 ends a path shorter than the array; a path that fills it ends with the loop.
    std::fill(std::begin(path), std::end(path), -1);
    ELF_SYM_HANDLE found = 0;
    {
        std::lock_guard lock(ELF_ModelMutex);
        const ELF_SYM_HANDLE type = HandleOf(Symbol_GetMemberOwner(Symbol_GetResolvedType(Handle)));
        const QByteArray text = name.toUtf8();
        found = type ? ELFAPI_FindMemberByName(type, text.constData(), SYMBOL_MEMBER_PATH_MAX, path) : 0;
    }
    if (found == 0 || path[0] < 0)
        return GetInvalid();
    CSymbol *symbol = this;
    for (I32 step : path) {
        if (step < 0)
            break;
        const CSymbol &child = symbol->GetChild(U32(step), true);
        if (!child.IsValid())
            return GetInvalid();
        // Children live in their parent's map; GetChild hands out the stored object.
        symbol = const_cast<CSymbol *>(&child);
    }
    return *symbol;
}

// Checks the direct children before going deeper and looks only at children already created; this
// symbol's own number is not compared.
const CSymbol &CSymbol::FindDescendant(U64 serialNo, int depth) const
{
    if (depth > SYMBOL_DESCENDANT_DEPTH_MAX)
        return GetInvalid();
    for (const auto &[index, child] : Children)
        if (child->SerialNo == serialNo)
            return *child;
    for (const auto &[index, child] : Children) {
        const CSymbol &found = child->FindDescendant(serialNo, depth + 1);
        if (found.IsValid())
            return found;
    }
    return GetInvalid();
}

// ---- Names and paths ---------------------------------------------------------------------------

QString CSymbol::GetName() const
{
    // Only a member (or an expression's result) is named by its place; any other symbol
    // without a name has none.
    if (!Name.isEmpty() || !IsValid() || (!GetParent() && !(Flags & FLAG_EXPRESSION_ROOT)))
        return Name;
    // Numbering starts at 0. An expression root has no parent to count in, so without a name it
    // becomes "<<anonymous>_0>".
    int unnamed = 0;
    if (const CSymbol *parent = GetParent()) {
        for (int i = 0; i < Index; i++) {
            const auto found = parent->Children.find(U32(i));
            if (found == parent->Children.end() || found->second->Name.isEmpty())
                unnamed++;
        }
    }
    return QStringLiteral("<<anonymous>_%1>").arg(unnamed);
}

QString CSymbol::GetDisplayName() const
{
    if (Handle != 0 && ELF_IsFunction(Handle))
        return ELF_GetSymDisplayName(Handle);
    return GetName();
}

QString CSymbol::GetExpression() const
{
    if (ExprPath.isEmpty())
        ExprPath = BuildExpression();
    return ExprPath;
}

// Works upward through GetExpression of the parents. For a pointer with path p, member m of object
// 0 becomes "(p)->m", and that of object 1 becomes "(p[1]).m".
QString CSymbol::BuildExpression() const
{
    const QString name = GetName();
    const CSymbol *parent = GetParent();
    // C has no syntax for the base-class part, so its members are written as members of the symbol
    // that contains it.
    if (parent && parent->Name == QLatin1String(SYMBOL_INHERITED_NAME))
        parent = parent->GetParent();
    if (!parent)
        return Expr_QualifyGlobalName(name, Handle);
    const CSymbol *grand = parent->GetParent();
    // A member of the first object at a pointer is written through the pointer; one of a
    // later object keeps its index, "(p[1]).m", so the path names the object it shows.
    if (grand && parent->Index == 0 && grand->TypeTag == CTypeDecl::TAG_POINTER)
        return Parenthesized(grand->GetExpression()) + QStringLiteral("->") + name;
    if (grand && parent->Index == 0 && grand->TypeTag == CTypeDecl::TAG_REFERENCE)
        return Parenthesized(grand->GetExpression()) + QLatin1Char('.') + name;
    const bool indexed = parent->TypeTag == CTypeDecl::TAG_POINTER ||
                         parent->TypeTag == CTypeDecl::TAG_REFERENCE ||
                         parent->TypeTag == CTypeDecl::TAG_ARRAY;
    // An index is appended directly: row "[1]" of a gives "a[1]", and its element "[2]" gives
    // "a[1][2]".
    if (indexed && name.contains(QLatin1Char('[')))
        return parent->GetExpression() + name;
    return Parenthesized(parent->GetExpression()) +
           (parent->TypeTag == CTypeDecl::TAG_POINTER ? QStringLiteral("->") : QStringLiteral(".")) + name;
}
