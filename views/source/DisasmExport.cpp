// The disassembly export's CSV table. Every range is analysed once before the rows are
// written, so each row's text comes from the instruction cache; each row goes straight to the
// file. GUI thread only.
#include "views/source/DisasmExport.h"

#include "device/plugins/CorePluginHost.h"
#include "device/plugins/InstAnalysis.h"
#include "device/plugins/InstCache.h"
#include "expr/Expression.h"
#include "expr/Symbol.h"
#include "foundation/Log.h"
#include "foundation/Messages.h"
#include "foundation/NumberParse.h"
#include "foundation/SrcLoc.h"
#include "foundation/TextUtil.h"
#include "foundation/VFile.h"
#include "program/model/queries/AddrLineQueries.h"
#include "program/model/queries/FuncAtQueries.h"
#include "program/model/queries/ScopeQueries.h"
#include "program/model/queries/SymAttributes.h"
#include "views/source/DisasmLineText.h"

#include <QFile>

#include <QSaveFile>

#include <algorithm>

namespace {

// Catalogue messages of the export.
constexpr I32 MSG_EXPORT_INVALID_PATH = 17;
constexpr I32 MSG_EXPORT_NO_FUNCTION_RANGE = 18;

constexpr U64 kNoExportAddr = ~U64(0);
// A row that reports no length still moves on, so that the table always ends.
constexpr U64 kEmptyRowAdvance = 2;

const char kCsvHeader[] = "Instruction,Address,Encoding,Length,Type,Opcode,Operands,Label,Source\n";

void DasmExportLogMessage(I32 id)
{
    char buffer[256] = {};
    Msg_GetMessage(id, buffer, I32(sizeof buffer));
    LOG_Error(QString::fromUtf8(buffer));
}

// Where the rows go: a file on disk, written beside it and renamed over it only when complete
// (a failed write leaves the old file and is reported), or a virtual file appended to.
class CDasmExportSink
{
public:
    explicit CDasmExportSink(const QString &path) : m_Save(path)
    {
        VFile::SetFileName(path, m_Virtual);
        m_IsVirtual = VFile::IsVirtual(m_Virtual);
    }
    bool Open()
    {
        if (m_Virtual.fileName().isEmpty())
            return false;
        if (m_IsVirtual)
            return VFile::Open(VFile::OPEN_WRITE | VFile::OPEN_TRUNCATE, m_Virtual);
        return m_Save.open(QIODevice::WriteOnly);
    }
    void Write(const QByteArray &bytes)
    {
        if (m_IsVirtual)
            m_Ok = VFile::WriteData(bytes.constData(), U32(bytes.size()), m_Virtual) == I64(bytes.size()) &&
                   m_Ok;
        else
            m_Ok = m_Save.write(bytes) == bytes.size() && m_Ok;
    }
    bool Finish()
    {
        if (m_IsVirtual)
            return m_Ok;
        if (!m_Ok) {
            m_Save.cancelWriting();
            m_Save.commit();
        } else {
            m_Ok = m_Save.commit();
        }
        if (!m_Ok)
            LOG_Error(QStringLiteral("Export.Disassembly: %1 could not be written: %2")
                          .arg(m_Save.fileName(), m_Save.errorString()));
        return m_Ok;
    }
    QString FileName() const { return m_Virtual.fileName(); }

private:
    QSaveFile m_Save;
    QFile m_Virtual;
    bool m_IsVirtual = false;
    bool m_Ok = true;
};

U64 DasmExportEnd(const CAddrRange &range)
{
    return range.start + range.size < range.start ? kNoExportAddr : range.start + range.size;
}

// A cell in double quotes, with every double quote inside it doubled, so that commas and quotes
// of operands, names and source lines never split or end a cell.
QString DasmCsvQuoted(const QString &text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// A cell that is quoted only when it holds a comma or a quote (labels: C++ names carry commas).
QString DasmCsvCell(const QString &text)
{
    if (text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')))
        return DasmCsvQuoted(text);
    return text;
}

// What one row carries to the next (and from range to range).
struct DASM_CSV_ROW_STATE
{
    ELF_SYM_HANDLE Label = 0;
    I32 FileNo = 0;
    I32 Line = 0;
};

QString DasmCsvRow(U64 address, int number, U32 length, DASM_CSV_ROW_STATE *state, bool firstOfRange)
{
    const int addrDigits = int(2 * (Core::IsInitialized() ? Core::GetStaticInfo().AddrSize : 4));
    QStringList cells;
    cells << QStringLiteral("%1").arg(number, 5);
    cells << QStringLiteral("%1").arg(address, addrDigits, 16, QLatin1Char('0')).toUpper();
    cells << DasmCsvCell(DasmText_GetEncodingText(address));
    cells << QString::number(length);
    cells << DasmCsvCell(ELF_GetDataItemLabel(address, false));
    // The mnemonic is the first word; the operands are what follows it (only the leading
    // mnemonic is cut, so a letter of it inside an operand such as an address stays).
    const QString text = InstCache_GetInstText(address).trimmed();
    const int opcodeEnd = int(text.indexOf(QLatin1Char(' ')));
    const QString opcode = opcodeEnd < 0 ? text : text.left(opcodeEnd);
    const QString operands = opcodeEnd < 0 ? QString() : text.mid(opcodeEnd).trimmed();
    cells << DasmCsvCell(opcode);
    cells << DasmCsvQuoted(Util::ToPlainAscii(operands));

    ELF_SYM_HANDLE label = 0;
    if (firstOfRange) {
        label = ELF_GetFuncAtAddr(address, true);
        if (label == 0)
            label = ELF_GetElfSymAtAddr(address);
    } else {
        label = ELF_GetElfSymAtAddr(address);
    }
    cells << (label != state->Label && label != 0 ? DasmCsvCell(ELF_GetSymDisplayName(label)) : QString());
    state->Label = label;

    const CSrcLoc loc = ELF_GetFirstSrcLocAtAddr(address);
    QString source;
    if (loc.FileNo != state->FileNo || I32(loc.Line) != state->Line) {
        if (loc.IsValid()) {
            CSrcLoc::GetDocText(loc, true);
            source = DasmCsvQuoted(CSrcLoc::GetTextLine(loc).trimmed());
        }
    }
    state->FileNo = loc.FileNo;
    state->Line = I32(loc.Line);
    cells << source;
    return cells.join(QLatin1Char(',')) + QLatin1Char('\n');
}

} // namespace

DASM_EXPORT_SETTINGS DasmExport_ResolveEntity(const DASM_EXPORT_SETTINGS &settings)
{
    DASM_EXPORT_SETTINGS resolved = settings;
    const QString text = settings.EntityText.trimmed();
    U64 start = 0, end = 0;
    if (text.isEmpty() || text.compare(QLatin1String("whole program"), Qt::CaseInsensitive) == 0) {
        resolved.Entity = DASM_EXPORT_WHOLE_PROGRAM;
    } else if (Util::ParseAddrRange(text, &start, &end)) {
        resolved.Entity = DASM_EXPORT_ADDR_RANGE;
        resolved.StartAddr = start;
        resolved.EndAddr = end;
    } else {
        resolved.Entity = DASM_EXPORT_FUNCTION;
        resolved.Function = Expr_Evaluate(text).GetHandle();
    }
    if (!(settings.Options & DASM_EXPORT_AS_CSV))
        resolved.Entity = DASM_EXPORT_WHOLE_PROGRAM;
    return resolved;
}

CAddrRange DasmExport_GetFunctionRange(U64 function)
{
    if (function == 0)
        return CAddrRange(0, 0);
    const CAddrRange range = ELF_GetSymAddrRange(function);
    if (range.start != kNoExportAddr && (range.start != 0 || range.size != 0))
        return range;
    const QList<ELF_SYM_HANDLE> inlined = ELF_GetInlineExpansions(function);
    if (!inlined.isEmpty())
        return ELF_GetSymAddrRange(inlined.first());
    return CAddrRange(0, 0);
}

QAddrRanges DasmExport_GetRanges(const DASM_EXPORT_SETTINGS &settings)
{
    QAddrRanges ranges;
    switch (settings.Entity) {
    case DASM_EXPORT_WHOLE_PROGRAM:
        for (ELF_SYM_HANDLE function : ELF_GetFunctions())
            ranges.append(ELF_GetSymAddrRange(function));
        break;
    case DASM_EXPORT_FUNCTION: {
        const CAddrRange range = DasmExport_GetFunctionRange(settings.Function);
        if (range.start == kNoExportAddr || range.size == 0)
            DasmExportLogMessage(MSG_EXPORT_NO_FUNCTION_RANGE);
        else
            ranges.append(range);
        break;
    }
    default:
        if (settings.StartAddr != kNoExportAddr && settings.StartAddr < settings.EndAddr)
            ranges.append(CAddrRange(settings.StartAddr, settings.EndAddr - settings.StartAddr));
        break;
    }
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const CAddrRange &a, const CAddrRange &b) { return a.start < b.start; });
    return ranges;
}

