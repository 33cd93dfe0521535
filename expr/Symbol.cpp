#include "expr/Symbol.h"

#include "expr/DeviceDataManager.h"
#include "expr/ProgramFileCache.h"
#include "expr/SymbolMembers.h"
#include "program/links/FrameContext.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/SymAttributes.h"
#include "program/reader/dwarf/DwarfAttributes.h"
#include "program/reader/dwarf/DwarfNavigation.h"
#include "program/reader/dwarf/DwarfTypeText.h"
#include "program/reader/dwarf/DwarfTypes.h"
#include "program/reader/handles/SymHandleAccess.h"
#include "program/reader/handles/SymNames.h"

#include <libdwarf/dwarf.h>

#include <QHash>

#include <cmath>
#include <cstring>
#include <mutex>

namespace {

// The constructions so far, by the whole of their inputs (never by a hash alone, so two
// different inputs never share an entry). Each entry is a symbol as it was right after its
// construction: no parent pointer, no children.
CProgramFileCache<QByteArray, CSymbol> &Cache()
{
    static CProgramFileCache<QByteArray, CSymbol> cache(CSymbol::CACHE_CAPACITY);
    return cache;
}

// Appends the bytes of a number to a cache key.
template <typename T> void Put(QByteArray &key, T value)
{
    key.append(reinterpret_cast<const char *>(&value), sizeof(value));
}

// Appends a text with its length, so that two texts never run into each other.
void Put(QByteArray &key, const QString &text)
{
    Put(key, qint64(text.size()));
    key.append(reinterpret_cast<const char *>(text.utf16()), text.size() * qsizetype(sizeof(char16_t)));
}

void PutLocation(QByteArray &key, const ELF_SYM_LOC &location)
{
    const U32 count = location.Count <= ELF_LOC_MAX_PIECES ? location.Count : 0;
    Put(key, count);
    for (U32 i = 0; i < count; i++) {
        const ELF_SYM_LOC_PIECE &p = location.Pieces[i];
        for (U64 word : {U64(p.Kind), p.Address, p.Size, U64(p.Register), U64(p.Offset), p.Value,
                         U64(p.InnerKind), p.InnerAddress, p.InnerRegister, U64(p.InnerOffset)})
            Put(key, word);
    }
}

enum KEY_KINDS : U8
{
    KEY_HANDLE = 'H',
    KEY_EXPRESSION = 'E',
};

QByteArray HandleKey(ELF_SYM_HANDLE handle, U64 framePC, int index, U64 parentAddress)
{
    QByteArray key;
    Put(key, U8(KEY_HANDLE));
    Put(key, handle);
    Put(key, framePC);
    Put(key, qint32(index));
    Put(key, parentAddress);
    return key;
}

QByteArray ExpressionKey(const QString &name, const CTypeDecl &type, const ELF_SYM_LOC &location)
{
    QByteArray key;
    Put(key, U8(KEY_EXPRESSION));
    Put(key, name);
    Put(key, type.FullText);
    Put(key, type.ElfClass);
    PutLocation(key, location);
    return key;
}

// One piece of memory at an address.
ELF_SYM_LOC MemoryAt(U64 address)
{
    return ElfLoc_Memory(address);
}

bool IsConstantLocation(const ELF_SYM_LOC &location)
{
    return location.Count == 1 && location.Pieces[0].Kind == ELF_LOC_CONST &&
           !ELFAPI_IsLocRegAndMem(location);
}

QByteArray ValueWordBytes(const ELF_SYM_LOC_PIECE &piece)
{
    U8 bytes[ELF_LOC_VALUE_BYTES];
    ElfLoc_GetValueBytes(piece, bytes);
    return QByteArray(reinterpret_cast<const char *>(bytes), ELF_LOC_VALUE_BYTES);
}

U64 LittleEndian(const QByteArray &bytes, int count)
{
    U64 value = 0;
    for (int i = count - 1; i >= 0; i--)
        value = (value << 8) | U8(bytes[i]);
    return value;
}

// The nearest double of an IEEE binary128 value (little-endian bytes).
double QuadToDouble(const QByteArray &bytes)
{
    const U64 low = LittleEndian(bytes, 8);
    const U64 high = LittleEndian(bytes.mid(8), 8);
    const bool negative = (high >> 63) != 0;
    const int exponent = int((high >> 48) & 0x7FFF);
    // The top 52 of the 112 fraction bits; the rest only rounds.
    const U64 fraction = ((high & 0xFFFFFFFFFFFFull) << 4) | (low >> 60);
    double value;
    if (exponent == 0x7FFF)
        value = fraction ? NAN : INFINITY;
    else if (exponent == 0)
        value = std::ldexp(double(fraction), -16382 - 52);
    else
        value = std::ldexp(double(fraction | (1ull << 52)), exponent - 16383 - 52);
    return negative ? -value : value;
}

// The value of an enumerator entry; false when it has none.
bool EnumeratorValue(Dwarf_Die enumerator, I64 *value)
{
    I32 found = 0;
    *value = ELFAPI_GetAttrInt(enumerator, DW_AT_const_value, &found);
    if (found)
        return true;
    const U8 *bytes = nullptr;
    const U32 length = ELFAPI_GetConstValueBlock(enumerator, &bytes);
    if (length == 0 || !bytes)
        return false;
    U64 raw = 0;
    for (U32 b = 0; b < length && b < 8; b++)
        raw |= U64(bytes[b]) << (8 * b);
    *value = I64(raw);
    return true;
}

// The named values of an enumeration entry.
QMap<I64, QString> EnumeratorsOf(Dwarf_Die owner)
{
    QMap<I64, QString> enumerators;
    const I32 count = ELFAPI_GetMemberCount(owner);
    for (I32 i = 0; i < count; i++) {
        Dwarf_Die enumerator = ELFAPI_GetMember(owner, i);
        const char *name = ELFAPI_GetAttrString(enumerator, DW_AT_name);
        I64 value = 0;
        if (name && *name && EnumeratorValue(enumerator, &value))
            enumerators.insert(value, QString::fromUtf8(name));
    }
    return enumerators;
}

} // namespace

