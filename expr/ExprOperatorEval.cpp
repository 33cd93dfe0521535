// The computation of each operator on symbol values (CExprOperator::Evaluate and below).
//
// Arithmetic follows C on the target's types: operands are promoted and brought to a common
// type by the usual arithmetic conversions, so unsigned 64-bit values divide, compare and
// shift as unsigned, and results have the C type gdb gives them. Pointer arithmetic scales by
// the size of the pointed-to type, whatever that type is.

#include "expr/ExprOperator.h"

#include "expr/ExprOperands.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/ScopeQueries.h"
#include "program/model/queries/SymAttributes.h"
#include "program/reader/dwarf/DwarfAttributes.h"
#include "program/reader/dwarf/DwarfEntries.h"
#include "program/reader/dwarf/DwarfTypeText.h"
#include "program/reader/dwarf/DwarfTypes.h"
#include "program/reader/elf/ElfApi.h"
#include "program/reader/elf/ElfSymbols.h"
#include "program/reader/handles/SymHandleAccess.h"
#include "program/reader/handles/SymNames.h"

#include <libdwarf/dwarf.h>

#include <elf.h>

#include <QFileInfo>

#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

namespace {

constexpr U64 kIntSize = 4; // operands narrower than int are promoted to int

// How an operand takes part in arithmetic.
struct NUM_TYPE
{
    bool Valid = false;
    bool Float = false;
    bool Signed = false;
    bool Pointer = false; // a pointer, or an array standing for its first element's address
    U64 Size = 0;         // bytes of the value (of the promoted value after Promote)
};

// The resolved type entry of a handle (typedefs and qualifiers passed over); null for none.
Dwarf_Die ResolvedTypeDie(ELF_SYM_HANDLE handle)
{
    if (handle == 0 || !ElfHandle_IsDie(handle))
        return nullptr;
    Dwarf_Die die = ELFAPI_GetDieOfHandle(handle);
    return die ? ELFAPI_GetUnderlyingType(die, 1) : nullptr;
}

ELF_SYM_HANDLE HandleOfDie(Dwarf_Die die)
{
    return die ? ELFAPI_GetDieHandle(ELFAPI_GetFileOfDie(die), die) : 0;
}

NUM_TYPE NumericType(const CSymbol &symbol)
{
    NUM_TYPE type;
    const U32 tag = symbol.GetTypeTag();
    const CTypeDecl decl = symbol.GetTypeDecl();
    if (tag == CTypeDecl::TAG_POINTER || tag == CTypeDecl::TAG_ARRAY ||
        (symbol.GetHandle() != 0 && ELF_IsFunction(symbol.GetHandle()))) {
        type.Valid = type.Pointer = true;
        type.Size = tag == CTypeDecl::TAG_POINTER && symbol.GetByteSize()
                        ? symbol.GetByteSize()
                        : CTypeDecl(int(symbol.GetElfClass()), int(CTypeDecl::TYPE_POINTER)).Size;
        return type;
    }
    type.Size = symbol.GetByteSize();
    if (tag == CTypeDecl::TAG_ENUM) {
        type.Valid = true;
        for (auto it = symbol.GetEnumerators().cbegin(); it != symbol.GetEnumerators().cend(); ++it)
            type.Signed = type.Signed || it.key() < 0;
        if (type.Size == 0 || type.Size > 8)
            type.Size = kIntSize;
        return type;
    }
    if (symbol.GetSymTag() != CSymbol::TAG_LABEL && symbol.GetHandle() != 0 &&
        ElfHandle_IsDie(symbol.GetHandle())) {
        std::lock_guard lock(ELF_ModelMutex);
        Dwarf_Die die = ResolvedTypeDie(symbol.GetHandle());
        if (die && ELFAPI_GetDieTag(die) == CTypeDecl::TAG_BASE) {
            I32 found = 0;
            const I64 encoding = ELFAPI_GetAttrInt(die, DW_AT_encoding, &found);
            type.Valid = found != 0;
            type.Float = encoding == DW_ATE_float;
            type.Signed = encoding == DW_ATE_signed || encoding == DW_ATE_signed_char || type.Float;
            if (!type.Size)
                type.Size = ELFAPI_GetByteSize(die);
            return type;
        }
    }
    if (decl.Declarators.isEmpty() && decl.Kind != CTypeDecl::TYPE_VOID) {
        type.Valid = true;
        type.Float = decl.Kind == CTypeDecl::TYPE_FLOAT || decl.Kind == CTypeDecl::TYPE_DOUBLE ||
                     decl.Kind == CTypeDecl::TYPE_LONG_DOUBLE;
        type.Signed = decl.IsSigned != 0 || type.Float;
        if (!type.Size)
            type.Size = decl.Size;
    }
    return type;
}

// Integer promotion: everything narrower than int (bit fields, bool, char, short, small
// enumerations) becomes int.
NUM_TYPE Promote(NUM_TYPE type)
{
    if (type.Valid && !type.Float && !type.Pointer && type.Size < kIntSize) {
        type.Size = kIntSize;
        type.Signed = true;
    }
    return type;
}

// The usual arithmetic conversions of two promoted operands.
NUM_TYPE CommonType(NUM_TYPE a, NUM_TYPE b)
{
    a = Promote(a);
    b = Promote(b);
    if (a.Float || b.Float) {
        NUM_TYPE type;
        type.Valid = type.Float = type.Signed = true;
        type.Size = std::max(a.Float ? a.Size : 0, b.Float ? b.Size : 0);
        return type;
    }
    if (a.Size != b.Size)
        return a.Size > b.Size ? a : b;
    NUM_TYPE type = a;
    type.Signed = a.Signed && b.Signed;
    return type;
}

// The basic type that carries a result of the type.
CTypeDecl ResultDecl(const NUM_TYPE &type, U32 elfClass)
{
    CTypeDecl::TYPE_IDS id;
    if (type.Float)
        id = type.Size == 4   ? CTypeDecl::TYPE_FLOAT
             : type.Size == 8 ? CTypeDecl::TYPE_DOUBLE
                              : CTypeDecl::TYPE_LONG_DOUBLE;
    else if (type.Size <= kIntSize)
        id = type.Signed ? CTypeDecl::TYPE_INT : CTypeDecl::TYPE_UNSIGNED_INT;
    else
        id = type.Signed ? CTypeDecl::TYPE_LONG_LONG : CTypeDecl::TYPE_UNSIGNED_LONG_LONG;
    return CTypeDecl(int(elfClass ? elfClass : Expr_ProgramElfClass()), int(id));
}

U64 SizeMask(U64 size)
{
    return size >= 8 ? ~0ull : (1ull << (size * 8)) - 1;
}

// The bits of a value cut to its size and extended by its signedness to 64 bits.
U64 Extend(U64 bits, U64 size, bool isSigned)
{
    if (size >= 8 || size == 0)
        return bits;
    bits &= SizeMask(size);
    const U64 sign = 1ull << (size * 8 - 1);
    return isSigned ? (bits ^ sign) - sign : bits;
}

bool IsFunctionSymbol(const CSymbol &symbol)
{
    return symbol.GetHandle() != 0 && ELF_IsFunction(symbol.GetHandle());
}

// A function's value as a pointer to it: its address, with bit 0 set for Thumb code as the
// compiler stores it in a function pointer (g_op = add_op holds the symbol's value, odd), so
// that comparing, casting or calling through it agrees with the program. The symbol table
// marks Thumb functions by bit 0 of their values; the address of the code itself stays even.
U64 FunctionPointerValue(const CSymbol &function)
{
    const U64 address = function.GetAddress();
    if (address == CSymbol::NO_ADDRESS || !ELF_ProgramFile || ELFAPI_GetMachine() != EM_ARM)
        return address;
    std::lock_guard lock(ELF_ModelMutex);
    const I64 index = ELFAPI_FindElfSymAtAddr(ELF_ProgramFile, address, true);
    const Elf64_Sym *entry = index >= 0 ? ELFAPI_GetSymEntry(ELF_ProgramFile, U32(index)) : nullptr;
    const bool thumb =
        entry && ElfApi_IsFunctionType(ELF64_ST_TYPE(entry->st_info)) && (entry->st_value & 1) != 0;
    return thumb ? address | 1 : address;
}

// The operand's value as 64 bits (sign-extended when its type is signed); false when it has
// no usable bytes.
bool TakeInteger(const CSymbol &symbol, const NUM_TYPE &type, U64 *value)
{
    if (IsFunctionSymbol(symbol)) {
        *value = FunctionPointerValue(symbol);
        return *value != CSymbol::NO_ADDRESS;
    }
    if (symbol.GetTypeTag() == CTypeDecl::TAG_ARRAY) {
        *value = symbol.GetAddress();
        return *value != CSymbol::NO_ADDRESS;
    }
    const QByteArray bytes = symbol.GetCurrentBytes();
    U64 size = symbol.GetByteSize();
    if (size == 0 || size > 8)
        size = std::min<U64>(type.Size ? type.Size : 8, 8);
    if (bytes.isEmpty() || U64(bytes.size()) < std::min<U64>(size, 8))
        return false;
    U64 bits = 0;
    for (int i = int(std::min<U64>(size, 8)) - 1; i >= 0; i--)
        bits = (bits << 8) | U8(bytes[i]);
    if (symbol.GetBitSize() != 0) {
        bits >>= symbol.GetBitOffset() % 64;
        const U64 width = symbol.GetBitSize();
        if (width < 64) {
            bits &= (1ull << width) - 1;
            const U64 sign = 1ull << (width - 1);
            if (type.Signed)
                bits = (bits ^ sign) - sign;
        }
        *value = bits;
        return true;
    }
    *value = Extend(bits, size, type.Signed);
    return true;
}

bool TakeDouble(const CSymbol &symbol, const NUM_TYPE &type, double *value)
{
    if (type.Float) {
        bool read = false;
        *value = symbol.GetValueDouble(&read);
        return read;
    }
    U64 bits = 0;
    if (!TakeInteger(symbol, type, &bits))
        return false;
    *value = type.Signed ? double(I64(bits)) : double(bits);
    return true;
}

// +, - and * in the operands' type (unsigned integers wrap); false for another kind.
template <typename T> bool AddSubtractMultiply(int kind, T x, T y, T *value)
{
    switch (kind) {
    case CExprOperator::KIND_ADD:
        *value = x + y;
        return true;
    case CExprOperator::KIND_SUBTRACT:
        *value = x - y;
        return true;
    case CExprOperator::KIND_MULTIPLY:
        *value = x * y;
        return true;
    default:
        return false;
    }
}

// Both operands' values: SIDE_NONE, or the side whose value could not be taken.
int TakeIntegers(const CSymbol &left, const NUM_TYPE &leftType, const CSymbol &right,
                 const NUM_TYPE &rightType, U64 *x, U64 *y)
{
    if (!TakeInteger(left, leftType, x))
        return CExprOperator::SIDE_LEFT;
    return TakeInteger(right, rightType, y) ? CExprOperator::SIDE_NONE : CExprOperator::SIDE_RIGHT;
}

int TakeDoubles(const CSymbol &left, const NUM_TYPE &leftType, const CSymbol &right,
                const NUM_TYPE &rightType, double *x, double *y)
{
    if (!TakeDouble(left, leftType, x))
        return CExprOperator::SIDE_LEFT;
    return TakeDouble(right, rightType, y) ? CExprOperator::SIDE_NONE : CExprOperator::SIDE_RIGHT;
}

// The integer bits of a floating value converted to the integer type, never undefined: the
// value is truncated towards zero and, within the 64-bit range, wraps to the type's size as
// two's complement (as gdb converts: (unsigned char)-1.0 is 255); beyond it the result
// saturates to the type's limits. NaN converts to nothing.
bool DoubleToInteger(double value, const NUM_TYPE &to, U64 *bits)
{
    if (std::isnan(value))
        return false;
    const double truncated = std::trunc(value);
    // 2^63 is exact as a double; every double below it and at or above -2^63 fits in I64.
    constexpr double kTwoTo63 = 9223372036854775808.0;
    if (truncated >= -kTwoTo63 && truncated < kTwoTo63) {
        *bits = U64(I64(truncated));
        return true;
    }
    if (!to.Signed && truncated >= kTwoTo63 && truncated < 2 * kTwoTo63 && to.Size >= 8) {
        *bits = U64(truncated);
        return true;
    }
    const unsigned width = unsigned(std::min<U64>(to.Size ? to.Size : 8, 8)) * 8;
    const U64 unsignedMax = width >= 64 ? ~U64(0) : (U64(1) << width) - 1;
    if (truncated < 0)
        *bits = to.Signed ? ~(unsignedMax >> 1) : 0; // the type's minimum
    else
        *bits = to.Signed ? unsignedMax >> 1 : unsignedMax;
    return true;
}

QByteArray BytesOf(U64 bits, U64 size)
{
    return QByteArray(reinterpret_cast<const char *>(&bits), qsizetype(std::min<U64>(size ? size : 8, 8)));
}

// A double as the IEEE binary128 value of a 16-byte long double (little-endian): the
// exponent re-biased, the fraction widened; every double is exact in it.
QByteArray QuadBytes(double value)
{
    U64 bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    const U64 sign = bits >> 63;
    I64 exponent = I64((bits >> 52) & 0x7FF);
    U64 fraction = bits & ((1ull << 52) - 1);
    U64 quadExponent = 0;
    if (exponent == 0x7FF) {
        quadExponent = 0x7FFF;
    } else if (exponent != 0 || fraction != 0) {
        if (exponent == 0) { // subnormal: normalise, the binary128 range holds it
            exponent = 1;
            while ((fraction & (1ull << 52)) == 0) {
                fraction <<= 1;
                --exponent;
            }
            fraction &= (1ull << 52) - 1;
        }
        quadExponent = U64(exponent - 1023 + 16383);
    }
    // 112 fraction bits: the double's 52 at the top, 48 of them in the high word.
    const U64 high = (sign << 63) | (quadExponent << 48) | (fraction >> 4);
    const U64 low = fraction << 60;
    QByteArray bytes(reinterpret_cast<const char *>(&low), sizeof(low));
    bytes.append(reinterpret_cast<const char *>(&high), sizeof(high));
    return bytes;
}

QByteArray BytesOfDouble(double value, U64 size)
{
    if (size == 16)
        return QuadBytes(value);
    if (size == 4) {
        const float single = float(value);
        return QByteArray(reinterpret_cast<const char *>(&single), sizeof(single));
    }
    return QByteArray(reinterpret_cast<const char *>(&value), sizeof(value));
}

CSymbol IntegerResult(const QString &name, const NUM_TYPE &type, U64 bits, U32 elfClass)
{
    const CTypeDecl decl = ResultDecl(type, elfClass);
    return Expr_MakeConstantSymbol(name, decl, BytesOf(bits, decl.Size));
}

CSymbol FloatResult(const QString &name, const NUM_TYPE &type, double value, U32 elfClass)
{
    const CTypeDecl decl = ResultDecl(type, elfClass);
    return Expr_MakeConstantSymbol(name, decl, BytesOfDouble(value, decl.Size));
}

NUM_TYPE IntType()
{
    NUM_TYPE type;
    type.Valid = type.Signed = true;
    type.Size = kIntSize;
    return type;
}

U32 ContextOf(const CSymbol &left, const CSymbol &right)
{
    return left.GetElfClass() ? left.GetElfClass() : right.GetElfClass();
}

// ---- Objects in target memory: pointer targets, elements, members --------------------------

// The type of an object a pointer or array holds: a type entry (members, encodings) when the
// debug information has one, else a description.
struct OBJECT_TYPE
{
    ELF_SYM_HANDLE Handle = 0;
    CTypeDecl Decl;
    U64 Size = 0; // 0 for void and unknown types
    bool Valid = false;
};

OBJECT_TYPE TypeOfText(const QString &text, U32 elfClass)
{
    OBJECT_TYPE type;
    const CTypeDecl decl(int(elfClass), text);
    if (decl.FullText.isEmpty())
        return type;
    type.Decl = decl;
    type.Valid = true;
    if (!decl.Declarators.isEmpty() || decl.Kind != CTypeDecl::TYPE_VOID) {
        type.Size = decl.Size;
        // An array of structures or typedefs: its description alone does not know the
        // element's size, the type index does.
        if (!decl.Declarators.isEmpty() && decl.Declarators.last() == QLatin1String("[") &&
            !decl.Declarators.contains(QLatin1String("*")) && decl.Kind == CTypeDecl::TYPE_VOID &&
            decl.BaseText != text) {
            const OBJECT_TYPE element = TypeOfText(decl.BaseText, elfClass);
            if (element.Size != 0)
                type.Size = element.Size * decl.ArrayInfo[CTypeDecl::ARRAY_ELEMENT_COUNT];
        }
        return type;
    }
    if (decl.Name == QLatin1String("void"))
        return type;
    const QList<ELF_SYM_HANDLE> found = ELF_FindSymbols(decl.Name, false, false, true, false, true);
    if (found.isEmpty())
        return type;
    std::lock_guard lock(ELF_ModelMutex);
    Dwarf_Die die = ResolvedTypeDie(found.first());
    type.Handle = HandleOfDie(die);
    type.Size = die ? ELFAPI_GetTypeSize(die) : 0;
    return type;
}

// The type of what a pointer points to or of an array's elements (the sub-array of a
// multi-dimensional array).
OBJECT_TYPE TargetType(const CSymbol &container)
{
    const U32 elfClass = container.GetElfClass() ? container.GetElfClass() : Expr_ProgramElfClass();
    const U32 tag = container.GetTypeTag();
    if (container.GetHandle() != 0 && ElfHandle_IsDie(container.GetHandle()) &&
        (tag == CTypeDecl::TAG_POINTER || tag == CTypeDecl::TAG_ARRAY || tag == CTypeDecl::TAG_REFERENCE)) {
        std::lock_guard lock(ELF_ModelMutex);
        Dwarf_Die outer = ResolvedTypeDie(container.GetHandle());
        if (outer) {
            if (ELFAPI_GetDieTag(outer) == CTypeDecl::TAG_ARRAY) {
                ELF_ARRAY_INFO info{};
                if (ELFAPI_GetArrayInfo(outer, &info) == 0 && info.DimensionCount > 1) {
                    // A row of a multi-dimensional array has no entry of its own.
                    CTypeDecl row = container.GetTypeDecl().GetElementType();
                    OBJECT_TYPE type;
                    type.Decl = row;
                    type.Valid = true;
                    type.Size = info.Dimensions[0] ? ELFAPI_GetTypeSize(outer) / info.Dimensions[0] : 0;
                    // The row's elements are found again through its description.
                    return type;
                }
            }
            OBJECT_TYPE type;
            type.Valid = true;
            Dwarf_Die target = ELFAPI_GetAttrDie(outer, DW_AT_type);
            Dwarf_Die resolved = target ? ELFAPI_GetUnderlyingType(target, 1) : nullptr;
            if (resolved) {
                type.Handle = HandleOfDie(resolved);
                type.Size = ELFAPI_GetTypeSize(resolved);
                const char *text = ELFAPI_GetTypeText(target);
                type.Decl = CTypeDecl(int(elfClass), text ? QString::fromUtf8(text) : QString());
            }
            return type;
        }
    }
    // A value without type entry (a cast, an address, a row): its description says it.
    const CTypeDecl decl = container.GetTypeDecl();
    const CTypeDecl element = decl.GetElementType();
    if (element.FullText.isEmpty())
        return OBJECT_TYPE{};
    OBJECT_TYPE type = TypeOfText(element.FullText, elfClass);
    // A row of a description: its size is the whole row's.
    if (decl.Declarators.last() == QLatin1String("[") &&
        decl.ArrayInfo[CTypeDecl::ARRAY_FIRST_DIMENSION] != 0 && decl.Size != 0)
        type.Size = decl.Size / decl.ArrayInfo[CTypeDecl::ARRAY_FIRST_DIMENSION];
    return type;
}

// The object of a type at an address, named as an expression shows it.
CSymbol MakeObject(const OBJECT_TYPE &type, U64 address, const QString &name)
{
    if (type.Handle != 0) {
        CSymbol object(type.Handle, CSymbol::NO_FRAME_PC, -1, nullptr);
        object.SetLocation(ElfLoc_Memory(address));
        object.SetName(name);
        return object;
    }
    return CSymbol(name, type.Decl, ElfLoc_Memory(address));
}

// A computed pointer of a pointer's or an array's type: a value of its own, never the variable
// it came from, whose copy would find its place in the frame again and show the variable (a
// window re-reads a local through its handle). An array decays to a pointer to its first
// element, as in C: sizeof(a + 1) is a pointer's size.
CSymbol PointerValue(const CSymbol &from, const OBJECT_TYPE &target, U64 value, U64 size, const QString &name)
{
    const U32 elfClass = from.GetElfClass() ? from.GetElfClass() : Expr_ProgramElfClass();
    if (from.GetTypeTag() == CTypeDecl::TAG_ARRAY) {
        const QString element =
            target.Decl.FullText.isEmpty() ? QStringLiteral("void") : target.Decl.FullText;
        const CTypeDecl decayed(int(elfClass), element + QStringLiteral(" *"));
        const U64 bytes = decayed.Size ? decayed.Size : size;
        return Expr_MakeConstantSymbol(name, decayed, BytesOf(value, bytes));
    }
    ELF_SYM_HANDLE pointerType = 0;
    if (from.GetHandle() != 0) {
        std::lock_guard lock(ELF_ModelMutex);
        const Dwarf_Die die = ResolvedTypeDie(from.GetHandle());
        if (die && ELFAPI_GetDieTag(die) == CTypeDecl::TAG_POINTER)
            pointerType = HandleOfDie(die);
    }
    if (pointerType == 0)
        return Expr_MakeConstantSymbol(name, from.GetTypeDecl(), BytesOf(value, size));
    CSymbol result(pointerType, CSymbol::NO_FRAME_PC, -1, nullptr);
    result.SetName(name);
    result.SetLocation(ElfLoc_Const(value));
    result.SetValueData(BytesOf(value, size));
    return result;
}

// The member named `name` of a structure, class or union value, found in base classes and
// anonymous members too; each level owns a copy of the one above it.
CSymbol FindMember(const CSymbol &record, const QString &name)
{
    if (record.GetHandle() == 0 || !ElfHandle_IsDie(record.GetHandle()) || name.isEmpty())
        return CSymbol();
    ELF_SYM_HANDLE type = 0;
    {
        std::lock_guard lock(ELF_ModelMutex);
        type = HandleOfDie(ResolvedTypeDie(record.GetHandle()));
    }
    I32 path[ELFAPI_MEMBER_SEARCH_DEPTH + 1] = {};
    std::fill(std::begin(path), std::end(path), -1);
    const QByteArray text = name.toUtf8();
    if (type == 0 || ELFAPI_FindMemberByName(type, text.constData(), I32(std::size(path)), path) == 0)
        return CSymbol();
    CSymbol current = record;
    for (I32 index : path) {
        if (index < 0)
            break;
        CSymbol child = current.GetChild(U32(index));
        if (!child.IsValid())
            return CSymbol();
        child.SetParent(current);
        current = child;
    }
    return current.GetName() == name ? current : CSymbol();
}

bool IsNaN(double value)
{
    return std::isnan(value);
}

QString HexText(U64 bits)
{
    return QStringLiteral("0x") + QString::number(bits, 16).toUpper();
}

// The operand's value in decimal and hexadecimal for an error text.
QString ValueText(const CSymbol &symbol)
{
    const NUM_TYPE type = NumericType(symbol);
    if (type.Float) {
        double value = 0;
        if (!TakeDouble(symbol, type, &value))
            return QString();
        U64 bits = 0;
        std::memcpy(&bits, &value, sizeof(bits));
        return QString::number(value, 'g', 17) + QStringLiteral(" (") + HexText(bits) + QLatin1Char(')');
    }
    U64 bits = 0;
    if (!TakeInteger(symbol, type, &bits))
        return QString();
    const QString decimal = type.Signed ? QString::number(I64(bits)) : QString::number(bits);
    return decimal + QStringLiteral(" (") + HexText(bits & SizeMask(type.Size)) + QLatin1Char(')');
}

QString PathOf(const CSymbol &symbol)
{
    return symbol.GetName();
}

} // namespace

