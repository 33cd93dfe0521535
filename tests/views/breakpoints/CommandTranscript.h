#pragma once

// Records the commands the breakpoint window runs instead of running them, one console line
// each (the name, then the arguments), while it lives.

#include "views/breakpoints/BreakpointCommands.h"

#include <QStringList>

class CCommandTranscript
{
public:
    CCommandTranscript()
    {
        Lines().clear();
        BreakpointCommand_SetRunner([](const QString &command, const QStringList &arguments) {
            Lines().append((QStringList{command} + arguments).join(QLatin1Char(' ')));
            return true;
        });
    }
    ~CCommandTranscript() { BreakpointCommand_SetRunner(nullptr); }
    CCommandTranscript(const CCommandTranscript &) = delete;
    CCommandTranscript &operator=(const CCommandTranscript &) = delete;

    static QStringList &Lines()
    {
        static QStringList lines;
        return lines;
    }
    // The lines since the last call.
    static QStringList Take()
    {
        const QStringList lines = Lines();
        Lines().clear();
        return lines;
    }
};
