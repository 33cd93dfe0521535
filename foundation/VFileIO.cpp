#include "foundation/VFile.h"

#include "foundation/Log.h"
#include "foundation/Messages.h"
#include "foundation/SysVars.h"
#include "foundation/TextUtil.h"
#include "foundation/VirtualFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cstring>

namespace {

const QString virtualFileTag = QStringLiteral("VirtualFile");

// Qt opens a file written without reading or appending emptied; a virtual file
// follows the same rule so that reopening it to read or append keeps its data.
bool ModeTruncates(int mode)
{
    if (mode & VFile::OPEN_TRUNCATE)
        return true;
    return (mode & VFile::OPEN_WRITE) && !(mode & (VFile::OPEN_READ | VFile::OPEN_APPEND));
}

bool EnsureFolderFor(const QFile &file)
{
    QString folder = QFileInfo(file.fileName()).absolutePath();
    if (QFileInfo(folder).isDir())
        return true;
    if (VFile::GetAutoCreateDirPaths() && QDir().mkpath(folder))
        return true;
    QByteArray folderText = QDir::toNativeSeparators(folder).toUtf8();
    LOG_Error(Msg_GetText(90, nullptr, 0, folderText.constData()));
    return false;
}

} // namespace

namespace VFile {

void SetAutoCreateDirPaths(bool enabled)
{
    SysVar_SetValue(SysVar_GetRow(PREF_AUTO_CREATE_DIR_PATHS), enabled ? 1 : 0, false);
}

bool GetAutoCreateDirPaths()
{
    // Files opened at start-up (the command line's log file) come before the preferences
    // table is set up; they follow the preference's default.
    return SysVar_GetValueOrDefault(SysVar_GetRow(PREF_AUTO_CREATE_DIR_PATHS)) != 0;
}

bool IsVirtual(const QFile &file)
{
    return file.objectName() == virtualFileTag;
}

void SetFileName(const QString &path, QFile &file)
{
    if (path.isEmpty()) {
        file.setFileName(VirtualFiles_NewName());
        file.setObjectName(virtualFileTag);
        return;
    }
    file.setFileName(path);
    // The name of an existing virtual file keeps meaning that file, as it does for
    // the readers; otherwise a writer would create a file of that name on disk.
    file.setObjectName(VirtualFiles_Contains(path) ? virtualFileTag : QString());
}

bool Open(int mode, QFile &file)
{
    if (IsVirtual(file)) {
        if (ModeTruncates(mode))
            VirtualFiles_Create(file.fileName());
        else
            VirtualFiles_Enter(file.fileName());
        return true;
    }
    if ((mode & OPEN_WRITE) && !EnsureFolderFor(file))
        return false;
    return file.open(QIODevice::OpenMode(mode));
}

bool OpenPrivate(int mode, QFile &file)
{
    if (IsVirtual(file) || !(mode & OPEN_WRITE))
        return Open(mode, file);
    if (!EnsureFolderFor(file))
        return false;
    // Given at creation, so that the file is never readable by others, not even briefly.
    return file.open(QIODevice::OpenMode(mode), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

QByteArray ReadData(const QString &path, int count)
{
    if (VirtualFiles_Contains(path)) {
        QByteArray data = VirtualFiles_Get(path);
        return count > 0 ? data.left(count) : data;
    }
    if (path.isEmpty())
        return QByteArray();
    // Only regular files: reading a pipe or device could block or never end.
    QFileInfo info(path);
    if (!info.isFile())
        return QByteArray();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray data = count > 0 ? file.read(count) : file.readAll();
    file.close();
    return data;
}

QString ReadText(const QString &path)
{
    if (VirtualFiles_Contains(path)) {
        QByteArray data = VirtualFiles_Get(path);
        qsizetype zero = data.indexOf('\0');
        if (zero >= 0)
            data.truncate(zero);
        return QString::fromLocal8Bit(data);
    }
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return QString();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QByteArray data = file.readAll();
    file.close();
    return Util::ConvertLineEndings(Util::DecodeText(data), Util::EolUnix);
}

bool WriteText(const QString &path, const QString &text, const char *codecName, bool convertEol)
{
    QFile file;
    SetFileName(path, file);
    if (!Open(OPEN_WRITE, file))
        return false;
    QString output = convertEol ? Util::ConvertLineEndings(text, Util::EolWin) : text;
    QByteArray bytes = Util::EncodeText(output, codecName ? QString::fromLatin1(codecName) : QString());
    bool complete = true;
    // WriteData takes at most 4 GiB at a time.
    for (qsizetype done = 0; done < bytes.size();) {
        U32 chunk = static_cast<U32>(qMin<qsizetype>(bytes.size() - done, 0x40000000));
        I64 written = WriteData(bytes.constData() + done, chunk, file);
        if (written != static_cast<I64>(chunk)) {
            complete = false;
            break;
        }
        done += chunk;
    }
    if (!IsVirtual(file)) {
        complete = file.flush() && complete;
        file.close();
    }
    return complete;
}

I64 WriteData(const void *data, U32 length, QFile &file)
{
    if (length == 0)
        return 0;
    if (!data)
        return -1;
    if (!IsVirtual(file))
        return file.write(static_cast<const char *>(data), static_cast<qint64>(length));
    if (!VirtualFiles_Append(file.fileName(), static_cast<const char *>(data),
                             static_cast<qsizetype>(length))) {
        LOG_Debug("VFile::WriteData: file not open");
        return 0;
    }
    return static_cast<I64>(length);
}

void ResetVirtualFiles()
{
    VirtualFiles_Clear();
}

} // namespace VFile
