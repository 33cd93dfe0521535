#pragma once

// Export lines straight from an emulator's execution log: the address of every executed
// instruction in order, laid out as plain runs of straight-line execution (a line ends after an
// instruction whose successor is not the next address). The export tests read it without a
// probe, a store or a window. GUI thread only.

#include "views/source/export/InstTraceExport.h"

#include <QString>

#include <vector>

class CExecLogTraceLines : public IInstTraceLines
{
public:
    // Takes the first `maxInsts` PCs of a QEMU "-d exec,nochain" log: every "Trace" line's PC
    // is the second field between brackets. The count read, or -1 when the file cannot be read.
    I64 LoadQemuExecLog(const QString &path, U64 maxInsts);
    // Replaces the trace; the line layout follows from the instruction lengths.
    void SetInsts(const std::vector<U64> &addresses);
    // Marks the instruction shown as the time reference ("** REF **"); -1 none.
    void SetTimeReference(I64 index) { m_Reference = index; }
    // Cycles per instruction index and the clock for the Time format (the emulator gives one
    // instruction per cycle).
    void SetClockHz(U64 hz) { m_ClockHz = hz; }

    U64 GetNumInsts() const override { return m_Addresses.size(); }
    U64 GetNumLines() const override { return m_LineStarts.size(); }
    U64 GetLineInstCount(U64 line) const override;
    U64 GetInstAddr(U64 index) const override;
    QString GetTimestampText(I64 index) const override;
    // The first instruction index of a display line.
    U64 GetLineFirstInst(U64 line) const { return line < m_LineStarts.size() ? m_LineStarts[line] : 0; }

private:
    std::vector<U64> m_Addresses;
    std::vector<U64> m_LineStarts; // first instruction index of every display line
    I64 m_Reference = -1;
    U64 m_ClockHz = 25000000;
};
