#pragma once

// What gdb-multiarch says about the globals of a program without running it: `print sizeof` and
// `ptype` of each name, all asked in one batch run, and the counts read from ptype's text (the
// fields of a structure or union, the elements of an array, 1 for a pointer or reference).

#include "common/ChildProcess.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <map>
#include <vector>

struct GDB_TYPE_VIEW
{
    bool SizeKnown = false;
    unsigned long long Size = 0;
    QString Ptype; // from "type = " to the end of ptype's output
};

// Runs gdb once over `names`: one view per name, in order. False with `error` set when gdb did
// not run to its end.
inline bool GdbTypeViews(const QString &elf, const QStringList &names, std::vector<GDB_TYPE_VIEW> *views,
                         std::string *error)
{
    // Commands given with -ex run on after one that fails (a name gdb does not know).
    std::vector<std::string> argv = {"gdb-multiarch",      "-q",  "-batch",     "-nx", "-ex",
                                     "set pagination off", "-ex", "set width 0"};
    for (int i = 0; i < names.size(); i++) {
        argv.insert(argv.end(), {"-ex", "echo @@" + std::to_string(i) + "@@\\n", "-ex",
                                 "print sizeof(" + names[i].toStdString() + ")", "-ex",
                                 "ptype " + names[i].toStdString()});
    }
    argv.insert(argv.end(), {"-ex", "echo @@end@@\\n", elf.toStdString()});
    const telvo_test::ChildResult run = telvo_test::runChild(argv, 120000);
    const QString text = QString::fromStdString(run.out + "\n" + run.err);
    if (!run.started || run.timedOut || !text.contains(QStringLiteral("@@end@@"))) {
        *error = "gdb-multiarch did not run to its end: " + text.left(2000).toStdString();
        return false;
    }
    views->assign(size_t(names.size()), GDB_TYPE_VIEW{});
    *error = run.err; // what gdb refused, for failure messages
    static const QRegularExpression marker(QStringLiteral("@@(\\d+)@@\\n"));
    static const QRegularExpression sizeLine(QStringLiteral("^\\$\\d+ = (\\d+)$"),
                                             QRegularExpression::MultilineOption);
    auto it = marker.globalMatch(run.out.c_str());
    QList<QRegularExpressionMatch> marks;
    while (it.hasNext())
        marks.append(it.next());
    const QString out = QString::fromStdString(run.out);
    for (qsizetype m = 0; m < marks.size(); m++) {
        const int index = marks[m].captured(1).toInt();
        const qsizetype start = marks[m].capturedEnd();
        const qsizetype end = m + 1 < marks.size() ? marks[m + 1].capturedStart() : out.indexOf("@@end@@");
        const QString chunk = out.mid(start, end - start);
        GDB_TYPE_VIEW &view = (*views)[size_t(index)];
        const QRegularExpressionMatch size = sizeLine.match(chunk);
        if (size.hasMatch()) {
            view.SizeKnown = true;
            view.Size = size.captured(1).toULongLong();
        }
        const qsizetype type = chunk.indexOf(QStringLiteral("type = "));
        if (type >= 0)
            view.Ptype = chunk.mid(type + 7).trimmed();
    }
    return true;
}

// The member lines of ptype's body at the outermost level (a nested anonymous structure or
// union is one member); access labels and blank lines are no members.
inline QStringList GdbPtypeMembers(const QString &ptype)
{
    QStringList members;
    int depth = 0;
    for (const QString &line : ptype.split(QLatin1Char('\n'))) {
        const int before = depth;
        depth += int(line.count(QLatin1Char('{'))) - int(line.count(QLatin1Char('}')));
        const QString trimmed = line.trimmed();
        if (trimmed.endsWith(QLatin1Char(';')) &&
            ((before == 1 && depth == 1) || (before == 2 && depth == 1)))
            members.append(trimmed);
    }
    return members;
}

// The count ptype's text gives: fields of a structure or union, elements of an array (all
// dimensions), 1 for a pointer or reference, else 0.
inline unsigned long long GdbPtypeCount(const QString &ptype)
{
    QString shape = ptype;
    const qsizetype close = ptype.lastIndexOf(QLatin1Char('}'));
    const bool body = ptype.section(QLatin1Char('\n'), 0, 0).contains(QLatin1Char('{'));
    if (body && close >= 0)
        shape = ptype.mid(close + 1); // what follows the body: "", " *", " [4]"
    static const QRegularExpression qualifiers(QStringLiteral("\\b(const|volatile|restrict)\\b"));
    shape = shape.remove(qualifiers).simplified();
    static const QRegularExpression dimension(QStringLiteral("\\[(\\d*)\\]"));
    auto elements = [](const QString &dimensions) {
        unsigned long long count = 1;
        auto it = dimension.globalMatch(dimensions);
        while (it.hasNext())
            count *= it.next().captured(1).toULongLong();
        return count;
    };
    // "int (*)[4]", "int (*[2])(int)": the group in parentheses is the outermost shape.
    static const QRegularExpression group(QStringLiteral("\\([*&]+([^)]*)\\)"));
    if (const QRegularExpressionMatch match = group.match(shape); match.hasMatch())
        return match.captured(1).contains(QLatin1Char('[')) ? elements(match.captured(1)) : 1;
    if (shape.endsWith(QLatin1Char('*')) || shape.endsWith(QLatin1Char('&')))
        return 1;
    if (shape.endsWith(QLatin1Char(']')))
        return elements(shape.mid(shape.indexOf(QLatin1Char('['))));
    if (body && (ptype.startsWith(QLatin1String("struct")) || ptype.startsWith(QLatin1String("union")) ||
                 ptype.startsWith(QLatin1String("class")) || ptype.contains(QLatin1String(" struct ")) ||
                 ptype.contains(QLatin1String(" union ")) || ptype.contains(QLatin1String(" class "))))
        return static_cast<unsigned long long>(GdbPtypeMembers(ptype).size());
    return 0;
}

// The width gdb shows for the bit field `name` among ptype's member lines; 0 when it shows none.
inline unsigned GdbBitFieldWidth(const QStringList &members, const QString &name)
{
    const QRegularExpression field(QStringLiteral("\\b%1 : (\\d+);$").arg(QRegularExpression::escape(name)));
    for (const QString &member : members) {
        const QRegularExpressionMatch match = field.match(member);
        if (match.hasMatch())
            return match.captured(1).toUInt();
    }
    return 0;
}
