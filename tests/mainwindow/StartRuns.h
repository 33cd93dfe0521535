#pragma once

// Counts the runs of the Start command in a test without a target device: each run reaches
// the connect step, which logs that no device is there. RAII: the log's console sink is
// taken while it lives.

#include "foundation/Log.h"

#include <QString>

class CStartRuns
{
public:
    CStartRuns()
    {
        s_Count = 0;
        LOG_SetConsoleSink(&Capture);
    }
    ~CStartRuns() { LOG_SetConsoleSink(nullptr); }
    CStartRuns(const CStartRuns &) = delete;
    CStartRuns &operator=(const CStartRuns &) = delete;

    int Count() const { return s_Count; }

private:
    static void Capture(const QString &text, MSG_FLAGS)
    {
        if (text.contains(QStringLiteral("Connect: target device not available")))
            s_Count++;
    }
    static inline int s_Count = 0;
};
