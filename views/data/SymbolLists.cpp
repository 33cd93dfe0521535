// The top-level symbol lists of the local-data and global-data windows and the frame parameters
// of the call-stack window.

#include "views/data/SymbolLists.h"

#include "foundation/Log.h"
#include "program/model/ModelSourceFiles.h"
#include "program/model/ModelSymbolLists.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/FuncAtQueries.h"
#include "program/model/queries/ScopeQueries.h"
#include "program/model/queries/SourceFileQueries.h"
#include "program/model/queries/SymAttributes.h"
#include "program/reader/dwarf/DwarfAttributes.h"
#include "program/reader/handles/SymHandleAccess.h"
#include "program/reader/handles/SymNames.h"
#include "views/breakpoints/CallStack.h"

#include <QFile>
#include <QMutexLocker>

#include <algorithm>
#include <optional>

#include <libdwarf/dwarf.h>

namespace {

enum : int
{
    BLOCK_RANGES_MAX = 64,  // address ranges read per lexical block
    BLOCK_NESTING_MAX = 64, // enclosing entries walked up from a variable
};

bool IsIdentifierChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

bool IsPlainIdentifier(const QString &name)
{
    if (name.isEmpty() || name[0].isDigit())
        return false;
    for (QChar c : name)
        if (!IsIdentifierChar(c))
            return false;
    return true;
}

// The object pointer of the scope function: its DW_AT_object_pointer entry, else 0 (a symbol
// named "this" is recognised by its name while the list is built).
ELF_SYM_HANDLE ObjectPointerOf(ELF_SYM_HANDLE function)
{
    if (!function)
        return 0;
    QMutexLocker locker(&ELF_ModelMutex);
    return ELFAPI_ApplyDieFunc(ELFAPI_GetObjectPointer, function);
}

} // namespace

bool LocalData_IsInActiveBlocks(ELF_SYM_HANDLE variable, U64 pc)
{
    QMutexLocker locker(&ELF_ModelMutex);
    ELF_SYM_HANDLE entry = ELFAPI_ApplyDieFunc(ELFAPI_GetParentDie, variable);
    for (int depth = 0; entry && depth < BLOCK_NESTING_MAX; ++depth) {
        const U16 tag = ELFAPI_GetSymTag(entry);
        if (tag != DW_TAG_lexical_block)
            break;
        U64 pairs[2 * BLOCK_RANGES_MAX];
        const I32 count =
            std::min<I32>(ELFAPI_GetSymAddrRanges(entry, BLOCK_RANGES_MAX, pairs), BLOCK_RANGES_MAX);
        // A block without address ranges (the compiler gave it none) does not hide its variables.
        if (count > 0) {
            bool inside = false;
            for (I32 i = 0; i < count && !inside; ++i)
                inside = pc >= pairs[2 * i] && pc < pairs[2 * i + 1];
            if (!inside)
                return false;
        }
        entry = ELFAPI_ApplyDieFunc(ELFAPI_GetParentDie, entry);
    }
    return true;
}

namespace {

// The rows of a frame from its list of locals: `function` is the subprogram holding the frame's
// code (its object pointer and its source text), `at` the address the frame's variables are
// looked up at (lexical blocks and location lists).
QList<CSymbol> BuildRows(const QList<ELF_SYM_HANDLE> &locals, ELF_SYM_HANDLE function, U64 at, bool autoMode)
{
    const ELF_SYM_HANDLE objectPointer = ObjectPointerOf(function);
    QList<CSymbol> list;
    std::optional<CSymbol> thisSymbol;
    for (qsizetype i = 0; i < locals.size(); ++i) {
        const ELF_SYM_HANDLE handle = locals[i];
        if (!handle || handle == objectPointer)
            continue;
        if (!LocalData_IsInActiveBlocks(handle, at))
            continue;
        CSymbol symbol(handle, at, int(i), nullptr);
        if (symbol.GetRawName() == QLatin1String("this"))
            thisSymbol = symbol;
        else
            list.append(symbol);
    }
    if (thisSymbol && thisSymbol->IsValid() && thisSymbol->GetLocation().Count > 0)
        list.append(*thisSymbol);
    else if (objectPointer)
        list.append(CSymbol(objectPointer, at, int(locals.size()), nullptr));

    if (autoMode && function) {
        const QList<ELF_SYM_HANDLE> globals = LocalData_GlobalsNamedIn(LocalData_GetFuncSourceText(function));
        for (qsizetype i = 0; i < globals.size(); ++i)
            list.append(CSymbol(globals[i], at, int(i), nullptr));
    }
    return list;
}

} // namespace

