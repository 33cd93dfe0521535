// The Elf group: questions about the open program file for scripts and the console (base
// address, entry point, the function holding it, byte order, the value of an expression) and
// the ELF parser's configuration flags. Results are 64-bit values of the call; -1 stands for
// "none" where a program or function is missing. GUI thread only.

#include "mainwindow/commands/ElfCommands.h"

#include "commands/actions/ActionRegistry.h"
#include "expr/Expression.h"
#include "expr/Symbol.h"
#include "foundation/Log.h"
#include "foundation/NumberParse.h"
#include "mainwindow/MainWindow.h"
#include "program/model/ModelFunctions.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/FuncAtQueries.h"
#include "program/model/queries/SymAttributes.h"
#include "program/reader/dwarf/DwarfTypes.h"
#include "program/reader/elf/ElfApi.h"
#include "program/reader/elf/ElfSymbols.h"
#include "program/reader/elf/SymRelocation.h"

namespace {

// The result of a question without an answer (no program, no such function).
constexpr I64 kNone = -1;
// ELFAPI_FindSymAt's kind of a label without a type.
constexpr U32 kPlainLabel = 0;
// ELF_GetByteOrder's big-endian.
constexpr I32 kBigEndian = 1;
// The rule that frames the expression report, as wide as a log line's text column.
constexpr int kReportRuleWidth = 112;

// The ELF header's entry point of the open program as the header holds it (a Thumb entry
// keeps its bit 0), at its target address when the project relocates symbols; kNone without
// a program. The caller holds the program-model lock.
I64 EntryPointLocked()
{
    const Elf64_Ehdr *header = ELF_ProgramFile ? ELFAPI_GetElfHeader(ELF_ProgramFile) : nullptr;
    if (!header)
        return kNone;
    const U64 entry = header->e_entry;
    return I64(ELFAPI_HasRelocRanges() ? ELFAPI_RelocateAddr(entry, 1, 0) : entry);
}

// Whether a function's range holds an address; a function without a size holds only its start.
bool Holds(const CAddrRange &range, U64 address)
{
    return range.size == 0 ? range.start == address
                           : range.start <= address && address - range.start < range.size;
}

// The start of the function holding an address: the debug information's, else the symbol
// table's (start-up code written in assembler has no debug information); kNone when none.
// The caller holds the program-model lock.
I64 FunctionStartLocked(U64 address)
{
    if (const ELF_SYM_HANDLE function = ELF_GetFuncAtAddr(address, true)) {
        const CAddrRange range = ELF_GetSymAddrRange(function);
        if (range.size != 0 && Holds(range, address))
            return I64(range.start);
    }
    const I64 symbol = ELFAPI_FindElfSymAtAddr(ELF_ProgramFile, address, false);
    if (symbol >= 0) {
        const CAddrRange range = ELF_GetSymAddrRange(ELFAPI_GetElfSymHandle(ELF_ProgramFile, U32(symbol)));
        if (Holds(range, address))
            return I64(range.start);
    }
    // An entry label without a function type ("_start:" in assembler) begins the routine there.
    return ELFAPI_FindSymAt(ELF_ProgramFile, address, true, kPlainLabel) >= 0 ? I64(address) : kNone;
}

// The evaluator's report of an expression, for the debug log.
void LogExprReport(const CExpression &expression, const CSymbol &value, int code)
{
    const QString rule(kReportRuleWidth, QLatin1Char('-'));
    bool read = false;
    QStringList lines = {rule, expression.GetText(), rule};
    lines.append(QStringLiteral("value as double: ") + QString::number(value.GetValueDouble(&read)));
    const I64 number = value.GetValueI64(&read);
    lines.append(QStringLiteral("value as dec int: ") + QString::number(number));
    lines.append(QStringLiteral("value as hex int: ") + QString::number(U64(number), 16));
    lines.append(QStringLiteral("value bytes: ") + QString::fromLatin1(value.GetCurrentBytes().toHex(' ')));
    lines.append(QStringLiteral("data location: ") + value.GetLocationText(false, true));
    lines.append(QStringLiteral("data type: ") + value.GetTypeText());
    if (code > 0) {
        lines.append(QStringLiteral("byte size: ") + QString::number(code));
    } else {
        lines.append(QStringLiteral("error code: ") + QString::number(code));
        lines.append(QStringLiteral("error: ") + expression.GetErrorText());
    }
    lines.append(rule);
    for (const QString &line : lines)
        LOG_Debug(line);
}

} // namespace