// ---- Checks and reads ----------------------------------------------------------------------

namespace {

bool IsScalarType(const CSymbol &s)
{
    const NUM_TYPE type = NumericType(s);
    return type.Valid && (s.GetTypeTag() != CTypeDecl::TAG_ARRAY);
}

bool IsArithmeticType(const CSymbol &s)
{
    const NUM_TYPE type = NumericType(s);
    return type.Valid && !type.Pointer;
}

bool IsIntegralOrPointerType(const CSymbol &s)
{
    const NUM_TYPE type = NumericType(s);
    return type.Valid && !type.Float && s.GetTypeTag() != CTypeDecl::TAG_ARRAY;
}

bool IsPointerOrArrayType(const CSymbol &s)
{
    return s.GetTypeTag() == CTypeDecl::TAG_POINTER || s.GetTypeTag() == CTypeDecl::TAG_ARRAY;
}

bool IsAggregateType(const CSymbol &s)
{
    const U32 tag = s.GetTypeTag();
    return tag == CTypeDecl::TAG_STRUCT || tag == CTypeDecl::TAG_UNION || tag == CTypeDecl::TAG_CLASS;
}

// What an operand must be for an operator.
enum OPERAND_CLASS : U8
{
    CLASS_NEVER,
    CLASS_ANY,
    CLASS_SCALAR,
    CLASS_SCALAR_OR_ARRAY,
    CLASS_ARITHMETIC,
    CLASS_INTEGRAL_OR_POINTER,
    CLASS_POINTER_OR_ARRAY,
    CLASS_POINTER,
    CLASS_AGGREGATE,
    CLASS_CAST_TYPE,  // the type of a cast: pointer, array, arithmetic or aggregate
    CLASS_CAST_VALUE, // the value of a cast: scalar, aggregate or array
};

struct OPERAND_RULE
{
    OPERAND_CLASS Left;
    OPERAND_CLASS Right; // also the only operand of a unary operator
};

// By operator kind (the index).
constexpr OPERAND_RULE kOperandRules[] = {
    {CLASS_NEVER, CLASS_NEVER},                             // none
    {CLASS_SCALAR, CLASS_NEVER},                            // x++
    {CLASS_SCALAR, CLASS_NEVER},                            // x--
    {CLASS_NEVER, CLASS_SCALAR},                            // ++x
    {CLASS_NEVER, CLASS_SCALAR},                            // --x
    {CLASS_NEVER, CLASS_SCALAR},                            // +x
    {CLASS_NEVER, CLASS_SCALAR},                            // -x
    {CLASS_SCALAR_OR_ARRAY, CLASS_SCALAR_OR_ARRAY},         // +
    {CLASS_SCALAR_OR_ARRAY, CLASS_SCALAR_OR_ARRAY},         // -
    {CLASS_ARITHMETIC, CLASS_ARITHMETIC},                   // *
    {CLASS_ARITHMETIC, CLASS_ARITHMETIC},                   // /
    {CLASS_SCALAR, CLASS_INTEGRAL_OR_POINTER},              // %
    {CLASS_NEVER, CLASS_INTEGRAL_OR_POINTER},               // ~
    {CLASS_INTEGRAL_OR_POINTER, CLASS_INTEGRAL_OR_POINTER}, // &
    {CLASS_INTEGRAL_OR_POINTER, CLASS_INTEGRAL_OR_POINTER}, // |
    {CLASS_INTEGRAL_OR_POINTER, CLASS_INTEGRAL_OR_POINTER}, // ^
    {CLASS_INTEGRAL_OR_POINTER, CLASS_INTEGRAL_OR_POINTER}, // <<
    {CLASS_INTEGRAL_OR_POINTER, CLASS_INTEGRAL_OR_POINTER}, // >>
    {CLASS_SCALAR_OR_ARRAY, CLASS_SCALAR_OR_ARRAY},         // &&
    {CLASS_SCALAR_OR_ARRAY, CLASS_SCALAR_OR_ARRAY},         // ||
    {CLASS_NEVER, CLASS_SCALAR},                            // !
    {CLASS_SCALAR_OR_ARRAY, CLASS_SCALAR_OR_ARRAY},         // ==
    {CLASS_SCALAR_OR_ARRAY, CLASS_SCALAR_OR_ARRAY},         // !=
    {CLASS_SCALAR_OR_ARRAY, CLASS_SCALAR_OR_ARRAY},         // <
    {CLASS_SCALAR_OR_ARRAY, CLASS_SCALAR_OR_ARRAY},         // >
    {CLASS_SCALAR_OR_ARRAY, CLASS_SCALAR_OR_ARRAY},         // <=
    {CLASS_SCALAR_OR_ARRAY, CLASS_SCALAR_OR_ARRAY},         // >=
    {CLASS_POINTER_OR_ARRAY, CLASS_INTEGRAL_OR_POINTER},    // []
    {CLASS_NEVER, CLASS_NEVER},                             // [
    {CLASS_NEVER, CLASS_NEVER},                             // ]
    {CLASS_NEVER, CLASS_ANY},                               // &x
    {CLASS_NEVER, CLASS_POINTER_OR_ARRAY},                  // *x
    {CLASS_POINTER, CLASS_ANY},                             // ->
    {CLASS_AGGREGATE, CLASS_ANY},                           // .
    {CLASS_CAST_TYPE, CLASS_CAST_VALUE},                    // cast
    {CLASS_NEVER, CLASS_ANY},                               // sizeof
    {CLASS_ANY, CLASS_ANY},                                 // ::
    {CLASS_NEVER, CLASS_NEVER},                             // (
    {CLASS_NEVER, CLASS_NEVER},                             // )
};

static_assert(std::size(kOperandRules) == CExprOperator::KIND_CLOSE_PAREN + 1, "one rule per operator kind");

bool Suits(const CSymbol &symbol, OPERAND_CLASS wanted)
{
    if (!symbol.IsValid())
        return false;
    const bool array = symbol.GetTypeTag() == CTypeDecl::TAG_ARRAY;
    switch (wanted) {
    case CLASS_ANY:
        return true;
    case CLASS_SCALAR:
        return IsScalarType(symbol);
    case CLASS_SCALAR_OR_ARRAY:
        return IsScalarType(symbol) || array;
    case CLASS_ARITHMETIC:
        return IsArithmeticType(symbol);
    case CLASS_INTEGRAL_OR_POINTER:
        return IsIntegralOrPointerType(symbol);
    case CLASS_POINTER_OR_ARRAY:
        return IsPointerOrArrayType(symbol);
    case CLASS_POINTER:
        return symbol.GetTypeTag() == CTypeDecl::TAG_POINTER;
    case CLASS_AGGREGATE:
        return IsAggregateType(symbol);
    case CLASS_CAST_TYPE:
        return IsPointerOrArrayType(symbol) || IsArithmeticType(symbol) || IsAggregateType(symbol);
    case CLASS_CAST_VALUE:
        return IsScalarType(symbol) || IsAggregateType(symbol) || array;
    default:
        return false;
    }
}

OPERAND_RULE RuleOf(int kind)
{
    return kind >= 0 && kind < int(std::size(kOperandRules)) ? kOperandRules[kind] : OPERAND_RULE{};
}

} // namespace

