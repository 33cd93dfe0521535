/*
 * Sends an export's bytes down one of two routes, the virtual file or the QSaveFile, picked once
 * in the constructor from the resulting file name. Calls go Open, then Write as often as needed,
 * then Finish; a failed write is remembered in m_Ok and decides how Finish ends.
 */
#include "views/source/export/ExportFile.h"

#include "foundation/Log.h"
#include "foundation/VFile.h"

#include <QDir>
#include <QFileInfo>

CExportFile::CExportFile(const QString &what, const QString &path, bool makeFolders)
    : m_What(what), m_Save(path), m_MakeFolders(makeFolders)
{
    VFile::SetFileName(path, m_Virtual);
    m_IsVirtual = VFile::IsVirtual(m_Virtual);
}

bool CExportFile::Open()
{
    if (m_Virtual.fileName().isEmpty())
        return false;
    if (m_IsVirtual)
        return VFile::Open(VFile::OPEN_WRITE | VFile::OPEN_TRUNCATE, m_Virtual);
    const QString folder = QFileInfo(m_Save.fileName()).absolutePath();
    if (m_MakeFolders && !QDir(folder).exists())
        QDir().mkpath(folder);
    if (m_Save.open(QIODevice::WriteOnly))
        return true;
    LOG_Warning(QStringLiteral("%1: %2 could not be opened for writing: %3")
                    .arg(m_What, m_Save.fileName(), m_Save.errorString()));
    return false;
}

void CExportFile::Write(const QByteArray &bytes)
{
    // After one failure the later writes are skipped, so no bytes follow a gap.
    if (!m_Ok)
        return;
    if (m_IsVirtual)
        m_Ok = VFile::WriteData(bytes.constData(), U32(bytes.size()), m_Virtual) == I64(bytes.size());
    else
        m_Ok = m_Save.write(bytes) == bytes.size();
}

bool CExportFile::Finish()
{
    if (m_IsVirtual) {
        if (!m_Ok)
            LOG_Warning(
                QStringLiteral("%1: the virtual file %2 could not be written").arg(m_What, FileName()));
        return m_Ok;
    }
    if (!m_Ok) {
        // The reason is read first, since cancelling and committing can change the error text.
        // After cancelWriting, commit discards the temporary file instead of renaming it.
        const QString reason = m_Save.errorString();
        m_Save.cancelWriting();
        m_Save.commit();
        LOG_Warning(QStringLiteral("%1: %2 could not be written: %3").arg(m_What, m_Save.fileName(), reason));
        return false;
    }
    m_Ok = m_Save.commit();
    if (!m_Ok)
        LOG_Warning(QStringLiteral("%1: %2 could not be written: %3")
                        .arg(m_What, m_Save.fileName(), m_Save.errorString()));
    return m_Ok;
}
