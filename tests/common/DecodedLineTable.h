#pragma once

// The rows of `objdump --dwarf=decodedline`, as tests compare line tables: for each address the
// (file name, line) pairs that start there, and which addresses start a line (a statement row
// whose sequence's statement row before it names another line).

#include "foundation/Types.h"

#include "common/DeviceTestSupport.h"

#include <QRegularExpression>
#include <QString>

#include <map>
#include <set>
#include <utility>
#include <vector>

struct DECODED_LINES
{
    std::map<U64, std::set<std::pair<QString, int>>> Entries;
    std::set<U64> LineStarts;
    // Each sequence: the file name of its first row, its first address and its end address.
    struct SEQUENCE
    {
        QString File;
        U64 Start;
        U64 End;
    };
    std::vector<SEQUENCE> Sequences;

    // The addresses of one file name's line, ascending.
    std::set<U64> AddrsOfLine(const QString &fileName, int line) const
    {
        std::set<U64> addrs;
        for (const auto &[address, entries] : Entries) {
            if (entries.count({fileName, line}))
                addrs.insert(address);
        }
        return addrs;
    }
};

// Empty when objdump could not run.
inline DECODED_LINES ReadDecodedLines(const QString &objdump, const QString &elf)
{
    static const QRegularExpression line(QStringLiteral("^(\\S+)\\s+(\\d+|-)\\s+(0x[0-9a-f]+)"));
    DECODED_LINES decoded;
    QString previousFile;
    int previousLine = -1;
    bool inSequence = false;
    const std::string out = RunTool(objdump, {QStringLiteral("--dwarf=decodedline"), elf});
    for (const QString &row : QString::fromStdString(out).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = line.match(row);
        if (!match.hasMatch())
            continue;
        const U64 address = match.captured(3).toULongLong(nullptr, 16);
        if (match.captured(2) == QStringLiteral("-")) {
            previousLine = -1; // end of sequence
            if (inSequence)
                decoded.Sequences.back().End = address;
            inSequence = false;
            continue;
        }
        const QString file = match.captured(1);
        const int lineNo = match.captured(2).toInt();
        if (!inSequence)
            decoded.Sequences.push_back({file, address, address});
        inSequence = true;
        decoded.Entries[address].insert({file, lineNo});
        if (!row.trimmed().endsWith(QLatin1Char('x')))
            continue; // not a statement
        if (lineNo != previousLine || file != previousFile)
            decoded.LineStarts.insert(address);
        previousFile = file;
        previousLine = lineNo;
    }
    return decoded;
}