// ---- Construction --------------------------------------------------------------------------

U64 CSymbol::NextSerialNo()
{
    static U64 counter = 0;
    return counter++;
}

CSymbol::CSymbol() : SerialNo(NextSerialNo()) {}

CSymbol::CSymbol(ELF_SYM_HANDLE handle, U64 framePC, int index, const CSymbol *parent)
    : SerialNo(NextSerialNo())
{
    const QByteArray key = HandleKey(handle, framePC, index, parent ? parent->GetAddress() : 0);
    if (const CSymbol *hit = Cache().Find(key)) {
        CopyFrom(*hit);
        SerialNo = NextSerialNo();
    } else {
        InitFromHandle(handle, framePC, index);
        Cache().Insert(key, *this);
    }
    Parent = parent;
    Index = index;
}

CSymbol::CSymbol(const QString &name, const CTypeDecl &type, const ELF_SYM_LOC &location)
    : SerialNo(NextSerialNo())
{
    const QByteArray key = ExpressionKey(name, type, location);
    if (const CSymbol *hit = Cache().Find(key)) {
        CopyFrom(*hit);
        SerialNo = NextSerialNo();
        return;
    }
    Name = name;
    TypeDecl = type;
    ElfClass = type.ElfClass;
    SymTag = TypeTag = U32(type.GetTypeTag());
    ByteSize = type.Size;
    Location = location;
    ConstBytes = GetConstantBytes(0);
    Index = 0;
    const QString last = type.Declarators.isEmpty() ? QString() : type.Declarators.last();
    if (last == QLatin1String("*") || last == QLatin1String("&"))
        MemberCount = 1;
    else if (last == QLatin1String("["))
        MemberCount = U32(type.ArrayInfo[CTypeDecl::ARRAY_ELEMENT_COUNT]);
    Cache().Insert(key, *this);
}

CSymbol::CSymbol(const CSymbol &other)
{
    CopyFrom(other);
}

CSymbol &CSymbol::operator=(const CSymbol &other)
{
    if (this != &other)
        CopyFrom(other);
    return *this;
}

CSymbol::~CSymbol() = default;

