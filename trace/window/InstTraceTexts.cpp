/*
 * Builds the text of a trace row in stages: either a line header, or an optional indent for a
 * mark, a timestamp padded to its column, the disassembly and a source annotation. Timestamps
 * start as picoseconds from a replaceable source function, are made relative to the time
 * references when asked, and are then converted to the unit of the format preference and written
 * out. That preference is read anew on each call, so values, texts and column width agree only
 * while it stays unchanged between the calls. The replaceable functions are the one mutable state
 * here, and built-in defaults answer until others are set.
 */
#include "trace/window/InstTraceTexts.h"

#include "device/plugins/CorePluginHost.h"
#include "device/plugins/InstCache.h"
#include "foundation/AxisSteps.h"
#include "foundation/NumberFormat.h"
#include "foundation/SrcLoc.h"
#include "foundation/SysVars.h"
#include "program/containers/SmallContainers.h"
#include "program/model/queries/AddrLineQueries.h"
#include "program/model/queries/FuncAtQueries.h"
#include "program/model/queries/ScopeQueries.h"
#include "program/model/queries/SourceFileQueries.h"
#include "program/model/queries/SymAttributes.h"
#include "views/source/DisasmLineText.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double PS_PER_S = 1e12;
constexpr I64 PS_PER_NS = 1000;
constexpr int BP_INDENT_CHARS = 2;
const QString PC_TEXT = QStringLiteral("PC");
const QString REF_TEXT = QStringLiteral("** REF **");

I64 CountedTimeOfIndex(double storeIndex, bool *interpolated)
{
    // One cycle per instruction at 1 Hz: the PC is 0, each older instruction a second before.
    if (interpolated)
        *interpolated = true;
    // Store index 0 gives -1e12 ps and index 4 gives -5e12 ps, which the cycles format turns into
    // -1 and -5 with the 1 Hz default clock.
    return I64(-(storeIndex + 1) * PS_PER_S);
}

U64 UnitClock()
{
    return 1;
}

bool NoMark(U64)
{
    return false;
}

// No member is ever null: the defaults fill it here and InstTraceText_SetSources replaces null
// entries, so the functions below call through it without a test.
INST_TRACE_TEXT_SOURCES g_Sources = {CountedTimeOfIndex, UnitClock, NoMark}; // GUI thread only

I64 TextPref(int id)
{
    return I64(SysVar_GetValue(SysVar_GetRow(id)));
}

// Width of a duration text of n nanoseconds as FormatDuration writes it.
int DurationWidth(U64 ns)
{
    // The limits are 1000, 100, 10 and 1 hours and then 1 minute, in nanoseconds. Each is
    // exclusive: two hours (7.2e12) needs 18 characters, exactly one hour still 16. A change to
    // the layout of FormatDuration must be followed here, or the column no longer fits its texts.
    if (ns > 3600000000000000ull)
        return 22;
    if (ns > 360000000000000ull)
        return 21;
    if (ns > 36000000000000ull)
        return 20;
    if (ns > 3600000000000ull)
        return 18;
    if (ns > 60000000000ull)
        return 16;
    return 13;
}

U64 Magnitude(I64 value)
{
    // Negating in unsigned arithmetic keeps the smallest I64 defined: it yields 2^63, where a
    // signed negation would overflow.
    return value < 0 ? U64(0) - U64(value) : U64(value);
}

I64 RelativeTime(const CU64Array &references, I64 time)
{
    return I64(TimeRef_GetRelTime(references, U64(time)));
}

} // namespace

void InstTraceText_SetSources(const INST_TRACE_TEXT_SOURCES &sources)
{
    // Each null entry falls back to its own default, so an empty struct restores all three and a
    // partial one never keeps a function from an earlier call.
    g_Sources.TimeOfIndex = sources.TimeOfIndex ? sources.TimeOfIndex : CountedTimeOfIndex;
    g_Sources.ClockHz = sources.ClockHz ? sources.ClockHz : UnitClock;
    g_Sources.HasMarkAt = sources.HasMarkAt ? sources.HasMarkAt : NoMark;
}

const INST_TRACE_TEXT_SOURCES &InstTraceText_GetSources()
{
    return g_Sources;
}

