#pragma once

// A CSV file as Python's csv module reads it in strict mode from UTF-8 (tests/common/csv_strict.py):
// the oracle of the CSV files the debugger writes. Needs TELVO_SOURCE_DIR.

#include "common/ChildProcess.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

struct CSV_STRICT_TABLE
{
    std::vector<QStringList> Rows; // the header first
    bool HasCr = false;            // a CR byte anywhere in the file
    std::string Failure;           // why Python refused the file; empty when it read it
};

inline CSV_STRICT_TABLE ReadCsvStrict(const QString &path)
{
    constexpr int kTimeoutMs = 60000;
    CSV_STRICT_TABLE table;
    const telvo_test::ChildResult run = telvo_test::runChild(
        {"python3", TELVO_SOURCE_DIR "/tests/common/csv_strict.py", path.toStdString()}, kTimeoutMs);
    if (!run.started || run.exitCode != 0) {
        table.Failure = "csv_strict.py failed: " + run.err;
        return table;
    }
    const QJsonObject result = QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).object();
    table.HasCr = result.value(QStringLiteral("cr")).toBool();
    for (const QJsonValue &row : result.value(QStringLiteral("rows")).toArray()) {
        QStringList cells;
        for (const QJsonValue &cell : row.toArray())
            cells.append(cell.toString());
        table.Rows.push_back(cells);
    }
    return table;
}