bool CExprOperator::CheckLeftOperand(int kind, const CSymbol &symbol)
{
    FailSide = SIDE_LEFT;
    return Suits(symbol, RuleOf(kind).Left);
}

bool CExprOperator::CheckRightOperand(int kind, const CSymbol &symbol)
{
    FailSide = SIDE_RIGHT;
    return Suits(symbol, RuleOf(kind).Right);
}

int CExprOperator::ReadOperand(CSymbol &symbol, int side)
{
    if (!symbol.IsValid()) {
        FailSide = side;
        return EVAL_REFUSED;
    }
    // A function's value is a pointer to it (add_op == g_op), not the code there.
    if (IsFunctionSymbol(symbol)) {
        const U64 entry = FunctionPointerValue(symbol);
        if (entry == CSymbol::NO_ADDRESS) {
            FailSide = side;
            return EVAL_INVALID_VALUE;
        }
        symbol.SetValueData(QByteArray(reinterpret_cast<const char *>(&entry), sizeof(entry)));
        return EVAL_OK;
    }
    const ELF_SYM_LOC location = symbol.GetLocation();
    if (location.Count == 0)
        return EVAL_OK;
    const U64 address = symbol.GetAddress();
    const U64 size = symbol.GetByteSize();
    if (size != 0 && address != CSymbol::NO_ADDRESS)
        ReadRanges.append({address, address + size < address ? 0 : size});
    const QByteArray bytes = symbol.ReadValueDataFrom(address, size, MemBlocks);
    symbol.SetValueData(bytes);
    if (bytes.isEmpty()) {
        FailSide = side;
        return EVAL_READ_FAILED;
    }
    return EVAL_OK;
}

