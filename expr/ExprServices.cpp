/*
 * Turns typed text into a location, a pointer place or a number, formats a double as a C value,
 * and puts a scope before global names that occur more than once. Expr_ResolvePointer and
 * Expr_ResolveValue both start from Expr_ResolveAddress, so one order of interpretation holds for
 * them all. Register pieces leave it with probe indexes, which Expr_ResolveValue then uses to read
 * the device. The two naming functions look up the globals of a name and leave it bare when there
 * is no second one.
 */
#include "expr/ExprServices.h"

#include "device/plugins/CorePluginHost.h"
#include "expr/DeviceDataManager.h"
#include "expr/ExprOperands.h"
#include "expr/Expression.h"
#include "expr/Symbol.h"
#include "foundation/NumberParse.h"
#include "foundation/ValueFormat.h"
#include "program/links/FrameContext.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/AddrLineQueries.h"
#include "program/model/queries/ScopeQueries.h"
#include "program/model/queries/SymAttributes.h"
#include "program/reader/handles/SymNames.h"

#include <QFileInfo>

#include <cmath>
#include <cstring>
#include <mutex>

namespace {

void SetMemory(ELF_SYM_LOC *location, U64 address)
{
    *location = ElfLoc_Memory(address);
}

bool IsRegisterKind(U32 kind)
{
    return kind == ELF_LOC_REGISTER || kind == ELF_LOC_REGISTER_OFFSET;
}

// A core register of that name (any case), as the register window names it; the location of
// the register with the probe's index. False without a register window or such a register.
bool FindRegisterLocation(const QString &name, ELF_SYM_LOC *location)
{
    const CORE_STATIC_INFO &info = Core::GetStaticInfo();
    for (U32 reg = 0; reg < info.RegCount; reg++) {
        const QString regName = FrameContext_GetRegisterName(reg);
        // Registers with an empty name are skipped, so empty text can't match one of them.
        if (regName.isEmpty() || regName.compare(name.trimmed(), Qt::CaseInsensitive) != 0)
            continue;
        *location = ElfLoc_Empty();
        location->Count = 1;
        location->Pieces[0].Kind = ELF_LOC_REGISTER;
        location->Pieces[0].Register = U32(Core::GetProbeRegIndex(reg));
        location->Pieces[0].Size = info.RegSize;
        return true;
    }
    return false;
}

int AddrSize()
{
    const U32 size = Core::GetStaticInfo().AddrSize;
    // Falls back to 4 bytes when the static info gives an address size of 0.
    return size ? int(size) : 4;
}

} // namespace

// Tries an address range, an expression, a register name, a hex number and a source location, in
// that order, and the first that fits wins. The outputs are reset up front, so a false return
// leaves an empty location, size 0 and a default symbol. The symbol is filled only when the
// expression wins.
bool Expr_ResolveAddress(const QString &text, ELF_SYM_LOC *location, U64 *size, CSymbol *symbol)
{
    *size = 0;
    *location = ElfLoc_Empty();
    if (symbol)
        *symbol = CSymbol();
    if (text.trimmed().isEmpty())
        return false;
    U64 start = 0;
    U64 end = 0;
    if (Util::ParseAddrRange(text, &start, &end)) {
        SetMemory(location, start);
        *size = end - start;
        return true;
    }
    bool isHex = false;
    const U64 hex = U64(Util::ParseInteger(text.trimmed(), 16, &isHex));
    const CSymbol result = Expr_Evaluate(text, CSrcLoc());
    ELF_SYM_LOC evaluated = result.GetLocation();
    // A bare number that evaluates to a constant is dropped here in favour of its hex reading, so
    // 100 means address 0x100. Both conditions matter: a variable named add also parses as hex,
    // but its location is no constant, so the variable wins.
    const bool plainNumber = isHex && evaluated.Count == 1 && ELFAPI_IsLocConstant(evaluated);
    if (evaluated.Count != 0 && !plainNumber) {
        if (symbol)
            *symbol = result;
        ELF_SYM_LOC_PIECE &first = evaluated.Pieces[0];
        // Expr_ResolveValue hands this number to ReadReg, so it must be a probe index here, as in
        // FindRegisterLocation.
        if (IsRegisterKind(first.Kind) || first.Kind == ELF_LOC_MEM_REGISTER_OFFSET)
            first.Register = U32(Core::GetProbeRegIndex(first.Register));
        *location = evaluated;
        *size = result.GetByteSize();
        return true;
    }
    // Runs only if evaluation found nothing, so a symbol hides a register of the same name. It
    // precedes the hex case so that a register name made of hex digits still means the register.
    if (evaluated.Count == 0 && FindRegisterLocation(text, location)) {
        *size = location->Pieces[0].Size;
        return true;
    }
    if (isHex) {
        // The size stays 0, since a bare address has no extent; Expr_ResolvePointer puts in a
        // default.
        SetMemory(location, hex);
        return true;
    }
    const CSrcLoc at = CSrcLoc::Parse(text, true);
    if (!at.IsValid())
        return false;
    const U64 address = ELF_GetSrcLocAddr(at);
    // All ones stands for a source location without an address.
    if (address == ~0ull)
        return false;
    SetMemory(location, address);
    *size = U64(AddrSize());
    return true;
}