void CSymbol::CopyFrom(const CSymbol &other)
{
    SerialNo = other.SerialNo;
    Handle = other.Handle;
    Name = other.Name;
    AllowNullTarget = other.AllowNullTarget;
    SymTag = other.SymTag;
    TypeTag = other.TypeTag;
    TypeDecl = other.TypeDecl;
    ElfClass = other.ElfClass;
    ByteSize = other.ByteSize;
    BitSize = other.BitSize;
    BitOffset = other.BitOffset;
    Index = other.Index;
    MemberCount = other.MemberCount;
    BaseCount = other.BaseCount;
    BaseList = other.BaseList;
    // Copy the owned parent first: `other` may be a child of this symbol's own tree.
    std::unique_ptr<CSymbol> ownedParent =
        other.OwnedParent ? std::make_unique<CSymbol>(*other.OwnedParent) : nullptr;
    std::map<U32, std::unique_ptr<CSymbol>> children;
    for (const auto &[index, child] : other.Children) {
        auto copy = std::make_unique<CSymbol>(*child);
        children.emplace(index, std::move(copy));
    }
    Children = std::move(children);
    for (auto &[index, child] : Children)
        child->Parent = this;
    OwnedParent = std::move(ownedParent);
    Parent = other.Parent;
    ValueBytes = other.ValueBytes;
    ConstBytes = other.ConstBytes;
    StringText = other.StringText;
    ExprPath = other.ExprPath;
    Enumerators = other.Enumerators;
    Flags = other.Flags;
    Location = other.Location;
}

void CSymbol::InitFromHandle(ELF_SYM_HANDLE handle, U64 framePC, int index)
{
    Handle = handle;
    Index = index;
    if (handle == 0)
        return;
    ElfClass = ELFAPI_GetHandleClass(handle);
    if (ELF_IsElfSymHandle(handle)) {
        TypeDecl = CTypeDecl(int(ElfClass), int(CTypeDecl::TYPE_UNSIGNED_INT));
        SymTag = TAG_LABEL;
        TypeTag = CTypeDecl::TAG_BASE;
        const char *name = ELFAPI_GetSymDemangledName(handle);
        Name = name ? QString::fromUtf8(name) : QString();
        ByteSize = ELF_GetSymSize(handle);
        Location = ELF_GetSymLocation(handle, framePC);
        ConstBytes = GetConstantBytes(handle);
    } else {
        std::lock_guard lock(ELF_ModelMutex);
        Dwarf_Die die = ELFAPI_GetDieOfHandle(handle);
        if (!die)
            return;
        Dwarf_Die type = Symbol_GetResolvedType(handle);
        const char *typeText = ELFAPI_GetTypeText(die);
        TypeDecl = CTypeDecl(int(ElfClass), typeText ? QString::fromUtf8(typeText) : QString());
        const ELF_FILE *file = ELFAPI_GetFileOfDie(die);
        const ELF_SYM_HANDLE typeHandle = type ? ELFAPI_GetDieHandle(file, type) : 0;
        if (ELFAPI_GetDieTag(die) == TAG_TYPEDEF && typeHandle) {
            Handle = typeHandle;
            die = type;
        }
        SymTag = ELFAPI_GetDieTag(die);
        TypeTag = type ? ELFAPI_GetDieTag(type) : 0;
        const char *name = ELFAPI_GetSymDemangledName(Handle);
        Name = name ? QString::fromUtf8(name) : QString();
        ByteSize = ELF_GetSymSize(Handle);
        BitOffset = ELFAPI_GetBitOffset(die);
        BitSize = ELFAPI_GetBitSize(die);
        // A bit field is read as the unit of its declared type; its own byte count would be
        // its width in whole bytes, too short for a field that crosses a byte border.
        if (BitSize != 0 && type && ELFAPI_GetTypeSize(type) != 0)
            ByteSize = ELFAPI_GetTypeSize(type);
        Location = ELF_GetSymLocation(Handle, framePC);
        ConstBytes = GetConstantBytes(Handle);
        if (typeHandle)
            InitTypeInfo(typeHandle);
        if (SymTag == TAG_ENUMERATOR) {
            if (Dwarf_Die enumeration = ELFAPI_GetParentDie(die)) {
                const char *text = ELFAPI_GetTypeText(enumeration);
                TypeDecl = CTypeDecl(int(ElfClass), text ? QString::fromUtf8(text) : QString());
                TypeTag = ELFAPI_GetDieTag(enumeration);
                // A constant of its enumeration: as wide as it and signed when one of its
                // values is negative (NEG_A < NEG_C), a value of its own without a place.
                const U64 size = ELFAPI_GetTypeSize(enumeration);
                if (size != 0 && size <= MAX_SCALAR_SIZE)
                    ByteSize = size;
                Enumerators = EnumeratorsOf(enumeration);
                I64 value = 0;
                if (ByteSize != 0 && EnumeratorValue(die, &value)) {
                    Location = ElfLoc_Const(U64(value));
                    ConstBytes = QByteArray(reinterpret_cast<const char *>(&value), qsizetype(ByteSize));
                }
            }
        }
        // A bit field whose offset counts from the start of the structure (DW_AT_data_bit_offset)
        // is read from the storage unit of its own size that holds it, so that the bytes read
        // are the ones the field lies in.
        const U64 unitBits = ByteSize * 8;
        if (BitSize != 0 && ByteSize != 0 && ByteSize <= MAX_SCALAR_SIZE && BitOffset >= unitBits &&
            Location.Count == 1 && Location.Pieces[0].Kind == ELF_LOC_PARENT_LOC_OFFSET) {
            const U64 units = BitOffset / unitBits;
            Location.Pieces[0].Offset += I64(units * ByteSize);
            BitOffset -= units * unitBits;
        }
    }
    // An array's size is its shape's, even when a dimension is 0.
    if (ByteSize == 0 && !IsArray())
        ByteSize = TypeDecl.Size;
    if (ByteSize == 0 && !IsArray())
        ByteSize = U64(ConstBytes.size());
}