QString InstTraceText_HaltText(I32 kind)
{
    switch (kind) {
    case BLOCK_KIND_RESET:
        return QStringLiteral("CPU reset");
    case BLOCK_KIND_BREAKPOINT:
    case BLOCK_KIND_BREAKPOINT_2:
        return QStringLiteral("CPU halt at breakpoint");
    case BLOCK_KIND_RUN_TO:
        return QStringLiteral("RunTo complete");
    case BLOCK_KIND_SEMIHOSTING:
        return QStringLiteral("CPU halt at semihosting trap");
    case BLOCK_KIND_INST_STEP:
        return QStringLiteral("Single step complete");
    case BLOCK_KIND_STEP_INTO:
        return QStringLiteral("Step into complete");
    case BLOCK_KIND_STEP_OVER:
        return QStringLiteral("Step over complete");
    case BLOCK_KIND_STEP_OUT:
        return QStringLiteral("Step out complete");
    default:
        return QStringLiteral("CPU halt");
    }
}

QString InstTraceText_ResumeText(I32 kind)
{
    switch (kind) {
    case BLOCK_KIND_RUN_TO:
        return QStringLiteral("Running To");
    case BLOCK_KIND_INST_STEP:
        return QStringLiteral("Single stepping");
    case BLOCK_KIND_STEP_INTO:
        return QStringLiteral("Stepping into");
    case BLOCK_KIND_STEP_OVER:
        return QStringLiteral("Stepping over");
    case BLOCK_KIND_STEP_OUT:
        return QStringLiteral("Stepping out");
    default:
        return QStringLiteral("Resuming");
    }
}

QString InstTraceText_BlockHeader(const CInstTraceLayout &layout, I32 block)
{
    const ITRACE_BLOCK *record = layout.GetBlock(block);
    // A block without a record reads as a plain halt, giving "CPU halt, Resuming".
    const I32 kind = record ? record->Kind : BLOCK_KIND_HALT;
    return InstTraceText_HaltText(kind) + QStringLiteral(", ") + InstTraceText_ResumeText(kind);
}

int InstTraceText_GetFormat()
{
    const I64 format = TextPref(PREF_TIMESTAMP_FORMAT);
    // A stored preference outside the enum counts as off, so callers can switch on the result
    // without a range check.
    return format >= TS_FORMAT_OFF && format <= TS_FORMAT_TIME ? int(format) : TS_FORMAT_OFF;
}

I64 InstTraceText_TimestampValue(const CInstTraceLayout &layout, const CU64Array &references, I64 storeIndex,
                                 bool relative, bool *interpolated)
{
    const int format = InstTraceText_GetFormat();
    if (format == TS_FORMAT_INST_COUNT) {
        if (interpolated)
            *interpolated = true;
        // Counts up from the oldest instruction: with 100 stored, index 99 gives 1, index 0 gives
        // 100 and the PC at -1 gives 101. Neither the references nor `relative` affects this
        // format.
        return I64(layout.GetSources().GetStoreCount()) - storeIndex;
    }
    I64 time = g_Sources.TimeOfIndex(double(storeIndex), interpolated);
    if (relative)
        time = RelativeTime(references, time);
    // 2,500,000 ps at 100 MHz gives 250 cycles. The product is formed in double because
    // picoseconds times hertz soon exceeds I64; the fraction is cut toward zero, for negative
    // times too.
    if (format == TS_FORMAT_CYCLES)
        return I64(std::trunc(double(time) * double(g_Sources.ClockHz()) / PS_PER_S));
    return time / PS_PER_NS;
}

QString InstTraceText_FormatTimestamp(I64 value, bool grouped)
{
    QString text;
    switch (InstTraceText_GetFormat()) {
    case TS_FORMAT_INST_COUNT:
    case TS_FORMAT_CYCLES:
        text = Util::FormatInt64(value, grouped);
        break;
    case TS_FORMAT_TIME:
        // The duration is formatted from the magnitude, and the sign is put in front afterwards.
        text = Util::FormatDuration(Magnitude(value), false, true, grouped);
        if (value < 0)
            text.prepend(QLatin1Char('-'));
        break;
    default:
        return QString();
    }
    // A half space would break the column's alignment; it only appears as the separator.
    text.replace(QChar(Util::HalfSpace), QLatin1Char(' '));
    return text;
}

QString InstTraceText_TimestampText(const CInstTraceLayout &layout, const CU64Array &references,
                                    I64 storeIndex, bool grouped, bool *interpolated)
{
    // Cleared first because the PC and reference rows return without reaching
    // InstTraceText_TimestampValue, which would otherwise set it.
    if (interpolated)
        *interpolated = false;
    if (storeIndex < 0)
        return PC_TEXT;
    bool unused = false;
    // References are matched by absolute time, so the lookup needs the unconverted picoseconds; a
    // relative or rounded value would not find them. The flag goes to a local so that this lookup
    // leaves the caller's one alone.
    const I64 time = g_Sources.TimeOfIndex(double(storeIndex), &unused);
    if (TimeRef_Find(references, U64(time)) >= 0)
        return REF_TEXT;
    return InstTraceText_FormatTimestamp(
        InstTraceText_TimestampValue(layout, references, storeIndex, true, interpolated), grouped);
}