// Accepts a symbol only if its type is a pointer, and a place without name and type as it is. The
// location is not dereferenced. When the type is refused, the outputs still hold what was
// resolved, so callers must go by the return value.
bool Expr_ResolvePointer(const QString &text, ELF_SYM_LOC *location, U64 *size, CSymbol *symbol)
{
    // A local symbol lets the type be checked even when the caller passes null.
    CSymbol resolved;
    const bool found = Expr_ResolveAddress(text, location, size, &resolved);
    if (symbol)
        *symbol = resolved;
    const bool rawPlace = resolved.GetRawName().isEmpty() && resolved.GetTypeDecl().FullText.isEmpty();
    if (!found || !(rawPlace || resolved.GetTypeTag() == CTypeDecl::TAG_POINTER))
        return false;
    if (*size == 0)
        *size = Core::GetStaticInfo().DefaultWordSize ? Core::GetStaticInfo().DefaultWordSize : 4;
    return true;
}

// For memory the value is the address itself, not what is stored there; for a register it is the
// content read from the device, and for a constant its value. On failure the value is left
// unwritten, though the size may be set.
bool Expr_ResolveValue(const QString &text, U64 *value, U64 *size)
{
    ELF_SYM_LOC location;
    if (!Expr_ResolveAddress(text, &location, size, nullptr))
        return false;
    const ELF_SYM_LOC_PIECE &first = location.Pieces[0];
    if (ELFAPI_IsLocMemory(location)) {
        *value = first.Kind == ELF_LOC_MEMORY_OFFSET ? first.Address + U64(first.Offset) : first.Address;
        return true;
    }
    // A location split between registers and memory has no single value, so both cases below turn
    // it down.
    const bool mixed = ELFAPI_IsLocRegAndMem(location);
    if (IsRegisterKind(first.Kind) && (location.Count == 1 || !mixed)) {
        if (first.Register == U32(-1))
            return false;
        U64 reg = 0;
        if (CDeviceDataManager::GetInstance()->ReadReg(first.Register, &reg) != 0)
            return false;
        *value = first.Kind == ELF_LOC_REGISTER_OFFSET ? reg + U64(first.Offset) : reg;
        return true;
    }
    if (first.Kind == ELF_LOC_CONST && !mixed) {
        *value = first.Value;
        return true;
    }
    return false;
}

