/*
 * Turns descriptor text into a source location and a location back into text. Parse tries the file
 * and line form, then the symbol form when allowed, then a hexadecimal address, and stops at the
 * first valid location. A failed form hands its reason back in Status, from which Parse picks the
 * one to report. The symbol resolver is the only state kept here.
 */
#include "program/model/queries/SrcLocText.h"

#include "foundation/SrcLoc.h"
#include "foundation/VFile.h"
#include "program/model/ModelSourceFiles.h"
#include "program/model/queries/AddrLineQueries.h"
#include "program/model/queries/FuncAtQueries.h"
#include "program/model/queries/ScopeQueries.h"
#include "program/model/queries/SourceFileQueries.h"
#include "program/model/queries/SymAttributes.h"

#include <atomic>

namespace {

// Null means the default lookup by name. Atomic, so that installing a resolver and parsing may
// happen on different threads.
std::atomic<SRCLOC_SYMBOL_RESOLVER> s_SymbolResolver{nullptr};

CSrcLoc Failure(I32 status)
{
    CSrcLoc loc;
    loc.Status = status;
    return loc;
}

} // namespace

void SrcLoc_SetSymbolResolver(SRCLOC_SYMBOL_RESOLVER resolver)
{
    s_SymbolResolver.store(resolver);
}

SRCLOC_SYMBOL_RESOLVER SrcLoc_GetSymbolResolver()
{
    SRCLOC_SYMBOL_RESOLVER resolver = s_SymbolResolver.load();
    return resolver ? resolver : SrcLoc_FindSymbolByName;
}

ELF_SYM_HANDLE SrcLoc_FindSymbolByName(const QString &text)
{
    const QString name = text.trimmed();
    if (name.isEmpty())
        return 0;
    const QList<ELF_SYM_HANDLE> found = ELF_FindSymbols(name, true, true, false, true, true);
    return found.isEmpty() ? 0 : found.first();
}

CSrcLoc CSrcLoc::ParseFileLine(const QString &text)
{
    return ParseFileLine(text, ELF_GetSrcFileNumber);
}

CSrcLoc CSrcLoc::ParseAddress(const QString &text)
{
    U64 address = 0;
    if (!ReadHexNumber(text, &address))
        return {};
    CSrcLoc loc = ELF_GetFirstSrcLocAtAddr(address);
    if (!loc.IsValid()) {
        // Code without a line row of its own still belongs to its function.
        const ELF_SYM_HANDLE function = ELF_GetFuncAtAddr(address, true);
        loc = function ? ELF_LocateSymSource(function) : CSrcLoc();
    }
    if (!loc.IsValid())
        return Failure(SRCLOC_NO_LINE_AT_ADDR);
    loc.Status = SRCLOC_OK;
    return loc;
}

CSrcLoc CSrcLoc::ParseSymbol(const QString &text)
{
    const ELF_SYM_HANDLE symbol = SrcLoc_GetSymbolResolver()(text);
    CSrcLoc loc = symbol ? ELF_LocateSymSource(symbol) : CSrcLoc();
    if (!loc.IsValid())
        return Failure(SRCLOC_NO_LINE_OF_SYMBOL);
    loc.Status = SRCLOC_OK;
    return loc;
}

CSrcLoc CSrcLoc::Parse(const QString &text, bool allowSymbol)
{
    const CSrcLoc fileLine = ParseFileLine(text);
    if (fileLine.IsValid())
        return fileLine;
    // An error of the file and line form ends the parse: the other forms are tried only when that
    // form gave neither a location nor an error.
    if (fileLine.Status != SRCLOC_OK)
        return Failure(fileLine.Status);

    // A symbol wins over the same text read as an address, so it is asked first
    // and the address form only when it names nothing with a line.
    CSrcLoc symbol;
    if (allowSymbol) {
        symbol = ParseSymbol(text);
        if (symbol.IsValid())
            return symbol;
    }
    const CSrcLoc address = ParseAddress(text);
    if (address.IsValid())
        return address;
    // With symbols allowed, the symbol's failure is reported even though the address form ran
    // last: an unknown name gives SRCLOC_NO_LINE_OF_SYMBOL.
    const I32 status = allowSymbol ? symbol.Status : address.Status;
    return Failure(status != SRCLOC_OK ? status : SRCLOC_NOT_A_DESCRIPTOR);
}

QString CSrcLoc::GetFilePath() const
{
    // Both values mean "no file"; -1 is also what ELF_GetSrcFileNumber gives for an unknown path.
    if (FileNo == 0 || FileNo == -1)
        return {};
    return ELF_GetSrcFilePath(U32(FileNo));
}

QString CSrcLoc::ToString() const
{
    if (!IsValid())
        return {};
    const QString name = VFile::GetFileName(GetFilePath());
    if (name.isEmpty())
        return {};
    QString text = name + u':' + QString::number(U32(Line));
    if (Column != 0)
        text += u':' + QString::number(U32(Column));
    return text;
}
