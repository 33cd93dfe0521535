#pragma once

// A CSV file as Python's csv module reads it: the oracle of the export tests that every row
// has its cells, whatever commas, quotes and line breaks they hold.

#include "common/DeviceTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

#include <vector>

// The rows of the file; an empty line is an empty row. No rows when Python could not run.
inline std::vector<QStringList> CsvReadBack_Rows(const QString &path)
{
    const std::string out =
        RunTool(QStringLiteral("python3"),
                {QStringLiteral("-c"),
                 QStringLiteral("import csv, json, sys\n"
                                "print(json.dumps(list(csv.reader(open(sys.argv[1], newline='')))))"),
                 path});
    std::vector<QStringList> rows;
    for (const QJsonValue &row : QJsonDocument::fromJson(QByteArray::fromStdString(out)).array()) {
        QStringList cells;
        for (const QJsonValue &cell : row.toArray())
            cells.append(cell.toString());
        rows.push_back(cells);
    }
    return rows;
}