QString Expr_FormatValue(double value, int basicTypeId, U32 byteSize, bool isSigned, int elfClass, int radix,
                         bool prefixed)
{
    U8 bytes[8] = {};
    if (basicTypeId == Util::C_TYPE_FLOAT) {
        const float single = float(value);
        std::memcpy(bytes, &single, sizeof(single));
    } else if (basicTypeId == Util::C_TYPE_DOUBLE) {
        std::memcpy(bytes, &value, sizeof(value));
    } else {
        // Converting a double outside the target's range is undefined in C++, so the limits are
        // clamped: NaN gives 0 and 1e20 gives all ones. Negative values go through I64 to keep
        // their two's complement bits, so -1 becomes 0xFFFFFFFFFFFFFFFF. From 2^63 up, that amount
        // is taken off and put back as the top bit.
        U64 word;
        if (std::isnan(value))
            word = 0;
        else if (value < 0)
            word = value <= -9223372036854775808.0 ? (1ull << 63) : U64(I64(value));
        else if (value >= 18446744073709551616.0)
            word = ~0ull;
        else if (value >= 9223372036854775808.0)
            word = U64(value - 9223372036854775808.0) | (1ull << 63);
        else
            word = U64(value);
        std::memcpy(bytes, &word, sizeof(word));
    }
    // Id 0 asks for a type to be picked by size and signedness; sizes of 16 and up skip the search
    // and keep 0.
    if (basicTypeId == 0) {
        // The basic type of that size and signedness; the later id wins for equal sizes.
        for (int id = CTypeDecl::TYPE_CHAR; id <= int(CTypeDecl::TYPE_UNSIGNED_LONG_LONG) && byteSize < 16;
             id++) {
            const Util::C_TYPE_INFO info = Util::GetCTypeInfo(0, id);
            if (info.Size == byteSize && ((info.Flags & 0xFF) != 0) == isSigned)
                basicTypeId = id;
        }
        // Where plain char is unsigned no id is a signed byte: its decimal is that of the
        // sign-extended short, its other radixes those of the byte's bits.
        if (basicTypeId == 0 && byteSize == 1)
            basicTypeId = isSigned && radix == 10 ? CTypeDecl::TYPE_SHORT : CTypeDecl::TYPE_UNSIGNED_CHAR;
    }
    return Util::FormatCValue(bytes, elfClass, basicTypeId, radix, 0, prefixed, false);
}

// ---- Qualified names ----------------------------------------------------------------------------

namespace {

bool HasSeveralGlobals(const QString &name)
{
    return ELF_FindSymbols(name, true, true, false, false, false).size() > 1;
}

} // namespace

QString Expr_QualifyGlobalName(const QString &name, ELF_SYM_HANDLE handle)
{
    // Without a handle there is no scope to ask for, and a unique name needs none.
    if (handle == 0 || !HasSeveralGlobals(name))
        return name;
    const QString scope = ELF_GetSymScopeName(handle);
    return scope.isEmpty() ? name : scope + QStringLiteral("::") + name;
}

// Chooses the global that the name means at the given location and prefixes its scope, for example
// main.c::count.
QString Expr_GetQualifiedName(const QString &name, const CSrcLoc &at)
{
    QList<ELF_SYM_HANDLE> globals = ELF_FindSymbols(name, true, false, false, false, false);
    if (globals.size() < 2)
        return name;
    globals = Expr_OrderCandidates(globals, at);
    const QString fileName = at.IsValid() ? QFileInfo(at.GetFilePath()).fileName() : QString();
    // A static of the location's own file is the one its name means there, also outside every
    // function, where no enclosing scope orders the candidates.
    if (!fileName.isEmpty() && ELF_GetSymScopeName(globals.first()) != fileName) {
        for (qsizetype i = 1; i < globals.size(); ++i) {
            if (ELF_GetSymScopeName(globals[i]) == fileName) {
                globals.move(i, 0);
                break;
            }
        }
    }
    // A candidate without a scope name takes the location's file instead; with no valid location
    // either, the name stays bare.
    QString prefix = ELF_GetSymScopeName(globals.first());
    if (prefix.isEmpty())
        prefix = fileName;
    return prefix.isEmpty() ? name : prefix + QStringLiteral("::") + name;
}
