/*
 * Loads a project's user file into memory as lines and looks up items in them. The constructor
 * reads once, so later changes on disk are not seen; GetValue takes a line through GetLine and
 * compares keys with KeyOf, which also supplies the sort key of UserFile_SortLines.
 */
#include "foundation/UserFile.h"

#include "foundation/VFile.h"

#include <algorithm>

namespace {

QString KeyOf(const QString &text)
{
    qsizetype equals = text.indexOf(QLatin1Char('='));
    return equals < 0 ? text : text.left(equals);
}

} // namespace

QString UserFile_GetPath(const QString &projectPath)
{
    // Only a dot in the file name counts, not one in a folder name.
    QString name = VFile::GetFileName(projectPath);
    qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return QString();
    qsizetype nameStart = projectPath.size() - name.size();
    // For "C:\p.d\board.vorproj" nameStart is 7 and dot 5, so 13 characters are kept, up to and
    // including the dot.
    return projectPath.left(nameStart + dot + 1) + QStringLiteral("vorproj.user");
}

void UserFile_SortLines(QStringList &lines)
{
    std::stable_sort(lines.begin(), lines.end(),
                     [](const QString &a, const QString &b) { return KeyOf(a) < KeyOf(b); });
}

CUserFile::CUserFile(const QString &path) : m_Path(path)
{
    QString text = VFile::ReadText(path);
    // Splitting an empty text would give one empty line instead of none.
    if (!text.isEmpty())
        m_Lines = text.split(QLatin1Char('\n'));
}

QStringList CUserFile::GetLines(const QString &prefix) const
{
    if (prefix.isEmpty())
        return m_Lines;
    QStringList result;
    for (const QString &line : m_Lines) {
        if (line.startsWith(prefix))
            result.append(line);
    }
    return result;
}

QString CUserFile::GetLine(int index) const
{
    if (index < 0 || index >= m_Lines.size())
        return QString();
    return m_Lines.at(index);
}

QString CUserFile::GetValue(int index, const QString &key) const
{
    if (key.isEmpty())
        return QString();
    // An index out of range yields one empty item here, which matches no key. Items are not
    // trimmed, and the first match wins.
    const QStringList items = GetLine(index).split(QLatin1Char(','));
    for (const QString &item : items) {
        // The whole key must match: "Size" must not find "FontSize=...".
        if (KeyOf(item) != key)
            continue;
        QStringList parts = item.split(QLatin1Char('='));
        return parts.size() > 1 ? parts.at(1) : QString();
    }
    return QString();
}
