/*
 * Keeps a flat file of packed timestamp records. Open empties the file; Append packs a batch,
 * writes it at the end and has CutToNewest rewrite the file once it has grown too large. A failed
 * append returns false and leaves the file open.
 */
#include "trace/store/TraceTimestampLog.h"

#include <cstring>
#include <vector>

bool CTraceTimestampLog::Open(const QString &path, QString *error)
{
    Close();
    m_File.setFileName(path);
    if (!m_File.open(QIODevice::ReadWrite | QIODevice::Truncate)) {
        if (error)
            *error = m_File.errorString();
        return false;
    }
    return true;
}

bool CTraceTimestampLog::Append(const TS_REC *records, U64 count)
{
    if (!m_File.isOpen() || (count > 0 && !records))
        return false;
    // Index and Cycles are copied field by field, so a record takes exactly 12 bytes whatever the
    // layout of TS_REC.
    std::vector<char> bytes(size_t(count) * TRACE_TS_LOG_RECORD_BYTES);
    for (U64 i = 0; i < count; i++) {
        char *out = bytes.data() + i * TRACE_TS_LOG_RECORD_BYTES;
        memcpy(out, &records[i].Index, sizeof(U32));
        memcpy(out + sizeof(U32), &records[i].Cycles, sizeof(I64));
    }
    if (!m_File.seek(m_File.size()) ||
        m_File.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()))
        return false;
    if (U64(m_File.size()) > TRACE_TS_LOG_CUT_ABOVE)
        return CutToNewest();
    return true;
}

bool CTraceTimestampLog::CutToNewest()
{
    const U64 size = U64(m_File.size());
    const U64 whole = size - size % TRACE_TS_LOG_RECORD_BYTES;
    // 16000 bytes hold 1333 whole records, so 15996 bytes are kept. whole - keep cannot wrap, as
    // Append calls this only above 16,000,000 bytes.
    const U64 keep = TRACE_TS_LOG_KEEP_BYTES - TRACE_TS_LOG_KEEP_BYTES % TRACE_TS_LOG_RECORD_BYTES;
    if (!m_File.seek(qint64(whole - keep)))
        return false;
    const QByteArray newest = m_File.read(qint64(keep));
    if (U64(newest.size()) != keep || !m_File.resize(0) || !m_File.seek(0))
        return false;
    return m_File.write(newest) == newest.size() && m_File.flush();
}

void CTraceTimestampLog::Close()
{
    if (m_File.isOpen())
        m_File.close();
}
