#include "foundation/VFile.h"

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

bool OpenLogFile(int kind, const char *path)
{
    if (!path || !path[0] || !IsKind(kind))
        return false;
    CloseLogFile(kind);
    Slot(kind) = std::make_unique<QFile>();
    QFile &file = *Slot(kind);
    SetFileName(QString::fromUtf8(path), file);
    // Paths come from the command line or a project: append so that an existing
    // file the user did not mean to give up keeps its contents, and never open a
    // folder, device or pipe (writing to a pipe without a reader would block).
    QFileInfo info(file.fileName());
    if (info.exists() && !info.isFile())
        return false;
    return Open(OPEN_READ | OPEN_WRITE | OPEN_APPEND | OPEN_TEXT, file) && file.isOpen();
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
