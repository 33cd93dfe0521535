// The disassembly export's CSV table. Every range is analysed once before the rows are
// written, so each row's text comes from the instruction cache; each row goes straight to the
// file. GUI thread only.
#include "views/source/DisasmExport.h"

#include "device/Device.h"
#include "device/common/TargetState.h"
#include "device/plugins/CorePluginHost.h"
#include "device/plugins/InstCache.h"
#include "expr/Expression.h"
#include "expr/Symbol.h"
#include "foundation/Log.h"
#include "foundation/Messages.h"
#include "foundation/NumberParse.h"
#include "foundation/VFile.h"
#include "program/model/queries/ScopeQueries.h"
#include "program/model/queries/SymAttributes.h"
#include "views/source/export/ExportFile.h"
#include "views/source/export/ExportRows.h"

#include <algorithm>

namespace {

// Catalogue messages of the export.
constexpr I32 MSG_EXPORT_INVALID_PATH = 17;
constexpr I32 MSG_EXPORT_NO_FUNCTION_RANGE = 18;

// All ones marks a missing start address and also serves as the end of a range that would run past
// the top of the 64-bit space.
constexpr U64 kNoExportAddr = ~U64(0);
// A row that reports no length still moves on, so that the table always ends.
constexpr U64 kEmptyRowAdvance = 2;

// The first column is the row number added by DasmExport_WriteCsv; the other cells come from
// ExportRow_Cells, so both must keep this order.
const char kCsvHeader[] = "Instruction,Address,Encoding,Length,Type,Opcode,Operands,Label,Source\n";

void DasmExportLogMessage(I32 id)
{
    char buffer[256] = {};
    Msg_GetMessage(id, buffer, I32(sizeof buffer));
    LOG_Error(QString::fromUtf8(buffer));
}

QString DasmExportHex(U64 address)
{
    // Only the digits are upper-cased, so the prefix stays lower case: 0x1A2B.
    return QStringLiteral("0x") + QString::number(address, 16).toUpper();
}

// The end is exclusive and saturates on overflow: start 0xFFFFFFFFFFFFFFF0 with size 0x20 sums to
// 0x10, below the start, so the result is all ones.
U64 DasmExportEnd(const CAddrRange &range)
{
    return range.start + range.size < range.start ? kNoExportAddr : range.start + range.size;
}

} // namespace

DASM_EXPORT_SETTINGS DasmExport_ResolveEntity(const DASM_EXPORT_SETTINGS &settings)
{
    DASM_EXPORT_SETTINGS resolved = settings;
    const QString text = settings.EntityText.trimmed();
    U64 start = 0, end = 0;
    if (text.isEmpty() || text.compare(QLatin1String("whole program"), Qt::CaseInsensitive) == 0) {
        // The range syntax is tried before the expression evaluator, so a text that parses as a
        // range is never looked up as a function.
        resolved.Entity = DASM_EXPORT_WHOLE_PROGRAM;
    } else if (Util::ParseAddrRange(text, &start, &end)) {
        resolved.Entity = DASM_EXPORT_ADDR_RANGE;
        resolved.StartAddr = start;
        resolved.EndAddr = end;
    } else {
        resolved.Entity = DASM_EXPORT_FUNCTION;
        resolved.Function = Expr_Evaluate(text).GetHandle();
    }
    // This overrides the choice above. A Function or address pair already filled in stays in the
    // copy, but DasmExport_GetRanges reads them only for their own entity.
    if (!(settings.Options & DASM_EXPORT_AS_CSV))
        resolved.Entity = DASM_EXPORT_WHOLE_PROGRAM;
    return resolved;
}

