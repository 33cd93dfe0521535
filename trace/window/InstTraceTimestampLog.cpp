/*
 * Appends fixed-size trace records to a user's file and bounds its growth. Append packs a batch
 * into one buffer, writes it and flushes; when the file is already past m_MaxBytes it first has
 * CutToNewest rewrite it with the newest whole records. The limit is tested before the write, so
 * the file may stand above it by one batch until the next call. A failed open, cut or write leaves
 * its reason in m_Error.
 */
#include "trace/window/InstTraceTimestampLog.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>

CInstTraceTimestampLog::CInstTraceTimestampLog(const QString &path, qint64 maxBytes, qint64 keepBytes)
    : m_File(path), m_MaxBytes(maxBytes > 0 ? maxBytes : MAX_BYTES),
      m_KeepBytes((keepBytes > 0 ? keepBytes : KEEP_BYTES) / RECORD_BYTES * RECORD_BYTES)
{
    // A cut must not leave more than the limit allows: with a limit of 100 and 240 bytes to keep,
    // 96 bytes (8 records) are kept.
    if (m_KeepBytes > m_MaxBytes)
        m_KeepBytes = m_MaxBytes / RECORD_BYTES * RECORD_BYTES;
    if (!m_File.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Truncate))
        m_Error =
            QStringLiteral("Trace timestamp log \"%1\" cannot be opened: %2").arg(path, m_File.errorString());
}

CInstTraceTimestampLog::~CInstTraceTimestampLog()
{
    // Closed, never removed: the records are what the user asked for.
    if (m_File.isOpen())
        m_File.close();
}

bool CInstTraceTimestampLog::CutToNewest()
{
    const qint64 size = m_File.size();
    // A torn record at the end (an earlier write cut short) is not kept.
    const qint64 whole = size / RECORD_BYTES * RECORD_BYTES;
    const qint64 start = std::max<qint64>(whole - m_KeepBytes, 0);
    if (!m_File.seek(start)) {
        m_Error = QStringLiteral("Trace timestamp log \"%1\" cannot be read: %2")
                      .arg(m_File.fileName(), m_File.errorString());
        return false;
    }
    const QByteArray newest = m_File.read(whole - start);
    // The newest records are in memory before the file is emptied. In append mode the write then
    // lands at the new end, which is offset 0.
    if (newest.size() != whole - start || !m_File.resize(0) || m_File.write(newest) != newest.size()) {
        m_Error = QStringLiteral("Trace timestamp log \"%1\" cannot be cut: %2")
                      .arg(m_File.fileName(), m_File.errorString());
        return false;
    }
    return true;
}

bool CInstTraceTimestampLog::Append(const TS_REC *records, int count)
{
    if (!m_File.isOpen())
        return false;
    if (count <= 0 || !records)
        return true;
    if (m_File.size() > m_MaxBytes && !CutToNewest())
        return false;
    QByteArray bytes(qsizetype(count) * RECORD_BYTES, Qt::Uninitialized);
    char *out = bytes.data();
    for (int k = 0; k < count; ++k) {
        const U32 index = records[k].Index;
        const I64 cycles = records[k].Cycles;
        // Copied field by field, so padding inside TS_REC does not reach the file.
        std::memcpy(out, &index, sizeof index);
        std::memcpy(out + sizeof index, &cycles, sizeof cycles);
        out += RECORD_BYTES;
    }
    if (m_File.write(bytes) != bytes.size() || !m_File.flush()) {
        m_Error = QStringLiteral("Trace timestamp log \"%1\" cannot be written: %2")
                      .arg(m_File.fileName(), m_File.errorString());
        return false;
    }
    return true;
}
