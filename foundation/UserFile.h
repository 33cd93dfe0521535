#pragma once

#include <QString>
#include <QStringList>

// The user file beside a project (board.vorproj -> board.vorproj.user) keeps the
// window layout: one line per window or dialog, each a comma-separated list of
// key=value items. CUserFile is the read side; the main window writes the file.

// The user file of a project: the project path with the text after the last "." of
// its file name replaced by "vorproj.user"; empty when the file name has no ".".
QString UserFile_GetPath(const QString &projectPath);

// Puts lines in their stored order: by the text before the first "=" (the whole
// line when it has none), ascending by UTF-16 code units; equal keys keep their order.
void UserFile_SortLines(QStringList &lines);

class CUserFile
{
public:
    // Reads the whole file (virtual files too); a missing or empty file has no lines.
    explicit CUserFile(const QString &path);

    const QString &GetPath() const { return m_Path; }
    // The lines that begin with `prefix` (case counts); every line for an empty prefix.
    QStringList GetLines(const QString &prefix = QString()) const;
    // Line `index` from 0; empty when out of range.
    QString GetLine(int index) const;
    // The value of the item of line `index` whose key is exactly `key` (case
    // counts): the text between its first "=" and the next "=" or its end. Empty
    // when the line or the item does not exist.
    QString GetValue(int index, const QString &key) const;

private:
    QString m_Path;
    QStringList m_Lines;
};
