/*
 * Turns one address into comma-joined table text, filling the cells from the disassembly, symbol
 * and source-line queries. Rows must be made in output order with the same state object, because
 * the label and source cells are compared with the row before; a fresh state lets the first label
 * and line found appear.
 */
#include "views/source/export/ExportRows.h"

#include "device/plugins/CorePluginHost.h"
#include "device/plugins/InstAnalysis.h"
#include "foundation/SrcLoc.h"
#include "foundation/TextUtil.h"
#include "gui/CsvCell.h"
#include "program/model/queries/AddrLineQueries.h"
#include "program/model/queries/FuncAtQueries.h"
#include "program/model/queries/ScopeQueries.h"
#include "program/model/queries/SymAttributes.h"
#include "views/source/DisasmLineText.h"

#include <QRegularExpression>
#include <QStringList>

U32 ExportRow_GetLength(U64 address)
{
    return InstAnalysis_IsDataAddr(address) ? Core::GetDataItemSize(address) : Core::GetInstLength(address);
}

QString ExportRow_Cells(U64 address, U32 length, bool firstOfBlock, EXPORT_ROW_STATE *state)
{
    // Two hex digits for each address byte: with 4 bytes, 0x1F0 becomes 000001F0. Before the core
    // is initialized, 4 bytes are assumed.
    const int addrDigits = int(2 * (Core::IsInitialized() ? Core::GetStaticInfo().AddrSize : 4));
    QStringList cells;
    cells << QStringLiteral("%1").arg(address, addrDigits, 16, QLatin1Char('0')).toUpper();
    cells << CsvCell_Text(DasmText_GetEncodingText(address));
    cells << QString::number(length);
    cells << CsvCell_Text(ELF_GetDataItemLabel(address, false));
    // The mnemonic is the first word; the operands are what follows it. Only the leading
    // mnemonic is cut, so a letter of it inside an operand (a branch's address) stays.
    const QString text = DasmText_GetInstText(address).trimmed();
    const qsizetype opcodeEnd = text.indexOf(QRegularExpression(QStringLiteral("\\s")));
    const QString opcode = opcodeEnd < 0 ? text : text.left(opcodeEnd);
    const QString operands = opcodeEnd < 0 ? QString() : text.mid(opcodeEnd).trimmed();
    cells << CsvCell_Text(opcode);
    cells << CsvCell_Quoted(Util::ToPlainAscii(operands));

    ELF_SYM_HANDLE label = ELF_GetElfSymAtAddr(address);
    if (firstOfBlock) {
        const ELF_SYM_HANDLE function = ELF_GetFuncAtAddr(address, true);
        if (function != 0)
            label = function;
    }
    // The state takes a 0 as well, so a symbol returns after an unlabelled row: handles 5, 5, 0, 5
    // write the name, nothing, nothing, the name.
    cells << (label != state->Label && label != 0 ? CsvCell_Text(ELF_GetSymDisplayName(label)) : QString());
    state->Label = label;

    const CSrcLoc loc = ELF_GetFirstSrcLocAtAddr(address);
    QString source;
    if (loc.FileNo != state->FileNo || I32(loc.Line) != state->Line) {
        if (loc.IsValid()) {
            CSrcLoc::GetDocText(loc, true);
            source = CsvCell_Quoted(CSrcLoc::GetTextLine(loc).trimmed());
        } else if (state->Line != 0) {
            // A row without a line after one with it: an empty quoted cell marks the change.
            source = QStringLiteral("\"\"");
        }
    }
    state->FileNo = loc.FileNo;
    state->Line = I32(loc.Line);
    cells << source;
    return cells.join(QLatin1Char(','));
}
