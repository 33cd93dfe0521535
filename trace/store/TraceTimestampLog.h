#pragma once

// The trace timestamp log (command-line option "logtimestamps"): every timestamp record read from
// the probe, 12 bytes each (U32 instruction index, then I64 cycle count, host byte order), no header.
// Once the file has grown beyond TRACE_TS_LOG_CUT_ABOVE bytes it is cut back to its newest whole
// records within TRACE_TS_LOG_KEEP_BYTES, so a reader never meets half a record. Closing the log
// closes the file and never removes it: it is the user's. GUI thread only.

#include "trace/store/InstTrace.h"

#include <QFile>
#include <QString>

enum : U64
{
    TRACE_TS_LOG_RECORD_BYTES = 12,
    TRACE_TS_LOG_CUT_ABOVE = 16000000,
    TRACE_TS_LOG_KEEP_BYTES = 16000,
};

class CTraceTimestampLog
{
public:
    ~CTraceTimestampLog() { Close(); }
    // Creates or empties the file; false with the reason in *error.
    bool Open(const QString &path, QString *error);
    bool IsOpen() const { return m_File.isOpen(); }
    // Appends the records (their Base is the store's and is not written); false when writing failed.
    bool Append(const TS_REC *records, U64 count);
    void Close();

private:
    bool CutToNewest();

    QFile m_File;
};