// Checks the operands for the kind (a unary operator's only operand by the right-hand rules)
// and reads those without current bytes.
int CExprOperator::CheckAndRead(CSymbol &left, CSymbol *right)
{
    if (right) {
        if (!CheckLeftOperand(Kind, left) || !CheckRightOperand(Kind, *right))
            return EVAL_INVALID_TYPE;
    } else if (!CheckRightOperand(Kind, left)) {
        return EVAL_INVALID_TYPE;
    }
    if (left.GetCurrentBytes().isEmpty() && left.GetTypeTag() != CTypeDecl::TAG_ARRAY) {
        if (const int code = ReadOperand(left, right ? SIDE_LEFT : SIDE_RIGHT); code != EVAL_OK)
            return code;
    }
    if (right && right->GetCurrentBytes().isEmpty() && right->GetTypeTag() != CTypeDecl::TAG_ARRAY) {
        if (const int code = ReadOperand(*right, SIDE_RIGHT); code != EVAL_OK)
            return code;
    }
    return EVAL_OK;
}

// ---- Dispatch ------------------------------------------------------------------------------

int CExprOperator::Evaluate(CSymbol &left, CSymbol &right, CSymbol &result)
{
    ReadRanges.clear();
    StaticLocation = true;
    FailSide = Binary ? (LeftToRight ? SIDE_LEFT : SIDE_RIGHT) : SIDE_NONE;
    result = CSymbol();
    switch (Kind) {
    case KIND_UNARY_PLUS:
    case KIND_NEGATION:
        return EvalSign(left, result);
    case KIND_ADD:
    case KIND_SUBTRACT:
        if (IsPointerOrArrayType(left) || IsPointerOrArrayType(right))
            return EvalPointerAdd(left, right, result);
        return EvalArithmetic(left, right, result);
    case KIND_MULTIPLY:
    case KIND_DIVIDE:
    case KIND_REMAINDER:
        return EvalArithmetic(left, right, result);
    case KIND_BIT_NOT:
    case KIND_LOGICAL_NOT:
        return EvalNot(left, result);
    case KIND_BIT_AND:
    case KIND_BIT_OR:
    case KIND_BIT_XOR:
    case KIND_SHIFT_LEFT:
    case KIND_SHIFT_RIGHT:
        return EvalBitwise(left, right, result);
    case KIND_LOGICAL_AND:
    case KIND_LOGICAL_OR:
    case KIND_EQUAL:
    case KIND_NOT_EQUAL:
    case KIND_LESS:
    case KIND_GREATER:
    case KIND_LESS_EQUAL:
    case KIND_GREATER_EQUAL:
        return EvalCompare(left, right, result);
    case KIND_SUBSCRIPT:
        return EvalSubscript(left, right, result);
    case KIND_ADDRESS_OF:
        return EvalAddressOf(left, result);
    case KIND_DEREFERENCE:
        return EvalDereference(left, result);
    case KIND_MEMBER_POINTER:
        return EvalArrow(left, right, result);
    case KIND_MEMBER:
        return EvalDot(left, right, result);
    case KIND_CAST:
        return EvalCast(left, right, result);
    case KIND_SIZEOF:
        return EvalSizeof(left, result);
    case KIND_SCOPE:
        return EvalScope(left, right, result);
    default:
        return EVAL_REFUSED;
    }
}

