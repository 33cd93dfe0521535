#pragma once

// The search tests' stand-in for the find dialog, which records what quick find hands over (text,
// options, look-in choice) and is registered while it lives (RAII); python3's overlapping matches
// of a text in a file, the oracle of Find All; and the main window's maker of a process-wide window.

#include "gui/FindReplaceDialog.h"
#include "mainwindow/DebugWindowFactory.h"
#include "search/quick/QuickFindSearch.h"

#include <gtest/gtest.h>

#include <QProcess>

class CHandOverDialog : public CFindReplaceDialog
{
public:
    CHandOverDialog() { SetInstance(this); }
    ~CHandOverDialog() override { SetInstance(nullptr); }
    void SetCurrentDocument(const QString &) override {}
    QString GetSearchText() const override { return Text; }
    bool FindAgain(const QString &, const QString &, const QPoint &) override { return false; }
    bool IsSearchBackwards() const override { return false; }
    void SetSearchBackwards(bool) override {}
    void SetSearchText(const QString &text) override { Text = text; }
    void SetSearchOptions(bool matchCase, bool matchWholeWord, bool useRegexp) override
    {
        Options = {matchCase, matchWholeWord, useRegexp};
    }
    void SetLookIn(int choice) override { LookIn = choice; }

    QString Text;
    QUICK_FIND_OPTIONS Options;
    int LookIn = -1;
};

// The overlapping matches python3 finds in each file, one list per file: "line col" per match,
// lines from 1, tabs expanded to `tabWidth`, line ends (LF or CRLF) removed. One python3 for all
// the files: starting it is the slow part.
inline QList<QStringList> PythonMatches(const QStringList &paths, const QString &needle, int tabWidth)
{
    const QString script = QStringLiteral(
        "import re,sys\n"
        "for k,p in enumerate(sys.argv[3:]):\n"
        "  text=open(p,encoding='utf-8',newline='').read().split('\\n')\n"
        "  for i,l in enumerate(text):\n"
        "    l=l.rstrip('\\r').expandtabs(int(sys.argv[2]))\n"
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
