#pragma once

// The trace timestamp log: a file named on the command line, started afresh for each run, to which
// every trace read's timestamp records are appended, 12 bytes each: the record's instruction index (4 bytes),
// then its cycle count (8 bytes), both in the host's byte order. The file belongs to the user: it is kept at
// exit. Past its size limit it keeps only its newest whole records, so a reader never meets a record cut in
// two and always sees the latest ones. GUI thread only.

#include "trace/store/InstTrace.h"

#include <QFile>
#include <QString>

class CInstTraceTimestampLog
{
public:
    enum : qint64
    {
        RECORD_BYTES = 12,
        MAX_BYTES = 16000000,
        // What remains after a cut: the newest records that fit into 16,000 bytes.
        KEEP_BYTES = 16000 / RECORD_BYTES * RECORD_BYTES,
    };

    // Creates or empties the file; writes always go to its end. A limit or a kept size that is not
    // positive takes the default; the kept size is rounded down to whole records.
    explicit CInstTraceTimestampLog(const QString &path, qint64 maxBytes = MAX_BYTES,
                                    qint64 keepBytes = KEEP_BYTES);
    ~CInstTraceTimestampLog();

    bool IsOpen() const { return m_File.isOpen(); }
    // Why the file could not be opened or written, naming the file.
    QString GetError() const { return m_Error; }
    // Appends the records and flushes; false (with GetError) when the file cannot be written.
    bool Append(const TS_REC *records, int count);

private:
    bool CutToNewest();

    QFile m_File;
    qint64 m_MaxBytes;
    qint64 m_KeepBytes;
    QString m_Error;
};