QList<CSymbol> LocalData_BuildList(U64 pc, bool autoMode)
{
    ELF_SetScopeAddr(pc);
    // The function itself, not an inlined instance: its object pointer and its source text.
    return BuildRows(ELF_GetScopeSymbols(true), ELF_GetFuncAtAddr(pc, true), pc, autoMode);
}

QList<CSymbol> LocalData_BuildFrameList(const CCallFrame &frame, bool autoMode)
{
    if (!frame.Func)
        return LocalData_BuildList(frame.PC, autoMode);
    // Expressions evaluated next (watches, tool tips) see the same locals as this list.
    ELF_SetScopeFunc(frame.Func);
    // The frame's own instance: an inlined function and the function holding it share the PC,
    // but each shows its own locals and parameters.
    QList<ELF_SYM_HANDLE> locals;
    {
        QMutexLocker locker(&ELF_ModelMutex);
        ELF_FillLocalList(locals, frame.Func);
    }
    return BuildRows(locals, ELF_GetFuncAtAddr(frame.PC, true), frame.GetLocationPC(), autoMode);
}

QString LocalData_GetFuncSourceText(ELF_SYM_HANDLE function)
{
    const CSrcLoc start = ELF_GetSymSrcLoc(function);
    if (start.Line == 0 || start.FileNo == 0 || start.FileNo == -1)
        return QString();
    int lastLine = int(start.Line);
    for (const ELF_SRC_LINE_RECORD &record : ELF_GetRangeCodeLines(ELF_GetSymAddrRange(function)))
        if (record.Loc.FileNo == start.FileNo)
            lastLine = std::max(lastLine, int(record.Loc.Line));
    QFile file(ELF_GetSrcFilePath(start.FileNo));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QString text;
    for (int line = 1; !file.atEnd() && line <= lastLine; ++line) {
        const QByteArray bytes = file.readLine();
        if (line >= int(start.Line))
            text += QString::fromUtf8(bytes);
    }
    return text;
}

QSet<QString> LocalData_SplitIdentifiers(const QString &text)
{
    QSet<QString> identifiers;
    qsizetype i = 0;
    while (i < text.size()) {
        if (!IsIdentifierChar(text[i])) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        while (i < text.size() && IsIdentifierChar(text[i]))
            ++i;
        if (!text[start].isDigit())
            identifiers.insert(text.mid(start, i - start));
    }
    return identifiers;
}

bool LocalData_NamesWord(const QString &name, const QString &text, const QSet<QString> &identifiers)
{
    if (name.isEmpty())
        return false;
    if (IsPlainIdentifier(name))
        return identifiers.contains(name);
    // An identifier character at either end of the name must not continue into the text.
    for (qsizetype at = text.indexOf(name); at >= 0; at = text.indexOf(name, at + 1)) {
        const qsizetype end = at + name.size();
        const bool openBefore = !IsIdentifierChar(name.front()) || at == 0 || !IsIdentifierChar(text[at - 1]);
        const bool openAfter =
            !IsIdentifierChar(name.back()) || end >= text.size() || !IsIdentifierChar(text[end]);
        if (openBefore && openAfter)
            return true;
    }
    return false;
}

QList<ELF_SYM_HANDLE> LocalData_GlobalsNamedIn(const QString &text)
{
    QList<ELF_SYM_HANDLE> named;
    if (text.isEmpty())
        return named;
    const QSet<QString> identifiers = LocalData_SplitIdentifiers(text);
    for (ELF_SYM_HANDLE global : ELF_GetGlobalVariables())
        if (global && LocalData_NamesWord(ELF_GetSymName(global), text, identifiers))
            named.append(global);
    return named;
}