bool DasmExport_WriteCsv(const DASM_EXPORT_SETTINGS &settings, QString *fileName)
{
    const QAddrRanges ranges = DasmExport_GetRanges(settings);
    if (ranges.isEmpty())
        return false;
    if (!settings.FilePath.isEmpty() && !VFile::IsValidPath(settings.FilePath)) {
        DasmExportLogMessage(MSG_EXPORT_INVALID_PATH);
        return false;
    }
    CDasmExportSink file(settings.FilePath);
    if (!file.Open())
        return false;

    // Every text in the cache before the first row.
    QAddrRanges analysed;
    for (const CAddrRange &range : ranges)
        analysed.append(CAddrRange(range.start, DasmExportEnd(range) - range.start));
    InstCache_AnalyzeRanges(analysed);

    file.Write(QByteArray(kCsvHeader));
    DASM_CSV_ROW_STATE state;
    bool first = true;
    for (const CAddrRange &range : ranges) {
        if (range.start == kNoExportAddr || (range.start == 0 && range.size == 0))
            continue;
        if (!first)
            file.Write(QByteArray("\n"));
        first = false;
        const U64 end = DasmExportEnd(range);
        U64 address = range.start;
        for (int number = 1; number <= DASM_EXPORT_MAX_ROWS && address < end; ++number) {
            const U32 length = InstAnalysis_IsDataAddr(address) ? Core::GetDataItemSize(address)
                                                                : Core::GetInstLength(address);
            file.Write(DasmCsvRow(address, number, length, &state, number == 1).toLatin1());
            const U64 step = length == 0 ? kEmptyRowAdvance : length;
            if (address + step < address)
                break;
            address += step;
        }
    }
    if (!file.Finish())
        return false;
    if (fileName)
        *fileName = file.FileName();
    return true;
}