void CSymbol::InitTypeInfo(ELF_SYM_HANDLE type)
{
    Dwarf_Die die = ELFAPI_GetDieOfHandle(type);
    switch (TypeTag) {
    case CTypeDecl::TAG_ARRAY: {
        ELF_ARRAY_INFO info{};
        if (ELFAPI_GetSymArrayInfo(type, &info) == 0 && info.DimensionCount != 0) {
            TypeDecl.ArrayInfo[CTypeDecl::ARRAY_TOTAL_SIZE] = info.TotalSize;
            TypeDecl.ArrayInfo[CTypeDecl::ARRAY_ELEMENT_SIZE] = info.ElementSize;
            TypeDecl.ArrayInfo[CTypeDecl::ARRAY_ELEMENT_COUNT] = info.ElementCount;
            TypeDecl.ArrayInfo[CTypeDecl::ARRAY_DIMENSION_COUNT] = info.DimensionCount;
            for (U64 d = 0; d < info.DimensionCount && d < CTypeDecl::ARRAY_MAX_DIMENSIONS; d++)
                TypeDecl.ArrayInfo[CTypeDecl::ARRAY_FIRST_DIMENSION + d] = info.Dimensions[d];
        }
        ByteSize = TypeDecl.ArrayInfo[CTypeDecl::ARRAY_TOTAL_SIZE];
        MemberCount = U32(TypeDecl.ArrayInfo[CTypeDecl::ARRAY_ELEMENT_COUNT]);
        break;
    }
    case CTypeDecl::TAG_CLASS:
    case CTypeDecl::TAG_STRUCT:
        MemberCount = U32(ELFAPI_GetChildCount(die));
        BaseCount = ELF_GetBaseClassCount(type);
        BaseList = ELF_GetBaseClassNames(type);
        break;
    case CTypeDecl::TAG_UNION:
        MemberCount = U32(ELFAPI_GetChildCount(die));
        break;
    case CTypeDecl::TAG_ENUM: {
        if (ByteSize == 0 || ByteSize > MAX_SCALAR_SIZE)
            ByteSize = CTypeDecl(int(ElfClass), int(CTypeDecl::TYPE_ENUM)).Size;
        Enumerators = EnumeratorsOf(Symbol_GetMemberOwner(die));
        break;
    }
    case CTypeDecl::TAG_POINTER:
    case CTypeDecl::TAG_REFERENCE:
        MemberCount = 1;
        break;
    case TAG_SUBPROGRAM:
        ByteSize = ELF_GetSymAddrRange(type).size;
        break;
    default:
        break;
    }
}

