/*
 * Reduces an execution log to a flat list of addresses and the indexes at which display lines
 * start; line and address queries are then bounds-checked lookups in these two vectors.
 * LoadQemuExecLog hands its addresses to SetInsts, which replaces both vectors. Instruction
 * lengths come from Core, so the core must be loaded before either is called.
 */
#include "ExecLogTraceLines.h"

#include "device/plugins/InstAnalysis.h"
#include "foundation/SysVars.h"

#include <QFile>
#include <QRegularExpression>

namespace {

constexpr I64 PC_ROW_INDEX = -1;
constexpr I64 LOAD_FAILED = -1;
constexpr U32 kUnknownLengthStep = 2;

} // namespace

I64 CExecLogTraceLines::LoadQemuExecLog(const QString &path, U64 maxInsts)
{
    QFile file(path);
    // A failed open leaves the trace held so far unchanged.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return LOAD_FAILED;
    // "Trace 0: 0x7f... [00000000/000001b8/00000000/ff200000] Reset_Handler"
    static const QRegularExpression pcField(QStringLiteral("^Trace [^\\[]*\\[[0-9a-fA-F]+/([0-9a-fA-F]+)/"));
    std::vector<U64> addresses;
    while (addresses.size() < maxInsts && !file.atEnd()) {
        const QString line = QString::fromLatin1(file.readLine());
        const QRegularExpressionMatch match = pcField.match(line);
        if (match.hasMatch())
            addresses.push_back(match.captured(1).toULongLong(nullptr, 16));
    }
    SetInsts(addresses);
    return I64(addresses.size());
}

void CExecLogTraceLines::SetInsts(const std::vector<U64> &addresses)
{
    m_Addresses = addresses;
    m_LineStarts.clear();
    for (size_t i = 0; i < m_Addresses.size(); ++i) {
        if (i == 0) {
            m_LineStarts.push_back(0);
            continue;
        }
        const U64 previous = m_Addresses[i - 1];
        // After 0x1b8 with length 4, 0x1bc continues the line and any other address starts a new
        // one, a repeated 0x1b8 included.
        U32 length = Core::GetInstLength(previous);
        if (length == 0)
            length = kUnknownLengthStep;
        if (m_Addresses[i] != previous + length)
            m_LineStarts.push_back(i);
    }
}

U64 CExecLogTraceLines::GetLineInstCount(U64 line) const
{
    if (line >= m_LineStarts.size())
        return 0;
    // The last line has no successor and runs to the end of the trace: starts 0, 3, 7 with 10
    // addresses give 3, 4 and 3.
    const U64 end = line + 1 < m_LineStarts.size() ? m_LineStarts[line + 1] : m_Addresses.size();
    return end - m_LineStarts[line];
}

U64 CExecLogTraceLines::GetInstAddr(U64 index) const
{
    // All ones marks an index out of range, since 0 can be a real address.
    return index < m_Addresses.size() ? m_Addresses[index] : ~U64(0);
}

QString CExecLogTraceLines::GetTimestampText(I64 index) const
{
    // Must come before the reference test: an unset reference is also -1, and the PC row would
    // read as the reference.
    if (index == PC_ROW_INDEX)
        return QStringLiteral("PC");
    if (index == m_Reference)
        return QStringLiteral("** REF **");
    // The emulator runs one instruction per cycle; counts and cycles are relative to the
    // reference when one is set.
    const I64 relative = m_Reference >= 0 ? index - m_Reference : index;
    switch (int(SysVar_GetValue(SysVar_GetRow(PREF_TIMESTAMP_FORMAT)))) {
    case TIMESTAMP_FORMAT_INSTS:
    case TIMESTAMP_FORMAT_CYCLES:
        return QString::number(relative);
    case TIMESTAMP_FORMAT_TIME:
        // Index 25 at 25000000 Hz gives "0.000001000"; instructions before the reference get
        // negative times.
        return QString::number(double(relative) / double(m_ClockHz), 'f', 9);
    default:
        return QString();
    }
}