QList<CSymbol> GlobalData_BuildList()
{
    QList<CSymbol> list;
    QSet<U64> addresses;
    QSet<QString> names;
    QSet<QString> placeless;
    const QList<ELF_SYM_HANDLE> globals = ELF_GetGlobalVariables();
    for (qsizetype i = 0; i < globals.size(); ++i) {
        const ELF_SYM_HANDLE handle = globals[i];
        if (!handle)
            continue;
        const U64 address = ELF_GetSymAddr(handle, true);
        if (address != CSymbol::NO_ADDRESS && addresses.contains(address))
            continue;
        CSymbol symbol(handle, CSymbol::NO_FRAME_PC, int(i), nullptr);
        const ELF_SYM_LOC location = symbol.GetStoredLocation();
        const bool constant = ELF_GetSymTag(handle) == DW_TAG_constant ||
                              (location.Count > 0 && location.Pieces[0].Kind == ELF_LOC_CONST &&
                               !ELFAPI_IsLocRegAndMem(location)) ||
                              !symbol.GetConstBytes().isEmpty();
        if (constant) {
            const QString name = symbol.GetRawName();
            if (names.contains(name))
                continue;
            names.insert(name);
        } else if (const U64 at = symbol.GetAddress(); at != CSymbol::NO_ADDRESS) {
            // Address 0 is real memory on targets whose flash starts there (the vector table).
            if (addresses.contains(at))
                continue;
            addresses.insert(at);
        } else {
            // A variable the compiler left without any place (optimised out) is still a variable
            // of the program: listed once per name and unit, its value shown as unknown.
            const QString key = symbol.GetRawName() + QLatin1Char('\n') + ELF_GetSymFileName(handle);
            if (placeless.contains(key))
                continue;
            placeless.insert(key);
        }
        list.append(symbol);
    }
    return list;
}

bool LocalData_IsPrototyped(ELF_SYM_HANDLE function)
{
    QMutexLocker locker(&ELF_ModelMutex);
    ELF_SYM_HANDLE entry = function;
    // A concrete instance or an out-of-line definition carries the flag on the entry it refers to.
    for (int hop = 0; entry && hop < 4; ++hop) {
        if (Dwarf_Die die = ELFAPI_GetDieOfHandle(entry); die && ELFAPI_GetOwnFlag(die, DW_AT_prototyped))
            return true;
        ELF_SYM_HANDLE next = ELFAPI_ApplyDieFunc(ELFAPI_GetAbstractOrigin, entry);
        if (!next)
            next = ELFAPI_ApplyDieFunc(ELFAPI_GetSpecTarget, entry);
        entry = next;
    }
    return false;
}

int LocalData_GetFrameParams(int stackPos, QList<CSymbol> *params)
{
    params->clear();
    CCallStack *stack = CCallStack::GetInstance();
    CCallFrame frame;
    stack->GetFrame(stackPos, &frame);
    if (!frame.Func) {
        LOG_Debug(QStringLiteral("frame @ %1 has no ELF API handle").arg(frame.PC, 0, 16));
        return FRAME_PARAMS_UNKNOWN;
    }
    if (frame.PCStatus == FRAME_VALUE_INVALID) {
        LOG_Debug("cannot evaluate function parameter values: frame with invalid call site PC");
        return FRAME_PARAMS_UNKNOWN;
    }
    QList<ELF_SYM_HANDLE> locals;
    ELF_FillLocalList(locals, frame.Func);
    // The values are read in that frame: select it for the reads, then give the selection back.
    const int selected = stack->GetSelectedFrameIndex();
    stack->SetSelectedFrame(stackPos);
    for (ELF_SYM_HANDLE local : locals) {
        if (!local || ELF_GetSymTag(local) != DW_TAG_formal_parameter)
            continue;
        CSymbol symbol(local, frame.GetLocationPC(), 0, nullptr);
        symbol.SetValueData(symbol.ReadValueData());
        const U32 tag = symbol.GetTypeTag();
        if (symbol.IsCharDisplayEnabled() && (tag == CTypeDecl::TAG_ARRAY || tag == CTypeDecl::TAG_POINTER))
            symbol.SetStringText(symbol.ReadStringData());
        params->append(symbol);
    }
    stack->SetSelectedFrame(selected);
    if (!params->isEmpty())
        return int(params->size());
    return LocalData_IsPrototyped(frame.Func) ? FRAME_PARAMS_NONE : FRAME_PARAMS_UNKNOWN;
}