void CMainWindow::OnActionElfGetBaseAddrTriggered()
{
    // The lowest address a loadable segment occupies.
    I64 base = kNone;
    {
        QMutexLocker locker(&ELF_ModelMutex);
        const U32 count = ELF_ProgramFile ? ELFAPI_GetSegmentCount(ELF_ProgramFile) : 0;
        for (U32 i = 0; i < count; ++i) {
            if (ELFAPI_GetSegmentType(ELF_ProgramFile, i) != PT_LOAD ||
                ELFAPI_GetSegmentMemSize(ELF_ProgramFile, i) == 0)
                continue;
            const U64 address = ELFAPI_GetSegmentAddr(ELF_ProgramFile, i);
            if (base == kNone || address < U64(base))
                base = I64(address);
        }
    }
    ACTION_SetResult(ID_ELF_GET_BASE_ADDR, base);
}

void CMainWindow::OnActionElfGetEntryPointPCTriggered()
{
    QMutexLocker locker(&ELF_ModelMutex);
    ACTION_SetResult(ID_ELF_GET_ENTRY_POINT_PC, EntryPointLocked());
}

void CMainWindow::OnActionElfGetEntryFuncPCTriggered()
{
    QMutexLocker locker(&ELF_ModelMutex);
    const I64 entry = EntryPointLocked();
    // A Thumb entry's bit 0 tells the instruction set, not the address.
    const U64 code = U64(entry) & ~U64(ELFAPI_GetInstAlign() > 1 ? ELFAPI_GetInstAlign() - 1 : 0);
    ACTION_SetResult(ID_ELF_GET_ENTRY_FUNC_PC, entry == kNone ? kNone : FunctionStartLocked(code));
}

void CMainWindow::OnActionElfGetEndianessTriggered()
{
    ACTION_SetResult(ID_ELF_GET_ENDIANESS, ELF_GetByteOrder() == kBigEndian ? 1 : 0);
}

void CMainWindow::OnActionElfSetConfigTriggered()
{
    const int id = ID_ELF_SET_CONFIG;
    if (!ACTION_CheckArgCount(id, ACTION_ALL_ARGS))
        return;
    I64 flags = 0;
    if (!Util::ParseI64BaseFromPrefix(ACTION_GetArgs(id).value(0).trimmed(), &flags) || flags < 0 ||
        flags > I64(0xFFFFFFFFu))
        flags = 0;
    ELFAPI_SetConfigFlags(U32(flags));
}

void CMainWindow::OnActionElfGetExprValueTriggered()
{
    const int id = ID_ELF_GET_EXPR_VALUE;
    if (!ACTION_CheckArgCount(id, ACTION_ALL_ARGS))
        return;
    CExpression expression(ACTION_GetArgs(id).value(0));
    const int code = expression.Evaluate(CSrcLoc());
    const CSymbol &value = expression.GetValue();
    if (value.GetRawName().isEmpty() && value.GetExpression().isEmpty()) {
        ACTION_SetError(id, QStringLiteral("Error parsing expression"));
        return;
    }
    LogExprReport(expression, value, code);
    // A value has at least one byte: a code of 0 is a failure too, never a value.
    if (code <= 0) {
        QString reason = expression.GetErrorText();
        if (reason.isEmpty())
            reason = QStringLiteral("the expression has no value");
        ACTION_SetError(id, QStringLiteral("Error evaluating expression. ") + reason);
        return;
    }
    bool read = false;
    ACTION_SetResult(id, value.GetValueI64(&read));
}
