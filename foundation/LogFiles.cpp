#include "foundation/VFile.h"

#include "foundation/ProjectFileGateway.h"

#include <QFile>
#include <QFileInfo>

#include <memory>

namespace {

std::unique_ptr<QFile> &Slot(int kind)
{
    static std::unique_ptr<QFile> logFiles[VFile::LOG_FILE_KIND_COUNT];
    return logFiles[kind];
}

bool IsKind(int kind)
{
    return kind >= 0 && kind < VFile::LOG_FILE_KIND_COUNT;
}

} // namespace

namespace VFile {

bool OpenLogFile(int kind, const char *path, LOG_FILE_START start)
{
    if (!path || !path[0] || !IsKind(kind))
        return false;
    CloseLogFile(kind);
    Slot(kind) = std::make_unique<QFile>();
    QFile &file = *Slot(kind);
    SetFileName(QString::fromUtf8(path), file);
    // Never open a folder, device or pipe (writing to a pipe without a reader would
    // block). A path from a project is appended to, so that an existing file the user
    // did not mean to give up keeps its contents.
    QFileInfo info(file.fileName());
    if (info.exists() && !info.isFile())
        return false;
    const int mode =
        OPEN_READ | OPEN_WRITE | OPEN_APPEND | OPEN_TEXT | (start == LOG_FILE_EMPTY ? OPEN_TRUNCATE : 0);
    return OpenPrivate(mode, file) && file.isOpen();
}

QFile *GetLogFile(int kind)
{
    return IsKind(kind) ? Slot(kind).get() : nullptr;
}

void CloseLogFile(int kind)
{
    if (!IsKind(kind) || !Slot(kind))
        return;
    if (Slot(kind)->isOpen())
        Slot(kind)->close();
    Slot(kind).reset();
}

} // namespace VFile

// Declared with the file gateway: the slots are this file's.
bool FileGateway_OpenLogFile(int kind, const QString &path, bool empty, QString *reason)
{
    if (path.isEmpty() || !IsKind(kind))
        return false;
    VFile::CloseLogFile(kind);
    Slot(kind) = std::make_unique<QFile>();
    QFile &file = *Slot(kind);
    int systemError = 0;
    const GATEWAY_RESULT result =
        FileGateway_OpenFile(&file, path, GATEWAY_READ_WRITE, true, GATEWAY_PRIVATE_FILE_MODE, &systemError);
    if (result != GATEWAY_OK) {
        if (reason)
            *reason = FileGateway_ResultText(result, systemError);
        return false;
    }
    if (empty && !file.resize(0))
        return false;
    return file.seek(file.size());
}