QByteArray CSymbol::GetConstantBytes(ELF_SYM_HANDLE handle) const
{
    if (IsConstantLocation(Location))
        return ValueWordBytes(Location.Pieces[0]);
    if (handle == 0 || !ElfHandle_IsDie(handle))
        return {};
    std::lock_guard lock(ELF_ModelMutex);
    Dwarf_Die die = ELFAPI_GetDieOfHandle(handle);
    if (!die)
        return {};
    I32 found = 0;
    const U64 value = ELFAPI_GetAttrValue(die, DW_AT_const_value, &found);
    if (found)
        return QByteArray(reinterpret_cast<const char *>(&value), sizeof(value));
    const U8 *bytes = nullptr;
    const U32 length = ELFAPI_GetConstValueBlock(die, &bytes);
    return length != 0 && bytes ? QByteArray(reinterpret_cast<const char *>(bytes), qsizetype(length))
                                : QByteArray();
}

const CSymbol &CSymbol::GetInvalid()
{
    static const CSymbol invalid;
    return invalid;
}

qsizetype CSymbol::GetCacheSize()
{
    return Cache().Size();
}

// ---- Names and the parent chain ------------------------------------------------------------

void CSymbol::SetName(const QString &name)
{
    Name = name;
    ExprPath.clear();
}

void CSymbol::SetParent(const CSymbol &parent)
{
    std::unique_ptr<CSymbol> copy = parent.IsValid() ? std::make_unique<CSymbol>(parent) : nullptr;
    Parent = nullptr;
    OwnedParent = std::move(copy);
    ExprPath.clear();
}

const CSymbol *CSymbol::GetParent() const
{
    if (Flags & FLAG_EXPRESSION_ROOT)
        return nullptr;
    if (OwnedParent)
        return OwnedParent.get() == this ? nullptr : OwnedParent.get();
    return Parent;
}

const CSymbol &CSymbol::GetRoot() const
{
    const CSymbol *symbol = this;
    // The chain is finite: each symbol is owned by (or outlived by) its parent.
    while (const CSymbol *parent = symbol->GetParent())
        symbol = parent;
    return *symbol;
}

bool CSymbol::HasPointerAncestor() const
{
    if (Flags & FLAG_EXPRESSION_ROOT)
        return false;
    for (const CSymbol *p = GetParent(); p; p = p->GetParent()) {
        if (p->TypeTag == CTypeDecl::TAG_POINTER)
            return true;
        if (p->Flags & FLAG_EXPRESSION_ROOT)
            return false;
    }
    return false;
}

bool CSymbol::IsPointerTargetChild() const
{
    const CSymbol *parent = GetParent();
    return parent && parent->TypeTag == CTypeDecl::TAG_POINTER;
}

void CSymbol::AllowNullPointerTargets()
{
    if (!HasPointerAncestor())
        return;
    // Ancestors are reached through const pointers; the flag only widens what their
    // locations may address, so it is set on the objects this symbol's chain names.
    for (CSymbol *p = const_cast<CSymbol *>(GetParent()); p; p = const_cast<CSymbol *>(p->GetParent())) {
        p->AllowNullTarget = 1;
        if (p->Flags & FLAG_EXPRESSION_ROOT)
            break;
    }
}

// ---- Locations -----------------------------------------------------------------------------

void CSymbol::SetLocation(const ELF_SYM_LOC &location)
{
    Location = location;
    if (ConstBytes.isEmpty() && IsConstantLocation(location))
        ConstBytes = ValueWordBytes(location.Pieces[0]);
}

bool CSymbol::IsLocal() const
{
    const CSymbol &root = GetRoot();
    if (!root.IsValid())
        return false;
    if (root.Name == QLatin1String("this"))
        return true;
    return root.Handle != 0 && ELF_IsLocalSymbol(root.Handle);
}