int InstTraceText_TimestampColumnWidth(const CInstTraceLayout &layout, const CU64Array &references,
                                       I64 newestPos, I64 oldestPos)
{
    const int format = InstTraceText_GetFormat();
    int width = 0;
    if (format != TS_FORMAT_OFF) {
        // Only the two ends of the range are measured. Position 0 is the PC, whose text is fixed,
        // so the newest end is clamped to store index 0.
        const I64 newest =
            InstTraceText_TimestampValue(layout, references, std::max<I64>(newestPos - 1, 0), true, nullptr);
        const I64 oldest = InstTraceText_TimestampValue(layout, references, oldestPos - 1, true, nullptr);
        if (format == TS_FORMAT_TIME) {
            width = std::max(DurationWidth(Magnitude(newest)), DurationWidth(Magnitude(oldest))) + 2;
        } else {
            int digits = std::max(Util::GetDecimalExponent(Magnitude(newest)),
                                  Util::GetDecimalExponent(Magnitude(oldest)));
            const QChar separator = Util::GetBlockSeparator(Util::UTIL_SEPARATOR_DEC);
            // Room for group separators: 8 digits become 10 with an ordinary separator and 9 with
            // a half space.
            if (!separator.isNull())
                digits += separator == QChar(Util::HalfSpace) ? digits / 8 : digits / 4;
            width = digits + 4;
        }
        if (newest < 0)
            ++width;
    }
    // The reference mark replaces the value in whatever format is set, so its 9 characters set a
    // minimum: with any reference the result is at least 11.
    if (references.Count > 0)
        width = std::max(width, int(REF_TEXT.size()) + 1);
    return width + 1;
}

QString InstTraceText_LineHeaderTail(const CInstTraceLayout &layout, const CU64Array &references, I32 line)
{
    const I64 count = layout.GetLineInstCount(line);
    const QString countText = Util::FormatInt64(count, true);
    const int format = InstTraceText_GetFormat();
    // Without a time format a header shows its count alone: a duration would have no unit.
    if (format != TS_FORMAT_CYCLES && format != TS_FORMAT_TIME)
        return countText + QLatin1Char(' ');
    // From the line's oldest instruction to the first one after it (the PC for the newest line).
    const I64 first = layout.GetLineInstIndex(line);
    // Positions count from the PC at 0, store indices from the newest instruction at 0. A line at
    // position 3 with 4 instructions covers indices 2 to 5, so `after` is 1 and `oldest` is 5; at
    // one cycle each that is 4 cycles. For a line starting at the PC the clamp keeps `after` at
    // -1, since nothing is newer.
    const I64 after = std::max<I64>(TracePos_ToIndex(TRACE_POS{first - 1}).Value, -1);
    const I64 oldest = TracePos_ToIndex(TRACE_POS{first + count - 1}).Value;
    // Both ends are taken as absolute values: relative ones could be measured from different
    // references, and their difference would then be no duration.
    const I64 a = InstTraceText_TimestampValue(layout, references, after, false, nullptr);
    const I64 b = InstTraceText_TimestampValue(layout, references, oldest, false, nullptr);
    const QString unit = format == TS_FORMAT_CYCLES ? QStringLiteral(" cycles") : QStringLiteral(" ns");
    return Util::FormatInt64(I64(Magnitude(a - b)), true) + unit + QStringLiteral(" (") + countText +
           QStringLiteral(") ");
}

QString InstTraceText_LineHeader(const CInstTraceLayout &layout, const CU64Array &references, I32 line)
{
    return layout.GetLineFuncName(line) + QLatin1Char(' ') +
           InstTraceText_LineHeaderTail(layout, references, line);
}

QString InstTraceText_UnknownInst()
{
    const QChar separator = Util::BlockSeparatorForPreference(int(TextPref(PREF_HEX_BLOCK_SEPARATOR)));
    return separator.isNull() ? QStringLiteral("????????")
                              : QStringLiteral("????") + separator + QStringLiteral("????");
}

QString InstTraceText_InstAsm(U64 address)
{
    if (address >= INST_TRACE_FIRST_UNKNOWN_ADDR)
        return InstTraceText_UnknownInst();
    // The whole function is analysed first; the single instruction is the fallback when that
    // fails. An address that already has text skips both.
    if (!InstCache_HasText(address) && InstCache_AnalyzeFunctionAt(address) < 0)
        InstCache_AnalyzeInst(address);
    return DasmText_GetInstLineText(address, TextPref(PREF_SHOW_ENCODINGS_ITRACE) != 0, false, false);
}

