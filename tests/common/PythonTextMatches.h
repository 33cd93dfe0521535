#pragma once

// python3's overlapping matches of a text in files, the oracle of Find All in files, and a file's
// lines as the source window and the find results show them. Lines count from 1, line ends (LF or
// CRLF) are removed, and every tab is `tabWidth` blanks wherever it stands: the source window has
// no tab stops.

#include <gtest/gtest.h>

#include <QFile>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

// One list per file of "line col" per match. One python3 for all the files: starting it is the
// slow part.
inline QList<QStringList> PythonMatches(const QStringList &paths, const QString &needle, int tabWidth)
{
    const QString script = QStringLiteral(
        "import re,sys\n"
        "for k,p in enumerate(sys.argv[3:]):\n"
        "  text=open(p,encoding='utf-8',newline='').read().split('\\n')\n"
        "  for i,l in enumerate(text):\n"
        "    l=l.rstrip('\\r').replace('\\t',' '*int(sys.argv[2]))\n"
        "    for m in re.finditer('(?=%s)'%re.escape(sys.argv[1]),l,re.I): print(k,i+1,m.start())\n");
    QProcess python;
    python.start(QStringLiteral("python3"),
                 QStringList{QStringLiteral("-c"), script, needle, QString::number(tabWidth)} + paths);
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
        ADD_FAILURE() << "python3 failed: " << python.readAllStandardError().toStdString();
    QList<QStringList> matches(paths.size());
    for (const QString &line :
         QString::fromUtf8(python.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
        const int file = line.section(u' ', 0, 0).toInt();
        if (file >= 0 && file < matches.size())
            matches[file].append(line.section(u' ', 1));
    }
    return matches;
}

// "name line col" for every match in the files named below `folder` (which ends in "/").
inline QStringList PythonMatchList(const QString &folder, const QStringList &names, const QString &needle,
                                   int tabWidth)
{
    QStringList paths;
    for (const QString &name : names)
        paths.append(folder + name);
    const QList<QStringList> hits = PythonMatches(paths, needle, tabWidth);
    QStringList matches;
    for (qsizetype i = 0; i < names.size(); ++i)
        for (const QString &hit : hits[i])
            matches.append(names[i] + u' ' + hit);
    return matches;
}

// A file's lines as the source window shows them; empty when it cannot be read.
inline QStringList ShownSourceLines(const QString &path, int tabWidth)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    for (QString &line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        line.replace(u'\t', QString(tabWidth, u' '));
    }
    return lines;
}