// ---- Arithmetic ----------------------------------------------------------------------------

int CExprOperator::EvalSign(CSymbol &operand, CSymbol &result)
{
    if (const int code = CheckAndRead(operand, nullptr); code != EVAL_OK)
        return code;
    const NUM_TYPE type = Promote(NumericType(operand));
    const QString name = GetCText() + PathOf(operand);
    FailSide = SIDE_RIGHT;
    if (type.Float) {
        double value = 0;
        if (!TakeDouble(operand, type, &value))
            return EVAL_INVALID_VALUE;
        result = FloatResult(name, type, Kind == KIND_NEGATION ? -value : value, operand.GetElfClass());
        return EVAL_OK;
    }
    U64 value = 0;
    if (!TakeInteger(operand, NumericType(operand), &value))
        return EVAL_INVALID_VALUE;
    result = IntegerResult(name, type, Kind == KIND_NEGATION ? 0 - value : value, operand.GetElfClass());
    return EVAL_OK;
}

int CExprOperator::EvalArithmetic(CSymbol &left, CSymbol &right, CSymbol &result)
{
    if (const int code = CheckAndRead(left, &right); code != EVAL_OK)
        return code;
    const NUM_TYPE leftType = NumericType(left);
    const NUM_TYPE rightType = NumericType(right);
    const NUM_TYPE type = CommonType(leftType, rightType);
    const QString name = PathOf(left) + OpText + PathOf(right);
    const U32 context = ContextOf(left, right);
    if (type.Float) {
        double x = 0;
        double y = 0;
        if (const int side = TakeDoubles(left, leftType, right, rightType, &x, &y); side != SIDE_NONE) {
            FailSide = side;
            return EVAL_INVALID_VALUE;
        }
        double value = 0;
        if (!AddSubtractMultiply(Kind, x, y, &value)) {
            if (Kind == KIND_DIVIDE) {
                value = x / y; // IEEE: a zero divisor gives an infinity or NaN, as in C
            } else if (y == 0) {
                FailSide = SIDE_RIGHT;
                return EVAL_INVALID_VALUE;
            } else {
                value = std::fmod(x, y);
            }
        }
        result = FloatResult(name, type, value, context);
        return EVAL_OK;
    }
    U64 x = 0;
    U64 y = 0;
    if (const int side = TakeIntegers(left, leftType, right, rightType, &x, &y); side != SIDE_NONE) {
        FailSide = side;
        return EVAL_INVALID_VALUE;
    }
    // Both brought to the common type: cut to its size, extended by its signedness.
    x = Extend(x, type.Size, type.Signed);
    y = Extend(y, type.Size, type.Signed);
    U64 value = 0;
    if (!AddSubtractMultiply(Kind, x, y, &value)) {
        // A zero divisor is an error, never a quiet 0.
        if (Extend(y, type.Size, type.Signed) == 0) {
            FailSide = SIDE_RIGHT;
            return EVAL_INVALID_VALUE;
        }
        const bool quotient = Kind == KIND_DIVIDE;
        if (type.Signed) {
            const I64 a = I64(x);
            const I64 b = I64(y);
            // The one quotient that overflows: the dividend back, remainder 0.
            if (b == -1 && a == std::numeric_limits<I64>::min())
                value = quotient ? U64(a) : 0;
            else
                value = U64(quotient ? a / b : a % b);
        } else {
            value = quotient ? x / y : x % y;
        }
    }
    result = IntegerResult(name, type, Extend(value, type.Size, type.Signed), context);
    return EVAL_OK;
}