QString InstTraceText_InstComment(U64 address)
{
    // Only the first instruction of a source line is annotated. The choices below run from the
    // source text to a symbol starting exactly here, then to the enclosing function.
    if (address >= INST_TRACE_FIRST_UNKNOWN_ADDR || !ELF_IsLineStartAddr(address))
        return QString();
    const CSrcLoc loc = ELF_GetLastSrcLocAtAddr(address);
    if (loc.IsValid() && ELF_SrcFileExists(U32(loc.FileNo))) {
        QString text = CSrcLoc::GetTextLine(loc);
        // An empty result is tried once more after the document's text has been requested.
        if (text.isEmpty()) {
            CSrcLoc::GetDocText(loc, true);
            text = CSrcLoc::GetTextLine(loc);
        }
        // Trimming comes before the test, so a line of blanks alone falls through to the symbol
        // names.
        text = text.trimmed();
        if (!text.isEmpty())
            return text;
    }
    const ELF_SYM_HANDLE symbol = ELF_GetElfSymAtAddr(address);
    if (symbol != 0 && ELF_GetSymAddrRange(symbol).start == address) {
        const QString name = ELF_GetSymDisplayName(symbol);
        if (!name.isEmpty())
            return name;
    }
    const ELF_SYM_HANDLE func = ELF_GetFuncAtAddr(address, false);
    return func != 0 ? ELF_GetSymDisplayName(func) : QString();
}

int InstTraceText_CommentColumn(U64 address)
{
    if (address == CInstTraceLayout::UNKNOWN_ADDR)
        return 0;
    QList<U64> addresses;
    // Measures all instructions of the source lines at this address, not just this one, so the
    // column allows for the longest of them.
    for (const CSrcLoc &loc : ELF_GetSrcLocsAtAddr(address))
        addresses += ELF_GetSrcLineInstAddrs(loc);
    if (addresses.isEmpty())
        addresses.append(address);
    qsizetype longest = 0;
    for (U64 each : addresses)
        longest = std::max(longest, DasmText_GetInstText(each).size());
    const int addrSize = Core::IsInitialized() ? int(Core::GetStaticInfo().AddrSize) : 4;
    // Rounding down to tens keeps the column steady between similar lengths: 20 to 29 characters
    // with 4-byte addresses all give 20 + 8 + 14 = 42. Encodings of up to 4 bytes add 12 more,
    // making 54.
    int column = int(longest / 10) * 10 + 2 * addrSize + 14;
    if (TextPref(PREF_SHOW_ENCODINGS_ITRACE) != 0)
        column += 2 * (Core::IsInitialized() ? int(Core::GetStaticInfo().MaxInstLen) : 4) + 4;
    return column;
}

QString InstTraceText_Inst(U64 address)
{
    QString text = InstTraceText_InstAsm(address);
    const QString comment = InstTraceText_InstComment(address);
    if (!comment.isEmpty()) {
        const int column = InstTraceText_CommentColumn(address);
        // A text that already reaches the column is not cut; the comment follows it directly.
        if (text.size() < column)
            text.append(QString(column - text.size(), QLatin1Char(' ')));
        text.append(comment);
    }
    return text;
}

QString InstTraceText_Row(const CInstTraceLayout &layout, const CU64Array &references, const TRIPLE &item,
                          int tsWidth)
{
    if (item.IsNone())
        return QString();
    if (item.IsHeader())
        return QStringLiteral("  ") + InstTraceText_LineHeader(layout, references, item.Line);
    const TRACE_POS pos = layout.GetItemInstIndex(item);
    const U64 address = layout.GetInstAddr(pos);
    QString text;
    // Unknown addresses are ruled out before the mark lookup.
    if (address < INST_TRACE_FIRST_UNKNOWN_ADDR && g_Sources.HasMarkAt(address))
        text = QString(BP_INDENT_CHARS, QLatin1Char(' '));
    if (tsWidth > 0) {
        text += InstTraceText_TimestampText(layout, references, TracePos_ToIndex(pos).Value, true, nullptr);
        // The padding counts the mark's indent as part of the column: with a width of 11, an
        // indented "PC" takes 4 characters and gets 7 spaces. Marked and unmarked rows thus start
        // their disassembly at the same place as long as the timestamp fits.
        if (text.size() < tsWidth)
            text.append(QString(tsWidth - text.size(), QLatin1Char(' ')));
    }
    return text + InstTraceText_Inst(address);
}