CAddrRange DasmExport_GetFunctionRange(U64 function)
{
    if (function == 0)
        return CAddrRange(0, 0);
    const CAddrRange range = ELF_GetSymAddrRange(function);
    // Address 0 is a valid start as long as the size is not 0; only the pair (0, 0) or an all-ones
    // start falls through to the inlined instances.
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
        // Functions without a known range are appended unfiltered here; DasmExport_WriteCsv skips
        // their placeholders.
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
        // The end is exclusive, so 0x100 to 0x200 gives size 0x100. The comparison also keeps the
        // subtraction from wrapping.
        if (settings.StartAddr != kNoExportAddr && settings.StartAddr < settings.EndAddr)
            ranges.append(CAddrRange(settings.StartAddr, settings.EndAddr - settings.StartAddr));
        break;
    }
    // Functions that share a start address keep their symbol order. Overlapping ranges are not
    // merged, so each gets its own rows.
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const CAddrRange &a, const CAddrRange &b) { return a.start < b.start; });
    return ranges;
}

bool DasmExport_IsAsmAvailable()
{
    const CDevice *device = CDevice::GetExisting();
    if (device && device->GetTargetInfo().CoreId != 0)
        return Device_IsCortexMFamily(device->GetTargetInfo().CoreFamily);
    // The core id's top byte is the family, as the probe library numbers them.
    return Device_IsCortexMFamily(int(U32(CorePlugin_GetCoreId()) >> 24));
}

bool DasmExport_WriteCsv(const DASM_EXPORT_SETTINGS &settings, QString *fileName)
{
    // The ranges are resolved before the file is opened, so an export with nothing to write leaves
    // no file behind.
    const QAddrRanges ranges = DasmExport_GetRanges(settings);
    if (ranges.isEmpty())
        return false;
    if (!settings.FilePath.isEmpty() && !VFile::IsValidPath(settings.FilePath)) {
        DasmExportLogMessage(MSG_EXPORT_INVALID_PATH);
        return false;
    }
    CExportFile file(QStringLiteral("Export.Disassembly"), settings.FilePath, settings.MakeFolders);
    if (!file.Open())
        return false;

    // Every text in the cache before the first row.
    QAddrRanges analysed;
    // The size is recomputed from the saturated end, so no range wraps. A placeholder that starts
    // at all ones becomes size 0.
    for (const CAddrRange &range : ranges)
        analysed.append(CAddrRange(range.start, DasmExportEnd(range) - range.start));
    InstCache_AnalyzeRanges(analysed);

    file.Write(QByteArray(kCsvHeader));
    // One state is handed to the rows of all ranges, so what ExportRow_Cells keeps in it carries
    // over from one range to the next.
    EXPORT_ROW_STATE state;
    bool first = true;
    for (const CAddrRange &range : ranges) {
        if (range.start == kNoExportAddr || (range.start == 0 && range.size == 0))
            continue;
        // A blank line separates the ranges; skipped placeholders add none.
        if (!first)
            file.Write(QByteArray("\n"));
        first = false;
        const U64 end = DasmExportEnd(range);
        U64 address = range.start;
        // Numbering restarts at 1 in each range, and so does the row limit. An item that starts
        // below the end is written whole, even if it reaches past it.
        for (int number = 1; address < end; ++number) {
            if (number > DASM_EXPORT_MAX_ROWS) {
                // A cut table must say so: the rows from here on are missing.
                LOG_Warning(QStringLiteral("Export.Disassembly: the range %1-%2 was cut at %3 rows; it "
                                           "stops before %4")
                                .arg(DasmExportHex(range.start), DasmExportHex(end))
                                .arg(DASM_EXPORT_MAX_ROWS)
                                .arg(DasmExportHex(address)));
                break;
            }
            const U32 length = ExportRow_GetLength(address);
            // The number is padded to five characters, and the flag tells ExportRow_Cells that
            // this is the range's first row.
            const QString row =
                QStringLiteral("%1,").arg(number, 5) + ExportRow_Cells(address, length, number == 1, &state);
            file.Write((row + QLatin1Char('\n')).toLatin1());
            const U64 step = length == 0 ? kEmptyRowAdvance : length;
            // Near the top of the address space the sum can wrap: 0xFFFFFFFFFFFFFFFE plus 4 gives
            // 2, which is below the end again and would restart the table at the bottom of memory.
            if (address + step < address)
                break;
            address += step;
        }
    }
    if (!file.Finish())
        return false;
    // The name is handed out only after Finish has succeeded; on failure the caller's string is
    // untouched.
    if (fileName)
        *fileName = file.FileName();
    return true;
}