int CExprOperator::EvalPointerAdd(CSymbol &left, CSymbol &right, CSymbol &result)
{
    const bool pointerLeft = IsPointerOrArrayType(left);
    CSymbol &pointer = pointerLeft ? left : right;
    CSymbol &offset = pointerLeft ? right : left;
    // integer + pointer is C too; integer - pointer is not.
    if (!pointerLeft && Kind == KIND_SUBTRACT) {
        FailSide = SIDE_RIGHT;
        return EVAL_INVALID_TYPE;
    }
    FailSide = pointerLeft ? SIDE_LEFT : SIDE_RIGHT;
    if (!pointer.IsValid())
        return EVAL_INVALID_TYPE;
    const int pointerSide = pointerLeft ? SIDE_LEFT : SIDE_RIGHT;
    const int offsetSide = pointerLeft ? SIDE_RIGHT : SIDE_LEFT;
    if (pointer.GetTypeTag() == CTypeDecl::TAG_POINTER && pointer.GetCurrentBytes().isEmpty())
        if (const int code = ReadOperand(pointer, pointerSide); code != EVAL_OK)
            return code;
    const bool pointerDifference = Kind == KIND_SUBTRACT && IsPointerOrArrayType(offset);
    if (!pointerDifference && !IsIntegralOrPointerType(offset)) {
        FailSide = offsetSide;
        return EVAL_INVALID_TYPE;
    }
    if (offset.GetCurrentBytes().isEmpty() && offset.GetTypeTag() != CTypeDecl::TAG_ARRAY)
        if (const int code = ReadOperand(offset, offsetSide); code != EVAL_OK)
            return code;
    const NUM_TYPE pointerType = NumericType(pointer);
    U64 base = 0;
    if (!TakeInteger(pointer, pointerType, &base)) {
        FailSide = pointerSide;
        return EVAL_INVALID_VALUE;
    }
    const OBJECT_TYPE target = TargetType(pointer);
    // Arithmetic on a pointer to void (or an unknown type) counts bytes, as gdb does.
    const U64 elementSize = target.Size ? target.Size : 1;
    if (pointerDifference) {
        U64 other = 0;
        if (!TakeInteger(offset, NumericType(offset), &other)) {
            FailSide = SIDE_RIGHT;
            return EVAL_INVALID_VALUE;
        }
        NUM_TYPE difference = IntType();
        difference.Size = pointerType.Size;
        result = IntegerResult(PathOf(left) + OpText + PathOf(right), difference,
                               U64(I64(base - other) / I64(elementSize)), ContextOf(left, right));
        return EVAL_OK;
    }
    U64 count = 0;
    const NUM_TYPE offsetType = NumericType(offset);
    if (!TakeInteger(offset, offsetType, &count)) {
        FailSide = offsetSide;
        return EVAL_INVALID_VALUE;
    }
    // A negative offset moves back; an unsigned one that wraps does the same in the
    // pointer's width.
    const I64 n = Kind == KIND_SUBTRACT ? -I64(count) : I64(count);
    const U64 value = Extend(base + U64(n) * elementSize, pointerType.Size, false);
    if (offset.GetSymTag() != CSymbol::TAG_CONSTANT && !offset.IsConstantValue())
        StaticLocation = false;
    const QString sign = n < 0 ? QString() : QStringLiteral("+");
    const QString name = QLatin1Char('(') + PathOf(pointer) + sign + QString::number(n) + QLatin1Char(')');
    result = PointerValue(pointer, target, value, pointerType.Size, name);
    return result.IsValid() ? EVAL_OK : EVAL_INVALID_TYPE;
}

int CExprOperator::EvalBitwise(CSymbol &left, CSymbol &right, CSymbol &result)
{
    if (const int code = CheckAndRead(left, &right); code != EVAL_OK)
        return code;
    const NUM_TYPE leftType = NumericType(left);
    const NUM_TYPE rightType = NumericType(right);
    const bool shift = Kind == KIND_SHIFT_LEFT || Kind == KIND_SHIFT_RIGHT;
    // A shift has the type of its promoted left operand; the others the common type.
    const NUM_TYPE type = shift ? Promote(leftType) : CommonType(leftType, rightType);
    U64 x = 0;
    U64 y = 0;
    if (const int side = TakeIntegers(left, leftType, right, rightType, &x, &y); side != SIDE_NONE) {
        FailSide = side;
        return EVAL_INVALID_VALUE;
    }
    x = Extend(x, type.Size, type.Signed);
    U64 value = 0;
    if (shift) {
        // A count at or beyond the width (or negative) has no meaning in C.
        const U64 width = type.Size * 8;
        if ((rightType.Signed && I64(y) < 0) || y >= width) {
            FailSide = SIDE_RIGHT;
            return EVAL_INVALID_VALUE;
        }
        if (Kind == KIND_SHIFT_LEFT)
            value = x << y;
        else
            value = type.Signed ? U64(I64(x) >> y) : (x & SizeMask(type.Size)) >> y;
    } else {
        y = Extend(y, type.Size, type.Signed);
        value = Kind == KIND_BIT_AND ? x & y : Kind == KIND_BIT_OR ? x | y : x ^ y;
    }
    result = IntegerResult(PathOf(left) + OpText + PathOf(right), type, Extend(value, type.Size, type.Signed),
                           ContextOf(left, right));
    return EVAL_OK;
}

bool CExprOperator::DecidedByLeft(CSymbol &left, CSymbol &result)
{
    if (Kind != KIND_LOGICAL_AND && Kind != KIND_LOGICAL_OR)
        return false;
    if (!CheckLeftOperand(Kind, left))
        return false;
    if (left.GetCurrentBytes().isEmpty() && left.GetTypeTag() != CTypeDecl::TAG_ARRAY &&
        ReadOperand(left, SIDE_LEFT) != EVAL_OK)
        return false;
    double value = 0;
    if (!TakeDouble(left, NumericType(left), &value))
        return false;
    const bool isTrue = value != 0 || IsNaN(value);
    if ((Kind == KIND_LOGICAL_AND) == isTrue)
        return false;
    result = IntegerResult(PathOf(left) + OpText, IntType(), isTrue ? 1 : 0, left.GetElfClass());
    return true;
}

