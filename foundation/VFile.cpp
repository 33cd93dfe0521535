/*
 * Answers questions about paths and files, first as pure text, then against virtual files and the
 * disk. NormalizeSeparators comes before most Qt path calls because Qt on Linux takes "\" for an
 * ordinary character. The file tests ask the virtual files first, so a virtual file hides one on
 * disk with the same name. The only state kept here is the registered path expander, which
 * IsValidPath applies.
 */
#include "foundation/VFile.h"

#include "foundation/VirtualFiles.h"

#include <QDir>
#include <QFileInfo>

#include <atomic>

namespace {

std::atomic<VFile::VFILE_PATH_EXPANDER> pathExpander{nullptr};

bool IsSeparator(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

} // namespace

namespace VFile {

QString NormalizeSeparators(const QString &path)
{
    QString result;
    result.reserve(path.size());
    for (qsizetype i = 0; i < path.size(); ++i) {
        QChar c = path.at(i);
        if (IsSeparator(c))
            c = QLatin1Char('/');
        // A "/" directly behind another collapses, unless the previous one is the
        // first character or follows ":" (network paths, URL schemes).
        if (c == QLatin1Char('/') && !result.isEmpty() && result.back() == QLatin1Char('/')) {
            // Traced on "\\srv\\a": the second slash stays because previous is 0; the one after
            // "srv/" has "v" before it and is dropped, giving "//srv/a".
            qsizetype previous = result.size() - 1;
            // A third slash collapses in any case: the one before is then neither.
            if (previous == 0 || result.at(previous - 1) == QLatin1Char(':'))
                result.append(c);
            continue;
        }
        result.append(c);
    }
    return result;
}

QString CleanPath(const QString &path)
{
    return QDir::cleanPath(NormalizeSeparators(path));
}

QString GetDriveLetter(const QString &path)
{
    // Only "X:" at the start is a drive; on Linux "a:b" is an ordinary relative name.
    if (path.size() >= 2 && path.at(1) == QLatin1Char(':') && path.at(0).isLetter() &&
        path.at(0).unicode() < 128)
        return path.left(1);
    return QString();
}

bool IsRelativePath(const QString &path)
{
    // Must come first: on Linux QDir would call "C:/x" relative.
    if (!GetDriveLetter(path).isEmpty())
        return false;
    return QDir::isRelativePath(path);
}

bool IsBareFileName(const QString &path)
{
    // Holds when no separator was cut off, so an empty path counts as bare too.
    return GetFileName(path).compare(path, Qt::CaseInsensitive) == 0;
}

QString GetFileName(const QString &path)
{
    qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    qsizetype backslash = path.lastIndexOf(QLatin1Char('\\'));
    qsizetype last = qMax(slash, backslash);
    return last < 0 ? path : path.mid(last + 1);
}

QString GetBaseName(const QString &path)
{
    QString name = GetFileName(path);
    // The first dot counts here, the last one in GetExtension: "a.tar.gz" has the base name "a"
    // and the extension "gz".
    qsizetype dot = name.indexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

QString GetDirPath(const QString &path)
{
    if (path.isEmpty())
        return QString();
    return QFileInfo(NormalizeSeparators(path)).path();
}

QString GetExtension(const QString &name)
{
    // Searches the whole text, so pass a file name: a dot in a folder name would count as well.
    qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1);
}

QString StripDirPrefix(const QString &path, const QString &folder)
{
    QDir target(NormalizeSeparators(folder));
    qsizetype end = path.size();
    // Tries the longest prefix first. For "src/lib/a.c" and folder "src/lib", end goes from 11 to
    // 8, "src/lib/" matches and "a.c" is returned.
    while (end > 0) {
        QString candidate = path.left(end);
        // Only the copy is normalized, since that can change its length; the result is cut from
        // the path as given.
        if (QDir(NormalizeSeparators(candidate)) == target)
            return path.mid(end);
        // The next candidate ends at the previous separator, which it keeps.
        qsizetype from = end - 2;
        // Stepping back 2 passes the separator the candidate ends with. A negative start would
        // make lastIndexOf count from the end of the path, and the search would begin again.
        if (from < 0)
            break;
        qsizetype next = path.lastIndexOf(QLatin1Char('/'), from);
        if (next < 0)
            next = path.lastIndexOf(QLatin1Char('\\'), from);
        if (next < 0)
            break;
        end = next + 1;
    }
    return path;
}

void SetPathExpander(VFILE_PATH_EXPANDER expander)
{
    pathExpander = expander;
}

bool IsValidPath(const QString &path)
{
    // Read once, so that the test and the call use the same function even if another is registered
    // in between.
    VFILE_PATH_EXPANDER expander = pathExpander;
    QString expanded = expander ? expander(path) : path;
    // A zero character cannot be part of a file name on disk.
    if (expanded.isEmpty() || expanded.contains(QChar(0)))
        return false;
    return !QFileInfo(NormalizeSeparators(expanded)).absolutePath().isEmpty();
}

bool FileExists(const QString &path)
{
    if (VirtualFiles_Contains(path))
        return true;
    if (path.isEmpty())
        return false;
    return QFileInfo(path).isFile();
}

bool PathExists(const QString &path)
{
    if (VirtualFiles_Contains(path))
        return true;
    if (path.isEmpty())
        return false;
    return QFileInfo::exists(path);
}

U64 GetFileSize(const QString &path)
{
    if (VirtualFiles_Contains(path))
        return static_cast<U64>(VirtualFiles_Get(path).size());
    if (path.isEmpty())
        return 0;
    QFileInfo info(path);
    // A folder or a missing file reports 0, the same as an empty file.
    return info.isFile() ? static_cast<U64>(info.size()) : 0;
}

QDateTime GetLastModified(const QString &path)
{
    // FileExists also accepts virtual files, which have no time on disk, so they are excluded
    // separately.
    if (!FileExists(path) || VirtualFiles_Contains(path))
        return QDateTime();
    return QFileInfo(path).lastModified();
}

} // namespace VFile