bool CSymbol::IsOptimizedOut() const
{
    if (Handle == 0 || SymTag == TAG_CONSTANT || IsConstantValue() || ELF_IsFunction(Handle) || GetParent())
        return false;
    // A value read in its frame stands, whichever frame is selected now.
    if (!GetCurrentBytes().isEmpty())
        return false;
    const ELF_SYM_LOC location = GetLocation();
    // No place at this PC, or a register that the frame cannot recover (an empty piece).
    return location.Count == 0 || (location.Count == 1 && location.Pieces[0].Kind == ELF_LOC_NONE);
}

bool CSymbol::IsConstantValue() const
{
    if (IsConstantLocation(Location))
        return true;
    return !ConstBytes.isEmpty();
}

ELF_SYM_LOC CSymbol::GetLocation() const
{
    if (Handle != 0 && ELF_IsFunction(Handle)) {
        const CAddrRange range = ELF_GetSymAddrRange(Handle);
        return range.start == NO_ADDRESS ? ElfLoc_Empty() : MemoryAt(range.start);
    }
    return EvalLocation();
}

ELF_SYM_LOC CSymbol::EvalLocation() const
{
    ELF_SYM_LOC location = Location;
    // A member lies at a fixed offset in its parent, whose own place follows the frame; its
    // stored offset may also already hold the storage unit of a bit field, which the debug
    // information's answer lacks.
    // The same holds for a pointer's target, which lies where the pointer's value says: its handle
    // is the target's type, which has no place in any frame.
    const bool relative = Location.Count == 1 && (Location.Pieces[0].Kind == ELF_LOC_PARENT_LOC_OFFSET ||
                                                  Location.Pieces[0].Kind == ELF_LOC_PARENT_VALUE_OFFSET);
    if (Handle != 0 && IsLocal() && !relative) {
        // In a frame, the frame's own entry of a location list counts, also when there is none:
        // the variable then has no place there (optimised out), whatever it had elsewhere.
        const U64 at = FrameContext_GetSelectedFrameLocationPC();
        const ELF_SYM_LOC inFrame = ELF_GetSymLocation(Handle, at);
        if (inFrame.Count != 0 || at != NO_ADDRESS)
            location = inFrame;
    }
    if (location.Count == 0 || location.Count > ELF_LOC_MAX_PIECES)
        return ElfLoc_Empty();
    const ELF_SYM_LOC_PIECE &first = location.Pieces[0];
    // The object a member lies in, also for a watched member that is the root of its own tree:
    // the root mark hides the parent from paths only, its place still follows the parent's.
    const CSymbol *parent = OwnedParent ? (OwnedParent.get() == this ? nullptr : OwnedParent.get()) : Parent;
    if (first.Kind == ELF_LOC_PARENT_LOC_OFFSET) {
        if (!parent)
            return ElfLoc_Empty();
        ELF_SYM_LOC outer = parent->GetLocation();
        // A member of an object that lies in several pieces has no single place.
        if (outer.Count != 1)
            return ElfLoc_Empty();
        ELF_SYM_LOC_PIECE &piece = outer.Pieces[0];
        switch (piece.Kind) {
        case ELF_LOC_MEMORY:
        case ELF_LOC_MEMORY_OFFSET:
            piece.Address += U64(first.Offset);
            return outer;
        case ELF_LOC_REGISTER_OFFSET:
        case ELF_LOC_MEM_REGISTER_OFFSET:
        case ELF_LOC_MEM_SP_OFFSET:
        case ELF_LOC_MEM_FRAME_BASE_OFFSET:
            piece.Offset += first.Offset;
            return outer;
        default:
            // A register or a constant holds the object's first bytes only.
            return first.Offset == 0 ? outer : ElfLoc_Empty();
        }
    }
    if (first.Kind == ELF_LOC_PARENT_VALUE_OFFSET) {
        if (!parent)
            return ElfLoc_Empty();
        bool read = false;
        const U64 pointer = parent->GetValueU64(&read, false);
        if (!read || (pointer == 0 && !AllowNullTarget))
            return ElfLoc_Empty();
        return MemoryAt(pointer + U64(first.Offset));
    }
    // A register is "evaluated" only in the innermost frame: further out its value lives where
    // the frame's callee saved it, or is lost. The selected frame decides.
    bool inRegister = false;
    for (U32 i = 0; i < location.Count; ++i)
        inRegister = inRegister || ELFAPI_IsRegPiece(location.Pieces[i]);
    if (ELFAPI_IsLocEvaluated(location) && !inRegister)
        return location;
    ELF_SYM_LOC evaluated;
    if (FrameContext_EvalDataLocation(location, &evaluated) == 0)
        return evaluated;
    return location;
}