int CExprOperator::EvalCompare(CSymbol &left, CSymbol &right, CSymbol &result)
{
    if (const int code = CheckAndRead(left, &right); code != EVAL_OK)
        return code;
    const NUM_TYPE leftType = NumericType(left);
    const NUM_TYPE rightType = NumericType(right);
    bool outcome = false;
    const bool logical = Kind == KIND_LOGICAL_AND || Kind == KIND_LOGICAL_OR;
    NUM_TYPE type = CommonType(leftType, rightType);
    if (leftType.Pointer || rightType.Pointer) {
        type.Float = false;
        type.Signed = false;
        type.Size = 8;
    }
    if (type.Float || logical) {
        double x = 0;
        double y = 0;
        if (const int side = TakeDoubles(left, leftType, right, rightType, &x, &y); side != SIDE_NONE) {
            FailSide = side;
            return EVAL_INVALID_VALUE;
        }
        const bool xTrue = x != 0 || IsNaN(x);
        const bool yTrue = y != 0 || IsNaN(y);
        switch (Kind) {
        case KIND_LOGICAL_AND:
            outcome = xTrue && yTrue;
            break;
        case KIND_LOGICAL_OR:
            outcome = xTrue || yTrue;
            break;
        case KIND_EQUAL:
            outcome = x == y;
            break;
        case KIND_NOT_EQUAL:
            outcome = x != y;
            break;
        case KIND_LESS:
            outcome = x < y;
            break;
        case KIND_GREATER:
            outcome = x > y;
            break;
        case KIND_LESS_EQUAL:
            outcome = x <= y;
            break;
        default:
            outcome = x >= y;
            break;
        }
    } else {
        U64 x = 0;
        U64 y = 0;
        if (const int side = TakeIntegers(left, leftType, right, rightType, &x, &y); side != SIDE_NONE) {
            FailSide = side;
            return EVAL_INVALID_VALUE;
        }
        x = Extend(x, type.Size, type.Signed);
        y = Extend(y, type.Size, type.Signed);
        const auto less = [&](U64 a, U64 b) { return type.Signed ? I64(a) < I64(b) : a < b; };
        switch (Kind) {
        case KIND_EQUAL:
            outcome = x == y;
            break;
        case KIND_NOT_EQUAL:
            outcome = x != y;
            break;
        case KIND_LESS:
            outcome = less(x, y);
            break;
        case KIND_GREATER:
            outcome = less(y, x);
            break;
        case KIND_LESS_EQUAL:
            outcome = !less(y, x);
            break;
        default:
            outcome = !less(x, y);
            break;
        }
    }
    result = IntegerResult(PathOf(left) + OpText + PathOf(right), IntType(), outcome ? 1 : 0,
                           ContextOf(left, right));
    return EVAL_OK;
}

int CExprOperator::EvalNot(CSymbol &operand, CSymbol &result)
{
    if (const int code = CheckAndRead(operand, nullptr); code != EVAL_OK)
        return code;
    const NUM_TYPE type = NumericType(operand);
    const QString name = GetCText() + PathOf(operand);
    FailSide = SIDE_RIGHT;
    if (Kind == KIND_LOGICAL_NOT) {
        double value = 0;
        if (!TakeDouble(operand, type, &value))
            return EVAL_INVALID_VALUE;
        const bool isZero = value == 0 && !IsNaN(value);
        result = IntegerResult(name, IntType(), isZero ? 1 : 0, operand.GetElfClass());
        return EVAL_OK;
    }
    U64 value = 0;
    if (!TakeInteger(operand, type, &value))
        return EVAL_INVALID_VALUE;
    const NUM_TYPE promoted = Promote(type);
    result =
        IntegerResult(name, promoted, Extend(~value, promoted.Size, promoted.Signed), operand.GetElfClass());
    return EVAL_OK;
}

// ---- Objects -------------------------------------------------------------------------------

int CExprOperator::EvalSubscript(CSymbol &left, CSymbol &right, CSymbol &result)
{
    if (!CheckLeftOperand(Kind, left) || !CheckRightOperand(Kind, right))
        return EVAL_INVALID_TYPE;
    if (right.GetSymTag() != CSymbol::TAG_CONSTANT && !right.IsConstantValue())
        StaticLocation = false;
    if (right.GetCurrentBytes().isEmpty())
        ReadOperand(right, SIDE_RIGHT);
    U64 index = 0;
    if (!TakeInteger(right, NumericType(right), &index)) {
        FailSide = SIDE_RIGHT;
        return EVAL_INVALID_VALUE;
    }
    if (left.GetTypeTag() == CTypeDecl::TAG_POINTER && left.GetCurrentBytes().isEmpty())
        if (const int code = ReadOperand(left, SIDE_LEFT); code != EVAL_OK)
            return code;
    U64 base = 0;
    if (!TakeInteger(left, NumericType(left), &base) || base == CSymbol::NO_ADDRESS) {
        FailSide = SIDE_LEFT;
        return EVAL_INVALID_VALUE;
    }
    const OBJECT_TYPE target = TargetType(left);
    if (!target.Valid || target.Size == 0) {
        FailSide = SIDE_LEFT;
        return EVAL_INVALID_TYPE;
    }
    const I64 signedIndex = I64(index); // taken sign-extended: a negative index counts back
    result = MakeObject(target, base + U64(signedIndex) * target.Size,
                        PathOf(left) + QLatin1Char('[') + QString::number(signedIndex) + QLatin1Char(']'));
    return result.IsValid() ? EVAL_OK : EVAL_INVALID_VALUE;
}

int CExprOperator::EvalAddressOf(CSymbol &operand, CSymbol &result)
{
    FailSide = SIDE_RIGHT;
    if (!CheckRightOperand(Kind, operand))
        return EVAL_INVALID_TYPE;
    const bool function = IsFunctionSymbol(operand);
    const U64 address = function ? FunctionPointerValue(operand) : operand.GetAddress();
    if (address == CSymbol::NO_ADDRESS)
        return EVAL_INVALID_VALUE;
    const U32 elfClass = operand.GetElfClass() ? operand.GetElfClass() : Expr_ProgramElfClass();
    QString typeText = operand.GetTypeDecl().FullText;
    // The type parser reads no function type ("int(int, int)"): a function's address is an
    // untyped pointer, sized and compared as every pointer.
    if (function)
        typeText = QStringLiteral("void");
    // A pointer to an array points at the whole array: &a + 1 steps over all of it.
    if (operand.GetTypeTag() == CTypeDecl::TAG_ARRAY && !typeText.contains(u'['))
        typeText = QStringLiteral("void");
    const CTypeDecl pointerType(int(elfClass), typeText + QStringLiteral(" *"));
    result = Expr_MakeConstantSymbol(GetCText() + PathOf(operand), pointerType,
                                     BytesOf(address, pointerType.Size));
    return EVAL_OK;
}

int CExprOperator::EvalDereference(CSymbol &operand, CSymbol &result)
{
    FailSide = SIDE_RIGHT;
    if (!CheckRightOperand(Kind, operand))
        return EVAL_INVALID_TYPE;
    if (operand.GetTypeTag() == CTypeDecl::TAG_POINTER && operand.GetCurrentBytes().isEmpty())
        if (const int code = ReadOperand(operand, SIDE_RIGHT); code != EVAL_OK)
            return code;
    U64 address = 0;
    if (!TakeInteger(operand, NumericType(operand), &address) || address == CSymbol::NO_ADDRESS)
        return EVAL_INVALID_VALUE;
    const OBJECT_TYPE target = TargetType(operand);
    if (!target.Valid)
        return EVAL_INVALID_TYPE;
    result = MakeObject(target, address, QStringLiteral("*") + PathOf(operand));
    return EVAL_OK;
}

int CExprOperator::EvalArrow(CSymbol &left, CSymbol &right, CSymbol &result)
{
    if (!CheckLeftOperand(Kind, left) || !CheckRightOperand(Kind, right))
        return EVAL_INVALID_TYPE;
    if (left.GetCurrentBytes().isEmpty() && ReadOperand(left, SIDE_LEFT) != EVAL_OK)
        left.SetValueData(QByteArray());
    U64 address = 0;
    const OBJECT_TYPE target = TargetType(left);
    if (!TakeInteger(left, NumericType(left), &address) || address == 0) {
        FailSide = SIDE_LEFT;
        return EVAL_INVALID_VALUE;
    }
    const CSymbol object = MakeObject(target, address, QStringLiteral("*") + PathOf(left));
    return SelectMember(object, right, PathOf(left) + QStringLiteral("->"), result);
}

