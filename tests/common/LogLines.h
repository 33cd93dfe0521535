#pragma once

#include "foundation/Log.h"

#include <QString>
#include <QStringList>

// Console lines logged while the object lives (errors and warnings included).
class CLogLines
{
public:
    CLogLines()
    {
        Lines().clear();
        LOG_SetConsoleSink(&Capture);
    }
    ~CLogLines() { LOG_SetConsoleSink(nullptr); }
    CLogLines(const CLogLines &) = delete;
    CLogLines &operator=(const CLogLines &) = delete;

    static QStringList &Lines()
    {
        static QStringList lines;
        return lines;
    }
    // The lines that contain `part`.
    QStringList Matching(const QString &part) const { return Lines().filter(part); }

private:
    static void Capture(const QString &text, MSG_FLAGS) { Lines().append(text); }
};
