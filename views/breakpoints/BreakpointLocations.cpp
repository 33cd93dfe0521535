#include "views/breakpoints/BreakpointLocations.h"

#include "expr/Expression.h"
#include "expr/Symbol.h"
#include "foundation/MessageIds.h"
#include "foundation/Messages.h"
#include "program/model/ModelLineMapping.h"
#include "program/model/queries/AddrLineQueries.h"
#include "program/model/queries/FuncAtQueries.h"
#include "program/model/queries/ScopeQueries.h"
#include "program/model/queries/SymAttributes.h"
#include "views/breakpoints/BreakpointServices.h"

#include <QHash>

namespace {

BREAKPOINT_DOC_MODIFIED_QUERY g_DocModified = nullptr;

// ELF_GetAddrRangeOfText's status of a symbol with an address.
constexpr int kRangeOfSymbol = 2;

QString MessageText(int id)
{
    char buffer[MSG_TEXT_SIZE];
    return QString::fromUtf8(Msg_GetText(id, buffer, int(sizeof(buffer))));
}

} // namespace

void BreakpointLoc_SetDocModifiedQuery(BREAKPOINT_DOC_MODIFIED_QUERY query)
{
    g_DocModified = query;
}

QList<U64> BreakpointLoc_GetLineStarts(const CSrcLoc &loc)
{
    QList<U64> starts;
    if (!loc.IsValid())
        return starts;
    for (U64 address : ELF_GetSrcLocAddrs(loc))
        if (ELF_IsLineStartAddr(address))
            starts.append(address);
    return starts;
}

CSrcLoc BreakpointLoc_BestFit(const CSrcLoc &loc)
{
    if ((g_DocModified && g_DocModified(loc)) || ELF_SrcLocHasCode(loc))
        return loc;
    const CSrcLoc next = ELF_GetNextCodeLine(loc);
    if (!next.IsValid())
        return CSrcLoc();
    const U64 address = ELF_GetSrcLocAddr(next);
    if (address == ~0ull)
        return CSrcLoc();
    CSrcLoc fitted = ELF_GetLastSrcLocAtAddr(address);
    // The last location of the address may lie in another file (an inlined header line); the
    // next line of the same file is what the user asked for then.
    if (fitted.FileNo != loc.FileNo)
        fitted = next;
    fitted.Status = SRCLOC_OK;
    return fitted;
}

I32 BreakpointLoc_FindStatementLine(const QString &docText, I32 line, const QString &statement,
                                    const QSet<I32> &taken)
{
    if (docText.isEmpty() || statement.isEmpty())
        return 0;
    const QStringList lines = docText.split(QLatin1Char('\n'));
    const qsizetype count = lines.size();
    auto reads = [&](qsizetype index) {
        return !taken.contains(I32(index + 1)) && lines[index].simplified() == statement;
    };
    const qsizetype recorded = qBound<qsizetype>(0, qsizetype(line) - 1, count - 1);
    if (qsizetype(line) - 1 == recorded && reads(recorded))
        return line;
    for (qsizetype distance = 1; distance < count; distance++) {
        if (recorded + distance < count && reads(recorded + distance))
            return I32(recorded + distance + 1);
        if (recorded - distance >= 0 && reads(recorded - distance))
            return I32(recorded - distance + 1);
    }
    return 0;
}

QList<I32> BreakpointLoc_FindStatementLines(const QList<BREAKPOINT_STATEMENT> &statements)
{
    QHash<int, QSet<I32>> taken; // lines by file number
    QList<I32> lines(statements.size(), 0);
    for (int pass = 0; pass < 2; ++pass)
        for (qsizetype i = 0; i < statements.size(); ++i) {
            const BREAKPOINT_STATEMENT &s = statements[i];
            if (lines[i] > 0)
                continue;
            QSet<I32> &fileTaken = taken[s.FileNo];
            const I32 found = BreakpointLoc_FindStatementLine(s.DocText, s.Line, s.Statement, fileTaken);
            if (found > 0 && (pass == 1 || found == s.Line)) {
                lines[i] = found;
                fileTaken.insert(found);
            }
        }
    return lines;
}