int CExprOperator::SelectMember(const CSymbol &record, const CSymbol &member, const QString &prefix,
                                CSymbol &result)
{
    result = FindMember(record, member.GetName());
    if (!result.IsValid()) {
        FailSide = SIDE_RIGHT;
        return EVAL_INVALID_VALUE;
    }
    result.SetName(prefix + member.GetName());
    return EVAL_OK;
}

int CExprOperator::EvalDot(CSymbol &left, CSymbol &right, CSymbol &result)
{
    if (!CheckLeftOperand(Kind, left) || !CheckRightOperand(Kind, right))
        return EVAL_INVALID_TYPE;
    return SelectMember(left, right, PathOf(left) + QLatin1Char('.'), result);
}

int CExprOperator::EvalCast(CSymbol &left, CSymbol &right, CSymbol &result)
{
    if (!CheckLeftOperand(Kind, left) || !CheckRightOperand(Kind, right))
        return EVAL_INVALID_TYPE;
    const QString name = QLatin1Char('(') + left.GetTypeDecl().FullText + QLatin1Char(')') + PathOf(right);
    const NUM_TYPE to = NumericType(left);
    if (to.Valid) {
        // A scalar cast converts the value, as C does; it never reads memory beyond the
        // value's own bytes.
        if (right.GetCurrentBytes().isEmpty() && right.GetTypeTag() != CTypeDecl::TAG_ARRAY)
            if (const int code = ReadOperand(right, SIDE_RIGHT); code != EVAL_OK)
                return code;
        const NUM_TYPE from = NumericType(right);
        FailSide = SIDE_RIGHT;
        QByteArray bytes;
        if (to.Float) {
            double value = 0;
            if (!TakeDouble(right, from, &value))
                return EVAL_INVALID_VALUE;
            bytes = BytesOfDouble(value, to.Size);
        } else if (from.Float) {
            double value = 0;
            U64 bits = 0;
            if (!TakeDouble(right, from, &value) || !DoubleToInteger(value, to, &bits))
                return EVAL_INVALID_VALUE;
            bytes = BytesOf(bits, to.Size);
        } else {
            U64 value = 0;
            if (!TakeInteger(right, from, &value))
                return EVAL_INVALID_VALUE;
            bytes = BytesOf(value, to.Size);
        }
        U64 word = 0;
        std::memcpy(&word, bytes.constData(), std::min(sizeof(word), size_t(bytes.size())));
        result = left;
        result.SetName(name);
        result.SetLocation(ElfLoc_Const(word));
        result.SetValueData(bytes);
        return EVAL_OK;
    }
    // A structure or array type: the value's memory seen as that type.
    const U64 address = right.GetAddress();
    if (address == CSymbol::NO_ADDRESS) {
        FailSide = SIDE_RIGHT;
        return EVAL_INVALID_VALUE;
    }
    result = left;
    result.SetName(name);
    result.SetLocation(ElfLoc_Memory(address));
    return EVAL_OK;
}

int CExprOperator::EvalSizeof(CSymbol &operand, CSymbol &result)
{
    FailSide = SIDE_RIGHT;
    if (!CheckRightOperand(Kind, operand))
        return EVAL_INVALID_TYPE;
    const CTypeDecl decl = operand.GetTypeDecl();
    // A name the program does not know has no type to measure: 0 would read as a size.
    if (operand.GetHandle() == 0 && decl.FullText.isEmpty())
        return EVAL_INVALID_TYPE;
    U64 size = operand.GetByteSize();
    if (size == 0 || (operand.GetHandle() == 0 && decl.Size != 0))
        size = decl.Size;
    NUM_TYPE type;
    type.Valid = true;
    type.Size = CTypeDecl(int(Expr_ProgramElfClass()), int(CTypeDecl::TYPE_UNSIGNED_LONG)).Size;
    result = IntegerResult(QStringLiteral("sizeof(") + PathOf(operand) + QLatin1Char(')'), type, size,
                           operand.GetElfClass());
    return EVAL_OK;
}

namespace {

// The text a scope result is matched against: the qualified name, a compile unit's file name,
// and a file-scoped symbol as its file name + "::" + its name.
QString ScopeTextOf(ELF_SYM_HANDLE handle)
{
    constexpr U16 kCompileUnit = 17;
    if (ELF_GetSymTag(handle) == kCompileUnit)
        return QFileInfo(ELF_GetSymName(handle)).fileName();
    QString scope = ELF_GetSymScopeName(handle);
    if (scope.isEmpty())
        return ELF_GetSymQualifiedName(handle, true);
    return scope + QStringLiteral("::") + ELF_GetSymName(handle);
}

} // namespace

int CExprOperator::EvalScope(CSymbol &left, CSymbol &right, CSymbol &result)
{
    if (!CheckLeftOperand(Kind, left) || !CheckRightOperand(Kind, right))
        return EVAL_INVALID_TYPE;
    QString scope;
    if (left.GetFlags() == CSymbol::FLAG_SCOPE_RESULT && left.GetHandle() != 0) {
        scope = ScopeTextOf(left.GetHandle());
    } else {
        static const U16 kScopeTags[] = {11, 46, 2, 19, 57, 17};
        const QList<ELF_SYM_HANDLE> named =
            ELF_FilterSymsByTag(ELF_FindSymbols(left.GetName(), true, false, true, false, true),
                                U32(std::size(kScopeTags)), kScopeTags);
        scope = named.isEmpty() ? left.GetName() : ScopeTextOf(named.first());
    }
    const QString wanted = scope.isEmpty() ? right.GetName() : scope + QStringLiteral("::") + right.GetName();
    result = CSymbol();
    for (ELF_SYM_HANDLE candidate : ELF_FindSymbols(right.GetName(), true, true, true, true, true)) {
        if (ScopeTextOf(candidate) == wanted) {
            result = CSymbol(candidate, CSymbol::NO_FRAME_PC, -1, nullptr);
            break;
        }
    }
    return EVAL_OK;
}

// ---- Error text ----------------------------------------------------------------------------

QString CExprOperator::GetCText() const
{
    switch (Kind) {
    case KIND_CAST:
        return QStringLiteral("(cast)");
    case KIND_ADDRESS_OF:
        return QStringLiteral("&");
    case KIND_DEREFERENCE:
        return QStringLiteral("*");
    case KIND_UNARY_PLUS:
        return QStringLiteral("+");
    case KIND_NEGATION:
        return QStringLiteral("-");
    default:
        return OpText;
    }
}

QString CExprOperator::GetErrorText(int code, const CSymbol &left, const CSymbol &right) const
{
    QString text = QStringLiteral("Error evaluating operator ") + GetCText() + QStringLiteral(" : ");
    const bool known = code == EVAL_INVALID_TYPE || code == EVAL_INVALID_VALUE ||
                       code == EVAL_INVALID_LOCATION || code == EVAL_READ_FAILED;
    if (!known)
        return text + QStringLiteral("unknown error");
    if (FailSide != SIDE_LEFT && FailSide != SIDE_RIGHT)
        return text;
    // A unary operator's only operand comes as the left symbol but is named the right one.
    const CSymbol &operand = FailSide == SIDE_LEFT || !Binary ? left : right;
    const QString side = FailSide == SIDE_LEFT ? QStringLiteral("left") : QStringLiteral("right");
    switch (code) {
    case EVAL_INVALID_TYPE:
        // A name the program does not know comes without a type.
        if (operand.GetHandle() == 0 && operand.GetTypeDecl().FullText.isEmpty())
            return text + side + QStringLiteral(" operand is unknown: ") + operand.GetRawName();
        return text + side + QStringLiteral(" operand has invalid type \"") + operand.GetTypeDecl().FullText +
               QLatin1Char('"');
    case EVAL_INVALID_VALUE:
        return text + side + QStringLiteral(" operand has invalid value ") + ValueText(operand);
    case EVAL_INVALID_LOCATION:
        return text + side + QStringLiteral(" operand has invalid data location");
    default:
        return text + side + QStringLiteral(" operand value could not be read from target hardware");
    }
}