U64 CSymbol::GetAddress() const
{
    if (Handle != 0 && ELF_IsFunction(Handle))
        return ELF_GetSymAddr(Handle, false);
    const ELF_SYM_LOC location = GetLocation();
    if (location.Count != 1)
        return NO_ADDRESS;
    const ELF_SYM_LOC_PIECE &piece = location.Pieces[0];
    if (piece.Kind == ELF_LOC_MEMORY)
        return piece.Address;
    if (piece.Kind == ELF_LOC_MEMORY_OFFSET)
        return piece.Address + U64(piece.Offset);
    return NO_ADDRESS;
}

U64 CSymbol::GetTargetAddress() const
{
    if (TypeTag == CTypeDecl::TAG_POINTER) {
        bool read = false;
        const U64 value = GetValueU64(&read, true);
        return read ? value : NO_ADDRESS;
    }
    if (IsArray() || ByteSize == 1)
        return GetAddress();
    return NO_ADDRESS;
}

int CSymbol::GetLocationValueOffset() const
{
    if (Location.Count != 1)
        return 0;
    const U32 kind = Location.Pieces[0].Kind;
    if (kind == ELF_LOC_MEMORY_OFFSET || kind == ELF_LOC_REGISTER_OFFSET ||
        kind == ELF_LOC_MEM_REGISTER_OFFSET)
        return int(U32(U64(Location.Pieces[0].Offset)));
    return 0;
}

// ---- Values --------------------------------------------------------------------------------

QByteArray CSymbol::ReadValueData() const
{
    if (SymTag == TAG_CONSTANT || IsConstantValue())
        return ConstBytes;
    if (IsArray()) {
        if (!ValueBytes.isEmpty())
            return {};
        const U64 address = GetAddress();
        return QByteArray(reinterpret_cast<const char *>(&address), sizeof(address));
    }
    if (TypeTag == CTypeDecl::TAG_CLASS || TypeTag == CTypeDecl::TAG_STRUCT || ByteSize > GetMaxReadSize() ||
        ByteSize == 0)
        return {};
    const ELF_SYM_LOC location = GetLocation();
    if (location.Count == 0 || !ELFAPI_IsLocEvaluated(location))
        return {};
    U8 bytes[MAX_FLOAT_SIZE] = {};
    // Bytes that could not be read are unknown, whether the target is connected or not: they
    // are never handed out as zeros.
    if (CDeviceDataManager::GetInstance()->ReadSymData(location, U32(ByteSize), bytes) != 0)
        return {};
    return QByteArray(reinterpret_cast<const char *>(bytes), qsizetype(ByteSize));
}

QByteArray CSymbol::ReadValueDataFrom(U64 address, U64 size, const EXPR_MEM_BLOCKS &blocks) const
{
    if (SymTag == TAG_CONSTANT || IsConstantValue())
        return ConstBytes;
    if (IsArray())
        return ReadValueData();
    if (size > GetMaxReadSize() || TypeTag == CTypeDecl::TAG_CLASS || TypeTag == CTypeDecl::TAG_STRUCT)
        return {};
    if (address == NO_ADDRESS || blocks.Ranges.isEmpty())
        return ReadValueData();
    if (blocks.Data.isEmpty())
        return {};
    const U64 wanted = std::min<U64>(size, blocks.MaxValueSize);
    U64 before = 0;
    for (const EXPR_MEM_BLOCKS::RANGE &range : blocks.Ranges) {
        const U64 end = range.Start + range.Size < range.Start ? ~0ull : range.Start + range.Size;
        if (range.Start <= address && end >= address + wanted && address + wanted >= address) {
            const U64 at = before + (address - range.Start);
            if (at + wanted > U64(blocks.Data.size()))
                return {};
            return blocks.Data.mid(qsizetype(at), qsizetype(wanted));
        }
        before += range.Size;
    }
    return {};
}

