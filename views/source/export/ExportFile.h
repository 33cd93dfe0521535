#pragma once

// The file an export writes: a file on disk, written beside its final name and renamed over it
// only when complete, or a new in-memory virtual file (an empty path). Every failure to open,
// write or close is logged at warning level with the export's name, and Finish says whether
// the whole file arrived. GUI thread only.

#include <QFile>
#include <QSaveFile>
#include <QString>

class CExportFile
{
public:
    // `what` names the export in its reports ("Export.Disassembly"). With `makeFolders`, a
    // missing folder of the path is made (only for a path the user typed or chose).
    CExportFile(const QString &what, const QString &path, bool makeFolders);
    // False (logged) when the file cannot be created.
    bool Open();
    void Write(const QByteArray &bytes);
    // Commits a file on disk (a failed write leaves the old file untouched); false, logged,
    // when anything went wrong since Open.
    bool Finish();
    // The name FileExported announces: the path, or the virtual file's name.
    QString FileName() const { return m_Virtual.fileName(); }

private:
    QString m_What;
    QSaveFile m_Save;
    QFile m_Virtual; // names the file; holds the data of a virtual one
    bool m_IsVirtual = false;
    bool m_MakeFolders = false;
    bool m_Ok = true;
};