CSrcLoc BreakpointLoc_Parse(const QString &text, QString *errorText)
{
    if (errorText)
        errorText->clear();
    CSrcLoc loc = BreakpointLoc_ParseCodeLocation(text);
    if (!loc.IsValid())
        loc = CSrcLoc::Parse(text.trimmed(), true);
    if (loc.Status != SRCLOC_OK) {
        if (errorText)
            *errorText = loc.GetErrorText();
        return loc;
    }
    const CSrcLoc fitted = BreakpointLoc_BestFit(loc);
    if (!fitted.IsValid() && errorText)
        *errorText = MessageText(MSG_NO_BEST_FIT_LINE);
    return fitted;
}

U64 BreakpointLoc_EvalAddr(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return ~0ull;
    // A program symbol of that name first: a function's range starts at its first instruction
    // (an expression's value of a Thumb function carries the mode bit), and the symbol is taken
    // before a hexadecimal reading of the text.
    int status = -1;
    const CAddrRange range = ELF_GetAddrRangeOfText(trimmed, &status);
    if (status == kRangeOfSymbol && range.start != ~0ull)
        return range.start;
    const U64 address = Expr_Evaluate(trimmed, CSrcLoc()).GetAddress();
    if (address != ~0ull)
        return address;
    if (status >= 0 && range.start != ~0ull)
        return range.start;
    U64 number = 0;
    if (CSrcLoc::ReadHexNumber(trimmed, &number))
        return number;
    return ~0ull;
}

CSrcLoc BreakpointLoc_ParseCodeLocation(const QString &text)
{
    const QString trimmed = text.trimmed();
    const CSrcLoc loc = BreakpointFiles_ParseLocation(trimmed);
    if (!loc.IsValid())
        return loc;
    // A function stops where gdb's "break FUNCTION" does: on the line of that address.
    U64 address = 0;
    if (BreakpointFiles_ReadAddress(trimmed, &address))
        return loc;
    const U64 functionBreak = BreakpointLoc_GetFunctionBreakAddr(trimmed);
    const CSrcLoc line =
        functionBreak != ~0ull ? BreakpointLoc_GetFunctionBreakLine(functionBreak) : CSrcLoc();
    return line.IsValid() ? line : loc;
}

U64 BreakpointLoc_GetFunctionBreakAddr(const QString &text)
{
    int status = -1;
    const CAddrRange range = ELF_GetAddrRangeOfText(text.trimmed(), &status);
    if (status != kRangeOfSymbol || range.start == ~0ull)
        return ~0ull;
    // The name may be a symbol-table entry: the function of the debug information that starts
    // there is the one placed (Thumb entries may carry bit 0).
    const ELF_SYM_HANDLE function = ELF_GetFuncAtAddr(range.start & ~1ull, true);
    if (!function || (ELF_GetSymAddrRange(function).start & ~1ull) != (range.start & ~1ull))
        return ~0ull;
    return ELF_GetFuncBreakAddr(function);
}

CSrcLoc BreakpointLoc_GetFunctionBreakLine(U64 address)
{
    // Inside code inlined into the function the stop is named by the call: the call line of the
    // outermost inlined instance holding the address.
    constexpr U16 kTagInlinedSubroutine = 0x1D;
    constexpr U16 kTagSubprogram = 0x2E;
    ELF_SYM_HANDLE outermost = 0;
    if (const ELF_SYM_HANDLE inner = ELF_GetFuncAtAddr(address, false);
        inner && ELF_GetSymTag(inner) == kTagInlinedSubroutine) {
        outermost = inner;
        for (const ELF_SYM_HANDLE ancestor : ELF_GetAncestors(inner)) {
            const U16 tag = ELF_GetSymTag(ancestor);
            if (tag == kTagSubprogram)
                break;
            if (tag == kTagInlinedSubroutine)
                outermost = ancestor;
        }
    }
    CSrcLoc line = outermost ? ELF_GetInlineCallSrcLoc(outermost) : CSrcLoc();
    // gdb names the line of the row in effect at the address: of the rows there, the last
    // statement row that changes the line. Where a line repeats at the address (rows 55, 56,
    // 55) that is the repeat, which the address's own list keeps only once, at its first place.
    if (!line.IsValid())
        line = ELF_GetLineRowLocAtAddr(address);
    if (!line.IsValid())
        line = ELF_GetLastRowSrcLocAtAddr(address);
    if (!line.IsValid())
        line = ELF_GetFirstSrcLocAtAddr(address);
    if (!line.IsValid())
        return CSrcLoc();
    line.Column = 0;
    line.Status = SRCLOC_OK;
    return line;
}