bool CSymbol::SetValueData(const QByteArray &bytes)
{
    if (IsArray() || TypeTag == CTypeDecl::TAG_STRUCT || TypeTag == CTypeDecl::TAG_UNION) {
        const bool changed = bytes != ValueBytes;
        ValueBytes = bytes;
        return changed;
    }
    if (bytes.size() > qsizetype(GetMaxReadSize()))
        return false;
    QByteArray value = bytes;
    const bool isFunction = Handle != 0 && ELF_IsFunction(Handle);
    if (!isFunction && !value.isEmpty() && U64(value.size()) != ByteSize && ByteSize <= GetMaxReadSize())
        value.resize(qsizetype(ByteSize), '\0');
    const bool changed = value != ValueBytes;
    ValueBytes = value;
    if (changed)
        StringText.clear();
    return changed;
}

void CSymbol::ClearValues()
{
    ValueBytes.clear();
    StringText.clear();
    for (auto &[index, child] : Children)
        child->ClearValues();
}

U64 CSymbol::GetValueU64(bool *read, bool cutBitField) const
{
    *read = false;
    if (IsArray()) {
        *read = true;
        return GetAddress();
    }
    const bool isFunction = Handle != 0 && ELF_IsFunction(Handle);
    const U64 size = isFunction ? 8 : ByteSize;
    const QByteArray bytes = GetCurrentBytes();
    if (U64(bytes.size()) < size)
        return 0;
    U64 value = 0;
    if (size == 1) {
        value = U8(bytes[0]);
        if (TypeDecl.Kind == CTypeDecl::TYPE_BOOL && BitSize == 0)
            value = value != 0;
    } else if (size == 2 || size == 4 || size == 8) {
        value = LittleEndian(bytes, int(size));
    } else {
        return 0;
    }
    *read = true;
    if (cutBitField && BitSize != 0 && value != 0) {
        value >>= BitOffset % 64;
        if (BitSize < 64)
            value &= (1ull << BitSize) - 1;
    }
    return value;
}

I64 CSymbol::GetValueI64(bool *read) const
{
    *read = false;
    if (IsArray())
        return I64(GetAddress());
    const bool isFunction = Handle != 0 && ELF_IsFunction(Handle);
    const U64 size = isFunction ? 8 : ByteSize;
    const QByteArray bytes = GetCurrentBytes();
    if (U64(bytes.size()) < size || !(size == 1 || size == 2 || size == 4 || size == 8))
        return 0;
    U64 value = LittleEndian(bytes, int(size));
    *read = true;
    if (size == 1 && TypeDecl.Kind == CTypeDecl::TYPE_BOOL)
        return value != 0;
    if (size < 8 && TypeDecl.IsSigned) {
        const U64 sign = 1ull << (size * 8 - 1);
        value = (value ^ sign) - sign;
    }
    return I64(value);
}

U64 CSymbol::GetMaxReadSize() const
{
    const bool wideFloat = ByteSize == MAX_FLOAT_SIZE && TypeDecl.Declarators.isEmpty() &&
                           TypeDecl.Kind == CTypeDecl::TYPE_LONG_DOUBLE && BitSize == 0;
    return wideFloat ? MAX_FLOAT_SIZE : MAX_SCALAR_SIZE;
}

double CSymbol::GetValueDouble(bool *read) const
{
    *read = false;
    if (IsArray())
        return double(GetAddress());
    const QByteArray bytes = GetCurrentBytes();
    if (ByteSize == 0 || U64(bytes.size()) < ByteSize)
        return 0;
    *read = true;
    if (ByteSize == 16)
        return QuadToDouble(bytes);
    if (ByteSize >= 8) {
        double value;
        std::memcpy(&value, bytes.constData(), sizeof(value));
        return value;
    }
    if (ByteSize >= 4) {
        float value;
        std::memcpy(&value, bytes.constData(), sizeof(value));
        return value;
    }
    *read = false;
    return 0;
}
